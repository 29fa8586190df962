/*
 * Moves an older version's data files into this version's store in two stages: the files are
 * converted into a plan, which is saved to disk, and the plan is then carried out. Since the plan
 * holds the new uids and file names, an attempt that was cut short can be repeated without making
 * a second copy of anything. Conversion runs on its own thread; the check of the store, the
 * carrying out and the closing work run on the main thread. The old files are set aside only after
 * the store is saved.
 */
#include "Classes/core/UpdateSyncLarkwave.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/radio/FavoriteOrder.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/media/MediaItem.h"
#include "Platform/media/MediaQuery.h"
#include "Platform/store/ManagedObjectContext.h"
#include "Platform/ui/ActivityOverlay.h"

#include <atomic>
#include <mutex>
#include <set>

namespace {

const char *const kSettingsFile = "RadioHomeData.txt";
const char *const kManualFile = "/Radio/UserTypeRadioStation.txt";
const char *const kFavoriteFile = "/Radio/UserRadioStation.txt";
const char *const kRecordFile = "/RecordLists/RecordFile.txt";
const char *const kAlarmFile = "/AlarmLists/AlarmFile.txt";
const char *const kOldRecordFolder = "RecordLists";
// readPlan ignores a saved plan with another version, and a new one is made, so this must change
// whenever the plan's keys or their meaning do.
const char *const kPlanVersion = "1";

// True from the accepted call of updateBeforeVersionLarkwave until finish, so each path through
// doUpdate has to reach finish; otherwise no later run could start in this process.
std::atomic<bool> gRunning{false};
std::mutex gViewLock;
// Weak, so that a running migration does not keep the view alive. It is set on the caller's thread
// and taken on the main thread, hence the lock.
Weak<View> gView;

Value oldArray(const char *file) {
  return Base_FileManager::readNSArrayFileInLibCacheFolder_withFileName("", file);
}

Value oldSettings() {
  return Base_FileManager::readNSDictionaryFileInLibCacheFolder_withFileName("", kSettingsFile);
}

// A text of the old files: the string, or "" for anything else.
std::string entryText(const Value &dic, const char *key) {
  Value v = dic.get(key);
  return v.isString() ? v.stringValue() : std::string();
}

// An index of the old files; `missing` when absent.
long index(const Value &dic, const char *key, long missing) {
  Value v = dic.get(key);
  // A number kept as text counts too, so "3" gives 3; a value of another type is treated like an
  // absent one.
  return v.isNumber() || v.isString() ? long(v.intValue()) : missing;
}

Value channelRow(const std::string &uid, const std::string &radioID, const std::string &url,
                 const std::string &name, const std::string &genre) {
  Value row = Value::dictionary({{"uid", uid},
                                 {"url", url},
                                 {"type", RadioDataManager::getRadioAddressTypeWithURL(url)},
                                 {"name", name},
                                 {"genre", genre}});
  if (!radioID.empty())
    row.set("radioID", radioID);
  return row;
}

void insertChannel(ManagedObjectContext &ctx, const std::string &entity, const Value &row) {
  auto object = ctx.insertNewObjectForEntityForName(entity);
  if (!object)
    return;
  // ManualRadio has no radioID attribute in the model, so that key is passed over for it.
  for (const char *key : {"uid", "radioID", "url", "type", "name", "genre"})
    if (entity == "Radio" || std::string(key) != "radioID")
      object->setValueForKey(key, Value(row.get(key).stringValue()));
}

void deleteAllRows(ManagedObjectContext &ctx, const char *entity) {
  auto rows = ctx.executeFetchRequest(FetchRequest::fetchRequestWithEntityName(entity));
  // The conditional yields a copy of the list, so deleting does not disturb the loop, and a failed
  // fetch becomes a loop over nothing.
  for (const auto &row : rows ? *rows : std::vector<Ref<ManagedObject>>{})
    ctx.deleteObject(row);
}

Value readPlan() {
  auto plan = readPropertyListFile(UpdateSyncLarkwave::planPath());
  // A plan that is missing, unreadable or of another version comes back as nil, which makes
  // doUpdate convert the old files afresh.
  if (!plan || !plan->isDictionary() || plan->get("version").stringValue() != kPlanVersion)
    return Value();
  return *plan;
}

bool writePlan(const Value &plan) {
  std::string error;
  Data bytes = propertyListToData(plan, PropertyListFormat::Binary);
  // Empty bytes mean the plan could not be encoded, and count as a failure. The write is atomic,
  // so an interruption leaves no half-written plan for readPlan to find.
  if (!bytes.empty() && FileManager::writeDataAtomically(UpdateSyncLarkwave::planPath(), bytes, &error))
    return true;
  Log::line("update: the plan of the older version's data could not be written: " + error);
  return false;
}

// The older version's files are set aside ("<file>.retired") once their data is in this version's
// store, so that nothing can move them in a second time; the settings file, whose presence asks
// for a migration, goes last.
void retireOldFiles() {
  for (const char *file : {kManualFile, kFavoriteFile, kRecordFile, kAlarmFile, kSettingsFile}) {
    std::string path = Base_FileManager::getLibCacheName_withFileName("", file);
    if (!FileManager::fileExists(path))
      continue;
    std::string aside = path + ".retired";
    if (FileManager::fileExists(aside))
      FileManager::removeItem(aside);
    std::string error;
    // A failed move is logged and the loop goes on. If it is the settings file that stays,
    // isNeedToUpdate remains true, and a later run that finds rows in the store but no plan comes
    // back here to try again.
    if (!FileManager::moveItem(path, aside, &error))
      Log::line(std::string("update: the older version's file ") + file +
                " could not be set aside: " + error);
  }
}

// Whether the store holds a row the plan did not make (an alarm, snooze or channel of the user's
// own): the migration never replaces those. A store that cannot be read counts as holding some.
bool storeHoldsRowsOutside(const Value &plan) {
  // With a nil plan this set stays empty, so a single row in any of the four entities gives true.
  // With the plan of an earlier attempt, the rows that attempt made are recognised by uid and do
  // not block a repeat. A snooze's uid is never planned, so a pending snooze counts as the user's
  // own.
  std::set<std::string> planned;
  for (const char *list : {"manual", "favorites"})
    for (const Value &row : plan.get(list).arrayRef())
      planned.insert(row.get("uid").stringValue());
  for (const Value &alarm : plan.get("alarms").arrayRef())
    planned.insert(alarm.get("alarmUID").stringValue());
  for (const char *entity : {"Alarm", "Snooze", "Radio", "ManualRadio"}) {
    auto rows = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName(entity, "");
    if (!rows)
      return true;
    for (const auto &row : *rows)
      if (!planned.count(row->valueForKey("uid").stringValue()))
        return true;
  }
  return false;
}

void finish(bool done) {
  Ref<View> view;
  {
    // The view is taken out under the lock but used after it, so the overlay work does not run
    // while the lock is held.
    std::lock_guard<std::mutex> guard(gViewLock);
    view = gView.lock();
    gView.reset();
  }
  if (auto overlay = ActivityOverlay::overlayInView(view))
    overlay->removeAnimated();
  if (!done)
    Log::line("update: the older version's data is not moved in yet; it is tried again");
  if (auto main = AlarmManager::searchMainViewController())
    main->reloadViewWillAppearMethods();
  // Cleared last, so that no new run begins while the overlay and the main screen are still being
  // brought up to date.
  gRunning = false;
}

} // namespace

