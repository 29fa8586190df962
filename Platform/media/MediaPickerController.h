// The system's media picker over the music library: a screen listing the library's songs (title
// and artist) under a bar with Cancel and Done. With several items allowed a tap ticks or unticks
// a song and Done hands the ticked songs over in the order they were ticked; with one item a
// tap picks it at once. The owner presents it and dismisses it from the delegate's calls.
#pragma once

#include "Platform/media/MediaItem.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/ViewController.h"

#include <string>
#include <vector>

class MediaPickerController;
class Label;
class NavigationBar;

enum MediaType : unsigned {
  MediaTypeMusic = 1 << 0,
  MediaTypePodcast = 1 << 1,
  MediaTypeAudioBook = 1 << 2,
  MediaTypeAnyAudio = 0xff,
};

class MediaPickerControllerDelegate {
public:
  virtual ~MediaPickerControllerDelegate() = default;
  virtual void mediaPicker_didPickMediaItems(const Ref<MediaPickerController> &picker,
                                             const Ref<MediaItemCollection> &collection) = 0;
  virtual void mediaPickerDidCancel(const Ref<MediaPickerController> &picker) = 0;
};

class MediaPickerController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
  // The media types offered (the library holds music only, so every type but music lists
  // nothing of its own).
  void initWithMediaTypes(unsigned types);
  void setAllowsPickingMultipleItems(bool b) { allowsMultiple_ = b; }
  Ref<MediaPickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<MediaPickerControllerDelegate> &d) { delegate_ = d; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  // The bar's buttons.
  void cancel();
  void done();

  // The songs listed and those ticked, in ticking order.
  const std::vector<Ref<MediaItem>> &items() const { return items_; }
  const std::vector<Ref<MediaItem>> &pickedItems() const { return picked_; }
  Ref<TableView> tableView() const { return table_; }

  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override { return long(items_.size()); }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

private:
  bool isPicked(const Ref<MediaItem> &item) const;
  unsigned mediaTypes_ = MediaTypeMusic;
  bool allowsMultiple_ = false;
  Weak<MediaPickerControllerDelegate> delegate_;
  std::vector<Ref<MediaItem>> items_, picked_;
  Ref<NavigationBar> bar_;
  Ref<TableView> table_;
  Ref<Label> emptyLabel_;
};
