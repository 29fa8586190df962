// The channels entered by hand: the list with its add row and edit mode, the form's saving and
// its leave question, the favourite made from a channel, and the addresses the radio plays.
#include "ChannelScreenKit.h"

#include "Classes/radio/ManualRadio.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/settings/RadioAddChannelViewController.h"
#include "Classes/settings/RadioCell.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationItem.h"

namespace {

// Shows the list of hand-entered channels in a navigation controller for each test. Channels go in
// as a user would enter them, through the add row, the form and the keyboard; the tests then
// compare the list's rows with the ManualRadio records and, for favourites, the Radio records.
// form() depends on which screen is on top, so each step has to settle before the next one asks
// for it.
class ManualChannelsTest : public ChannelScreenFixture {
protected:
  void SetUp() override {
    ChannelScreenFixture::SetUp();
    noSeeding();
    list = make<RadioAddChannelViewController>();
    list->init();
    showInNavigation(list);
  }
  void TearDown() override {
    // The shared player outlives the fixture, and a later test expects an empty start address.
    RadioPlayer::sharedRadioPlayer()->resetForTesting();
    list.reset();
    ChannelScreenFixture::TearDown();
  }
  Ref<TableView> table() const { return list->dataTableView(); }
  void tapRow(long row) {
    window->layoutTree();
    // This helper takes the row first, while IndexPath{section, row} takes the section first.
    auto cell = table()->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 0));
    ASSERT_TRUE(cell) << "row " << row;
    ui_test::tap(cell);
    settleAnimations();
  }
  Ref<RadioAddChannelSubViewController> form() const {
    // Null while the list is on top, so this also tells whether the form is still open.
    return cast<RadioAddChannelSubViewController>(nav->topViewController());
  }
  // The add row, then the form filled in (empty texts keep their placeholders) and saved.
  void addChannel(const std::string &name, const std::string &address) {
    // The add row follows the channels, so its index is their number: 0 in an empty list, 2 after
    // two channels. The list must not be in edit mode, where the add row is hidden.
    tapRow(long(list->manualRows().size()));
    auto f = form();
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->nameCell()->inputTextField()->isFirstResponder()) << "the name takes the keyboard";
    Keyboard::insertText(name);
    Keyboard::returnKey(); // on to the address
    ASSERT_TRUE(f->addressCell()->inputTextField()->isFirstResponder());
    Keyboard::insertText(address);
    Keyboard::returnKey(); // saves
    settleAnimations();
  }
  // Returns the first record of that name, or null. Tests that look records up this way give each
  // channel its own name.
  Ref<ManagedObject> manual(const std::string &name) {
    for (const auto &r : rows("ManualRadio"))
      if (r->valueForKey("name").stringValue() == name)
        return r;
    return nullptr;
  }
  Ref<BarButtonItem> rightButton() const { return list->navigationItem()->rightBarButtonItem(); }

  Ref<RadioAddChannelViewController> list;
};

TEST_F(ManualChannelsTest, AChannelIsAddedWithItsTypeAndTheDefaultNameAndPlaysOnATap) {
  EXPECT_EQ(rowTexts(table()), std::vector<std::string>{LS("RADIOCHANNELADD_CELL_ADD_MANUALLY")});
  // With nothing to edit there is no Edit button; it appears with the first channel, as checked
  // below.
  EXPECT_FALSE(rightButton());

  addChannel("", "http://127.0.0.1:8000/kitchen.m3u");
  EXPECT_EQ(nav->topViewController(), list);
  auto row = manual(LS("RADIO_CHANNEL_ADD_DEFAULT_NAME_PLACEHOLDER"));
  ASSERT_TRUE(row) << "saved under the placeholder's name";
  // The type follows the ending of the address, here ".m3u".
  EXPECT_EQ(row->valueForKey("type"), Value("m3u"));
  EXPECT_EQ(row->valueForKey("genre"), Value("RadioCountry"));
  EXPECT_TRUE(strHasPrefix(row->valueForKey("uid").stringValue(), "Manual_"));
  EXPECT_EQ(rowTexts(table()), (std::vector<std::string>{LS("RADIO_CHANNEL_ADD_DEFAULT_NAME_PLACEHOLDER"),
                                                         LS("RADIOCHANNELADD_CELL_ADD_MANUALLY")}));
  ASSERT_TRUE(rightButton());

  tapRow(0);
  EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->startRadioURL(), "http://127.0.0.1:8000/kitchen.m3u");
  // A manual channel is identified by its uid, where a directory station has its station id.
  EXPECT_EQ(setting("currentRadioPlayID"), row->valueForKey("uid"));
  EXPECT_TRUE(cast<RadioCell>(table()->cellForRowAtIndexPath(IndexPath{0, 0}))->isPlayMarkOn());
}

