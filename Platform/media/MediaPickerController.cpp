/*
 * Builds the picker's screen, fills it from the media library each time it is about to appear, and
 * turns taps into a list of picked songs. Rows, taps and the empty label all work from items_, the
 * copy taken in viewWillAppear, so a row number means the same song until the next appearance. The
 * ticks live apart in picked_, and the checkmarks are derived from it. Both cancel and done report
 * through the weakly held delegate and do nothing once it is gone.
 */
#include "Platform/media/MediaPickerController.h"

#include "Platform/media/MediaLibrary.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"

#include <algorithm>

void MediaPickerController::initWithMediaTypes(unsigned types) {
  init();
  mediaTypes_ = types;
}

void MediaPickerController::loadView() {
  auto root = make<View>();
  root->initWithFrame(Screen::mainScreen()->applicationFrame());
  root->setBackgroundColor(Color::whiteColor());
  setView(root);
  double width = root->bounds().width();

  bar_ = make<NavigationBar>();
  bar_->initWithFrame(Rect{0, 0, width, NavigationBar::kHeight});
  auto item = make<NavigationItem>();
  item->initWithTitle("Songs");
  // The button callbacks capture the controller weakly, because it owns the bar they hang from and
  // a strong capture could keep it alive through its own view.
  Weak<MediaPickerController> weak = self<MediaPickerController>();
  auto cancelItem = make<BarButtonItem>();
  cancelItem->initWithBarButtonSystemItem_target_action(
      BarButtonSystemItem::Cancel, self<MediaPickerController>(), "cancel", [weak](const Ref<Object> &) {
        if (auto me = weak.lock())
          me->cancel();
      });
  item->setLeftBarButtonItem(cancelItem);
  // This is read once, when the view loads, so multiple picking has to be set before then for the
  // button to appear. With single picking the tap itself calls done().
  if (allowsMultiple_) {
    auto doneItem = make<BarButtonItem>();
    doneItem->initWithBarButtonSystemItem_target_action(
        BarButtonSystemItem::Done, self<MediaPickerController>(), "done", [weak](const Ref<Object> &) {
          if (auto me = weak.lock())
            me->done();
        });
    item->setRightBarButtonItem(doneItem);
  }
  bar_->setItems({item});
  root->addSubview(bar_);

  table_ = make<TableView>();
  table_->initWithFrame_style(
      Rect{0, NavigationBar::kHeight, width, root->bounds().height() - NavigationBar::kHeight},
      TableViewStyle::Plain);
  table_->setDataSource(self<MediaPickerController>());
  table_->setDelegate(self<MediaPickerController>());
  root->addSubview(table_);

  emptyLabel_ = make<Label>();
  emptyLabel_->initWithFrame(Rect{0, 160, width, 44});
  emptyLabel_->setText("No Songs");
  emptyLabel_->setTextAlignment(TextAlignment::Center);
  emptyLabel_->setTextColor(Color::gray());
  emptyLabel_->setFont(Font::boldSystemFontOfSize(20));
  emptyLabel_->setBackgroundColor(Color::clear());
  // Stays hidden until viewWillAppear knows whether there are songs. It is added after the table
  // so that it lies over it.
  emptyLabel_->setHidden(true);
  root->addSubview(emptyLabel_);
}

void MediaPickerController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Only the list is refilled; picked_ is left alone, so ticks survive a second appearance.
  // Podcasts plus audio books give the mask 6, and 6 & 1 is 0, so the list stays empty and the
  // label shows.
  items_.clear();
  // The library holds songs: only a picker that offers music lists them.
  if (mediaTypes_ & MediaTypeMusic)
    items_ = MediaLibrary::defaultMediaLibrary()->items();
  table_->reloadData();
  emptyLabel_->setHidden(!items_.empty());
}

// Compares persistent IDs, not pointers, so a song still counts as picked when items_ holds a
// different object for it.
bool MediaPickerController::isPicked(const Ref<MediaItem> &item) const {
  return std::any_of(picked_.begin(), picked_.end(),
                     [&](const Ref<MediaItem> &p) { return p->persistentID() == item->persistentID(); });
}

Ref<TableViewCell> MediaPickerController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                          const IndexPath &ip) {
  auto cell = table->dequeueReusableCellWithIdentifier("MediaPickerSong");
  if (!cell) {
    cell = make<TableViewCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Subtitle, "MediaPickerSong");
  }
  // A reused cell still carries its former row's content, so both texts and the accessory are set
  // every time, including None for an unticked song.
  const auto &item = items_.at(size_t(ip.row));
  cell->textLabel()->setText(item->title());
  cell->detailTextLabel()->setText(item->artist());
  cell->setAccessoryType(isPicked(item) ? TableViewCellAccessoryType::Checkmark
                                        : TableViewCellAccessoryType::None);
  return cell;
}

void MediaPickerController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                              const IndexPath &ip) {
  table->deselectRowAtIndexPath_animated(ip, true);
  // Held by value, so the song stays valid even if the delegate called from done() causes items_
  // to be refilled.
  const auto item = items_.at(size_t(ip.row));
  if (!allowsMultiple_) {
    picked_ = {item};
    done();
    return;
  }
  // Unticking keeps the order of the others, and ticking again puts the song last: A, B, C with A
  // tapped twice more becomes B, C, A.
  if (isPicked(item))
    picked_.erase(
        std::remove_if(picked_.begin(), picked_.end(),
                       [&](const Ref<MediaItem> &p) { return p->persistentID() == item->persistentID(); }),
        picked_.end());
  else
    picked_.push_back(item);
  // Without a cell for this row there is nothing to update; the tick is worked out from picked_
  // when the row is next built.
  if (auto cell = table->cellForRowAtIndexPath(ip))
    cell->setAccessoryType(isPicked(item) ? TableViewCellAccessoryType::Checkmark
                                          : TableViewCellAccessoryType::None);
}

void MediaPickerController::cancel() {
  if (auto d = delegate())
    d->mediaPickerDidCancel(self<MediaPickerController>());
}

// Hands over whatever is ticked, which is an empty collection if nothing is, and leaves picked_ as
// it was.
void MediaPickerController::done() {
  if (auto d = delegate())
    d->mediaPicker_didPickMediaItems(self<MediaPickerController>(),
                                     MediaItemCollection::collectionWithItems(picked_));
}
