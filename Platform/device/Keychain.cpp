/*
 * Keeps string secrets under a service and a key, in the desktop's secret service when one can be
 * used and otherwise in a property list file. Each public call that touches secrets takes the one
 * mutex and tries to open the secret service afresh, so a service that appears, vanishes or gets
 * locked is noticed at the next call. Writes go to the file when the service is unusable or
 * refuses them. Reads ask the service first, then the file, and a secret found only in the file is
 * moved into the service when that works. Removal covers both places.
 */
#include "Platform/device/Keychain.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Sandbox.h"

#include <libsecret/secret.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Guards the path, the file's read-change-write cycles and the store last logged. Functions ending
// in Locked expect the caller to hold it; it is not recursive, so they must not call the public
// functions.
std::mutex gMutex;
std::string gPath;

std::string pathLocked() { return gPath.empty() ? Sandbox::libraryDirectory() + "/Keychain.plist" : gPath; }

// A file that cannot be read, or whose root is not a dictionary, counts as an empty keychain. The
// layout is service -> key -> string.
Value readLocked() {
  auto v = readPropertyListFile(pathLocked());
  if (v && v->isDictionary())
    return *v;
  return Value::dictionary();
}

// Writes through the home's writer: a private temporary file (0600 from its creation), flushed,
// and a rename.
bool writeLocked(const Value &root) {
  std::string path = pathLocked();
  Data bytes = propertyListToData(root, PropertyListFormat::Binary);
  // A failed conversion must not replace the existing file with an empty one.
  if (bytes.empty())
    return false;
  std::string dir = path.substr(0, path.rfind('/'));
  if (!dir.empty())
    FileManager::createDirectory(dir, true);
  std::string error;
  if (!FileManager::writeDataAtomically(path, bytes, &error, FileManager::Sync::durable)) {
    Log::line("keychain: " + error);
    return false;
  }
  ::chmod(path.c_str(), 0600);
  return true;
}
} // namespace

namespace {

bool fileSetLocked(const std::string &service, const std::string &key, const std::string &value) {
  Value root = readLocked();
  Value items = root.get(service);
  if (!items.isDictionary()) {
    items = Value::dictionary();
    root.set(service, items);
  }
  items.set(key, value);
  return writeLocked(root);
}

std::optional<std::string> fileGetLocked(const std::string &service, const std::string &key) {
  Value v = readLocked().get(service).get(key);
  // An entry of another type is treated as no secret.
  if (!v.isString())
    return std::nullopt;
  return v.stringValue();
}

// Removing what is not there succeeds, and in that case nothing is written.
bool fileRemoveLocked(const std::string &service, const std::string &key) {
  if (!FileManager::fileExists(pathLocked()))
    return true;
  Value root = readLocked();
  Value items = root.get(service);
  if (!items.has(key))
    return true;
  items.remove(key);
  // The last key takes its service's dictionary with it, so no empty ones pile up.
  if (items.count() == 0)
    root.remove(service);
  return writeLocked(root);
}

// ---- the desktop's secret service ---------------------------------------------------------------

const SecretSchema kSchema = {"org.larkwave.Keychain",
                              SECRET_SCHEMA_NONE,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};
constexpr const char *kServiceName = "org.freedesktop.secrets";
// A service that does not answer within this is taken as not there.
constexpr auto kDeadline = std::chrono::seconds(5);
// Limits a single D-Bus call, while the deadline covers all calls of an operation together.
constexpr int kCallTimeoutMs = 5000;

// Cancels the calls of one keychain operation that take longer than kDeadline.
class Deadline {
public:
  Deadline() : cancellable_(g_cancellable_new()) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      // The predicate makes a spurious wake-up go back to waiting. The wait returns false only
      // when the time is up and done_ is still unset, and only then are the calls cancelled.
      if (!cv_.wait_for(lock, kDeadline, [this] { return done_; }))
        g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      // Set under the mutex, so the thread cannot check done_, miss the notification and then
      // sleep out the full deadline.
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    // Joined before the unref, because the thread may still be cancelling through this object.
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable *cancellable() const { return cancellable_; }

private:
  GCancellable *cancellable_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  // Started in the constructor's body, when the mutex, condition and flag it uses already exist.
  std::thread thread_;
};

// The default collection of the secret service, when it can be used without starting anything
// or asking anybody.
class SecretStore {
public:
  SecretStore() = default;
  // The three pointers are owned references given back in the destructor; a copy would give them
  // back twice.
  SecretStore(const SecretStore &) = delete;
  SecretStore &operator=(const SecretStore &) = delete;
  ~SecretStore() {
    if (collection_)
      g_object_unref(collection_);
    if (service_)
      g_object_unref(service_);
    if (bus_)
      g_object_unref(bus_);
  }

