/*
 * Lays out a 320-wide toolbar holding a custom view and a Done button with flexible spaces before
 * each, and checks where the two land. It then taps the button to see the item's closure run, and
 * once more after disabling the item to see that it does not.
 */
#include "Platform/ui/Toolbar.h"

#include "UiTestKit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ToolbarTest = ui_test::WindowFixture;

TEST_F(ToolbarTest, ToolbarSharesItsWidthOutAndItsButtonsSendTheItemsActions) {
  auto bar = make<Toolbar>();
  bar->initWithFrame(rectMake(0, 436, 320, 44));
  window->addSubview(bar);
  auto item = [](BarButtonSystemItem kind, std::function<void()> fn = {}) {
    auto i = make<BarButtonItem>();
    i->initWithBarButtonSystemItem_target_action(kind, nullptr, "pressed:", [fn](const Ref<Object> &) {
      if (fn)
        fn();
    });
    return i;
  };
  auto box = make<View>();
  box->initWithFrame(rectMake(0, 0, 100, 30));
  auto custom = make<BarButtonItem>();
  custom->initWithCustomView(box);
  int done = 0;
  auto doneItem = item(BarButtonSystemItem::Done, [&] { ++done; });
  bar->setItems_animated(
      {item(BarButtonSystemItem::FlexibleSpace), custom, item(BarButtonSystemItem::FlexibleSpace), doneItem},
      true);
  window->layoutTree();
  // The flexible spaces share what the custom view and the button leave.
  auto doneButton = std::dynamic_pointer_cast<Button>(bar->itemViews()[3]);
  ASSERT_NE(doneButton, nullptr);
  EXPECT_EQ(doneButton->currentTitle(), "Done");
  // The sum assumes a margin of 6 at the left and a gap of 6 after the box and after the button.
  // With a button 50 wide, free is 152, so the box starts at 6 + 76 = 82 and the button ends at
  // 314.
  double free = 320 - 6 - (100 + 6) - (doneButton->frame().width() + 6);
  EXPECT_NEAR(box->frame().x(), 6 + free / 2, 1);
  EXPECT_NEAR(doneButton->frame().maxX(), 320 - 6, 1);
  ui_test::tap(doneButton);
  EXPECT_EQ(done, 1);
  // A disabled item's button is disabled and sends nothing.
  doneItem->setEnabled(false);
  // Fetched again so that the checks use the view the bar holds after the change.
  doneButton = std::dynamic_pointer_cast<Button>(bar->itemViews()[3]);
  EXPECT_FALSE(doneButton->isEnabled());
  ui_test::tap(doneButton);
  EXPECT_EQ(done, 1);
}

} // namespace
