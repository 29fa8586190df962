/*
 * Holds what the sound lists have in common: attaching to the table, counting rows, making section
 * headers and placing the Edit button. attachToTable makes the object the table's data source and
 * delegate, after which the table asks it for rows out of dataArray_. The Edit button needs
 * sections, a navigation controller and the attached table, so it is created after those are in
 * place.
 */
#include "Classes/settings/TableViewDataObject.h"

#include "Classes/alarm/TimerManager.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"

bool TableViewDataObject::previewsChoice() const {
  // False only in timer mode while the timer manager reports its state as on; the alarm and radio
  // modes always preview.
  return currentViewMode_ != kTimerMode || !TimerManager::sharedTimerManager()->isTimerManagerState();
}

void TableViewDataObject::makeUpOnNavController(const Ref<NavigationController> &nav) {
  // The reference is weak, so a controller that has since been released counts as none and the
  // next one is taken.
  if (!onNavController_.lock())
    onNavController_ = nav;
}

void TableViewDataObject::createNavRightEditBtn() {
  // A button that was made once blocks a second one, even after removeNavRightEditBtn, which
  // leaves editBarButton_ set.
  if (dataArray_.count() == 0 || editBarButton_)
    return;
  Weak<TableViewDataObject> weak = self<TableViewDataObject>();
  editBarButton_ = make<BarButtonItem>();
  editBarButton_->initWithTitle_style_target_action(
      LS("ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"), BarButtonItemStyle::Bordered, self<TableViewDataObject>(),
      "editBarButtonPressed:", [weak](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          me->editBarButtonPressed(sender);
      });
  setVisibleRightButton(editBarButton_);
}

void TableViewDataObject::removeNavRightEditBtn() { setVisibleRightButton(nullptr); }

void TableViewDataObject::setVisibleRightButton(const Ref<BarButtonItem> &button) {
  // The button belongs to the screen that shows this list, which need not be the one on top
  // (a reply may arrive while another screen is pushed over it).
  auto nav = onNavController();
  auto table = dataTableView();
  // If the controller or the table is already gone, the button is left as it was.
  if (!nav || !table)
    return;
  // The owning screen is the one whose view contains the table. Asking isViewLoaded first passes
  // over screens that have no view yet, so that the search doesn't make one load.
  for (const auto &screen : nav->viewControllers())
    if (screen->isViewLoaded() && table->isDescendantOfView(screen->view().get())) {
      screen->navigationItem()->setRightBarButtonItem(button);
      return;
    }
}

void TableViewDataObject::setEditButtonTitle(const std::string &title) {
  if (editBarButton_)
    editBarButton_->setTitle(title);
}

void TableViewDataObject::editBarButtonPressed(const Ref<Object> &) { SettingsAppearance::click(); }

Ref<View> TableViewDataObject::createTableViewHeaderWithTitle(const std::string &text) {
  // An empty title gives a header of height 0, so a section without a title takes no header space.
  double height = text.empty() ? 0 : 40;
  auto header = make<View>();
  header->initWithFrame(Rect{0, 0, 320, height});
  header->setBackgroundColor(Color::clear());
  auto label = SettingsAppearance::cellLabel("Helvetica", 16);
  label->setFrame(Rect{15, 5, 280, height});
  label->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin);
  label->setText(text);
  header->addSubview(label);
  return header;
}

long TableViewDataObject::tableView_numberOfRowsInSection(const Ref<TableView> &, long section) {
  return long(sectionData(section).count());
}

void TableViewDataObject::attachToTable(const Ref<TableView> &table, char mode) {
  currentViewMode_ = mode;
  dataTableView_ = table;
  table->setDataSource(self<TableViewDataObject>());
  table->setDelegate(self<TableViewDataObject>());
}
