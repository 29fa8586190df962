#include "Classes/more/MoreLook.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

namespace more_look {

void applyBackground(TableViewCell &cell) {
  cell.setBackgroundColor(XRProjectSetting::xrCommonHexColor_alpha("313131", 0.6));
}

Ref<Label> makeLabel(const std::string &fontName, double size, double minSize) {
  auto label = make<Label>();
  label->initWithFrame(Rect{});
  label->setFont(Font::fontWithName(fontName, size));
  label->setTextColor(Color::whiteColor());
  label->setBackgroundColor(Color::clear());
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumFontSize(minSize);
  return label;
}

std::string picturePath(const std::string &format) { return strFormat(format, BaseCommon::getImagePath()); }

void setIcon(const Ref<ImageView> &icon, const std::string &path) {
  auto image = Image::imageNamed(path);
  icon->setImage(image);
  Size s = image ? image->size() : Size{0, 0};
  icon->setFrame(Rect{5, 7, s.width, s.height});
}

Ref<ImageView> makeArrow() {
  auto image = Image::imageNamed(picturePath("%@/common/icon_arrow.png"));
  auto arrow = make<ImageView>();
  arrow->initWithImage(image);
  return arrow;
}

Ref<ImageView> makeCheck() {
  auto image = Image::imageNamed(picturePath("%@/common/icon_check.png"));
  Size s = image ? image->size() : Size{0, 0};
  auto check = make<ImageView>();
  check->initWithFrame(Rect{265, 5, s.width, s.height});
  check->setImage(image);
  check->setHidden(true);
  return check;
}

Ref<ImageView> addBackground(const Ref<View> &view) {
  auto background = make<ImageView>();
  background->initWithFrame(Screen::mainScreen()->bounds());
  background->setImage(Image::imageWithContentsOfFile(
      strFormat("%@/%@/common/bg_back.jpg", Bundle::resourcePath(), BaseCommon::getImagePath())));
  view->addSubview(background);
  return background;
}

Ref<TableView> addGroupedTable(const Ref<View> &view, const Rect &frame, const Ref<TableViewDelegate> &delegate,
                               const Ref<TableViewDataSource> &dataSource) {
  auto table = make<TableView>();
  table->initWithFrame_style(frame, TableViewStyle::Grouped);
  table->setBackgroundColor(Color::clear());
  table->setSeparatorStyle(TableViewCellSeparatorStyle::SingleLine);
  table->setSeparatorColor(XRProjectSetting::xrCommonHexColor(std::string("232323")));
  table->setDelegate(delegate);
  table->setDataSource(dataSource);
  view->addSubview(table);
  return table;
}

void setTitleAndBackButton(ViewController &controller, const std::string &title, const std::string &selector,
                           std::function<void()> back) {
  controller.navigationItem()->setTitleView(BaseCommon::baseNavCustomTitleView(title));
  controller.navigationItem()->setLeftBarButtonItem(BaseCommon::baseNavLeftBackButtonWithTitle_target_selector(
      LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"), controller.shared_from_this(), selector, std::move(back)));
}

} // namespace more_look
