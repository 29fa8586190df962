/*
 * Converts alarms between database rows and the dictionaries used for editing, checks and stores
 * those dictionaries, supplies the section lists of the sound pickers, and keeps the list of voice
 * recordings in a property-list file in the caches folder. A new alarm starts as a default
 * dictionary, can be checked key by key, and is then handed to the store; an edit starts from a
 * row's dictionary and is written back by uid. Recording functions all read through one helper,
 * which makes an unreadable list again on the spot, so a mere read can write to disk. Snooze rows
 * are tied to their alarm only by the form of their uid.
 */
#include "Classes/alarm/DataManager.h"

#include "Classes/alarm/Alarm.h"
#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"
#include "Platform/store/ManagedObject.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

namespace {

std::string cachesPath(const std::string &folder, const std::string &file) {
  return Sandbox::cachesDirectory() + "/" + folder + "/" + file;
}

std::string recordListPath() { return cachesPath(DataManager::kRecordFolder, DataManager::kRecordListFile); }

// The folder is created first because the caches directory may not have it yet. A failed write is
// logged and reported as false, which lets the caller decide what to do with a recording that did
// not get listed.
bool writeRecordList(const Value &list) {
  FileManager::createDirectory(Sandbox::cachesDirectory() + "/" + DataManager::kRecordFolder, true);
  if (writePropertyListFile(recordListPath(), list))
    return true;
  Log::line("recordings list: could not write " + recordListPath());
  return false;
}

std::string decodedXMLText(std::string text) {
  // The ampersand entity has to come last. A title typed as "&lt;" is stored as "&amp;lt;";
  // decoding "&amp;" first would produce "&lt;" and the next pass would turn that into "<", which
  // is not what was typed.
  static const std::pair<const char *, const char *> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto &[entity, character] : entities)
    text = strReplace(text, entity, character);
  return text;
}

// A list that cannot be read is made again from what it still says and from the recordings
// themselves: every entry whose key, title and file can still be read out of its text keeps its
// key (so the alarms that chose it keep it), then every other recording file of the folder joins,
// oldest first, under a new key and a default title. The unreadable file is kept beside it.
Value rebuiltRecordList(const std::string &path) {
  // A file that cannot be read at all gives an empty text: the pattern then matches nothing and
  // every recording in the folder is listed under a new key.
  auto bytes = FileManager::readData(path);
  std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  Value list = Value::array();
  std::set<std::string> listed;
  Value titles = Value::array();
  // Group 1 is the key, group 2 the title, still in its escaped form, and group 3 the file name.
  // The lazy middle part skips further strings between title and file, since the file is the last
  // element of the array. The pattern accepts only keys and file names with 32 hex digits, so a
  // half-destroyed entry is passed over and its file is picked up by the folder scan below.
  static const std::regex entry(
      "<key>(R_[0-9A-Fa-f]{32})</key>\\s*<array>\\s*<string>([^<]*)</string>"
      "(?:\\s*<string>[^<]*</string>)*?\\s*<string>(recordList_[0-9A-Fa-f]{32}\\.caf)"
      "</string>\\s*</array>");
  std::string folder = Sandbox::cachesDirectory() + "/" + DataManager::kRecordFolder;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    std::string file = (*it)[3];
    // The file test comes first, so that only files that exist enter the set. The insert then
    // drops a second entry for the same file, and the filled set keeps the folder scan from
    // listing that file again.
    if (!FileManager::fileExists(folder + "/" + file) || !listed.insert(file).second)
      continue;
    std::string title = decodedXMLText((*it)[2]);
    titles.append(title);
    list.append(Value::dictionary({{std::string((*it)[1]), Value::array({title, file})}}));
  }
  // Taken before the folder scan adds to the list, as the log line reports how many entries kept
  // their own key.
  size_t kept = list.count();
  std::vector<std::pair<double, std::string>> files;
  for (const std::string &name :
       FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>{}))
    if (strHasPrefix(name, "recordList_") && strHasSuffix(name, ".caf") && !listed.count(name))
      files.push_back({FileManager::modificationDate(folder + "/" + name).value_or(0), name});
  // Pairs sort by date first and by name where dates are equal. A file whose date cannot be read
  // counts as 0 and so comes before the dated ones.
  std::sort(files.begin(), files.end());
  for (const auto &[when, file] : files) {
    std::string title =
        BaseCommon::getNewIndex_withData(LS("ADDALARMSOUNDRECORD_DEFAULT_FIRST_RECORD_NAME"), titles);
    // Each title joins the titles in use before the next one is made, so that the numbering of
    // default titles takes it into account.
    titles.append(title);
    list.append(Value::dictionary({{"R_" + BaseCommon::getUUID(), Value::array({title, file})}}));
  }
  // The unreadable file must be moved away before the new list is written, since both use the same
  // path. Removing an earlier copy first means that only the latest damaged list is kept.
  std::string aside = path + ".damaged";
  FileManager::removeItem(aside);
  FileManager::moveItem(path, aside);
  writeRecordList(list);
  Log::line("recordings list: " + path + " was unreadable (kept as " + aside + "); made again with " +
            std::to_string(list.count()) + " recordings, " + std::to_string(kept) +
            " of them as it named them");
  return list;
}

