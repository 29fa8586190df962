// A context: the objects of one thread (the main thread for the application), their unsaved
// changes, fetches and saves.
//
// Fetches see the store as changed by this context: unsaved inserts are included, objects
// marked deleted are left out, and changed objects are matched and sorted by their new values.
// Nothing reaches the file before save(), which writes all changes in one transaction; a failed
// save leaves the file as it was and the changes pending.
#pragma once

#include "Platform/store/FetchRequest.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/store/PersistentStoreCoordinator.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class ManagedObjectContext : public Object {
public:
  void initWithPersistentStoreCoordinator(const Ref<PersistentStoreCoordinator> &coordinator);
  const Ref<PersistentStoreCoordinator> &persistentStoreCoordinator() const { return coordinator_; }

  // A new object of the entity, inserted into this context (saved with the next save);
  // null for an entity the model does not have.
  Ref<ManagedObject> insertNewObjectForEntityForName(const std::string &entityName);
  // Marks the object for deletion (an unsaved insert is simply dropped). Objects of another
  // context are ignored.
  void deleteObject(const Ref<ManagedObject> &object);

  bool hasChanges() const;
  // Writes every pending insert, change and deletion in one transaction. On failure: false,
  // the reason in *error, nothing written, the changes still pending.
  bool save(std::string *error = nullptr);
  // Drops every pending change: inserts are forgotten, changed and deleted objects read their
  // stored values again.
  void rollback();

  // Objects of the request's entity matching its predicate, in its order; nothing on an error
  // (unknown entity or key, a dictionary request, a store failure), the reason in *error.
  std::optional<std::vector<Ref<ManagedObject>>> executeFetchRequest(const FetchRequest &request,
                                                                     std::string *error = nullptr);
  // The same rows as dictionaries of the request's propertiesToFetch (every attribute when none;
  // nil values are left out), distinct when returnsDistinctResults.
  std::optional<std::vector<Value>> executeDictionaryFetchRequest(const FetchRequest &request,
                                                                  std::string *error = nullptr);
  // The same rows as the values of the request's propertiesToFetch, in that order (every
  // attribute when none; nil values kept): a projection that makes no dictionary a row.
  std::optional<std::vector<std::vector<Value>>> executeColumnsFetchRequest(const FetchRequest &request,
                                                                            std::string *error = nullptr);
  // Number of objects a fetch would return.
  std::optional<size_t> countForFetchRequest(const FetchRequest &request, std::string *error = nullptr);

private:
  friend class ManagedObject;
  // One fetched row: the object when one is registered (or pending), and the values to use.
  struct Candidate {
    Ref<ManagedObject> object;
    int64_t rowid = 0;
    std::vector<Value> values;
  };

  void objectDidChange(ManagedObject *object);
  // The rows a fetch returns. With columns, saved rows not registered here carry only those
  // attributes (by index), the others nil: for results that read no more than that.
  bool collect(const FetchRequest &request, Ref<EntityDescription> &entity, std::vector<Candidate> &out,
               std::string *error, const std::vector<int> *columns = nullptr);
  // The rows of a request for its propertiesToFetch, and those attributes by index (every
  // attribute when it names none).
  struct Projection {
    Ref<EntityDescription> entity;
    std::vector<Candidate> found;
    std::vector<int> columns;
  };
  std::optional<Projection> collectProperties(const FetchRequest &request, std::string *error);
  Ref<ManagedObject> registered(const std::string &entity, int64_t rowid) const;
  Ref<ManagedObject> materialize(const Ref<EntityDescription> &entity, Candidate &c);

  Ref<PersistentStoreCoordinator> coordinator_;
  // Objects of saved rows, by entity and row id; unchanged objects are not kept alive here.
  std::map<std::string, std::map<int64_t, Weak<ManagedObject>>> registry_;
  // Pending changes, in the order made; these keep their objects alive until saved.
  std::vector<Ref<ManagedObject>> inserted_;
  std::vector<Ref<ManagedObject>> updated_;
  std::vector<Ref<ManagedObject>> deleted_;
};
