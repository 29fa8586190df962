// A row of a table view: content view with text, detail text and image, an accessory, the
// selected look, and the editing controls. The accessory, the editing controls and a shown
// "Delete" button take their width from the content view, so a subclass that lays out its own
// views after TableViewCell::layoutSubviews reads the width that is left from contentView().
#pragma once

#include "Platform/ui/Button.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/View.h"

enum class TableViewCellStyle { Default = 0, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None = 0, Blue, Gray };
enum class TableViewCellEditingStyle { None = 0, Delete, Insert };

// The grip at the right of a row that can be moved while the table edits. Dragging it drags the
// row (the table moves it where it is let go); it is a control, so the table does not scroll.
class TableViewReorderControl : public Control {
public:
  static constexpr double kWidth = 34;
  void initWithFrame(const Rect &frame) override;
  // Set by the table: the phases of the drag with the touch in window coordinates.
  std::function<void(TouchPhase, Point)> onDrag_;
  bool keepsDragsInScrollView_() const override { return true; }
  bool beginTrackingWithTouch(const Touch &touch, const Event *event) override;
  bool continueTrackingWithTouch(const Touch &touch, const Event *event) override;
  void endTrackingWithTouch(const Touch &touch, const Event *event) override;
  void cancelTrackingWithEvent(const Event *event) override;

private:
  Point lastWindowPoint_;
};

class TableViewCell : public View {
public:
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void initWithFrame(const Rect &frame) override;

  const std::string &reuseIdentifier() const { return reuseIdentifier_; }
  TableViewCellStyle style() const { return style_; }
  Ref<View> contentView() const { return contentView_; }
  Ref<Label> textLabel();
  // Null for the default style.
  Ref<Label> detailTextLabel();
  Ref<ImageView> imageView();

  void setAccessoryType(TableViewCellAccessoryType t);
  Ref<View> accessoryView() const { return accessoryView_; }
  void setAccessoryView(const Ref<View> &v);
  void setSelectionStyle(TableViewCellSelectionStyle s) {
    selectionStyle_ = s;
    refreshLook();
  }
  Ref<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(const Ref<View> &v);

  bool isSelected() const { return selected_; }
  void setSelected(bool s) { setSelected_animated(s, false); }
  virtual void setSelected_animated(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { setHighlighted_animated(h, false); }
  virtual void setHighlighted_animated(bool highlighted, bool animated);

  bool isEditing() const { return editing_; }
  void setEditing(bool e) { setEditing_animated(e, false); }
  virtual void setEditing_animated(bool editing, bool animated);
  // Whether the row shows the reorder control while editing. The table sets it from its data
  // source (tableView_canMoveRowAtIndexPath) before it tells the cell that editing begins, so a
  // subclass's setEditing_animated may still change it.
  bool showsReorderControl() const { return showsReorderControl_; }
  void setShowsReorderControl(bool s) { showsReorderControl_ = s; }
  bool shouldIndentWhileEditing() const { return shouldIndentWhileEditing_; }
  void setShouldIndentWhileEditing(bool s) {
    shouldIndentWhileEditing_ = s;
    setNeedsLayout();
  }
  bool showingDeleteConfirmation() const { return deleteConfirmation_ != nullptr; }
  // The editing controls (made by the table): the round delete control, the "Delete" button
  // (also shown by a swipe across the row) and the reorder control (null when not shown).
  Ref<Button> deleteControl() const { return deleteControl_; }
  Ref<Button> deleteConfirmationButton() const { return deleteConfirmation_; }
  Ref<TableViewReorderControl> reorderControl() const { return reorderControl_; }

  // Called before a reused cell is handed out again.
  virtual void prepareForReuse();
  void layoutSubviews() override;
  std::string consoleText() const override;
  std::vector<std::string> consoleFlags() const override;

  // ---- Table plumbing ----
  // canMove: the data source lets the row move; the grip shows when showsReorderControl too.
  void setEditingControls_(TableViewCellEditingStyle style, bool canMove,
                           std::function<void()> onDeleteControl,
                           std::function<void(TouchPhase, Point)> onReorder);
  void showDeleteConfirmation_(const std::string &title, std::function<void()> onConfirm);
  void hideDeleteConfirmation_();
  std::function<void()> onAccessoryButton_;

private:
  void refreshLook();
  void refreshAccessory();
  std::string reuseIdentifier_;
  TableViewCellStyle style_ = TableViewCellStyle::Default;
  Ref<View> contentView_;
  Ref<Label> textLabel_, detailTextLabel_;
  Ref<ImageView> imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::None;
  Ref<View> accessoryView_, editingAccessoryView_, shownAccessory_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
  Ref<View> backgroundView_;
  long indentationLevel_ = 0;
  double indentationWidth_ = 10;
  bool selected_ = false, highlighted_ = false, editing_ = false;
  bool showsReorderControl_ = false, shouldIndentWhileEditing_ = true;
  TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
  Ref<Button> deleteControl_, deleteConfirmation_;
  Ref<TableViewReorderControl> reorderControl_;
  double groupedInset_ = 0;
  bool litFill_ = false;
  Color unlitBackground_;
};