// Gives nil where there is no list file or a folder stands in its place, and the stored array
// otherwise. A file that does not parse, or whose top level is not an array, goes through
// rebuiltRecordList, which replaces it on disk; the next read then finds the new file.
Value readRecordList() {
  std::string path = recordListPath();
  bool folder = false;
  if (!FileManager::fileExists(path, &folder) || folder)
    return Value();
  auto list = readPropertyListFile(path);
  if (!list || !list->isArray())
    return rebuiltRecordList(path);
  return *list;
}

// The only key of a recordings-list entry.
std::string entryKey(const Value &entry) {
  auto keys = entry.keys();
  return keys.empty() ? std::string() : keys.front();
}

// Deletes the recording named by the last element of the entry's value.
void removeRecordingOf(const Value &entry) {
  Value info = entry.get(entryKey(entry));
  // The file name is the last element whatever the length of the value: for {title, file} it is
  // index 1. An empty value uses index 0, so that the subtraction never goes below zero.
  std::string file = info.at(info.count() ? info.count() - 1 : 0).stringValue();
  // The name comes from a file on disk and is about to be joined to a path for deletion, so
  // anything other than a plain file name is refused. An empty name is skipped without a log line.
  if (!FileManager::isPlainFileName(file)) {
    if (!file.empty())
      Log::line("recordings list: refusing to delete " + file);
    return;
  }
  std::string path = cachesPath(DataManager::kRecordFolder, file);
  if (FileManager::fileExists(path))
    FileManager::removeItem(path);
}

Value section(const std::string &title, const Value &data) {
  return Value::dictionary({{"title", title}, {"data", data}});
}

// Writes the dictionary into the row, keeping or switching on its state.
bool writeDictionary(const Value &d, const std::string &uid, AlarmStateOnUpdate state) {
  // The row is found by the uid argument; the dictionary's own "alarmUID" is not used. The
  // arguments are positional and must follow the order in the callee's name, where for instance
  // the shake count comes before the vibration.
  return Alarm::
      updateDatabase_name_time_timeHour_timeMin_timeAMPM_repeat_soundMode_soundName_snooze_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_secondsFromGMT(
          Value(uid), d["alarmName"], d["alarmTime"], d["alarmTimeHour"], d["alarmTimeMin"],
          d["alarmTimeAMPM"], d["alarmRepeat"], d["alarmSoundMode"], d["alarmSoundName"], d["alarmSnooze"],
          d["alarmVolumeLevel"], d["alarmVolumeMode"], d["alarmVolumeCount"], d["alarmShakeCount"],
          d["alarmVibrate"], d["alarmIPodSuffle"], d["alarmTimeSecondsFromGMT"], state);
}

} // namespace

