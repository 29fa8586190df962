/*
 * Tracks unsaved work on rows and answers fetches as if that work were already stored. The state
 * an object carries and the inserted, updated and deleted lists must agree; save() writes the
 * three lists in one transaction and only then makes their objects clean or detached. Fetches, and
 * counts while changes are pending, go through collect(), which merges the store's rows with those
 * lists, and materialize() turns a merged row into an object. The registry holds objects weakly by
 * row id, so a row has one object as long as somebody keeps it.
 */
#include "Platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace {

bool failContext(std::string *error, const std::string &text) {
  if (error)
    *error = text;
  return false;
}

// Whether values (in the entity's order) satisfy every term of the predicate, with the same
// meaning the store's SQL gives it.
bool matches(const EntityDescription &entity, const Predicate *predicate, const std::vector<Value> &values) {
  if (!predicate)
    return true;
  for (const auto &term : predicate->terms()) {
    int i = entity.indexOfAttribute(term.key);
    if (i < 0)
      return false;
    const AttributeDescription &attr = entity.attributes()[size_t(i)];
    std::optional<Value> v = attr.coerce(term.value);
    // A value the attribute cannot hold equals nothing, just as the store's query puts 0 in the
    // WHERE clause for it.
    if (!v)
      return false;
    const Value &have = values[size_t(i)];
    // A nil term asks for an unset attribute, like IS NULL; a nil attribute never equals a value,
    // as in SQL.
    if (v->isNil()) {
      if (!have.isNil())
        return false;
    } else if (have.isNil() || attr.compare(have, *v) != 0) {
      return false;
    }
  }
  return true;
}

// Whether one of the pending objects is of the entity.
bool holdsOf(const std::vector<Ref<ManagedObject>> &pending, const Ref<EntityDescription> &entity) {
  return std::any_of(pending.begin(), pending.end(), [&](const auto &o) { return o->entity() == entity; });
}

template <class T> void removeObject(std::vector<Ref<T>> &list, const T *object) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Ref<T> &o) { return o.get() == object; }),
             list.end());
}

// A text that is equal for equal dictionaries of one request (values of one attribute share a kind).
std::string distinctKey(const std::vector<int> &columns, const std::vector<Value> &values) {
  std::string key;
  for (int c : columns) {
    const Value &v = values[size_t(c)];
    if (v.isNil()) {
      key += "N;";
      continue;
    }
    std::string text = v.isString() ? v.stringValue() : v.description();
    // The length in front keeps texts with separators apart: a string x;y becomes its kind number
    // followed by :3:x;y; and cannot run into the next column. Nil needs no length, since N is
    // never the start of a number.
    key += std::to_string(int(v.type())) + ":" + std::to_string(text.size()) + ":" + text + ";";
  }
  return key;
}

} // namespace

void ManagedObjectContext::initWithPersistentStoreCoordinator(
    const Ref<PersistentStoreCoordinator> &coordinator) {
  coordinator_ = coordinator;
}

Ref<ManagedObject> ManagedObjectContext::insertNewObjectForEntityForName(const std::string &entityName) {
  if (!coordinator_ || !coordinator_->managedObjectModel())
    return nullptr;
  Ref<EntityDescription> entity = coordinator_->managedObjectModel()->entityNamed(entityName);
  if (!entity)
    return nullptr;
  auto object = make<ManagedObject>();
  object->initWithEntity(entity, self<ManagedObjectContext>());
  object->state_ = ManagedObject::State::Inserted;
  // The object has no row id yet: it stays 0 until save() has the store's id. This list holds the
  // only strong reference the context has to it.
  inserted_.push_back(object);
  return object;
}

void ManagedObjectContext::deleteObject(const Ref<ManagedObject> &object) {
  // lock() gives null for a detached object, so one that was already dropped or whose deletion was
  // saved is ignored as well.
  if (!object || object->context_.lock().get() != this)
    return;
  switch (object->state_) {
  case ManagedObject::State::Inserted:
    // No row exists for it, so it is dropped at once and nothing is left for save() to delete.
    removeObject(inserted_, object.get());
    object->state_ = ManagedObject::State::Detached;
    object->context_.reset();
    break;
  case ManagedObject::State::Updated:
    // It must leave the updated list, or save() would also send an UPDATE for a row it has just
    // deleted.
    removeObject(updated_, object.get());
    [[fallthrough]];
  case ManagedObject::State::Clean:
    object->state_ = ManagedObject::State::Deleted;
    deleted_.push_back(object);
    break;
  case ManagedObject::State::Deleted:
  case ManagedObject::State::Detached:
    break;
  }
}