std::string UpdateSyncLarkwave::planPath() { return Sandbox::libraryDirectory() + "/updateSyncPlan.plist"; }

// The settings file itself is the request: no flag is consulted, and the answer turns false once
// retireOldFiles has moved the file away.
bool UpdateSyncLarkwave::isNeedToUpdate() { return oldSettings().count() > 0; }

bool UpdateSyncLarkwave::isRunning() { return gRunning; }

bool UpdateSyncLarkwave::isHaveAKeyWithName_dataDic(const std::string &key, const Value &dic) {
  return dic.has(key);
}

bool UpdateSyncLarkwave::updateBeforeVersionLarkwave(const Ref<View> &view) {
  // The exchange sets the flag and reads its old value in one step, so of two callers at the same
  // moment only one starts the thread. The other also gets true, but its view is not kept.
  if (gRunning.exchange(true))
    return true;
  {
    std::lock_guard<std::mutex> guard(gViewLock);
    // Stored before the thread starts, because finish may ask for it at any time after that.
    gView = view;
  }
  detachNewThread([] { doUpdate(); }, "update");
  return true;
}

bool UpdateSyncLarkwave::doUpdate() {
  // Read before the store is examined: its uids are what tells the rows of an earlier attempt from
  // the user's own.
  Value plan = readPlan();
  // A store that already holds the user's own rows (this version was used, or the data was moved
  // in before and the settings that said so were lost) is never replaced by the older data.
  bool skipped = false;
  // Waited for, so the locals captured by reference stay alive and skipped is settled before it is
  // read below.
  performOnMainThread(
      [&] {
        if (!storeHoldsRowsOutside(plan))
          return;
        skipped = true;
        Log::line("update: the store holds rows of this version; the older version's data is set aside, not "
                  "moved in");
        retireOldFiles();
        FileManager::removeItem(planPath());
        BaseCommon::savedUserDefault_withValue("updateState", Value(true));
        finish(true);
      },
      true);
  if (skipped)
    return false;
  // A new plan that cannot be saved is dropped instead of applied: its rows would carry uids that
  // no later attempt could recognise. The old files stay where they are and the next run converts
  // them again.
  if (plan)
    Log::line("update: carrying out the migration an earlier attempt began");
  else if (plan = makeUpdatePlan(); !writePlan(plan))
    plan = Value();
  bool done = false;
  performOnMainThread(
      [&] {
        // With a nil plan nothing is applied, yet finish still has to run, since it removes the
        // overlay and clears gRunning.
        done = plan && applyUpdatePlan(plan);
        finish(done);
      },
      true);
  return done;
}

