// The flip card of every flip clock: an ordered list of pictures, one of them on show cut into an
// upper and a lower half. A flip folds the upper half of the shown picture down about the
// middle line, then unfolds the lower half of the next picture over the old lower half, and
// comes to rest on it 0.75 s later.
//
// The card never reads the clock; its owner sets the position, sets the card up with its list
// and flips it when its value changes. currentImgIndex is one past the position of the picture
// on show once the card is set up; it only grows, and every use takes it modulo the list's count.
#pragma once

#include "Platform/ui/View.h"

#include <map>
#include <string>
#include <vector>

class Image;
class ImageView;

class FlipView : public View {
public:
  ~FlipView() override;

  // The card with its four half views (tags 1111, 2222, 3333, 4444, lowest first) and the
  // folder of its pictures: relative to the bundle's resource folder, or a full path.
  void initWithFrame_withImgPath(const Rect &frame, const std::string &imgPath);

  unsigned currentImgIndex() const { return currentImgIndex_; }
  void setCurrentImgIndex(unsigned index) { currentImgIndex_ = index; }
  const std::vector<std::string> &imageArray() const { return imageArray_; }
  void setImageArray(const std::vector<std::string> &images) { imageArray_ = images; }
  const std::string &strImgPath() const { return strImgPath_; }
  void setStrImgPath(const std::string &path) { strImgPath_ = path; }

  // Stores the list and brings the card at once, without animation, to rest on the picture at
  // currentImgIndex (modulo the count); currentImgIndex becomes one more. A flip under way is
  // dropped.
  void makeUpFlipView(const std::vector<std::string> &images);
  // Starts the animated change to the next picture of the list; returns at once.
  void flip();
  // Starts the animated change to the picture at the position (modulo the count), however many
  // pictures lie between: a face whose value jumped (a missed minute, the end of a short month,
  // a daylight-saving change) comes to rest on its value. Nothing happens when that picture is
  // already on show. A flip still under way is finished at once first.
  void flipToImgIndex(unsigned position);
  // Whether a flip has started and not yet come to rest.
  bool isFlipping() const { return flipping_; }

  // The list entry of the picture on show ("" before set-up or with an empty list).
  std::string currentImageName() const;
  // Position in the list of the picture on show (0 before set-up).
  unsigned currentPosition() const;

  // Steps of a flip, in the order they run.
  void sliceImageForFlip();
  Ref<Image> createUpImage(const Ref<Image> &image) const;
  Ref<Image> createBottomImage(const Ref<Image> &image) const;
  void prepareFlipAnimation();
  void flipStateFlipTop();
  void flipStateFlipBottom();
  void flipStateReady();

  // The picture of a list position, loaded from the folder (null when it cannot be loaded).
  Ref<Image> loadImageAtPosition(size_t position) const;
  // The half pictures of the pending or last flip: "upFront", "bottomFront", "upBack", "bottomBack".
  Ref<Image> imageDicValue(const std::string &key) const;
  Ref<ImageView> halfView(long tag) const;

private:
  Ref<ImageView> makeHalfView(long tag);
  void cancelPendingStages();
  void finishAtOnce();

  std::string strImgPath_;
  Ref<ImageView> backTop_, frontTop_, backBottom_, bottomNext_;
  std::vector<std::string> imageArray_;
  unsigned currentImgIndex_ = 0;
  std::map<std::string, Ref<Image>> imageDic_;
  // Identifies the card's delayed stages on the run loop; the stages hold the card weakly so
  // that a card let go while it flips goes away and its stages are cancelled.
  Ref<Object> stageToken_;
  bool flipping_ = false;
};
