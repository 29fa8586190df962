// What the more menu's screens and rows add to the settings look (SettingsAppearance): the row
// icon at the left, the check picture, and the screens' grouped table with its delegate.
#pragma once

#include "Classes/settings/SettingsAppearance.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/TableView.h"

#include <string>

class NavigationController;

namespace more_look {

// Loads the icon by name and frames it at (5, 7) in its own size.
void setIcon(const Ref<ImageView> &icon, const std::string &path);
// A hidden image view of "<images>/common/icon_check.png" at (265, 5).
Ref<ImageView> makeCheck();
// The navigation bar in the black style, shown (animated): every pushed page of the more menu.
void showBlackNavigationBar(const Ref<NavigationController> &nav);
// A picture path of the images folder: the format ("%@/common/...") filled with it.
std::string picturePath(const std::string &format);
// The settings' grouped table in the frame, delegate and data source the screen.
template <class Screen> Ref<TableView> addGroupedTable(Screen &screen, const Rect &frame) {
  auto table = SettingsAppearance::addGroupedTable(screen.view(), frame);
  table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen.template self<Screen>()));
  table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen.template self<Screen>()));
  return table;
}

} // namespace more_look