// ---- conversion --------------------------------------------------------------------------------------

Value UpdateSyncLarkwave::makeUpdatePlan() {
  Value recordings = DataManager::getRecordListFile();
  Value plan = Value::dictionary({{"version", kPlanVersion},
                                  {"recordBase", recordings.isArray() ? recordings : Value::array()},
                                  {"ipodLists", Value::dictionary()}});
  // A Found flag tells that the old file held entries, even if all of them were then passed over.
  // applyUpdatePlan reads the flags of the recordings, the favourites and the alarms.
  plan.set("manualFound", updateRadioManualChannelFile(plan));
  plan.set("favoritesFound", updateRadioFavoriteChannelFile(plan));
  // The recordings before the alarms, whose recording sounds point into the new list.
  plan.set("recordingsFound", updateRecordFiles(plan));
  plan.set("alarmsFound", updateAlarmList(plan));
  plan.set("settingsFound", updateSettingFile(plan));
  return plan;
}

bool UpdateSyncLarkwave::updateRadioManualChannelFile(Value &plan) {
  Value old = oldArray(kManualFile);
  if (old.count() == 0)
    return false;
  Value rows = Value::array();
  for (const Value &entry : old.arrayRef()) {
    std::string address = entryText(entry, "address");
    // An entry without an address is dropped, while one without a name gets the default name.
    if (address.empty())
      continue;
    std::string name = entryText(entry, "name");
    if (name.empty())
      name = LS("RADIO_CHANNEL_ADD_DEFAULT_NAME_PLACEHOLDER");
    // The uid is made now and saved with the plan, so a repeated attempt inserts the channel under
    // the same uid.
    rows.append(channelRow("Manual_" + BaseCommon::getUUID(), "", address, name, "RadioCountry"));
  }
  plan.set("manual", rows);
  return true;
}

