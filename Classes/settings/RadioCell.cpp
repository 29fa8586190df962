/*
 * Draws one channel row and turns taps on its star into changes of the stored favourites. A makeUp
 * method stores the row's source and kind, and favoriteButtonPressed later switches on that kind
 * to decide which source to read and how to find or build the favourite. Adding goes through
 * RadioDataManager, which hands back a uid that is then put on the sort list; an empty uid stops
 * the tap before the star changes. Removing from the favourites list may wait for an alert, so the
 * uid and row asked about are kept apart from the cell's current contents.
 */
#include "Classes/settings/RadioCell.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Classes/settings/RadioChannelCommonMethod.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"

namespace {

constexpr double kLabelWidth = 240;

// The tower may be null; the sync is then skipped and the local change stands.
void syncFavoritesToCloud() {
  if (auto tower = iCloudControlTower::defaultiCloudControlTower())
    tower->syncRadioFavoriteChannelToiCloud();
}

// Only the position is given: width and height come from the picture view itself, and
// onPlayImageView later relies on that width.
Ref<ImageView> hiddenPicture(const std::string &format, double x, double y) {
  auto view = SettingsAppearance::pictureView(format);
  Rect f = view->frame();
  view->setFrame(Rect{x, y, f.width(), f.height()});
  view->setHidden(true);
  return view;
}

} // namespace

void RadioCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::Gray);
  createBaseTextLabel();
  createFavoriteButton();
  createPlayButton();
  createAccButton();
}

void RadioCell::createBaseTextLabel() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  baseTextLabel_ = SettingsAppearance::cellLabel("HelveticaNeue-Bold", 14);
  contentView()->addSubview(baseTextLabel_);
}

void RadioCell::createFavoriteButton() {
  auto off = SettingsAppearance::picture("%@/common/btn_favorite_off.png");
  // A missing picture gives a button of size 0 by 0 instead of a read through null.
  Size s = off ? off->size() : Size{0, 0};
  favoriteButton_ = Button::buttonWithType(ButtonType::Custom);
  favoriteButton_->setFrame(Rect{250, 6, s.width, s.height});
  favoriteButton_->setImage_forState(off, ControlStateNormal);
  favoriteButton_->setImage_forState(SettingsAppearance::picture("%@/common/btn_favorite_on.png"),
                                     ControlStateSelected);
  // The cell owns the button and the button keeps this closure, so a strong reference here would
  // form a cycle and the cell would not be freed.
  Weak<RadioCell> weak = self<RadioCell>();
  favoriteButton_->addTarget(
      self<RadioCell>(), "favoriteButtonPressed:",
      [weak](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          me->favoriteButtonPressed(sender);
      },
      ControlEventTouchUpInside);
  contentView()->addSubview(favoriteButton_);
}

void RadioCell::createPlayButton() {
  playImageView_ = hiddenPicture("%@/common/icon_play.png", 220, 6);
  contentView()->addSubview(playImageView_);
}

void RadioCell::createAccButton() {
  accImgView_ = hiddenPicture("%@/common/icon_arrow.png", 240, 5);
  contentView()->addSubview(accImgView_);
}

// ---- set-up ----

void RadioCell::setKind(char kind, const std::string &text) {
  // The caller has replaced only the source of the new kind; in a reused cell the other sources
  // may still hold an earlier row. The kind tells favoriteButtonPressed which one counts.
  currentCellStyle_ = kind;
  favoriteButton_->setSelected(kind == kFavoriteCell);
  makeUpRadioText(text);
}

void RadioCell::makeUpRadioDatabaseCell_withText(const Ref<ManagedObject> &radio, const std::string &text) {
  db_Radio_ = radio;
  setKind(kFavoriteCell, text);
}

void RadioCell::makeUpRadioDicCell_withText(const Value &station, const std::string &text) {
  dataDic_ = station;
  setKind(kDirectoryCell, text);
}

void RadioCell::makeUpManualRadioCell_withText(const Ref<ManagedObject> &manual, const std::string &text) {
  db_Manual_ = manual;
  baseTextLabel_->setFont(Font::fontWithName("Helvetica-Bold", 16));
  setKind(kManualCell, text);
}

void RadioCell::makeUpRadioCountryCellWithDic_withText(const Value &channel, const std::string &text) {
  dataDic_ = channel;
  setKind(kCatalogueCell, text);
}

