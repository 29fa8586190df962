/*
 * Lets the host console print what the store holds: each object of the requested entity becomes
 * one line of name=value pairs, and an entity that cannot be fetched gives an error text and
 * false.
 */
#include "Classes/core/LarkwaveConsole.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/host/Console.h"
#include "Platform/host/ConsoleValue.h"
#include "Platform/store/EntityDescription.h"
#include "Platform/store/ManagedObject.h"

void LarkwaveConsole::install() {
  AlarmManager::registerConsoleCommands();
  Console::setRowsProvider([](const std::string &entity, std::vector<std::string> &rows, std::string &error) {
    auto found = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName(entity, "");
    if (!found) {
      error = "unknown entity " + entity;
      return false;
    }
    for (auto &object : *found) {
      std::string line;
      for (auto &attribute : object->entity()->attributes()) {
        // The space goes before each pair but the first, so a line never begins with one.
        if (!line.empty()) line += ' ';
        line += attribute.name + "=" + ConsoleValue::format(object->valueForKey(attribute.name));
      }
      rows.push_back(line);
    }
    return true;
  });
}