bool UpdateSyncLarkwave::updateRadioFavoriteChannelFile(Value &plan) {
  Value old = oldArray(kFavoriteFile);
  if (old.count() == 0)
    return false;
  Value rows = Value::array();
  std::string tuneIn = XMLDataDownloader::tuneInAddress();
  // The channels are in the first element of the outer array; further elements are not read.
  for (const Value &entry : old.at(0).arrayRef()) {
    std::string uid = "Radio_" + BaseCommon::getUUID();
    std::string name = entryText(entry, "name");
    if (name.empty())
      name = "Radio";
    std::string radioID, url, genre;
    // Exactly three keys, address among them, mark a channel that carries its own stream address.
    // It gets a new radioID, whose prefix depends on whether "mt" is present. An entry of any
    // other shape must have a station id, or it is dropped.
    if (entry.count() == 3 && isHaveAKeyWithName_dataDic("address", entry)) {
      url = entryText(entry, "address");
      if (url.empty())
        continue;
      radioID = (isHaveAKeyWithName_dataDic("mt", entry) ? "Country_" : "Manual_") + BaseCommon::getUUID();
      genre = "RadioCountry";
    } else {
      radioID = entryText(entry, "id");
      if (radioID.empty())
        continue;
      // Channels of this kind all get the same address, so radioID is what tells them apart.
      url = tuneIn;
      genre = entryText(entry, "genre");
      if (genre.empty())
        genre = "Classic";
    }
    rows.append(channelRow(uid, radioID, url, name, genre));
  }
  plan.set("favorites", rows);
  return true;
}

bool UpdateSyncLarkwave::updateRecordFiles(Value &plan) {
  Value old = oldArray(kRecordFile);
  if (old.count() == 0)
    return false;
  Value moves = Value::array();
  // A copy, so that appending leaves recordBase as it was read.
  Value list = plan.get("recordBase").copy();
  long n = 0;
  for (const Value &entry : old.arrayRef()) {
    std::string from = entryText(entry, "RecordFileName");
    // The name is joined to a folder path below, so an entry that holds anything but a plain file
    // name is passed over.
    if (!FileManager::isPlainFileName(from))
      continue;
    // Only a recording whose file is there is moved and listed.
    if (!FileManager::fileExists(Base_FileManager::getLibCacheName_withFileName(kOldRecordFolder, from)))
      continue;
    std::string title = entryText(entry, "RecordName");
    // n counts accepted recordings only: the third one accepted passes 2 to the format, however
    // many entries were skipped before it.
    if (title.empty())
      title = strFormat(LS("ADDALARMSOUNDRECORD_DEFAULT_FIRST_RECORD_NAME"), n);
    std::string to = strFormat("%@_%@.caf", DataManager::kRecordFolder, BaseCommon::getUUID());
    std::string key = "R_" + BaseCommon::getUUID();
    moves.append(Value::dictionary({{"from", from}, {"to", to}, {"title", title}, {"key", key}}));
    // The same key ties three things together: the planned move, this entry of the list, and the
    // soundName of an alarm that plays the recording. It is fixed in the plan so that a repeat can
    // see whether the recording is already listed.
    list.append(Value::dictionary({{key, Value::array({title, to})}}));
    ++n;
  }
  plan.set("recordings", moves);
  plan.set("recordList", list);
  return true;
}