void RadioCell::makeUpRadioText(const std::string &text) {
  // The label runs from 10 to 250, where the star begins. This width takes no account of a visible
  // play mark, so showMarks has to run after the text is set.
  baseTextLabel_->setFrame(Rect{10, 0, kLabelWidth, 44});
  baseTextLabel_->setBackgroundColor(Color::clear());
  baseTextLabel_->setText(text);
}

void RadioCell::onPlayImageView() {
  // The label gives up the width of the mark: with a picture 30 wide it becomes 240 - 30 = 210
  // wide and ends at 220, the left edge of the mark.
  baseTextLabel_->setFrame(Rect{10, 0, kLabelWidth - playImageView_->frame().width(), 44});
  playImageView_->setHidden(false);
}

void RadioCell::offPlayImageView() {
  baseTextLabel_->setFrame(Rect{10, 0, kLabelWidth, 44});
  playImageView_->setHidden(true);
}

void RadioCell::onFavoriteButton() { favoriteButton_->setSelected(true); }
void RadioCell::offFavoriteButton() { favoriteButton_->setSelected(false); }

// ---- the star ----

void RadioCell::tellDelegateOfChange() {
  if (auto d = dataDelegate())
    d->radioCellFavoriteButtonEvent(selectedIndexPath_);
}

// A favourite the store refused (a full disk): the star stays off and the user hears why.
void RadioCell::tellFavoriteNotSaved() {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      LS("ALERTVIEW_FAVORITE_NOT_SAVED_TITLE"), LS("ALERTVIEW_FAVORITE_NOT_SAVED_MESSAGE"), nullptr,
      LS("ALERTVIEW_BUTTON_OK"), {});
  alert->show();
}

// Called once the favourites have been changed; a refused add returns before this point, so its
// star stays as it was.
void RadioCell::flipFavoriteAndSync() {
  favoriteButton_->setSelected(!favoriteButton_->isSelected());
  syncFavoritesToCloud();
}

void RadioCell::favoriteButtonPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  // The state before the tap: a lit star asks for removal, a dark one for adding.
  bool on = favoriteButton_->isSelected();
  switch (currentCellStyle_) {
  case kFavoriteCell: {
    if (!on || !db_Radio_)
      return;
    std::string uid = RadioChannelCommonMethod::rowText(db_Radio_, "uid");
    // Inside the removal window no question is asked, and the false argument makes removeFavorite
    // call the window after the delegate has heard of the removal.
    auto d = delegateAnswering(dataDelegate_, "canAskAboutRemoveFavoriteList");
    if (d && d->canAskAboutRemoveFavoriteList()) {
      removeFavorite(uid, selectedIndexPath_, false);
      return;
    }
    // The cell may be filled with another row while the alert is up, so the answer works from
    // these copies and not from db_Radio_ or selectedIndexPath_.
    askedUid_ = uid;
    askedIndexPath_ = selectedIndexPath_;
    auto alert = make<AlertView>();
    // OK is passed as the cancel button and has index 0, which
    // alertView_willDismissWithButtonIndex takes as consent; swapping the two titles would make
    // Cancel remove the favourite.
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        "", LS("RADIO_CHECK_REMOVE_FAVORITE_LIST_MSG"), self<RadioCell>(), LS("ALERTVIEW_BUTTON_OK"),
        {LS("Cancel")});
    alert->setTag(kRemoveAlertTag);
    alert->show();
    return;
  }
  case kDirectoryCell: {
    std::string id = dataDic_.get("id").description();
    std::string url = dataDic_.get("url").stringValue();
    if (on) {
      // A catalogue id names no directory station: its favourite is found by the url alone.
      std::optional<std::string> radioID;
      // The prefix is the one the catalogue case below adds: "Country_12" leaves radioID unset,
      // while "12" is passed on with the url.
      if (!strContains(id, "Country_"))
        radioID = id;
      RadioDataManager::removeFavoriteRadio_withURL(radioID, url);
    } else {
      std::string uid = RadioDataManager::getUIDAddFavoriteRadio(dataDic_);
      if (uid.empty())
        return tellFavoriteNotSaved();
      // This row is the channel last started, so the stored play id becomes the new favourite's
      // uid and a later check by that uid finds it.
      if (isPlayMarkOn())
        BaseCommon::savedUserDefault_withValue("currentRadioPlayID", Value(uid));
      RadioDataManager::addFavoriteRadioOnSortList(uid);
    }
    flipFavoriteAndSync();
    tellDelegateOfChange();
    return;
  }
  case kManualCell: {
    if (!db_Manual_)
      return;
    std::string uid = RadioChannelCommonMethod::rowText(db_Manual_, "uid"),
                url = RadioChannelCommonMethod::rowText(db_Manual_, "url");
    // The stored favourites are asked as well as the star, since the two can differ. With the star
    // off and the favourite present, nothing is added twice and the star just comes on.
    bool exists = RadioDataManager::checkFavoriteRadioState_withURL(uid, url);
    if (on) {
      if (exists)
        RadioDataManager::removeFavoriteRadio_withURL(uid, url);
    } else if (!exists) {
      // getUIDAddFavoriteRadio takes a dictionary, so the stored row is rewritten with the keys of
      // a station, its uid serving as the id.
      Value channel = Value::dictionary({{"id", uid},
                                         {"name", RadioChannelCommonMethod::rowText(db_Manual_, "name")},
                                         {"genre", RadioChannelCommonMethod::rowText(db_Manual_, "genre")},
                                         {"url", url}});
      std::string added = RadioDataManager::getUIDAddFavoriteRadio(channel);
      if (added.empty())
        return tellFavoriteNotSaved();
      RadioDataManager::addFavoriteRadioOnSortList(added);
    }
    flipFavoriteAndSync();
    tellDelegateOfChange();
    return;
  }
  case kCatalogueCell: {
    std::string url = dataDic_.get("url").stringValue();
    if (on) {
      RadioDataManager::removeFavoriteRadio_withURL(std::nullopt, url);
    } else {
      // The prefix goes into a copy because dataDic_ must keep the bare id: otherwise removing and
      // adding again would turn "Country_12" into "Country_Country_12".
      Value channel = dataDic_.copy();
      channel.set("id", strFormat("Country_%@", dataDic_.get("id")));
      channel.set("genre", "RadioCountry");
      std::string added = RadioDataManager::getUIDAddFavoriteRadio(channel);
      if (added.empty())
        return tellFavoriteNotSaved();
      RadioDataManager::addFavoriteRadioOnSortList(added);
    }
    flipFavoriteAndSync();
    return;
  }
  default:
    return;
  }
}