void ManagedObjectContext::objectDidChange(ManagedObject *object) {
  // Only a clean object is queued: an inserted one is written whole by its INSERT, and an updated
  // one is in the list already, so a second entry would write it twice.
  if (object->state_ != ManagedObject::State::Clean)
    return;
  object->state_ = ManagedObject::State::Updated;
  // The caller passes its bare this pointer; shared_from_this gives a reference that shares
  // ownership, which keeps the object and its new values alive until the save.
  updated_.push_back(std::static_pointer_cast<ManagedObject>(object->shared_from_this()));
}

bool ManagedObjectContext::hasChanges() const {
  return !inserted_.empty() || !updated_.empty() || !deleted_.empty();
}

bool ManagedObjectContext::save(std::string *error) {
  if (!hasChanges())
    return true;
  if (!coordinator_ || !coordinator_->hasStore())
    return failContext(error, "the context has no store to save to");
  PersistentStoreCoordinator &store = *coordinator_;
  if (!store.beginTransaction(error))
    return false;

  // Ids are gathered apart from the objects, in the order of inserted_, because the commit can
  // still fail and the objects must then stay as they were.
  std::vector<int64_t> newIds;
  bool ok = true;
  for (const auto &o : deleted_)
    if (ok)
      ok = store.deleteRow(*o->entity_, o->rowid_, error);
  for (const auto &o : inserted_) {
    if (!ok)
      break;
    int64_t id = 0;
    ok = store.insertRow(*o->entity_, o->values_, &id, error);
    newIds.push_back(id);
  }
  for (const auto &o : updated_)
    if (ok)
      ok = store.updateRow(*o->entity_, o->rowid_, o->values_, error);
  if (!ok) {
    store.rollbackTransaction();
    return false;
  }
  if (!store.commitTransaction(error))
    return false;

  // Written: the objects now stand for their rows.
  for (const auto &o : deleted_) {
    registry_[o->entityName()].erase(o->rowid_);
    o->state_ = ManagedObject::State::Detached;
    o->context_.reset();
  }
  for (size_t i = 0; i < inserted_.size(); ++i) {
    const auto &o = inserted_[i];
    o->rowid_ = newIds[i];
    o->state_ = ManagedObject::State::Clean;
    // From here a fetch that reads this row returns this same object instead of building a second
    // one.
    registry_[o->entityName()][o->rowid_] = o;
  }
  for (const auto &o : updated_)
    o->state_ = ManagedObject::State::Clean;
  deleted_.clear();
  inserted_.clear();
  updated_.clear();
  return true;
}

void ManagedObjectContext::rollback() {
  for (const auto &o : inserted_) {
    o->state_ = ManagedObject::State::Detached;
    o->context_.reset();
  }
  inserted_.clear();

  // Copied before the lists are emptied, since those may hold the last references to the objects.
  std::vector<Ref<ManagedObject>> changed = updated_;
  changed.insert(changed.end(), deleted_.begin(), deleted_.end());
  updated_.clear();
  deleted_.clear();
  std::map<std::string, std::map<int64_t, std::vector<Value>>> stored;
  for (const auto &o : changed) {
    auto &rows = stored[o->entityName()];
    // The rows of an entity are read whole the first time one of its objects comes up, then looked
    // up by id: three changed objects of one entity with stored rows cost one query.
    if (rows.empty() && coordinator_ && coordinator_->hasStore()) {
      std::vector<StoreRow> all;
      if (coordinator_->selectRows(*o->entity_, nullptr, all, nullptr))
        for (auto &r : all)
          rows[r.rowid] = std::move(r.values);
    }
    auto it = rows.find(o->rowid_);
    // With no row found for it, the object is detached and leaves the registry instead of being
    // made clean.
    if (it == rows.end()) {
      registry_[o->entityName()].erase(o->rowid_);
      o->state_ = ManagedObject::State::Detached;
      o->context_.reset();
    } else {
      o->values_ = it->second;
      o->state_ = ManagedObject::State::Clean;
    }
  }
}

Ref<ManagedObject> ManagedObjectContext::registered(const std::string &entity, int64_t rowid) const {
  auto e = registry_.find(entity);
  if (e == registry_.end())
    return nullptr;
  auto it = e->second.find(rowid);
  return it == e->second.end() ? nullptr : it->second.lock();
}