bool UpdateSyncLarkwave::updateAlarmList(Value &plan) {
  Value old = oldArray(kAlarmFile);
  if (old.count() == 0)
    return false;
  // recordList exists only if the old recordings file had entries; otherwise the list read at the
  // start of the plan is used.
  Value recordings = plan.has("recordList") ? plan.get("recordList") : plan.get("recordBase");
  Value alarms = Value::array();
  for (const Value &entry : old.arrayRef()) {
    Value time = entry.get("time");
    // Hour, minute and the AM/PM text all come from this date, so an entry without one is dropped.
    if (!time.isDate())
      continue;
    Value d = Value::dictionary();
    std::string uid = "alarmDB_" + BaseCommon::getUUID();
    d.set("alarmUID", uid);
    std::string name = entryText(entry, "name");
    d.set("alarmName", name.empty() ? strFormat(LS("ADDALARM_DEFAULT_ALARMNAME"), 0) : name);
    d.set("alarmTime", time);
    DateComponents c = NSDateModule::currentDateComponentWithDate(time.dateValue());
    d.set("alarmTimeHour", long(c.hour));
    d.set("alarmTimeMin", long(c.minute));
    d.set("alarmTimeAMPM", NSDateModule::getAMPMState(c.hour));
    d.set("alarmRepeat", convertRepeatData(entry.get("repeat")));

    // These stay when the alarm has no sound dictionary or its sound cannot be converted. Mode and
    // name are replaced together, so one never describes a different kind of sound than the other.
    std::string mode = "basicMode", sound = "A_08";
    if (Value s = entry.get("sound"); s.isDictionary()) {
      long soundIndex = index(s, "Index", 1);
      // Music is handled apart because it needs the songs under "ETC", the alarm's uid and the
      // plan; convertSoundName_dataDic gives nothing for index 3.
      if (soundIndex == 3) {
        Value songs = entry.get("ETC");
        auto list = songs.count() > 0 ? convertMP3Sound_withAlarmUID(songs, uid, plan) : std::nullopt;
        if (list) {
          mode = "mp3Mode";
          sound = *list;
        }
      } else if (auto converted = convertSoundName_dataDic(soundIndex, s, recordings)) {
        mode = convertSoundMode(soundIndex);
        sound = *converted;
      }
    }
    d.set("alarmSoundMode", mode);
    d.set("alarmSoundName", sound);

    // A missing or negative index becomes 6, one past the end of the six-entry table, and the
    // converter turns that into 0. Index 2 gives 300.
    long snooze = index(entry, "snoose", 6);
    d.set("alarmSnooze", long(convertSnoozeTime(snooze < 0 ? 6 : snooze)));
    Value volume = entry.get("volume");
    double level = volume.isNumber() || volume.isString() ? volume.doubleValue() : -1;
    // A missing volume was read as -1, so it gets 0.8 like any number outside 0 to 1; 0 and 1
    // themselves are kept.
    d.set("alarmVolumeLevel", level < 0 || level > 1 ? 0.8 : level);
    long ramp = index(entry, "increaseVolume", 6);
    d.set("alarmVolumeCount", convertIncreaseVolume(ramp < 0 ? 6 : ramp));
    // A missing key means false here and for the vibration, whereas an alarm without "active" is
    // taken to be on.
    d.set("alarmVolumeMode", entry.has("volumeFix") && covertState(entry.get("volumeFix")));
    d.set("alarmVibrate", entry.has("withVib") && covertState(entry.get("withVib")));
    long shake = index(entry, "shakeOff", 6);
    // The unsigned cast turns a negative index into a huge number, so one comparison catches both
    // ends: -1 becomes 6 and gives 0 shakes, while 3 gives 10.
    d.set("alarmShakeCount", convertShakeIndex(uint64_t(shake) > 6 ? 6 : shake));
    d.set("alarmIPodSuffle", true);
    d.set("alarmOnOffState", !entry.has("active") || covertState(entry.get("active")));
    alarms.append(d);
  }
  plan.set("alarms", alarms);
  return true;
}

bool UpdateSyncLarkwave::updateSettingFile(Value &plan) {
  Value old = oldSettings();
  if (old.count() == 0)
    return false;
  auto state = [&](const char *key, bool missing) {
    Value v = old.get(key);
    // Empty text has to be caught here, because covertState would read it as true.
    return v.isNil() || (v.isString() && v.stringValue().empty()) ? missing : covertState(v);
  };
  // applyUpdatePlan stores these under the same keys in the user defaults, so the names on the
  // left must be the ones the defaults are read by.
  plan.set("settings", Value::dictionary({{"screenLock", state("ConfigScreenLockTime", false)},
                                          {"clickSoundLock", state("TouchSoundEffect", true)},
                                          {"wifiOnly", state("UseOnlyWifi", true)}}));
  return true;
}

std::string UpdateSyncLarkwave::convertRepeatData(const Value &repeat) {
  std::string days;
  for (size_t i = 0; i < repeat.count(); ++i) {
    if (!repeat.at(i).boolValue())
      continue;
    // Position 0 becomes day 7 and the others keep their number, in the order of the array: flags
    // set at 0, 1 and 3 give "7,1,3". With no flag set the result is "0".
    int day = i == 0 ? 7 : int(i);
    days = days.empty() ? strFormat("%d", day) : strFormat("%@,%d", days, day);
  }
  return days.empty() ? "0" : days;
}