// askWindowFirst sets when the delegate's window call comes: before the row event after a
// confirmed alert, after it when the window was already open. An empty uid changes nothing.
void RadioCell::removeFavorite(const std::string &uid, const IndexPath &indexPath, bool askWindowFirst) {
  if (uid.empty())
    return;
  RadioDataManager::removeFavoriteRadioOnSortList(uid);
  CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Radio", uid);
  bool stillShown = db_Radio_ && RadioChannelCommonMethod::rowText(db_Radio_, "uid") == uid;
  auto window = delegateAnswering(dataDelegate_, "doAskAboutRemoveFavoriteList");
  if (askWindowFirst && window)
    window->doAskAboutRemoveFavoriteList();
  if (stillShown)
    favoriteButton_->setSelected(false);
  // The sync follows both removals, so the list it sends no longer holds the favourite.
  syncFavoritesToCloud();
  if (auto d = dataDelegate())
    d->radioCellFavoriteButtonEvent(indexPath);
  if (!askWindowFirst && window)
    window->doAskAboutRemoveFavoriteList();
}

void RadioCell::alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) {
  if (!alert || alert->tag() != kRemoveAlertTag)
    return;
  // The question is used up before the removal runs: a second dismissal finds an empty uid, and
  // removeFavorite returns at once. The clear is needed because a moved-from string has no
  // guaranteed content.
  std::string uid = std::move(askedUid_);
  IndexPath asked = askedIndexPath_;
  askedUid_.clear();
  askedIndexPath_ = IndexPath::none();
  if (index == 0)
    removeFavorite(uid, asked, true);
}

void RadioCell::setEditing_animated(bool editing, bool animated) {
  TableViewCell::setEditing_animated(editing, animated);
  // The arrow starts hidden on each change and returns only in editing mode without a reorder
  // control, while the star gives way for the whole of editing.
  accImgView_->setHidden(true);
  favoriteButton_->setHidden(editing);
  setShouldIndentWhileEditing(false);
  if (editing && !showsReorderControl())
    accImgView_->setHidden(false);
}
