/*
 * Stores the choices of the iCloud screen in the settings and hands the resulting work to
 * iCloudControlTower. Each change is written to the settings first, then the overlay goes up and
 * the tower acts: switching something on refreshes from iCloud, switching it off restores the
 * local backup of the list concerned. The main switch defers that work on the main run loop, while
 * a mark tapped in the table acts at once.
 */
#include "Classes/more/MoreiCloudViewController.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/more/SelectCell.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/NavigationController.h"

namespace {
const char *const kFavoriteKey = "iCloudFavoriteState";
const char *const kManualKey = "iCloudManualChannelState";
bool stored(const char *key) { return Settings::standard().get(key).boolValue(); }
} // namespace

Value MoreiCloudViewController::dataList() const { return RowDataGenerator::createMoreiCloudDataList(); }

void MoreiCloudViewController::loadSettings() { isiCloudOn_ = stored("iCloudState"); }

bool MoreiCloudViewController::isSwitchOn() const {
  return BaseCommon::loadedUserDefault("iCloudState").boolValue();
}

// Row 0 is the favourites list and every other row the manual channels. didSelectChoice uses the
// same mapping, so change both together with the order of the choice rows.
bool MoreiCloudViewController::isChoiceChecked(long row) const {
  return stored(row == 0 ? kFavoriteKey : kManualKey);
}

Ref<View> MoreiCloudViewController::footerView() {
  std::string guide = LS("NOTICEBOARD_MORE_iCLOUD");
  if (auto tower = iCloudControlTower::defaultiCloudControlTower()) {
    std::string refused = tower->refusedDocumentsMessage();
    // A refusal message from the tower goes on its own line above the standing guide text; an
    // empty one leaves the guide as it is.
    if (!refused.empty())
      guide = refused + "\n" + guide;
  }
  return BaseCommon::createTableFooterGuideView(guide);
}

void MoreiCloudViewController::onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &,
                                                                               bool state) {
  Settings::standard().set("iCloudState", state);
  isiCloudOn_ = stored("iCloudState");
  showiCloudLoadingView();
  Weak<MoreiCloudViewController> weak = self<MoreiCloudViewController>();
  // The overlay is requested before this runs 0.3 s later. The new state is captured by value, but
  // the two list marks are read only when the block runs.
  RunLoop::main().performAfter(0.3, self<MoreiCloudViewController>(), "iCloudWork", [state] {
    auto tower = iCloudControlTower::defaultiCloudControlTower();
    if (state) {
      tower->refreshFromiCloudData();
      return;
    }
    // Off: the local backups replace the lists that took part.
    if (stored(kFavoriteKey))
      tower->accessRestoreLocalFavoriteList();
    if (stored(kManualKey))
      tower->accessRestoreLocalManualList();
  });
  // At 0.5 s this comes after the work above, so the rows are read again once it has started. The
  // weak reference lets the screen go away in the meantime.
  RunLoop::main().performAfter(0.5, self<MoreiCloudViewController>(), "reloadData", [weak] {
    if (auto me = weak.lock(); me && me->dataTableView_)
      me->dataTableView_->reloadData();
  });
}

void MoreiCloudViewController::didSelectChoice(const Ref<TableView> &, long row) {
  SettingsAppearance::click();
  showiCloudLoadingView();
  auto tower = iCloudControlTower::defaultiCloudControlTower();
  const char *key = row == 0 ? kFavoriteKey : kManualKey;
  // The old value decides everything below. A mark that was on is stored as off and its list
  // restored from the backup; one that was off is stored as on, its cell checked and a refresh
  // started last, when the setting already holds the new value.
  bool was = stored(key);
  Settings::standard().set(key, !was);
  if (was) {
    if (row == 0)
      tower->accessRestoreLocalFavoriteList();
    else
      tower->accessRestoreLocalManualList();
  }
  if (auto cell = choiceCell(row))
    cell->accessCheckOnState(!was);
  if (!was)
    tower->refreshFromiCloudData();
}

Ref<View> MoreiCloudViewController::overlayHost() {
  if (auto nav = navigationController())
    if (auto bar = nav->navigationBar(); bar && bar->superview())
      return bar->superview();
  return view();
}

void MoreiCloudViewController::showiCloudLoadingView() {
  Ref<View> host = overlayHost();
  // A second change while the overlay is up does not extend it: with changes at 0 s and 1.5 s, it
  // still goes at 2 s, by the first one's timer.
  if (ActivityOverlay::isShown(host))
    return;
  ActivityOverlay::showInView(host, "");
  Weak<MoreiCloudViewController> weak = self<MoreiCloudViewController>();
  RunLoop::main().performAfter(kOverlaySeconds, self<MoreiCloudViewController>(), "hideiCloudLoadingView",
                               [weak] {
                                 if (auto me = weak.lock())
                                   me->hideiCloudLoadingView();
                               });
}

void MoreiCloudViewController::hideiCloudLoadingView() {
  Ref<View> host = overlayHost();
  if (ActivityOverlay::isShown(host))
    ActivityOverlay::overlayInView(host)->removeAnimated();
}
