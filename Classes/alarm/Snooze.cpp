/*
 * Inserts one row into the store from the values given and saves it at once. The arguments go in
 * as they are, with no check or conversion, so the caller must supply them in the form the store
 * expects.
 */
#include "Classes/alarm/Snooze.h"

#include "Classes/core/CoreDataManager.h"
#include "Platform/store/ManagedObjectContext.h"

bool Snooze::
    createDatabase_name_time_timeHour_timeMin_timeSec_timeAMPM_repeat_soundMode_soundName_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_snooze_secondsFromGMT(
        const Value &uid, const Value &name, const Value &time, const Value &timeHour, const Value &timeMin,
        const Value &timeSec, const Value &timeAMPM, const Value &repeat, const Value &soundMode,
        const Value &soundName, const Value &volumeLevel, const Value &volumeMode, const Value &volumeCount,
        const Value &shakeCount, const Value &vibrationMode, const Value &ipodShuffle, const Value &snooze,
        const Value &secondsFromGMT) {
  auto ctx = CoreDataManager::currentContext();
  // Without a context or a new row the method returns false before anything is written or saved.
  if (!ctx)
    return false;
  auto row = ctx->insertNewObjectForEntityForName("Snooze");
  if (!row)
    return false;
  // Pointers avoid copying the values; they stay valid because the arguments outlive this table.
  // Each key must be an attribute name of the "Snooze" entity.
  const std::pair<const char *, const Value *> values[] = {
      {"uid", &uid},
      {"name", &name},
      {"time", &time},
      {"timeHour", &timeHour},
      {"timeMin", &timeMin},
      {"timeSec", &timeSec},
      {"timeAMPM", &timeAMPM},
      {"repeat", &repeat},
      {"soundMode", &soundMode},
      {"soundName", &soundName},
      {"volumeLevel", &volumeLevel},
      {"volumeMode", &volumeMode},
      {"volumeCount", &volumeCount},
      {"shakeCount", &shakeCount},
      {"vibrationMode", &vibrationMode},
      {"ipodShuffle", &ipodShuffle},
      {"snooze", &snooze},
      {"secondsFromGMT", &secondsFromGMT},
  };
  for (const auto &[key, value] : values)
    row->setValueForKey(key, *value);
  // The save comes once, after all values are set, so no half-filled row is saved from here.
  return CoreDataManager::saveContext(*ctx);
}
