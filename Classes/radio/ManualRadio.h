// The "ManualRadio" rows of the store: channels entered by hand. Strings: uid ("Manual_" and a
// UUID), url (as typed), type ("pls", "m3u", "asx" or "none"), name and genre ("RadioCountry").
// Class operations over the application's one context; main thread.
#pragma once

#include <string>

class ManualRadio {
public:
  // Inserts a row and saves; NO when the save failed.
  static bool createDatabase_url_type_name_genre(const std::string &uid, const std::string &url,
                                                 const std::string &type, const std::string &name,
                                                 const std::string &genre);
  // The last row with this uid gets the other values (in place: a reference already held to the
  // row shows them); the context is saved. Nothing when the fetch fails.
  static void updateManualRadioDatabase_url_type_name_genre(const std::string &uid, const std::string &url,
                                                            const std::string &type, const std::string &name,
                                                            const std::string &genre);
};