TEST_F(ManualChannelsTest, OnlyAddressesTheRadioPlaysAreSavedOrPlayed) {
  // Covers foreign schemes, a scheme without a host, and an upper-case scheme, which has to be
  // accepted like a lower-case one.
  struct Case {
    const char *address;
    bool saved;
  } cases[] = {{"file:///etc/passwd", false},          {"javascript:alert(1)", false},
               {"ftp://127.0.0.1/x.mp3", false},       {"http://", false},
               {"HTTPS://127.0.0.1:8443/a.pls", true}, {"mms://127.0.0.1/live", true},
               {"rtsp://127.0.0.1/live", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    // Clears the previous case's alert, so that the message checked below belongs to this address.
    AlertView::dismissAllForTesting();
    size_t before = rows("ManualRadio").size();
    // The address serves as the name too, which lets manual() find the record later even if the
    // stored address is changed.
    addChannel(c.address, c.address);
    EXPECT_EQ(rows("ManualRadio").size(), before + (c.saved ? 1 : 0));
    if (!c.saved) {
      EXPECT_EQ(alertMessage(), LS("RADIO_CHANNEL_ADD_ALERTVIEW_WRONG_ADDRESS_MESSAGE"));
      EXPECT_TRUE(form()) << "the form stays with what was typed";
      // A refused address leaves the form on top; without this pop the next addChannel() would not
      // start from the list.
      nav->popViewControllerAnimated(false);
      settleAnimations();
    }
  }
  // Saving lowers the scheme's case, HTTPS to https, while the name stays as typed.
  EXPECT_EQ(manual("HTTPS://127.0.0.1:8443/a.pls")->valueForKey("url"),
            Value("https://127.0.0.1:8443/a.pls"));

  // A channel stored earlier with another address (a restored backup) does not reach the player.
  ASSERT_TRUE(ManualRadio::createDatabase_url_type_name_genre("Manual_00", "file:///etc/passwd", "none",
                                                              "Odd", "RadioCountry"));
  // The record was written directly to the store, past the form and its check, so the list has to
  // be told to read it.
  list->reloadManualRadioData();
  AlertView::dismissAllForTesting();
  const auto &shown = list->manualRows();
  // The row is searched for by name, so the test does not depend on where the list sorts the new
  // channel.
  auto odd = std::find_if(shown.begin(), shown.end(),
                          [](const auto &r) { return r->valueForKey("name") == Value("Odd"); });
  ASSERT_NE(odd, shown.end());
  tapRow(long(odd - shown.begin()));
  // No channel was tapped before in this test, so an empty address proves that this one never got
  // to the player.
  EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->startRadioURL(), "");
  EXPECT_EQ(alertMessage(), LS("RADIO_CHANNEL_ADD_ALERTVIEW_WRONG_ADDRESS_MESSAGE"));
}

