// The notice pages: their pack and pages folder lie in Library/Caches, their version is the
// setting "__notice_current_version__" (1, the first pack, when none is stored).
#pragma once

#include "Classes/more/PageContentsView.h"

class NoticePageView : public PageContentsView {
public:
  std::string contentsFolder() const override;
  std::string packFileName() const override { return extern_NOTICE_DEFAULT_CONTENTS_FILE; }
  std::string pagesFolderName() const override { return "_notice"; }
  std::string centerPath() const override { return "/notice"; }
  std::string defaultThemeID() const override { return extern_NOTICE_DEFAULT_CONTENTS_THEMEID; }
  int currentVersion() const override;
  void storeVersion(int version) override;
  bool isPromotion() const override { return false; }
};