// Only builds the dictionary; nothing is stored until it is passed to createAlarmData. Hour,
// minute and AM/PM all derive from the one time value, so they agree with each other as
// checkNewAlarmData demands.
Value DataManager::getTempAlarmData() {
  double time = NSDateModule::newAlarmDate();
  DateComponents c = NSDateModule::currentDateComponentWithDate(time);
  Value d = Value::dictionary();
  d.set("alarmUID", "alarmDB_" + BaseCommon::getUUID());
  d.set("alarmName", BaseCommon::getNewIndex_withData(LS("ADDALARM_DEFAULT_ALARMNAME"), getAlarmNameUID()));
  d.set("alarmTime", Value::date(time));
  d.set("alarmTimeHour", c.hour);
  d.set("alarmTimeMin", c.minute);
  d.set("alarmTimeAMPM", NSDateModule::getAMPMState(c.hour));
  d.set("alarmTimeSecondsFromGMT", TimeZone::defaultTimeZone().secondsFromGMT());
  d.set("alarmRepeat", "0");
  d.set("alarmSoundMode", "basicMode");
  d.set("alarmSoundName", BaseCommon::getStringCurrentLanguage() == "ko" ? "A_01" : "A_13");
  // In seconds, so five minutes. It has to be one of the lengths that checkNewAlarmData accepts.
  d.set("alarmSnooze", 300);
  d.set("alarmVolumeLevel", 0.8);
  d.set("alarmVolumeMode", false);
  d.set("alarmVolumeCount", 30);
  d.set("alarmVibrate", false);
  d.set("alarmShakeCount", 0);
  d.set("alarmIPodSuffle", true);
  return d;
}

// The reverse of writeDictionary: it yields the same keys that function reads, so a row can be
// read, changed and written back. Without a row the dictionary is empty.
Value DataManager::getModifyDataForUpdate(const Ref<ManagedObject> &row) {
  Value d = Value::dictionary();
  if (!row)
    return d;
  // A row without an offset gets 0 set on the row object itself, not just in the result, so
  // reading such a row modifies it.
  if (row->valueForKey("secondsFromGMT").isNil())
    row->setValueForKey("secondsFromGMT", 0);
  // Dictionary key on the left, row attribute on the right. The names do not follow one rule
  // ("alarmVibrate" is "vibrationMode"), so a new attribute needs its pair here and its argument
  // in both the create and the update call.
  const std::pair<const char *, const char *> keys[] = {
      {"alarmUID", "uid"},
      {"alarmName", "name"},
      {"alarmTime", "time"},
      {"alarmTimeHour", "timeHour"},
      {"alarmTimeMin", "timeMin"},
      {"alarmTimeAMPM", "timeAMPM"},
      {"alarmTimeSecondsFromGMT", "secondsFromGMT"},
      {"alarmRepeat", "repeat"},
      {"alarmSoundMode", "soundMode"},
      {"alarmSoundName", "soundName"},
      {"alarmSnooze", "snooze"},
      {"alarmVolumeLevel", "volumeLevel"},
      {"alarmVolumeMode", "volumeMode"},
      {"alarmVolumeCount", "volumeCount"},
      {"alarmVibrate", "vibrationMode"},
      {"alarmShakeCount", "shakeCount"},
      {"alarmIPodSuffle", "ipodShuffle"},
  };
  for (const auto &[key, attribute] : keys)
    d.set(key, row->valueForKey(attribute));
  return d;
}

// A new alarm is stored switched on. Nothing is validated here; a dictionary from elsewhere has to
// pass checkNewAlarmData beforehand.
bool DataManager::createAlarmData(const Value &d) {
  return Alarm::
      createDatabase_name_time_timeHour_timeMin_timeAMPM_repeat_soundMode_soundName_snooze_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_alarmState_secondsFromGMT(
          d["alarmUID"], d["alarmName"], d["alarmTime"], d["alarmTimeHour"], d["alarmTimeMin"],
          d["alarmTimeAMPM"], d["alarmRepeat"], d["alarmSoundMode"], d["alarmSoundName"], d["alarmSnooze"],
          d["alarmVolumeLevel"], d["alarmVolumeMode"], d["alarmVolumeCount"], d["alarmShakeCount"],
          d["alarmVibrate"], d["alarmIPodSuffle"], Value(true), d["alarmTimeSecondsFromGMT"]);
}

