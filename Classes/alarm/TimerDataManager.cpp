/*
 * Keeps one timer's settings as a dictionary in a single cache file and turns its values into
 * display text. Reading falls back to built-in defaults, so a caller gets a usable dictionary
 * before anything was ever saved. There is no cached copy here: a change becomes visible to the
 * next reader once saveToTimerDataDic has written it.
 */
#include "Classes/alarm/TimerDataManager.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"

namespace {
constexpr const char *kTimerFolder = "timer";
constexpr const char *kFile = "timerData";
} // namespace

Value TimerDataManager::createTimerDataDictionary() {
  return Value::dictionary({
      {"timerUid", Value("timer_" + BaseCommon::getUUID())},
      {"timerSoundMode", Value("basicMode")},
      {"timerSoundName", Value("B_01")},
      {"timerIPodShuffle", Value(true)},
      {"timerTimeHour", Value(0)},
      {"timerTimeMin", Value(30)},
      {"timerVolume", Value(0.8)},
      {"timerVolumeDecrease", Value(60)},
  });
}

Value TimerDataManager::doMakeTimerDataDic() {
  Value stored = Base_FileManager::readNSDictionaryFileInLibCacheFolder_withFileName(kTimerFolder, kFile);
  // The defaults are handed out without being written, so until a save happens two calls return
  // dictionaries with different uids.
  if (stored.isDictionary())
    return stored.copy();
  return createTimerDataDictionary();
}

void TimerDataManager::saveToTimerDataDic(const Value &dictionary) {
  Base_FileManager::writeNSDictionaryFileInLibCacheFolder_withFileName_withData(kTimerFolder, kFile,
                                                                                dictionary);
}

std::string TimerDataManager::getSoundNameWithSoundMode_withKey(const std::string &mode,
                                                                const std::string &name) {
  if (mode == "basicMode")
    return RowDataGenerator::getBasicSoundTextWithKey(name).stringValue();
  if (mode == "radioMode")
    return LS("COMMON_SOUND_CATEGORY_RADIO");
  if (mode == "mp3Mode")
    return LS("COMMON_SOUND_CATEGORY_MP3");
  // Any mode not tested above, an unset one included, gets the recording text.
  return LS("COMMON_SOUND_CATEGORY_RECORD");
}

std::string TimerDataManager::getMainTimerTime_withMin(const Value &hour, const Value &minute) {
  // Minutes are formatted first because both results end with them: hour 0, minute 30 gives the
  // minute text alone; hour 1, minute 0 gives the hour text followed by a zero-minute text.
  std::string minutes = strFormat(LS("SLEEP_TIMER_SETTING_DURATION_SECOND"), {Value(minute.intValue())});
  if (hour.intValue() == 0)
    return minutes;
  return strFormat(LS("SLEEPTIMER_SETTING_DURATION_HOUR"), {Value(hour.intValue())}) + minutes;
}

std::string TimerDataManager::getLeftTime_min_sec(long hour, long minute, long second) {
  return strFormat(LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_TIME_REMAIN"), {Value("")}) +
         strFormat(LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_TIME_REMAIN_HOUR"), {Value(hour)}) +
         strFormat(LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_TIME_REMAIN_MINUTE"), {Value(minute)}) +
         strFormat(LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_TIME_REMAIN_SECOND"), {Value(second)});
}
