// The row of every channel list: the channel's name, a play mark on the channel last started or
// chosen, and a star that makes the channel a favourite or removes its favourite. What the star
// stores depends on the kind of channel behind the row:
//   'a' a favourite (Radio row) of the favourites list: the star only removes, after asking,
//       or at once within the removal window the list keeps open after a removal;
//   'b' a directory station dictionary ("name", "id", "genre", "mt", "url");
//   'c' a channel entered by hand (ManualRadio row);
//   'd' a catalogue channel dictionary ("id", "name", "url", ...).
// A favourite never stores the directory's developer key: a station's favourite keeps the bare
// tune-in playlist as its url, and the key is added when it is played.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/TableViewCell.h"

class ManagedObject;

class RadioCellDelegate {
public:
  virtual ~RadioCellDelegate() = default;
  // The star removed (or added) the favourite of the row.
  virtual void radioCellFavoriteButtonEvent(const IndexPath &indexPath) = 0;
  // Optional: the removal window (sent only when the delegate answers the selector).
  virtual void doAskAboutRemoveFavoriteList() {}
  virtual bool canAskAboutRemoveFavoriteList() { return false; }
};

class RadioCell : public TableViewCell, public AlertViewDelegate {
public:
  static constexpr char kFavoriteCell = 'a';
  static constexpr char kDirectoryCell = 'b';
  static constexpr char kManualCell = 'c';
  static constexpr char kCatalogueCell = 'd';
  static constexpr long kRemoveAlertTag = 9999;

  // Gray selection, the label, the star at (250, 6), the hidden play mark at (220, 6) and the
  // hidden arrow at (240, 5).
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void createBaseTextLabel();
  void createFavoriteButton();
  void createPlayButton();
  void createAccButton();

  // The four kinds; each keeps its source, sets the star (on for 'a', off otherwise) and the text.
  void makeUpRadioDatabaseCell_withText(const Ref<ManagedObject> &radio, const std::string &text);
  void makeUpRadioDicCell_withText(const Value &station, const std::string &text);
  void makeUpManualRadioCell_withText(const Ref<ManagedObject> &manual, const std::string &text);
  void makeUpRadioCountryCellWithDic_withText(const Value &channel, const std::string &text);
  void makeUpRadioText(const std::string &text);

  void onPlayImageView();
  void offPlayImageView();
  void onFavoriteButton();
  void offFavoriteButton();

  void favoriteButtonPressed(const Ref<Object> &sender);
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;
  void setEditing_animated(bool editing, bool animated) override;

  char currentCellStyle() const { return currentCellStyle_; }
  Ref<ManagedObject> db_Radio() const { return db_Radio_; }
  Ref<ManagedObject> db_Manual() const { return db_Manual_; }
  const Value &dataDic() const { return dataDic_; }
  const IndexPath &selectedIndexPath() const { return selectedIndexPath_; }
  void setSelectedIndexPath(const IndexPath &ip) { selectedIndexPath_ = ip; }
  Ref<RadioCellDelegate> dataDelegate() const { return dataDelegate_.lock(); }
  void setDataDelegate(const Weak<RadioCellDelegate> &d) { dataDelegate_ = d; }

  Ref<Label> baseTextLabel() const { return baseTextLabel_; }
  Ref<Button> favoriteButton() const { return favoriteButton_; }
  Ref<ImageView> playImageView() const { return playImageView_; }
  Ref<ImageView> accImgView() const { return accImgView_; }
  bool isPlayMarkOn() const { return playImageView_ && !playImageView_->isHidden(); }
  bool isFavoriteOn() const { return favoriteButton_ && favoriteButton_->isSelected(); }

private:
  // Removes the favourite with this uid from the order file and the store and backs the list
  // up. The star goes off and the delegate hears of it only while the cell still shows that
  // favourite: a confirmation answered after the cell was reused for another row removes the
  // favourite it was asked about, and that one alone.
  void removeFavorite(const std::string &uid, const IndexPath &indexPath, bool askWindowFirst);
  void tellDelegateOfChange();
  void tellFavoriteNotSaved();
  void flipFavoriteAndSync();
  void setKind(char kind, const std::string &text);

  Ref<Label> baseTextLabel_;
  Ref<Button> favoriteButton_;
  Ref<ImageView> playImageView_;
  Ref<ImageView> accImgView_;
  char currentCellStyle_ = 0;
  Ref<ManagedObject> db_Radio_;
  Ref<ManagedObject> db_Manual_;
  Value dataDic_;
  IndexPath selectedIndexPath_ = IndexPath::none();
  Weak<RadioCellDelegate> dataDelegate_;
  // The favourite and row the shown confirmation asks about.
  std::string askedUid_;
  IndexPath askedIndexPath_ = IndexPath::none();
};