Ref<ManagedObject> ManagedObjectContext::materialize(const Ref<EntityDescription> &entity, Candidate &c) {
  if (c.object)
    return c.object;
  auto object = make<ManagedObject>();
  object->initWithEntity(entity, self<ManagedObjectContext>());
  // The candidate must carry a value for each attribute here: updateRow() writes all columns, so
  // an object built from a partial read would, once changed and saved, store nil over the rest.
  // executeFetchRequest() therefore calls collect() without columns.
  object->values_ = std::move(c.values);
  object->rowid_ = c.rowid;
  object->state_ = ManagedObject::State::Clean;
  registry_[entity->name()][c.rowid] = object;
  c.object = object;
  return object;
}

bool ManagedObjectContext::collect(const FetchRequest &request, Ref<EntityDescription> &entity,
                                   std::vector<Candidate> &out, std::string *error,
                                   const std::vector<int> *columns) {
  if (!coordinator_ || !coordinator_->managedObjectModel())
    return failContext(error, "the context has no coordinator");
  entity = coordinator_->managedObjectModel()->entityNamed(request.entityName);
  if (!entity)
    return failContext(error, "entity name " + request.entityName + " not found in the model");
  const Predicate *predicate = request.predicate ? &*request.predicate : nullptr;
  // Checked up front, because matches() silently answers false for an unknown key.
  if (predicate)
    for (const auto &t : predicate->terms())
      if (entity->indexOfAttribute(t.key) < 0)
        return failContext(error, "keypath " + t.key + " not found in entity " + entity->name());
  std::vector<int> sortColumns;
  for (const auto &s : request.sortDescriptors) {
    int i = entity->indexOfAttribute(s.key);
    if (i < 0)
      return failContext(error, "keypath " + s.key + " not found in entity " + entity->name());
    sortColumns.push_back(i);
  }
  if (!coordinator_->hasStore())
    return failContext(error, "the coordinator has no store");

  // The sort's attributes are read too, so the order is the full fetch's.
  std::optional<std::vector<int>> read;
  if (columns) {
    read = *columns;
    read->insert(read->end(), sortColumns.begin(), sortColumns.end());
  }
  std::vector<StoreRow> rows;
  if (!coordinator_->selectRows(*entity, predicate, rows, error, read ? &*read : nullptr))
    return false;

  // Saved rows as this context has them: deleted ones out, changed ones by their new values.
  // The rows read are noted only where a changed object may lie outside them.
  bool changedHere = holdsOf(updated_, entity);
  std::unordered_set<int64_t> seen;
  for (auto &row : rows) {
    if (changedHere)
      seen.insert(row.rowid);
    Ref<ManagedObject> o = registered(entity->name(), row.rowid);
    if (o) {
      if (o->isDeleted())
        continue;
      // The query tested the stored values, which may have matched where the new ones do not.
      if (o->isUpdated() && !matches(*entity, predicate, o->values_))
        continue;
      out.push_back({o, row.rowid, o->values_});
    } else {
      out.push_back({nullptr, row.rowid, std::move(row.values)});
    }
  }
  bool extra = false;
  // The other way round: an object whose stored values failed the predicate may match by its new
  // ones. Say a stored snooze of 5 was changed to 9 and the fetch asks for 9: the query misses the
  // row, this loop adds it.
  for (const auto &o : updated_) {
    if (o->entity_ != entity || seen.count(o->rowid_))
      continue;
    if (!matches(*entity, predicate, o->values_))
      continue;
    out.push_back({o, o->rowid_, o->values_});
    extra = true;
  }
  // The additions stand at the end; sorting by row id puts them back among the saved rows. It has
  // to run before the inserts are added, whose id 0 would sort first.
  if (extra)
    std::stable_sort(out.begin(), out.end(),
                     [](const Candidate &a, const Candidate &b) { return a.rowid < b.rowid; });
  for (const auto &o : inserted_)
    if (o->entity_ == entity && matches(*entity, predicate, o->values_))
      out.push_back({o, 0, o->values_});

  if (!sortColumns.empty()) {
    const auto &attrs = entity->attributes();
    // Stable, so rows equal under every descriptor keep the store's order, and unsaved inserts
    // stay behind saved rows they tie with. A later descriptor is consulted only when the earlier
    // ones tie.
    std::stable_sort(out.begin(), out.end(), [&](const Candidate &a, const Candidate &b) {
      for (size_t k = 0; k < sortColumns.size(); ++k) {
        size_t col = size_t(sortColumns[k]);
        int c = attrs[col].compare(a.values[col], b.values[col]);
        if (c != 0)
          return request.sortDescriptors[k].ascending ? c < 0 : c > 0;
      }
      return false;
    });
  }
  return true;
}