namespace {

// A real number without a fraction counts as whole: 5.0 passes, 5.5 does not.
bool isWhole(const Value &v) {
  return v.isInteger() || (v.isReal() && v.doubleValue() == std::floor(v.doubleValue()));
}

bool wholeIn(const Value &v, double low, double high) {
  return isWhole(v) && v.doubleValue() >= low && v.doubleValue() <= high;
}

bool oneOf(const Value &v, std::initializer_list<long> values) {
  return isWhole(v) && std::find(values.begin(), values.end(), long(v.intValue())) != values.end();
}

// "0", or distinct weekdays 1 (Sunday) to 7 joined by ",".
bool isRepeatText(const Value &v) {
  if (!v.isString())
    return false;
  if (v.stringValue() == "0")
    return true;
  // Each part must be a single digit from 1 to 7 that was not seen before. "2,3" passes; "2,2"
  // fails on the repeat, "0,1" because 0 is allowed only on its own, and "2, 3" because the space
  // makes the second part two characters long. An empty text fails as well.
  std::set<std::string> seen;
  for (const auto &part : strSplit(v.stringValue(), ","))
    if (part.size() != 1 || part[0] < '1' || part[0] > '7' || !seen.insert(part).second)
      return false;
  return !seen.empty();
}

// "A_01" to "A_13" (loud) or "B_01" to "B_10" (comfortable).
bool isBuiltInSound(const std::string &name) {
  // One loop covers both series: A runs to 13, while the limit on i stops B at 10.
  for (int i = 1; i <= 13; ++i)
    if (name == strFormat("A_%02d", i) || (i <= 10 && name == strFormat("B_%02d", i)))
      return true;
  return false;
}

} // namespace