std::string UpdateSyncLarkwave::convertSoundMode(long index) {
  switch (index) {
  case 2:
    return "radioMode";
  case 3:
    return "mp3Mode";
  case 4:
    return "recordMode";
  // Covers index 1. Other unlisted indexes do not get here from updateAlarmList, since
  // convertSoundName_dataDic finds no name for them.
  default:
    return "basicMode";
  }
}

std::optional<std::string> UpdateSyncLarkwave::convertSoundName_dataDic(long index, const Value &sound,
                                                                        const Value &recordings) {
  // An empty result means that the sound cannot be carried over, and the alarm then keeps its
  // default sound.
  switch (index) {
  case 1: {
    std::string basic = entryText(sound, "Basic");
    if (basic.empty())
      return std::nullopt;
    std::vector<std::string> parts = strSplit(basic, ":");
    if (parts.size() < 2 || parts.size() > 3)
      return std::nullopt;
    long a = long(strIntValue(parts[1]));
    long c = std::max(0L, long(strIntValue(parts.back())));
    // The second part selects the group and the last part the number in it, counted from 0:
    // "0:1:3" has a = 1 and c = 3 and gives "B_04".
    if (a > 0)
      return strFormat("B_%02d", c + 1);
    static const long korean[] = {1, 2, 3, 4, 5, 13, 6, 7, 8};
    static const long others[] = {6, 13, 7, 8, 9, 5, 10, 11, 12};
    bool ko = BaseCommon::getStringCurrentLanguage() == "ko";
    // Both tables have nine entries, and c was raised to at least 0 above, so the test keeps the
    // lookup in range. "0:0:3" gives "A_04" in Korean and "A_08" otherwise; a c of 9 gives "A_09"
    // or "A_00".
    long number = c <= 8 ? (ko ? korean : others)[c] : (ko ? c : 0);
    return strFormat("A_%02d", number);
  }
  case 2: {
    Value station = sound.get("RadioExtension");
    if (station.count() == 3 && isHaveAKeyWithName_dataDic("address", station)) {
      std::string address = entryText(station, "address");
      return address.empty() ? std::nullopt : std::optional<std::string>(address);
    }
    // Nil is tested first so that its description cannot pass for an id.
    std::string id = station.get("id").isNil() ? "" : station.get("id").description();
    if (id.empty())
      return std::nullopt;
    // The station's tune-in playlist, without the developer key (added to the request when it
    // is fetched). Without a configured directory the address keeps only its path, which the
    // radio completes once a directory is configured: the alarm keeps its station.
    std::string play = XMLDataDownloader::tuneInPlayAddressWithStationID(id);
    return play.empty() ? XMLDataDownloader::hostlessTuneInAddressWithStationID(id) : play;
  }
  case 4: {
    std::string record = entryText(sound, "Record");
    if (recordings.count() == 0 || record.empty())
      return std::nullopt;
    long k = long(strIntValue(strSplit(record, ":").back()));
    // The list is known not to be empty, so the first recording can stand in for an index out of
    // range: with three recordings, "0:5" gives k = 0.
    if (k < 0 || size_t(k) >= recordings.count())
      k = 0;
    auto keys = recordings.at(size_t(k)).keys();
    return keys.empty() ? std::nullopt : std::optional<std::string>(keys.front());
  }
  default:
    return std::nullopt;
  }
}