std::optional<std::vector<Ref<ManagedObject>>>
ManagedObjectContext::executeFetchRequest(const FetchRequest &request, std::string *error) {
  if (request.resultType != FetchRequest::ResultType::ManagedObject) {
    failContext(error, "a dictionary request is run with executeDictionaryFetchRequest");
    return std::nullopt;
  }
  Ref<EntityDescription> entity;
  std::vector<Candidate> found;
  if (!collect(request, entity, found, error))
    return std::nullopt;
  std::vector<Ref<ManagedObject>> out;
  out.reserve(found.size());
  for (auto &c : found)
    out.push_back(materialize(entity, c));
  return out;
}

std::optional<ManagedObjectContext::Projection>
ManagedObjectContext::collectProperties(const FetchRequest &request, std::string *error) {
  Projection p;
  Ref<EntityDescription> &entity = p.entity;
  std::vector<int> &columns = p.columns;
  if (!request.propertiesToFetch.empty()) {
    // The attributes asked for are known before the rows are read: only they are read.
    entity = coordinator_ && coordinator_->managedObjectModel()
                 ? coordinator_->managedObjectModel()->entityNamed(request.entityName)
                 : nullptr;
    // With no such entity the index is a placeholder -1: collect() looks the entity up again and
    // fails before it reads a column.
    for (const auto &name : request.propertiesToFetch) {
      int i = entity ? entity->indexOfAttribute(name) : -1;
      if (entity && i < 0) {
        failContext(error, "keypath " + name + " not found in entity " + entity->name());
        return std::nullopt;
      }
      columns.push_back(i);
    }
  }
  // An empty column list would mean reading no attribute at all, so null is passed when the
  // request names none, and the full list is filled in afterwards.
  if (!collect(request, entity, p.found, error, columns.empty() ? nullptr : &columns))
    return std::nullopt;
  if (columns.empty())
    for (size_t i = 0; i < entity->attributes().size(); ++i)
      columns.push_back(int(i));
  return std::optional<Projection>(std::move(p));
}

std::optional<std::vector<Value>>
ManagedObjectContext::executeDictionaryFetchRequest(const FetchRequest &request, std::string *error) {
  auto p = collectProperties(request, error);
  if (!p)
    return std::nullopt;
  std::vector<Value> out;
  std::set<std::string> keys;
  for (const auto &c : p->found) {
    if (request.returnsDistinctResults && !keys.insert(distinctKey(p->columns, c.values)).second)
      continue;
    Value d = Value::dictionary();
    for (int col : p->columns)
      if (!c.values[size_t(col)].isNil())
        d.set(p->entity->attributes()[size_t(col)].name, c.values[size_t(col)]);
    out.push_back(d);
  }
  return out;
}

std::optional<std::vector<std::vector<Value>>>
ManagedObjectContext::executeColumnsFetchRequest(const FetchRequest &request, std::string *error) {
  auto p = collectProperties(request, error);
  if (!p)
    return std::nullopt;
  std::vector<std::vector<Value>> out;
  out.reserve(p->found.size());
  for (auto &c : p->found) {
    std::vector<Value> row;
    row.reserve(p->columns.size());
    for (int col : p->columns)
      row.push_back(std::move(c.values[size_t(col)]));
    out.push_back(std::move(row));
  }
  return out;
}

std::optional<size_t> ManagedObjectContext::countForFetchRequest(const FetchRequest &request,
                                                                 std::string *error) {
  Ref<EntityDescription> entity;
  std::vector<Candidate> found;
  // With nothing of the entity changed here the store counts its rows; else a count reads no
  // attribute of the saved rows but those its predicate names (in the query).
  if (coordinator_ && coordinator_->hasStore() && coordinator_->managedObjectModel()) {
    entity = coordinator_->managedObjectModel()->entityNamed(request.entityName);
    const Predicate *predicate = request.predicate ? &*request.predicate : nullptr;
    // An unknown entity or key is not reported here; it falls through to collect(), which gives
    // the same error as a fetch.
    bool known = entity && (!predicate ||
                            std::all_of(predicate->terms().begin(), predicate->terms().end(),
                                        [&](const auto &t) { return entity->indexOfAttribute(t.key) >= 0; }));
    if (known && !holdsOf(inserted_, entity) && !holdsOf(updated_, entity) && !holdsOf(deleted_, entity)) {
      size_t count = 0;
      if (!coordinator_->countRows(*entity, predicate, count, error))
        return std::nullopt;
      return count;
    }
  }
  // An empty list, unlike null, asks for no attributes; collect() still adds those the request
  // sorts by.
  const std::vector<int> none;
  if (!collect(request, entity, found, error, &none))
    return std::nullopt;
  return found.size();
}