  bool open(std::string *why) {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Checked first because GIO, given no address, may look for a bus or launch one by itself.
    if (!address || !*address)
      return fail(why, "no session bus address");
    GError *error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline_.cancellable(), &error);
    if (!bus_)
      return fail(why, "no session bus", error);
    // The bus going away must not end this program.
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    // Asks the bus itself whether the name has an owner. Opening the service straight away could
    // make the bus start it.
    GVariant *reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kCallTimeoutMs, deadline_.cancellable(), &error);
    if (!reply)
      return fail(why, "the session bus does not answer", error);
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned)
      return fail(why, "no secret service runs");
    service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                        deadline_.cancellable(), &error);
    if (!service_)
      return fail(why, "the secret service does not answer", error);
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service_), kCallTimeoutMs);
    collection_ = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT,
                                                   SECRET_COLLECTION_NONE, deadline_.cancellable(), &error);
    // The result can be null without an error when no collection has the default alias; fail()
    // accepts a null error.
    if (!collection_)
      return fail(why, "the secret service has no default collection", error);
    // Unlocking could prompt the user, so a locked collection counts as unusable.
    if (secret_collection_get_locked(collection_))
      return fail(why, "the secret service's default collection is locked");
    return true;
  }

  // The secret; nothing when there is none; false when the service failed.
  bool lookup(const std::string &service, const std::string &key, std::optional<std::string> &out) {
    // The return value tells whether the search worked, and `out` whether a secret was found: true
    // with an empty `out` means there is none.
    out.reset();
    GList *items = nullptr;
    if (!search(service, key, true, items))
      return false;
    for (GList *l = items; l && !out; l = l->next) {
      // An item without a loaded secret gives null here, and the next match is tried.
      if (SecretValue *value = secret_item_get_secret(SECRET_ITEM(l->data))) {
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        // Built with the explicit length, so zero bytes inside a secret survive.
        out = std::string(bytes, length);
        secret_value_unref(value);
      }
    }
    g_list_free_full(items, g_object_unref);
    return true;
  }

  bool store(const std::string &service, const std::string &key, const std::string &secret) {
    GHashTable *attributes =
        secret_attributes_build(&kSchema, "service", service.c_str(), "key", key.c_str(), nullptr);
    SecretValue *value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
    std::string label = "Larkwave " + key;
    GError *error = nullptr;
    // With REPLACE, an item having the same attributes is overwritten, so setting a key twice
    // leaves one item.
    SecretItem *item = secret_item_create_sync(collection_, &kSchema, attributes, label.c_str(), value,
                                               SECRET_ITEM_CREATE_REPLACE, deadline_.cancellable(), &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (error)
      g_error_free(error);
    if (!item)
      return false;
    g_object_unref(item);
    return true;
  }

  bool erase(const std::string &service, const std::string &key) {
    GList *items = nullptr;
    if (!search(service, key, false, items))
      return false;
    bool ok = true;
    for (GList *l = items; l; l = l->next) {
      GError *error = nullptr;
      // A failed deletion does not stop the loop; the remaining matches are still deleted, and the
      // result is false.
      if (!secret_item_delete_sync(SECRET_ITEM(l->data), deadline_.cancellable(), &error))
        ok = false;
      if (error)
        g_error_free(error);
    }
    g_list_free_full(items, g_object_unref);
    return ok;
  }

private:
  bool search(const std::string &service, const std::string &key, bool loadSecrets, GList *&items) {
    GHashTable *attributes =
        secret_attributes_build(&kSchema, "service", service.c_str(), "key", key.c_str(), nullptr);
    GError *error = nullptr;
    // Never with SECRET_SEARCH_UNLOCK: nobody is asked for anything.
    int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    // A null list without an error means no match, so success is judged by `error` alone.
    items = secret_collection_search_sync(collection_, &kSchema, attributes, SecretSearchFlags(flags),
                                          deadline_.cancellable(), &error);
    g_hash_table_unref(attributes);
    if (error) {
      g_error_free(error);
      return false;
    }
    return true;
  }

  // Takes ownership of `error` and frees it. It always returns false, so open() can report and
  // leave in one statement.
  static bool fail(std::string *why, const char *what, GError *error = nullptr) {
    if (why)
      *why = what;
    if (error)
      g_error_free(error);
    return false;
  }

  // Its time runs from the store's construction and is shared by everything done with it: if
  // open() takes 4 of the 5 seconds, about 1 is left for the lookup and a move from the file.
  Deadline deadline_;
  GDBusConnection *bus_ = nullptr;
  SecretService *service_ = nullptr;
  SecretCollection *collection_ = nullptr;
};

