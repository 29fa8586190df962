// A theme's layout list ("datalist.txt"): its entries, and the frame of each.
#include "Classes/more/themes/ThemeImageManager.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Value list = Value::array();
  ThemeImageManager::parseDataList(fuzzText(data, size), list);
  for (size_t i = 0; i < list.count(); ++i)
    (void)ThemeImageManager::rectFromFrameText(list.at(i).get("themeRect").stringValue());
  return 0;
}
