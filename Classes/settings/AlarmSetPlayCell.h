// A row of a sound list that previews its sound when tapped: a built-in sound or a recording,
// named by its key, with a check mark on the chosen one.
#pragma once

#include "Classes/settings/TextBaseCell.h"

class AlarmSetPlayCell : public CheckMarkTextCell {
public:
  // The base label at (10, 0, 280, 44) and the hidden check mark.
  void createBaseTextLabel() override;
  // The text in a frame (10, 0, 220 while editing else 280, 44) on a clear background.
  void makeUpBaseTextLabel_isEditOn(const std::string &text, bool editing);
  // Editing removes the check and turns indentation and selection off; gray selection again
  // afterwards.
  void setEditing_animated(bool editing, bool animated) override;
  // Previews the built-in sound of the key from its beginning (one preview player: a new one
  // cuts the last).
  void doPlaySound();
  // Previews the recording of the key.
  void doRecordPlaySound();
};
