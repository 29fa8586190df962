/*
 * Adds sound previews and an edit mode to the check mark row. Both previews find their file from
 * strKey_, so the key has to be set before either is called; the caller chooses the one that fits
 * the row.
 */
#include "Classes/settings/AlarmSetPlayCell.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Platform/ui/ImageView.h"

void AlarmSetPlayCell::createBaseTextLabel() {
  CheckMarkTextCell::createBaseTextLabel();
  baseTextLabel_->setFrame(Rect{10, 0, 280, 44});
}

void AlarmSetPlayCell::makeUpBaseTextLabel_isEditOn(const std::string &text, bool editing) {
  baseTextLabel_->setFrame(Rect{10, 0, editing ? 220.0 : 280.0, 44});
  baseTextLabel_->setBackgroundColor(Color::clear());
  baseTextLabel_->setText(text);
  setNeedsLayout();
}

void AlarmSetPlayCell::setEditing_animated(bool editing, bool animated) {
  CheckMarkTextCell::setEditing_animated(editing, animated);
  if (editing) {
    // The branch for leaving edit mode only restores the selection style; it does not put the
    // check mark back.
    doRemoveCheckMark();
    setShouldIndentWhileEditing(false);
    setSelectionStyle(TableViewCellSelectionStyle::None);
  } else {
    setSelectionStyle(TableViewCellSelectionStyle::Gray);
  }
}

void AlarmSetPlayCell::doPlaySound() {
  ShakeSoundPlayer::preSoundPlayer(AvSoundPlayer::basicSoundPath(strKey_, "data/alarmbasic"));
}

void AlarmSetPlayCell::doRecordPlaySound() {
  ShakeSoundPlayer::recordPreSoundPlayer(SoundPlayerManager::getRecordSoundPlayFileName(strKey_));
}
