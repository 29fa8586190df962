/*
 * Builds the store's schema in code, entity by entity, and picks the entity for a row recovered
 * without its table. The two are tied together: a row is judged by its first column alone, so each
 * entity must add uid before its other attributes.
 */
#include "Classes/core/LarkwaveModel.h"

#include "Platform/base/StringUtil.h"

namespace {

using A = AttributeType;

// The attributes an alarm and its snooze share.
void addAlarmAttributes(EntityDescription &e) {
  e.addAttribute("uid", A::String);
  e.addAttribute("name", A::String);
  e.addAttribute("time", A::Date);
  e.addAttribute("timeHour", A::Integer16);
  e.addAttribute("timeMin", A::Integer16);
  e.addAttribute("timeAMPM", A::String);
  e.addAttribute("secondsFromGMT", A::Integer32);
  e.addAttribute("repeat", A::String);
  e.addAttribute("soundMode", A::String);
  e.addAttribute("soundName", A::String);
  e.addAttribute("snooze", A::Integer32);
  e.addAttribute("volumeLevel", A::Float);
  e.addAttribute("volumeMode", A::Boolean);
  e.addAttribute("volumeCount", A::Integer32);
  e.addAttribute("shakeCount", A::Integer16);
  e.addAttribute("vibrationMode", A::Boolean);
  e.addAttribute("ipodShuffle", A::Boolean);
}

Ref<EntityDescription> entity(const char *name) {
  auto e = make<EntityDescription>();
  e->initWithName(name);
  return e;
}

} // namespace

Ref<ManagedObjectModel> LarkwaveModel::makeModel() {
  auto model = make<ManagedObjectModel>();
  model->initWithName(kName, kVersion);

  auto alarm = entity("Alarm");
  addAlarmAttributes(*alarm);
  alarm->addAttribute("alarmState", A::Boolean);
  model->addEntity(alarm);

  auto snooze = entity("Snooze");
  addAlarmAttributes(*snooze);
  // Stands where Alarm has alarmState, so both entities come to 18 attributes and the width of a
  // row cannot tell them apart.
  snooze->addAttribute("timeSec", A::Integer16);
  model->addEntity(snooze);

  auto radio = entity("Radio");
  for (const char *a : {"uid", "radioID", "url", "type", "name", "genre"})
    radio->addAttribute(a, A::String);
  model->addEntity(radio);

  auto manual = entity("ManualRadio");
  for (const char *a : {"uid", "url", "type", "name", "genre"})
    manual->addAttribute(a, A::String);
  model->addEntity(manual);

  return model;
}

Ref<EntityDescription> LarkwaveModel::ownerOfLostRow(const std::vector<Ref<EntityDescription>> &candidates,
                                                     const std::vector<Value> &fields) {
  // Every entity's first column is its uid.
  if (fields.empty() || !fields.front().isString())
    return nullptr;
  bool snooze = strHasPrefix(fields.front().stringValue(), "snooze_");
  for (const auto &entity : candidates) {
    bool alarmShaped = entity->name() == "Alarm" || entity->name() == "Snooze";
    // An alarm-shaped candidate is taken only when its kind agrees with the prefix: "snooze_1"
    // passes over Alarm and takes Snooze, "alarmDB_1" does the reverse. Another entity is returned
    // as soon as it is reached, so the order of the candidates matters.
    if (!alarmShaped || (entity->name() == "Snooze") == snooze)
      return entity;
  }
  return nullptr;
}