std::optional<std::string>
UpdateSyncLarkwave::convertMP3Sound_withAlarmUID(const Value &songs, const std::string &uid, Value &plan) {
  std::vector<Ref<MediaItem>> items;
  for (const Value &song : songs.arrayRef()) {
    // A song without the title key ends the conversion of the whole list, while one whose title is
    // empty is only passed over.
    if (!isHaveAKeyWithName_dataDic("MediaItemTitle", song))
      return std::nullopt;
    std::string title = entryText(song, "MediaItemTitle");
    if (title.empty())
      continue;
    auto query = MediaQuery::songsQuery();
    query->addFilterPredicate(MediaPropertyPredicate::predicateWithValue_forProperty_comparisonType(
        Value(title), kMediaItemPropertyTitle, MediaPredicateComparison::Contains));
    // The title need only be contained in the library's title, so several songs may match; the
    // last one found is taken.
    auto found = query->items();
    if (!found.empty())
      items.push_back(found.back());
  }
  // None of the songs is in the library, so the alarm keeps its default sound instead of an empty
  // list.
  if (items.empty())
    return std::nullopt;
  // This name serves both as the key in ipodLists, under which applyUpdatePlan writes the list,
  // and as the alarm's soundName, so the alarm finds its songs by it.
  std::string file = "ipodlistData_" + uid;
  Value lists = plan.get("ipodLists");
  lists.set(file, MediaItem::archivedArray(items));
  return file;
}

double UpdateSyncLarkwave::convertSnoozeTime(long index) {
  static const double seconds[] = {60, 180, 300, 600, 1200, 1800};
  return index >= 0 && index < 6 ? seconds[index] : 0;
}

long UpdateSyncLarkwave::convertIncreaseVolume(long index) {
  static const long seconds[] = {30, 60, 120, 180, 240, 300};
  return index >= 0 && index < 6 ? seconds[index] : 0;
}

long UpdateSyncLarkwave::convertShakeIndex(long index) {
  static const long shakes[] = {1, 3, 5, 10, 15, 20};
  return index >= 0 && index < 6 ? shakes[index] : 0;
}

bool UpdateSyncLarkwave::covertState(const Value &text) {
  // Only the exact text "NO" is false; "YES", "no" and empty text are all true.
  if (text.isString())
    return text.stringValue() != "NO";
  return text.boolValue();
}

// ---- carrying the plan out -----------------------------------------------------------------------------

void UpdateSyncLarkwave::createAlarmData(ManagedObjectContext &context, const Value &d) {
  auto row = context.insertNewObjectForEntityForName("Alarm");
  if (!row)
    return;
  // The left name is an attribute of the Alarm entity and the right one a key of the plan. The
  // spellings differ, as with vibrationMode and alarmVibrate, so a renamed key has to be changed
  // here too.
  static const std::pair<const char *, const char *> attributes[] = {
      {"uid", "alarmUID"},
      {"name", "alarmName"},
      {"time", "alarmTime"},
      {"timeHour", "alarmTimeHour"},
      {"timeMin", "alarmTimeMin"},
      {"timeAMPM", "alarmTimeAMPM"},
      {"repeat", "alarmRepeat"},
      {"soundMode", "alarmSoundMode"},
      {"soundName", "alarmSoundName"},
      {"snooze", "alarmSnooze"},
      {"volumeLevel", "alarmVolumeLevel"},
      {"volumeMode", "alarmVolumeMode"},
      {"volumeCount", "alarmVolumeCount"},
      {"shakeCount", "alarmShakeCount"},
      {"vibrationMode", "alarmVibrate"},
      {"ipodShuffle", "alarmIPodSuffle"},
      {"alarmState", "alarmOnOffState"},
      {"secondsFromGMT", "alarmTimeSecondsFromGMT"},
  };
  for (const auto &[attribute, key] : attributes)
    row->setValueForKey(attribute, d.get(key));
}

