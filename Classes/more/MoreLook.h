// The look the more menu's screens and rows share: the dark background picture, grouped tables
// with dark separators, the bold title and the picture back button; rows with a translucent dark
// background, white labels that shrink to fit, the icon at the left and the arrow and check
// pictures.
#pragma once

#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/TableViewCell.h"

#include <functional>
#include <string>

class ViewController;

namespace more_look {

// Background "313131" at opacity 0.6.
void applyBackground(TableViewCell &cell);
// A white label on a clear background, shrinking its font to fit the width down to minSize.
Ref<Label> makeLabel(const std::string &fontName, double size, double minSize);
// Loads the icon by name and frames it at (5, 7) in its own size.
void setIcon(const Ref<ImageView> &icon, const std::string &path);
// An image view of "<images>/common/icon_arrow.png", for an accessory.
Ref<ImageView> makeArrow();
// A hidden image view of "<images>/common/icon_check.png" at (265, 5).
Ref<ImageView> makeCheck();
// A picture path of the images folder: format "%@/common/..." filled with it.
std::string picturePath(const std::string &format);

// Screens.
// An image view of "<resources>/images/common/bg_back.jpg" read from the file (not cached),
// framed to the main screen's bounds, added to the view.
Ref<ImageView> addBackground(const Ref<View> &view);
// A grouped table with a clear background and single-line separators of colour "232323",
// delegate and data source the screen, added to the view.
Ref<TableView> addGroupedTable(const Ref<View> &view, const Rect &frame, const Ref<TableViewDelegate> &delegate,
                               const Ref<TableViewDataSource> &dataSource);
// The bold title label as the controller's title view, and the picture back button titled
// "ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE" as its left item.
void setTitleAndBackButton(ViewController &controller, const std::string &title, const std::string &selector,
                           std::function<void()> back);

} // namespace more_look