// Returns true when every key holds an acceptable value. Checking stops at the first failure,
// whose key and reason go to the out parameters; either may be null, and both stay untouched on
// success.
bool DataManager::checkNewAlarmData(const Value &d, std::string *keyOut, std::string *reasonOut) {
  auto fail = [&](const std::string &key, const std::string &reason) {
    if (keyOut)
      *keyOut = key;
    if (reasonOut)
      *reasonOut = reason;
    return false;
  };
  // Passes a good value through and records a bad one, so the checks can be chained with && and
  // only the first failure is reported.
  auto is = [&](const char *key, bool ok, const char *what) { return ok || fail(key, what); };
  if (!d.isDictionary())
    return fail("", "not an alarm dictionary");
  // "alarmDB_" has 8 characters, so the length test demands at least one more after it.
  const Value uid = d["alarmUID"];
  if (!is("alarmUID",
          uid.isString() && strHasPrefix(uid.stringValue(), "alarmDB_") && uid.stringValue().size() > 8 &&
              !strContains(uid.stringValue(), ":") && !strContains(uid.stringValue(), "snooze"),
          "a uid is \"alarmDB_\" and a name without \":\" or \"snooze\""))
    return false;
  // The uid must be free, as later updates and deletions find the row by it alone. A lookup that
  // returns no result at all is refused like a duplicate, because the uid could not be shown to be
  // free.
  auto same = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      "Alarm", "uid", uid);
  if (!is("alarmUID", same && same->empty(), "an alarm with this uid exists already"))
    return false;
  const Value mode = d["alarmSoundMode"], name = d["alarmSoundName"];
  // The order matters, since && evaluates a check only once those before it have passed. The hour
  // is known to be 0 to 23 before AM/PM is derived from it, and the sound mode and name are known
  // to be texts before they are compared. Only basicMode names are matched against the built-in
  // sounds; in the other modes a name just has to be non-empty. The volume level rules out
  // booleans explicitly, so that true is not taken as a level.
  return is("alarmName", d["alarmName"].isString(), "a text") &&
         is("alarmTime", d["alarmTime"].isDate(), "a date") &&
         is("alarmTimeHour", wholeIn(d["alarmTimeHour"], 0, 23), "an hour 0-23") &&
         is("alarmTimeMin", wholeIn(d["alarmTimeMin"], 0, 59), "a minute 0-59") &&
         is("alarmTimeAMPM",
            d["alarmTimeAMPM"].isString() &&
                d["alarmTimeAMPM"].stringValue() ==
                    NSDateModule::getAMPMState(long(d["alarmTimeHour"].intValue())),
            "\"AM\" or \"PM\" as the hour says") &&
         is("alarmTimeSecondsFromGMT", wholeIn(d["alarmTimeSecondsFromGMT"], -18 * 3600, 18 * 3600),
            "an offset of at most 18 hours in seconds") &&
         is("alarmRepeat", isRepeatText(d["alarmRepeat"]), "\"0\" or weekdays 1-7 joined by \",\"") &&
         is("alarmSoundMode",
            mode.isString() && (mode.stringValue() == "basicMode" || mode.stringValue() == "radioMode" ||
                                mode.stringValue() == "mp3Mode" || mode.stringValue() == "recordMode"),
            "basicMode, radioMode, mp3Mode or recordMode") &&
         is("alarmSoundName", name.isString() && !name.stringValue().empty(), "a text") &&
         is("alarmSoundName", mode.stringValue() != "basicMode" || isBuiltInSound(name.stringValue()),
            "a built-in sound (A_01-A_13, B_01-B_10)") &&
         is("alarmSnooze", oneOf(d["alarmSnooze"], {0, 60, 180, 300, 600, 1200, 1800}),
            "0, 60, 180, 300, 600, 1200 or 1800 seconds") &&
         is("alarmVolumeLevel",
            d["alarmVolumeLevel"].isNumber() && !d["alarmVolumeLevel"].isBool() &&
                d["alarmVolumeLevel"].doubleValue() >= 0 && d["alarmVolumeLevel"].doubleValue() <= 1,
            "a level 0-1") &&
         is("alarmVolumeMode", d["alarmVolumeMode"].isBool(), "true or false") &&
         is("alarmVolumeCount", wholeIn(d["alarmVolumeCount"], 0, 300), "a ramp of 0-300 seconds") &&
         is("alarmVibrate", d["alarmVibrate"].isBool(), "true or false") &&
         is("alarmShakeCount", oneOf(d["alarmShakeCount"], {0, 1, 3, 5, 10, 15, 20}),
            "0, 1, 3, 5, 10, 15 or 20") &&
         is("alarmIPodSuffle", d["alarmIPodSuffle"].isBool(), "true or false");
}

// Saving an edited alarm also switches it on, even if it was off before.
bool DataManager::updateAlarmData_withUid(const Value &dictionary, const std::string &uid) {
  return writeDictionary(dictionary, uid, AlarmStateOnUpdate::SwitchOn);
}

void DataManager::updateAlarmStateWithUID_withState(const std::string &uid, bool state) {
  CoreDataManager::sharedCoreDataManager()->updateBoolStateWithDB_withUid_withAttribute_withState(
      "Alarm", Value(uid), "uid", state);
  // An alarm that is switched off must not ring through notifications already scheduled, so they
  // are removed. Switching on schedules nothing here.
  if (!state)
    AlarmLocalNotification::removeOwnLocalNotificationsWithUID(uid);
}

void DataManager::updateAllAlarmState(bool state) {
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Alarm", "");
  if (!rows)
    return;
  // Goes through the single-alarm function rather than the store, so that switching off also
  // clears each alarm's notifications.
  for (const auto &row : *rows)
    updateAlarmStateWithUID_withState(row->valueForKey("uid").stringValue(), state);
}

