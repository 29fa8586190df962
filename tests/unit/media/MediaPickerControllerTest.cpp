// The media picker over the music library: what it lists by media type, ticking several songs
// in order, picking one at once, and its two ways out.
#include "MusicLibraryKit.h"
#include "UiTestKit.h"

#include "Platform/media/MediaPickerController.h"

#include <filesystem>

namespace {

// Keeps one list of titles for each time the picker hands songs over, so a test can check how
// often that happened as well as what was handed over and in which order.
struct PickerEvents : Object, MediaPickerControllerDelegate {
  std::vector<std::vector<std::string>> picked;
  int cancelled = 0;
  void mediaPicker_didPickMediaItems(const Ref<MediaPickerController> &,
                                     const Ref<MediaItemCollection> &collection) override {
    std::vector<std::string> titles;
    for (const auto &item : collection->items())
      titles.push_back(item->title());
    picked.push_back(titles);
  }
  void mediaPickerDidCancel(const Ref<MediaPickerController> &) override { ++cancelled; }
};

// Shows the picker in a real window over the installed songs. The shared library is pointed away
// from the folder before the folder is removed.
class MediaPickerControllerTest : public ui_test::WindowFixture {
protected:
  void SetUp() override {
    WindowFixture::SetUp();
    folder = (std::filesystem::temp_directory_path() / ("lw-picker-" + std::to_string(::getpid()))).string();
    musiclib::installLibrary(folder);
  }
  void TearDown() override {
    MediaLibrary::defaultMediaLibrary()->setFolder("");
    std::filesystem::remove_all(folder);
    WindowFixture::TearDown();
  }
  Ref<MediaPickerController> show(unsigned types, bool multiple) {
    auto picker = make<MediaPickerController>();
    picker->initWithMediaTypes(types);
    picker->setAllowsPickingMultipleItems(multiple);
    picker->setDelegate(events);
    window->setRootViewController(picker);
    // The table has to be laid out before rows can be read or tapped.
    window->layoutTree();
    return picker;
  }
  // Finds the row by its text, so tests do not depend on row numbers. The first match wins; a
  // missing title fails the test without stopping it.
  void tapSong(const Ref<MediaPickerController> &picker, const std::string &title) {
    auto table = picker->tableView();
    for (long r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = table->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(r, 0));
      // A row may have no cell at the moment, so the cell is checked before its label is read.
      if (cell && cell->textLabel()->text() == title) {
        ui_test::tap(cell);
        return;
      }
    }
    ADD_FAILURE() << "no row " << title;
  }
  std::string folder;
  Ref<PickerEvents> events = make<PickerEvents>();
};

TEST_F(MediaPickerControllerTest, SeveralSongsAreTickedInOrderAndDoneHandsThemOver) {
  auto picker = show(MediaTypeMusic, true);
  EXPECT_EQ(ui_test::visibleRowTexts(picker->tableView()),
            (std::vector<std::string>{"Song One", "Song Three", "Song Two"}));
  // A second tap takes the tick away and a third puts the song at the end: Two, then Two and One,
  // then One, then One and Three, then One, Three and Two.
  for (const char *t : {"Song Two", "Song One", "Song Two", "Song Three", "Song Two"})
    tapSong(picker, t);
  EXPECT_TRUE(events->picked.empty()) << "a tap picked before Done";
  picker->done();
  ASSERT_EQ(events->picked.size(), 1u);
  EXPECT_EQ(events->picked[0], (std::vector<std::string>{"Song One", "Song Three", "Song Two"}));
}

TEST_F(MediaPickerControllerTest, OneSongIsPickedAtOnceAndCancelPicksNothing) {
  auto picker = show(MediaTypeAnyAudio, false);
  tapSong(picker, "Song Three");
  // With single picking the tap itself hands the song over; done() is not called.
  ASSERT_EQ(events->picked.size(), 1u);
  EXPECT_EQ(events->picked[0], (std::vector<std::string>{"Song Three"}));
  picker->cancel();
  EXPECT_EQ(events->cancelled, 1);
  // Cancelling tells the delegate only that, and hands over no songs.
  EXPECT_EQ(events->picked.size(), 1u);
}

TEST_F(MediaPickerControllerTest, APickerWithoutMusicListsNothing) {
  // The media types are bits and can be combined. The installed songs are neither podcasts nor
  // audio books, so no row is left.
  auto picker = show(MediaTypePodcast | MediaTypeAudioBook, true);
  EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 0);
}

} // namespace