// Says once which store holds the secrets, and again when that changes.
void noteStore(bool secretService, const std::string &why) {
  // Starts empty, so the first call logs. Two failures in a row for the same reason log once; a
  // different reason, or the service becoming usable, logs again.
  static std::string last;
  std::string now = secretService ? "service" : why;
  if (now == last)
    return;
  last = now;
  Log::line(secretService ? std::string("keychain: secrets are kept by the desktop's secret service")
                          : "keychain: " + why + "; secrets are kept in a file only the user can read");
}

// The secret service's store when it can be used now.
std::unique_ptr<SecretStore> usableStoreLocked() {
  auto store = std::make_unique<SecretStore>();
  std::string why;
  bool usable = store->open(&why);
  noteStore(usable, why);
  if (!usable)
    store.reset();
  return store;
}

} // namespace

bool Keychain::set(const std::string &service, const std::string &key, const std::string &value) {
  std::lock_guard<std::mutex> lock(gMutex);
  // A store that opens but refuses the secret falls through to the file as well.
  if (auto store = usableStoreLocked(); store && store->store(service, key, value)) {
    // No copy stays behind in the file.
    fileRemoveLocked(service, key);
    return true;
  }
  return fileSetLocked(service, key, value);
}

std::optional<std::string> Keychain::get(const std::string &service, const std::string &key) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto store = usableStoreLocked();
  std::optional<std::string> found;
  if (store && store->lookup(service, key, found) && found)
    return found;
  // Reached when the service is unusable, fails or has no such secret. The file's copy is removed
  // only after the service took it, so a failed move loses nothing.
  found = fileGetLocked(service, key);
  // A secret kept in the file while the service could not be used moves into the service.
  if (found && store && store->store(service, key, *found))
    fileRemoveLocked(service, key);
  return found;
}

bool Keychain::remove(const std::string &service, const std::string &key) {
  std::lock_guard<std::mutex> lock(gMutex);
  bool ok = true;
  if (auto store = usableStoreLocked())
    ok = store->erase(service, key);
  // The file removal stands first in the condition, so it runs even when the service failed to
  // erase.
  return fileRemoveLocked(service, key) && ok;
}

bool Keychain::secretServiceUsable() {
  std::lock_guard<std::mutex> lock(gMutex);
  // Makes a real attempt to open the store and drops it again, so this can block on the bus and
  // may log a change of store.
  return usableStoreLocked() != nullptr;
}

std::string Keychain::path() {
  std::lock_guard<std::mutex> lock(gMutex);
  return pathLocked();
}

void Keychain::setPath(const std::string &path) {
  std::lock_guard<std::mutex> lock(gMutex);
  // An empty path brings back the default in the library directory. Secrets in the previous file
  // are not moved.
  gPath = path;
}
