/*
 * Checks the BaseCommon helpers for naming, text fitting, guide boards and stored settings. The
 * font and board tests measure the text again with the platform's own fonts instead of comparing
 * with fixed numbers.
 */
#include "SandboxFixture.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/UUID.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Label.h"

namespace {
class BaseCommonTest : public AppFixture {};
} // namespace

// The lowest free number counting from 1 wins, not the highest plus one: 1, 3 and 2 taken gives 4,
// but only 2 taken gives 1.
TEST_F(BaseCommonTest, NewIndexSkipsTakenNames) {
  EXPECT_EQ(BaseCommon::getNewIndex_withData("Alarm %d", Value::array()), "Alarm 1");
  EXPECT_EQ(BaseCommon::getNewIndex_withData("Alarm %d", Value::array({"Alarm 1", "Alarm 3", "Alarm 2"})), "Alarm 4");
  EXPECT_EQ(BaseCommon::getNewIndex_withData("Alarm %d", Value::array({"Alarm 2"})), "Alarm 1");
  // A translation without its number still ends, and one with another conversion takes the
  // number there.
  EXPECT_EQ(BaseCommon::getNewIndex_withData("Alarm", Value::array({"Alarm 1", "Alarm 2"})), "Alarm 3");
  // The first conversion takes the number and the one left over prints as (null). The taken name
  // must be spelt that way to match, which pushes the result on to 2.
  EXPECT_EQ(BaseCommon::getNewIndex_withData("Rec %@ (%s)", Value::array({"Rec 1 ((null))"})), "Rec 2 ((null))");
}

TEST_F(BaseCommonTest, FontSizeIsTheLargestThatFits) {
  const double limit = 40;
  EXPECT_EQ(BaseCommon::getFontSizeWithText_limitedHeight("Short", limit), 14);
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "a few words of guidance ";
  double size = BaseCommon::getFontSizeWithText_limitedHeight(longText, limit);
  // Being below the upper bound of 14 matters for the check further down, since size + 1 must be a
  // size that the helper could have chosen.
  EXPECT_LT(size, 14);
  EXPECT_GE(size, 6);
  // The chosen size fits and the next larger one does not (the text wraps at 250 points).
  auto height = [&](double points) {
    return Font::fontWithName("Helvetica", points)
        ->sizeWithFont_constrainedToSize_lineBreakMode(longText, Size{250, 100000}, LineBreakMode::WordWrap)
        .height;
  };
  EXPECT_LE(height(size), limit);
  EXPECT_GT(height(size + 1), limit);
  std::string huge;
  for (int i = 0; i < 200; ++i) huge += "overflowing text ";
  // At 6 points the search stops even if the text is still too high, so the result does not
  // guarantee a fit.
  EXPECT_EQ(BaseCommon::getFontSizeWithText_limitedHeight(huge, limit), 6);
}

TEST_F(BaseCommonTest, TheNoticeBoardsPinLeavesItsTextClear) {
  for (const char *key : {"NOTICEBOARD_ALARM", "NOTICEBOARD_TIMER", "NOTICEBOARD_RADIO",
                          "SETTING_ALARM_BOX_MESSAGE", "SETTING_BACKGROUND_BOX_MESSAGE"}) {
    std::string text = LS(key);
    SCOPED_TRACE(key);
    auto board = BaseCommon::createTableFooterGuideView(text);
    Ref<Label> label;
    Ref<View> pin;
    // The board's parts are told apart by type alone: the Label is the text and any other subview
    // is taken for the pin, so a further subview on the board could be mistaken for it.
    for (const auto &v : board->subviews()) {
      if (auto l = std::dynamic_pointer_cast<Label>(v))
        label = l;
      else
        pin = v;
    }
    ASSERT_TRUE(label && pin);
    Rect f = label->frame();
    double textHeight =
        label->font()
            ->sizeWithFont_constrainedToSize_lineBreakMode(text, f.size, LineBreakMode::WordWrap)
            .height;
    // Works out the top of the text as centred vertically in its label: a label at y 20 and 60
    // high with 40 of text starts its first line at 30.
    EXPECT_GE(f.y() + (f.height() - textHeight) / 2, pin->frame().maxY()) << "the first line under the pin";
    EXPECT_LE(f.maxY(), board->frame().height());
  }
}

TEST_F(BaseCommonTest, IdentifiersAndSettings) {
  std::string uuid = BaseCommon::getUUID();
  // A UUID is usually written with 36 characters; without its four hyphens 32 remain.
  EXPECT_EQ(uuid.size(), 32u);
  EXPECT_EQ(uuid.find('-'), std::string::npos);
  launch();
  EXPECT_EQ(BaseCommon::loadedUserDefault("neverWritten").boolValue(), false);
  BaseCommon::savedUserDefault_withValue("localNotificationUID", "x");
  // Saving a nil value over "x" must make the key read as nil again, not keep the old text.
  BaseCommon::savedUserDefault_withValue("localNotificationUID", Value());
  EXPECT_TRUE(BaseCommon::loadedUserDefault("localNotificationUID").isNil());
  EXPECT_EQ(BaseCommon::getStringCurrentLanguage(), "en");
  EXPECT_TRUE(strHasPrefix(BaseCommon::getCurrentAppVersion(), "Ver "));
}

// The index belongs to the class and not to an alert, so it can be set and read without one; it
// reads -1 until something is set.
TEST_F(BaseCommonTest, SelectedIndexIsSharedByEveryAlert) {
  EXPECT_EQ(UIAlertViewSelectIndex::selectedIndex(), -1);
  UIAlertViewSelectIndex::setSelectedIndex(2);
  EXPECT_EQ(UIAlertViewSelectIndex::selectedIndex(), 2);
}
