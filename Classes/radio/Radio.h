// The "Radio" rows of the store: the user's favourite channels. Every attribute is a string:
// uid ("Radio_" and a UUID), radioID (a directory station's id, "Country_" and a catalogue id,
// or a manual channel's uid), url (a stream or playlist address; the bare tune-in playlist for a
// directory station), type, name and genre ("RadioCountry" for channels played by their url).
// Class operations over the application's one context; main thread.
#pragma once

#include "Platform/base/Object.h"

#include <optional>
#include <string>
#include <vector>

class ManagedObject;

class Radio {
public:
  // Inserts a row with these values and saves; NO when the save failed (the row stays in the
  // context).
  static bool createDatabase_radioID_url_type_name_genre(const std::string &uid, const std::string &radioID,
                                                         const std::string &url, const std::string &type,
                                                         const std::string &name, const std::string &genre);
  // The rows with this radioID and url; nothing when the fetch fails.
  static std::optional<std::vector<Ref<ManagedObject>>>
  retrieveFavoriteData_withURL(const std::string &radioID, const std::string &url);
  // The last row with this radioID gets the other values (its uid stays); the context is saved.
  static void updateDatabaseWithRadioId_url_type_name_genre(const std::string &radioID,
                                                            const std::string &url, const std::string &type,
                                                            const std::string &name,
                                                            const std::string &genre);
  // The last row with this uid gets all six values; the context is saved.
  static void updateDatabaseWithUID_withRadioID_withUrl_withType_withName_withGenre(
      const std::string &uid, const std::string &radioID, const std::string &url, const std::string &type,
      const std::string &name, const std::string &genre);
};
