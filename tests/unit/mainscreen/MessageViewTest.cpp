/*
 * Follows a toast from showing through rewording and replacement to its removal, all by static
 * calls that act on the one current toast the class keeps.
 */
#include "SandboxFixture.h"

#include "Classes/mainscreen/MessageView.h"
#include "Platform/ui/Label.h"

namespace {

class MessageViewTest : public ScreenFixture {
protected:
  void TearDown() override {
    // The current toast is held by the class and not by the test, so one left by a test that stops
    // early would still be there for the next.
    MessageView::removeView();
    ScreenFixture::TearDown();
  }
};

TEST_F(MessageViewTest, ToastShowsCentredTextAndASecondOneReplacesItAtOnce) {
  auto v = make<View>();
  v->initWithFrame({{0, 0}, {320, 480}});
  auto toast = MessageView::newMessageViewForView_withText(v, "Alarm set");
  EXPECT_EQ(MessageView::currentMessageView(), toast);
  EXPECT_EQ(toast->alpha(), 1); // fading in from 0
  v->layoutIfNeeded();
  // Centred in the 320 by 480 view: (320 - 180) / 2 = 70 across and (480 - 80) / 2 = 200 down.
  EXPECT_EQ(toast->borderView()->frame(), (Rect{{70, 200}, {180, 80}}));
  EXPECT_EQ(toast->messageLabel()->frame(), (Rect{{0, 2}, {180, 80}}));
  EXPECT_EQ(toast->messageLabel()->text(), "Alarm set");
  EXPECT_EQ(toast->messageLabel()->numberOfLines(), 3);
  MessageView::makeUpMessageText("Alarm off");
  EXPECT_EQ(toast->messageLabel()->text(), "Alarm off");

  auto second = MessageView::newMessageViewForView_withText(v, "Timer set");
  EXPECT_FALSE(toast->superview());
  EXPECT_EQ(MessageView::currentMessageView(), second);
  advance(60);
  EXPECT_EQ(second->superview(), v); // no timeout of its own
  MessageView::removeViewAnimated(true);
  advance(0.6);
  EXPECT_FALSE(second->superview());
  EXPECT_FALSE(MessageView::currentMessageView());
}

} // namespace
