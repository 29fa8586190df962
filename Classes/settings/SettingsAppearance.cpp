/*
 * Builds the common parts of the settings screens as free functions that keep no state of their
 * own. The simpler ones return a colour, picture or label, and the functions that add a view build
 * on them, attach the result to the given parent and return it for further changes. The navigation
 * functions put a title or button on a navigation item, with the title view and back button made
 * by BaseCommon. Two further namespaces set the background pictures of search bars and of a tab
 * bar.
 */
#include "Classes/settings/SettingsAppearance.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/SearchBar.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/TableView.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

namespace SettingsAppearance {

Color cellBackgroundColor() { return XRProjectSetting::xrCommonHexColor_alpha("313131", 0.6); }
Color secondaryTextColor() { return XRProjectSetting::xrCommonHexColor("8b8b8b"); }
Color separatorColor() { return XRProjectSetting::xrCommonHexColor("232323"); }

Ref<Image> picture(const std::string &pathFormat) {
  // The format takes the image folder in its one placeholder: with the folder "images",
  // "%@/common/bg_cell.png" becomes "images/common/bg_cell.png".
  return Image::imageNamed(strFormat(pathFormat, BaseCommon::getImagePath()));
}

Ref<ImageView> pictureView(const std::string &pathFormat) {
  auto view = make<ImageView>();
  view->initWithImage(picture(pathFormat));
  return view;
}

Ref<Label> cellLabel(const std::string &fontName, double size, double minimumFontSize) {
  auto label = make<Label>();
  // The label has no size yet, so a caller must set a frame before any text can show.
  label->initWithFrame(Rect{});
  label->setFont(Font::fontWithName(fontName, size));
  label->setTextColor(Color::whiteColor());
  label->setBackgroundColor(Color::clear());
  // The default of 0 leaves the font at its full size, and text too long for the frame is not
  // shrunk.
  if (minimumFontSize > 0) {
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(minimumFontSize);
  }
  return label;
}

Ref<Label> addCaptionLabel(const Ref<View> &view, const std::string &text) {
  // Text wider than the 190 points of the frame below, which runs from x 18 to 208, shrinks from
  // size 17 down to 12 at the least.
  auto caption = cellLabel("Helvetica", 17, 12);
  // As wide as the row leaves it before the value at the right: the caption is read whole.
  caption->setFrame(Rect{18, 19, 190, 25});
  caption->setText(text);
  view->addSubview(caption);
  return caption;
}

Ref<ImageView> addBackgroundView(const Ref<View> &view, const Rect &frame) {
  // Reading from a file needs the full path, so this format has two placeholders: the resource
  // folder first, then the image folder.
  auto image = Image::imageWithContentsOfFile(
      strFormat("%@/%@/common/bg_back.jpg", Bundle::resourcePath(), BaseCommon::getImagePath()));
  auto background = make<ImageView>();
  Size s = image ? image->size() : Size{0, 0};
  // Width and height are decided separately. A frame of 320 x 0 keeps the width of 320 and takes
  // the height from the picture; if the picture is missing, that height is 0.
  background->initWithFrame(Rect{frame.x(), frame.y(), frame.width() > 0 ? frame.width() : s.width,
                                 frame.height() > 0 ? frame.height() : s.height});
  background->setImage(image);
  // Goes in at the back, so the function can also be called after other views have been added.
  view->insertSubview_atIndex(background, 0);
  return background;
}

Ref<ImageView> addRoundBackgroundView(const Ref<View> &view, double x, double y) {
  auto panel = pictureView("%@/common/bg_cell.png");
  Rect f = panel->frame();
  // Only the position changes; the size is the one the view took from its picture.
  panel->setFrame(Rect{x, y, f.width(), f.height()});
  view->addSubview(panel);
  return panel;
}

Ref<TableView> addGroupedTable(const Ref<View> &view, const Rect &frame) {
  auto table = make<TableView>();
  table->initWithFrame_style(frame, TableViewStyle::Grouped);
  // The clear background lets the screen picture behind the table show through.
  table->setBackgroundColor(Color::clear());
  table->setSeparatorStyle(TableViewCellSeparatorStyle::SingleLine);
  table->setSeparatorColor(separatorColor());
  table->setRowHeight(44);
  view->addSubview(table);
  return table;
}

void setNavTitleText(const Ref<NavigationItem> &item, const std::string &text) {
  item->setTitleView(BaseCommon::baseNavCustomTitleView(text));
}

void setNavLeftBackButtonItem(const Ref<NavigationItem> &item, const std::string &text,
                              const Ref<Object> &target, std::function<void()> action) {
  // The selector name is fixed, so all screens using this button share the name backBtnPressed:,
  // while the work to do is passed in as the action.
  item->setLeftBarButtonItem(BaseCommon::baseNavLeftBackButtonWithTitle_target_selector(
      text, target, "backBtnPressed:", std::move(action)));
}

void setNavRightTextButton(const Ref<NavigationItem> &item, const std::string &title,
                           const Ref<Object> &target, const std::string &selector,
                           std::function<void()> action) {
  auto button = make<BarButtonItem>();
  // The bar button's callback takes a sender, which is dropped here because the caller's action
  // has no parameter. The check is needed since calling an empty std::function throws.
  button->initWithTitle_style_target_action(title, BarButtonItemStyle::Bordered, target, selector,
                                            [action](const Ref<Object> &) {
                                              if (action)
                                                action();
                                            });
  item->setRightBarButtonItem(button);
}

void click() { EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer(); }

Ref<NavigationController> outerNavigationController(const Ref<ViewController> &controller) {
  if (!controller)
    return nullptr;
  // For a screen inside a tab, the controller around the tab bar wins over the tab's own. Without
  // a tab bar, or with one that is in no navigation controller, the screen's own is returned; that
  // may be null, so callers must check the result.
  if (auto tabs = controller->tabBarController())
    if (auto outer = tabs->navigationController())
      return outer;
  return controller->navigationController();
}

} // namespace SettingsAppearance

namespace UISearchBarCategory {
void install() {
  // Sets a default on the SearchBar class instead of changing one bar, so no bar has to be passed
  // in.
  SearchBar::setDefaultBackgroundImage(
      Image::imageNamed(strFormat("%@/list/bg_search.png", BaseCommon::getImagePath())));
}
} // namespace UISearchBarCategory

namespace UITabBarColorExtensions {
// Does not look for a background added earlier, so each call inserts one more image view; call it
// once for each tab bar.
void fixTabBarBackground(const Ref<TabBar> &tabBar) {
  auto image = Image::imageNamed("images/common/bg_menu.png");
  auto background = make<ImageView>();
  background->initWithImage(image);
  // Behind the tab buttons, which stay visible over it.
  tabBar->insertSubview_atIndex(background, 0);
}
} // namespace UITabBarColorExtensions