// Rewrites every alarm with the present offset of the default time zone and leaves the stored hour
// and minute as they are. The state is kept, so alarms that are off stay off. The result is false
// only when the rows could not be fetched; an empty table gives true.
bool DataManager::updateAlarmDataBaseAsAddedTimeZone() {
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Alarm", "");
  if (!rows)
    return false;
  size_t visited = 0;
  int offset = TimeZone::defaultTimeZone().secondsFromGMT();
  for (const auto &row : *rows) {
    Value d = getModifyDataForUpdate(row);
    d.set("alarmTimeSecondsFromGMT", offset);
    writeDictionary(d, row->valueForKey("uid").stringValue(), AlarmStateOnUpdate::Keep);
    ++visited;
  }
  return visited == rows->size();
}

// Returns the alarms' names, not their uids. If the store gives no values the array is empty, and
// the default name is then chosen as if there were no other alarms.
Value DataManager::getAlarmNameUID() {
  Value names = Value::array();
  // The names alone: a new alarm's default name needs nothing else of the other alarms.
  if (auto values = CoreDataManager::sharedCoreDataManager()->retrieveColumnsWithDatabase("Alarm", {"name"}))
    for (const auto &row : *values)
      names.append(row[0]);
  return names;
}

Value DataManager::createBasicSoundList() {
  return Value::array({section(LS("ADDALARMSOUND_TABLEVIEW_SECTION_LOUD"),
                               RowDataGenerator::getBasicSoundDataWithBasicMode()),
                       section(LS("ADDALARMSOUND_TABLEVIEW_SECTION_COMFORTABLE"),
                               RowDataGenerator::getNaturalSoundDataWithBasicMode())});
}

// The same two sections as createBasicSoundList, with the comfortable sounds first.
Value DataManager::createTimerBasicSoundList() {
  return Value::array({section(LS("ADDALARMSOUND_TABLEVIEW_SECTION_COMFORTABLE"),
                               RowDataGenerator::getNaturalSoundDataWithBasicMode()),
                       section(LS("ADDALARMSOUND_TABLEVIEW_SECTION_LOUD"),
                               RowDataGenerator::getBasicSoundDataWithBasicMode())});
}

Value DataManager::createMoreNotificationSoundList() {
  return Value::array(
      {section(LS("SETTING_LOCALNOTIFICATION_SOUND_LIST"), RowDataGenerator::getLocalNotificationSound())});
}

// The first section is there in every case; the songs follow as a second one only if the saved
// list can be read and is not empty. A name that is not a plain file name is turned away before it
// becomes part of a path, and the read is limited in size.
Value DataManager::createiPodSoundList(const std::string &listName) {
  Value list = Value::array({section("", RowDataGenerator::getiPodSoundData())});
  if (!FileManager::isPlainFileName(listName))
    return list;
  auto bytes = FileManager::readData(cachesPath(iPodLibrarySync::kMusicListFolder, listName),
                                     Base_FileManager::kMaxKeyedFileBytes);
  if (!bytes)
    return list;
  auto items = keyedUnarchive(*bytes);
  if (!items) {
    Log::line("music list: unreadable archive " + listName);
    return list;
  }
  if (items->isArray() && items->count() > 0)
    list.append(section("", *items));
  return list;
}

// The recordings form a second section, left out when there are none. Reading them may rebuild a
// damaged list on the way.
Value DataManager::createRecordSoundList() {
  Value list = Value::array({section("", RowDataGenerator::getRecordSoundData())});
  Value records = readRecordList();
  if (records.count() > 0)
    list.append(section("", records));
  return list;
}

// Keeps the items that have both a title and a playing time other than 0. When nothing is left the
// result is nil rather than an empty array, so a caller has a single case to test for.
Value DataManager::removeNullItemData(const Value &items) {
  if (items.isNil())
    return Value();
  Value kept = Value::array();
  for (const Value &item : items.arrayRef())
    if (!item.get(kMediaItemTitleKey).stringValue().empty() &&
        item.get(kMediaItemPlaybackDurationKey).doubleValue() != 0)
      kept.append(item);
  return kept.count() ? kept : Value();
}

