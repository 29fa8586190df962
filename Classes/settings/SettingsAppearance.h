// The look shared by the settings screens: the dark background picture, the grouped table with
// its separators, the translucent cell background, the bold title label and the picture back
// button of the navigation bar, and the click every button and row plays first. The screens'
// own operations (createBackgroundView, setNavTitleText:, setNavLeftBackButtonItem:, ...) are
// made from these. Also the two additions to platform classes that give every search bar its
// background picture and the settings tab bar its background.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Geometry.h"

#include <functional>
#include <string>

class Image;
class ImageView;
class Label;
class NavigationController;
class NavigationItem;
class SearchBar;
class TabBar;
class TableView;
class View;
class ViewController;

namespace SettingsAppearance {

// "313131" at opacity 0.6: the background of every settings cell.
Color cellBackgroundColor();
// "8b8b8b": time and repeat summaries, option values.
Color secondaryTextColor();
// "232323": the single-line separators of the settings tables.
Color separatorColor();

// An image view of the interface picture whose path is the format filled with the image folder
// ("%@/common/icon_arrow.png"), in the picture's own size at (0, 0).
Ref<ImageView> pictureView(const std::string &pathFormat);
// The picture itself (null when missing).
Ref<Image> picture(const std::string &pathFormat);

// A white label on a clear background in a zero frame, in the font; with a minimum size above 0
// it shrinks its font down to that size to fit its width.
Ref<Label> cellLabel(const std::string &fontName, double size, double minimumFontSize = 0);

// The caption at the left of the time and duration screens: (18, 19, 60, 25), Helvetica 17,
// shrinking to 12; added to the view.
Ref<Label> addCaptionLabel(const Ref<View> &view, const std::string &text);

// The screen background: the file "<resource path>/images/common/bg_back.jpg" read without the
// cache, in the given frame (a width or height of 0 takes the picture's), put behind every
// other view of the given one.
Ref<ImageView> addBackgroundView(const Ref<View> &view, const Rect &frame);
// The panel picture "images/common/bg_cell.png" at (x, y) in its own size.
Ref<ImageView> addRoundBackgroundView(const Ref<View> &view, double x, double y);
// A grouped table in the frame: clear background, single-line separators of the separator
// colour, rows 44 high; added to the view.
Ref<TableView> addGroupedTable(const Ref<View> &view, const Rect &frame);

// The title label (200 x 44, HelveticaNeue-Bold 20, white, centred) as the item's title view.
void setNavTitleText(const Ref<NavigationItem> &item, const std::string &text);
// The picture back button titled with the text as the item's left button; the action runs on
// touch-up-inside while the target lives.
void setNavLeftBackButtonItem(const Ref<NavigationItem> &item, const std::string &text,
                              const Ref<Object> &target, std::function<void()> action);
// A bordered bar button with the title as the item's right button.
void setNavRightTextButton(const Ref<NavigationItem> &item, const std::string &title,
                           const Ref<Object> &target, const std::string &selector,
                           std::function<void()> action);

// The click sound of every button and selectable row (it obeys the click-sound setting).
void click();

// The navigation controller that holds the controller's tab-bar controller (the settings
// tabs' outer controller), else the controller's own navigation controller. Screens pushed from
// a tab go there so that they cover the tab bar.
Ref<NavigationController> outerNavigationController(const Ref<ViewController> &controller);

} // namespace SettingsAppearance

// UISearchBar(UISearchBarCategory): every search bar of the application, wherever it is made,
// shows "images/list/bg_search.png" over its whole bounds in place of its own background.
namespace UISearchBarCategory {
// Installs the picture as the background of every search bar (sent once at start-up; the
// settings screens send it again before they make a bar, which changes nothing).
void install();
} // namespace UISearchBarCategory

// UITabBar(ColorExtensions).
namespace UITabBarColorExtensions {
// Adds an image view of "images/common/bg_menu.png" to the tab bar, behind its buttons.
void fixTabBarBackground(const Ref<TabBar> &tabBar);
} // namespace UITabBarColorExtensions