// Carries out the plan in an order that allows a repeat: the files, then the store, then defaults
// and notifications, and the removal of the plan at the end. Must run on the main thread, where
// doUpdate calls it.
bool UpdateSyncLarkwave::applyUpdatePlan(const Value &plan) {
  Ref<ManagedObjectContext> ctx = CoreDataManager::currentContext();
  if (!ctx)
    return false;

  // The recordings: moved once (a file already at its new place was moved by an earlier
  // attempt) and listed once, into the list as it stands now, so that what the user recorded
  // or removed between two attempts stays as they left it.
  if (plan.get("recordingsFound").boolValue()) {
    Base_FileManager::createFolderInLibCaches(DataManager::kRecordFolder);
    Value current = DataManager::getRecordListFile();
    Value list = current.isArray() ? current.copy() : Value::array();
    auto listed = [&list](const std::string &key) {
      for (const Value &entry : list.arrayRef())
        if (entry.has(key))
          return true;
      return false;
    };
    for (const Value &move : plan.get("recordings").arrayRef()) {
      std::string from =
          Base_FileManager::getLibCacheName_withFileName(kOldRecordFolder, move.get("from").stringValue());
      std::string to = Base_FileManager::getLibCacheName_withFileName(DataManager::kRecordFolder,
                                                                      move.get("to").stringValue());
      if (!FileManager::fileExists(to) && FileManager::fileExists(from) && !FileManager::moveItem(from, to))
        Log::line("update: the recording " + move.get("from").stringValue() + " could not be moved");
      // Tested after the move, so a recording is listed only if its file is at the new place. One
      // whose move failed, or whose file has since been removed, gets no entry.
      if (FileManager::fileExists(to) && !listed(move.get("key").stringValue()))
        list.append(Value::dictionary(
            {{move.get("key").stringValue(), Value::array({move.get("title"), move.get("to")})}}));
    }
    Base_FileManager::writeNSArrayFileInLibCacheFolder_withFileName_withData(
        DataManager::kRecordFolder, DataManager::kRecordListFile, list);
  }

  // The alarms' music lists.
  for (const auto &[file, items] : plan.get("ipodLists").dictRef()) {
    Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData("ipodList", file, items);
    iPodLibrarySync::createMP3UpdateList(file);
  }

  // The store: what it held gives way to the converted rows, in one transaction.
  deleteAllRows(*ctx, "Alarm");
  deleteAllRows(*ctx, "Radio");
  deleteAllRows(*ctx, "ManualRadio");
  for (const Value &row : plan.get("manual").arrayRef())
    insertChannel(*ctx, "ManualRadio", row);
  for (const Value &row : plan.get("favorites").arrayRef())
    insertChannel(*ctx, "Radio", row);
  for (const Value &alarm : plan.get("alarms").arrayRef())
    createAlarmData(*ctx, alarm);
  // On failure the defaults and notifications are still untouched, and the old files and the plan
  // remain, so the next run can repeat the work.
  if (!CoreDataManager::saveContext(*ctx))
    return false;

  if (plan.get("favoritesFound").boolValue()) {
    Value order = Value::array();
    // The favourites keep the order they had in the old file.
    for (const Value &row : plan.get("favorites").arrayRef())
      order.append(row.get("uid"));
    FavoriteOrder::write(order);
    if (BaseCommon::loadedUserDefault("currentLanguage").stringValue().empty())
      BaseCommon::savedUserDefault_withValue("currentLanguage",
                                             Value(BaseCommon::getStringCurrentLanguage()));
    BaseCommon::savedUserDefault_withValue("radioFavoriteInitState", Value(true));
    BaseCommon::savedUserDefault_withValue("radioGuideMsgState", Value(true));
  }

  // The notifications: exactly those of the migrated alarms that are on.
  AlarmLocalNotification::removeAllLocalNotification();
  for (const Value &alarm : plan.get("alarms").arrayRef()) {
    if (!alarm.get("alarmOnOffState").boolValue())
      continue;
    // Reached only for an alarm that is on, so the global state is not set here when all the
    // migrated alarms are off.
    AlarmManager::saveToGlobalAlarmState(true);
    AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(
        alarm.get("alarmName").stringValue(), alarm.get("alarmUID").stringValue(),
        alarm.get("alarmTime").dateValue(), alarm.get("alarmRepeat"));
  }
  if (plan.get("alarmsFound").boolValue())
    AlarmManager::checkAlarmState();

  for (const auto &[key, value] : plan.get("settings").dictRef())
    BaseCommon::savedUserDefault_withValue(key, value);

  // The plan is removed after the old files are set aside. While it exists, the migrated rows are
  // recognised as planned; without it, another run would count them as the user's own and would
  // only set the old files aside.
  retireOldFiles();
  BaseCommon::savedUserDefault_withValue("updateState", Value(true));
  FileManager::removeItem(planPath());
  Log::line("update: the older version's data is moved in");
  return true;
}
