// The bar under the music-library and recording lists while they edit: one delete-all button
// in the middle.
#pragma once

#include "Platform/ui/TargetAction.h"
#include "Platform/ui/Toolbar.h"

class Button;
class Label;

class RemoveBtmToolBar : public Toolbar {
public:
  static constexpr long kButtonContainerTag = 2222;
  static constexpr long kButtonTag = 101;
  static constexpr long kBackgroundTag = 2223;

  // A toolbar with a clear background and the black style.
  void initWithRemoveToolBar(const Rect &frame);
  // The grey bar picture as background and the delete-all button (the target and action on
  // touch-up-inside) titled "REMOVE_BUTTON_ALL_ITEM", between two flexible spaces.
  void makeUpRemoveBtn_allRemove(const Ref<Object> &target, const std::string &selector, ActionFn action);
  Ref<Button> createUIButton_withNormal_withTag_withTarget_withAction(const Rect &frame,
                                                                      const std::string &image, long tag,
                                                                      const Ref<Object> &target,
                                                                      const std::string &selector,
                                                                      ActionFn action);
  Ref<Label> createLabel_withText(const Rect &frame, const std::string &text);

  // The delete-all button (null before makeUpRemoveBtn).
  Ref<Button> removeButton() const;
};
