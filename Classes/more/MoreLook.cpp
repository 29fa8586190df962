/*
 * Small helpers that give the rows and screens of the more menu one look: pictures taken from the
 * images folder, the place of an icon or check mark, and the state of the navigation bar.
 */
#include "Classes/more/MoreLook.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/NavigationController.h"

namespace more_look {

std::string picturePath(const std::string &format) { return strFormat(format, BaseCommon::getImagePath()); }

void setIcon(const Ref<ImageView> &icon, const std::string &path) {
  auto image = Image::imageNamed(path);
  icon->setImage(image);
  // Without an image the icon gets an empty frame at (5, 7); a picture of 30 by 28 gives the frame
  // (5, 7, 30, 28).
  Size s = image ? image->size() : Size{0, 0};
  icon->setFrame(Rect{5, 7, s.width, s.height});
}

void showBlackNavigationBar(const Ref<NavigationController> &nav) {
  if (!nav)
    return;
  nav->navigationBar()->setBarStyle(BarStyle::Black);
  nav->setNavigationBarHidden_animated(false, true);
}

Ref<ImageView> makeCheck() {
  auto check = SettingsAppearance::pictureView("%@/common/icon_check.png");
  Rect frame = check->frame();
  frame.origin = Point{265, 5};
  check->setFrame(frame);
  check->setHidden(true);
  return check;
}

} // namespace more_look