TEST_F(ManualChannelsTest, ChangingAChannelKeepsItsFavouriteInStepAlsoWhenItsAddressChanges) {
  addChannel("Kitchen FM", "http://127.0.0.1:8000/kitchen.mp3");
  // This object is kept through all the changes below, so an edit must update the record in place
  // and not replace it with a new one.
  auto row = manual("Kitchen FM");
  ASSERT_TRUE(row);
  std::string uid = row->valueForKey("uid").stringValue();
  // Its star makes the favourite.
  window->layoutTree();
  ui_test::tap(cast<RadioCell>(table()->cellForRowAtIndexPath(IndexPath{0, 0}))->favoriteButton());
  ASSERT_EQ(rows("Radio").size(), 1u);

  // The changes build on each other: the third leaves the name alone and therefore expects
  // "Kitchen Radio" from the second, not "Kitchen FM".
  struct Change {
    const char *name, *address; // "" keeps the field as it is
    const char *savedName, *savedURL;
  } changes[] = {
      {"", "", "Kitchen FM", "http://127.0.0.1:8000/kitchen.mp3"}, // untouched: the old name stands
      {"Kitchen Radio", "", "Kitchen Radio", "http://127.0.0.1:8000/kitchen.mp3"},
      {"", "http://127.0.0.1:8000/new.pls", "Kitchen Radio", "http://127.0.0.1:8000/new.pls"},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(std::string(c.name) + " " + c.address);
    // In edit mode a tap on a channel opens its form; outside it the tap would play the channel.
    list->editBarButtonPressed(nullptr);
    ASSERT_TRUE(table()->isEditing());
    tapRow(0);
    auto f = form();
    ASSERT_TRUE(f);
    EXPECT_FALSE(table()->isEditing()) << "opening a channel ends edit mode";
    if (*c.name)
      Keyboard::insertText(c.name);
    // The name is typed into a field that starts without text, but the address field holds the
    // stored address. Without clearing it first, the old text would remain beside the new.
    if (*c.address) {
      f->addressCell()->onTextFieldResponder();
      Keyboard::clear();
      Keyboard::insertText(c.address);
    }
    f->saveBarButtonPressed(nullptr);
    settleAnimations();
    EXPECT_EQ(row->valueForKey("name"), Value(c.savedName));
    EXPECT_EQ(row->valueForKey("url"), Value(c.savedURL));
    // Fetched again after each save. There must still be one favourite: a second would mean that
    // the changed channel was taken for a new one.
    auto favourite = rows("Radio");
    ASSERT_EQ(favourite.size(), 1u);
    // The favourite is tied to its channel by the uid, which stays the same when name and address
    // change.
    EXPECT_EQ(favourite[0]->valueForKey("radioID"), Value(uid));
    EXPECT_EQ(favourite[0]->valueForKey("name"), Value(c.savedName));
    EXPECT_EQ(favourite[0]->valueForKey("url"), Value(c.savedURL))
        << "the favourite was left with the old address";
  }
  // The type moved with the address, from mp3 to pls, in the favourite as well.
  EXPECT_EQ(rows("Radio")[0]->valueForKey("type"), Value("pls"));
}

TEST_F(ManualChannelsTest, TheFormAsksBeforeLeavingUnsavedAndTheDeletedLastChannelEndsEditMode) {
  // The list is empty, so row 0 is the add row.
  tapRow(0);
  auto f = form();
  ASSERT_TRUE(f);
  // Nothing typed, yet the question comes; Discard leaves without saving.
  f->backBtnPressed(nullptr);
  ASSERT_TRUE(AlertView::topAlert());
  // The order matters for pressAlert(): 0 saves and 1 discards.
  EXPECT_EQ(AlertView::topAlert()->buttonTitles(),
            (std::vector<std::string>{LS("ADDALARM_ALERTVIEW_ALARM_NAVIBARBUTTON_BACK_OK"),
                                      LS("ADDALARM_ALERTVIEW_ALARM_NAVIBARBUTTON_BACK_CANCEL")}));
  pressAlert(1);
  settleAnimations();
  EXPECT_EQ(nav->topViewController(), list);
  EXPECT_TRUE(rows("ManualRadio").empty());

  // Save leaves with the channel.
  tapRow(0);
  Keyboard::insertText("Porch");
  // The keyboard starts on the name; the focus has to move before the address is typed, or both
  // would end up in one field.
  form()->addressCell()->onTextFieldResponder();
  Keyboard::insertText("http://127.0.0.1:8000/porch.mp3");
  // The same question as before, this time answered with button 0, so leaving also saves.
  form()->backBtnPressed(nullptr);
  pressAlert(0);
  settleAnimations();
  EXPECT_EQ(nav->topViewController(), list);
  ASSERT_EQ(rows("ManualRadio").size(), 1u);

  // Deleted in edit mode: the last one ends edit mode and the add row comes back.
  list->editBarButtonPressed(nullptr);
  // The add row is hidden while editing, which leaves the channel alone in the table.
  EXPECT_EQ(rowTexts(table()), std::vector<std::string>{"Porch"});
  // Calls the table's delete callback directly, in place of a press on the row's delete button.
  list->tableView_commitEditingStyle_forRowAtIndexPath(table(), TableViewCellEditingStyle::Delete,
                                                       IndexPath{0, 0});
  settleAnimations();
  EXPECT_TRUE(rows("ManualRadio").empty());
  EXPECT_FALSE(table()->isEditing());
  // With no channel left, the Edit button goes as well, and the screen is back as it started.
  EXPECT_FALSE(rightButton());
  EXPECT_EQ(rowTexts(table()), std::vector<std::string>{LS("RADIOCHANNELADD_CELL_ADD_MANUALLY")});
}

} // namespace
