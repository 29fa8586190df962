// The favourites and the lists the channel screens ask for.
//
// Class operations add, find and remove favourites (Radio rows) and keep their display order
// (FavoriteOrder: Library/Caches/radioOrder/radioFavOrder, a property-list array of uids, and the
// uids added since). An instance, made by
// each screen or player that needs one, loads the favourites in that order, seeds four of them
// from the station directory on first use (and after a change of the device language with none
// left), and fetches directory lists and the maker's plain-text country lists; replies go to its
// delegate on the main thread. Destroying an instance drops its outstanding request.
#pragma once

#include "Classes/radio/WebDataDownloader.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>
#include <vector>

class ManagedObject;
class URLConnection;
class View;

// Every operation is optional: it is sent only when the receiver answers it.
class RadioDataManagerDelegate {
public:
  virtual ~RadioDataManagerDelegate() = default;
  // The favourites (Radio rows) in display order, or nothing.
  virtual void radioDataManagerGetFavoriteListData(const std::optional<std::vector<Ref<ManagedObject>>> &) {}
  // Country names ("listCountry") or channel dictionaries ("selectCountry"), or nil.
  virtual void radioDataManagerGetCountryData(const Value &) {}
  // Directory genre or station dictionaries, or nil for a reply with fewer than two.
  virtual void radioDataManagerGetShoutcastData(const Value &) {}
};

class RadioDataManager : public Object, public XMLDataDownloaderDelegate, public DataDownloaderDelegate {
public:
  static constexpr double kSeedingCutOff = 15.0;
  static constexpr size_t kMaxSeedingRetries = 10;
  static constexpr size_t kSeededFavorites = 4;
  static constexpr double kTextListTimeout = 30.0;
  static constexpr uint64_t kMaxTextListBytes = 4ull << 20;

  ~RadioDataManager() override;

  // ---- favourites and their order (class operations) -----------------------------------------------
  // Makes a Radio row from a channel dictionary ("id", "name", "genre", "url", and "mt" for a
  // directory station) and returns its new uid; "" when the store refused it (nothing is kept).
  // The order file is not touched.
  static std::string getUIDAddFavoriteRadio(const Value &channel);
  // Appends the uid to the order, at a cost that does not grow with the list; NO when it could
  // not be written (the favourite is then still listed, after the others).
  static bool addFavoriteRadioOnSortList(const std::string &uid);
  // The favourites as they are shown: in the order file's order (a uid named twice comes twice,
  // one without a row is skipped), then the stored ones the file lacks; every row as the store
  // sorts them without an order file. Nothing when the fetch fails.
  static std::optional<std::vector<Ref<ManagedObject>>> favoritesInDisplayOrder();
  static void removeFavoriteRadioOnSortList(const std::string &uid);
  // Removes the last favourite with this radioID and url (with no radioID: with this url), from
  // the rows and from the order file.
  static void removeFavoriteRadio_withURL(const std::optional<std::string> &radioID, const std::string &url);
  // Whether a favourite has this radioID and url (with no or an empty radioID: this url).
  static bool checkFavoriteRadioState_withURL(const std::optional<std::string> &radioID,
                                              const std::string &url);
  // "pls", "m3u" or "asx" by the url's ending (case-sensitive, in that order), else "none".
  static std::string getRadioAddressTypeWithURL(const std::string &url);
  // Every row of the entity as a dictionary of its attributes, distinct ones only; nil when the
  // fetch fails (the cloud backup's export).
  static Value compressDataBaseForiCloudWithDBName(const std::string &entityName);

  // ---- an instance's requests (main thread) ---------------------------------------------------------
  void setDataDelegate(const Weak<RadioDataManagerDelegate> &delegate) { dataDelegate_ = delegate; }
  // Loads the favourites, seeding them first when there are none yet; view carries the activity
  // overlay while they are seeded.
  void doFavoriteRadio(const Ref<View> &view);
  // Delivers the favourites in display order.
  void doCreateRadioChannelData();
  // Fetches a directory address in a mode ("shoutcastGenre", "shoutcastDetail", "selectShoutcast",
  // "searchShoutcast", "selectShoutcastTopStation"); an empty address does nothing.
  void createShoutCastData_withMode(const std::string &address, const std::string &mode);
  // Fetches one of the maker's text lists ("listCountry", "selectCountry"). The request runs in
  // the background (up to 30 s) so that the main thread keeps turning; a failed request reports
  // nothing.
  void createCountryData_withMode(const std::string &address, const std::string &mode);

  // The seeding: request, cut-off, storing and the language test.
  void createFavoriteRadioData();
  void forceTerminateRadioFavoriteData();
  void createDatabaseFavoriteRadio(const Value &stations);
  // YES when the language the favourites were made for is the device's; otherwise the new
  // language is stored and NO.
  bool checkCurrentAppleLanguage();
  // The seeding search word for a device language.
  static std::string seedingTermForLanguage(const std::string &language);

  // ---- replies ---------------------------------------------------------------------------------------
  void completedXMLDataParsing_data(const std::optional<std::string> &mode, const Value &data) override;
  void dataDownloadCompleted_withData(bool success, const std::optional<Data> &data) override;

  const std::string &strDownMode() const { return strDownMode_; }
  size_t repeatIndex() const { return repeatIndex_; }
  const Ref<XMLDataDownloader> &xmlDownloader() const { return xmlDownloader_; }

private:
  template <class F> void tellDelegate(const char *selector, F &&send);
  void deliverNone();
  void removeOverlay();

  Weak<RadioDataManagerDelegate> dataDelegate_;
  Weak<View> onView_;
  std::string strDownMode_;
  size_t repeatIndex_ = 0;
  Ref<XMLDataDownloader> xmlDownloader_;
  Ref<URLConnection> textConnection_;
};