std::string DataManager::getRepeatTextWithKeyIndex(const Value &repeat) {
  // A repeat value that is not a string, such as a number, is turned into text first. Nil becomes
  // empty and gets the name at index 0, while "2,3" gives the names at 2 and 3 joined by ", ".
  std::string text = repeat.isString() ? repeat.stringValue() : repeat.isNil() ? "" : repeat.description();
  if (text.empty())
    return RowDataGenerator::getRepeatDataWithKeyIndex(0).stringValue();
  std::string joined;
  bool first = true;
  for (const std::string &part : strSplit(text, ",")) {
    Value name = RowDataGenerator::getRepeatDataWithKeyIndex(long(strIntValue(part)));
    if (name.isNil())
      continue; // not a weekday number
    joined = first ? name.stringValue() : strFormat("%@, %@", joined, name);
    first = false;
  }
  return joined;
}

// Each row holds its display text at index 0 and its value at index 1. Both sides are compared as
// text, so the number 300 finds a row whose value reads "300". The first match wins, and nil means
// that no row has the value.
Value DataManager::getSelectTextWithValue_withData(const Value &value, const Value &rows) {
  std::string wanted = strFormat("%@", value);
  for (const Value &row : rows.arrayRef())
    if (row.at(1).stringValue() == wanted)
      return row.at(0);
  return Value();
}

void DataManager::deleteSnoozeDatabase(const std::string &uid) {
  // The store's delete takes an empty uid for "every row": a snooze without a uid is no
  // snooze, so nothing is deleted.
  if (uid.empty())
    return;
  CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Snooze", uid);
}

void DataManager::deleteSnoozesOfAlarmWithUID(const std::string &alarmUid) {
  if (alarmUid.empty())
    return;
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Snooze", "");
  if (!rows)
    return;
  for (const auto &row : *rows) {
    // "snooze_" once for each snooze of the chain, then the alarm's uid.
    std::string uid = row->valueForKey("uid").stringValue();
    std::string rest = uid;
    // The prefix has 7 characters. "snooze_snooze_alarmDB_x" is cut twice and leaves "alarmDB_x",
    // so every link of the chain leads back to the same alarm.
    while (strHasPrefix(rest, "snooze_"))
      rest = rest.substr(7);
    // The second condition demands that at least one prefix was removed; a row that carries the
    // bare alarm uid is not a snooze. The deletion takes the full uid, as that is what the row is
    // stored under.
    if (rest == alarmUid && rest != uid)
      deleteSnoozeDatabase(uid);
  }
}

// Appends the entry under a new key and returns that key, or an empty string when the list could
// not be written. The whole file is rewritten each time.
std::string DataManager::saveToRecordListFile(const Value &entry) {
  std::string key = "R_" + BaseCommon::getUUID();
  Value list = Value::array();
  Value old = readRecordList();
  // The loop variable hides the parameter of the same name inside the loop; after it, entry is the
  // new recording's value again.
  for (const Value &entry : old.arrayRef())
    list.append(entry);
  list.append(Value::dictionary({{key, entry}}));
  if (!writeRecordList(list))
    return ""; // not listed (a full disk): the caller keeps or removes the recording
  return key;
}

Value DataManager::getRecordListFile() { return readRecordList(); }

void DataManager::removeCellItemOnRecordListFile(const std::string &key) {
  Value kept = Value::array();
  Value removed;
  Value list = readRecordList();
  for (const Value &entry : list.arrayRef()) {
    if (entryKey(entry) == key)
      removed = entry;
    else
      kept.append(entry);
  }
  // The shortened list is written before the recording is deleted. If the program stops in
  // between, a file without an entry remains instead of an entry without its file. An unknown key
  // removes nothing and writes the same entries back.
  writeRecordList(kept);
  if (!removed.isNil())
    removeRecordingOf(removed);
}

void DataManager::removeAllRecordList() {
  // The recordings have to go before the list file, because the list is what names them. A damaged
  // list is rebuilt by this read and then also covers the recordings found in the folder.
  Value list = readRecordList();
  for (const Value &entry : list.arrayRef())
    removeRecordingOf(entry);
  std::string path = recordListPath();
  if (FileManager::fileExists(path))
    FileManager::removeItem(path);
}
