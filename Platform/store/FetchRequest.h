// What a fetch asks for: an entity, equality conditions, an order and the kind of result.
#pragma once

#include "Platform/base/Value.h"

#include <optional>
#include <string>
#include <vector>

// Equality conditions joined by AND: "%K = %@", "uid == %@", "radioID = %@ AND url = %@".
// Keys are checked against the entity when the fetch runs; values are always bound, never
// written into SQL. An empty predicate matches every row.
class Predicate {
public:
  struct Term {
    std::string key;
    Value value;
  };

  Predicate() = default;
  // key = value ("%K = %@" with key and value).
  static Predicate equals(const std::string &key, const Value &value);
  // Parses a format of terms "KEY = %@" / "KEY == %@" / "%K = %@" joined by "AND" (or "&&").
  // Arguments fill %K (a string key) and %@ (a value) in order. Nothing when the format is
  // not of that form or the arguments do not fit; the reason goes to *error.
  static std::optional<Predicate> predicateWithFormat(const std::string &format,
                                                      const std::vector<Value> &args,
                                                      std::string *error = nullptr);

  Predicate &andEquals(const std::string &key, const Value &value);
  const std::vector<Term> &terms() const { return terms_; }
  bool isEmpty() const { return terms_.empty(); }
  // "uid == \"x\" AND snooze == 300"
  std::string description() const;

private:
  std::vector<Term> terms_;
};

struct SortDescriptor {
  std::string key;
  bool ascending = true;
};

struct FetchRequest {
  enum class ResultType { ManagedObject, Dictionary };

  std::string entityName;
  std::optional<Predicate> predicate;
  // Applied in order; without any, rows come in the store's order (saved rows in the order they
  // were first saved, then unsaved inserts in the order made).
  std::vector<SortDescriptor> sortDescriptors;
  ResultType resultType = ResultType::ManagedObject;
  // Dictionary results: the attributes to fetch (every attribute when empty).
  std::vector<std::string> propertiesToFetch;
  // Dictionary results: equal dictionaries only once (the first in order is kept).
  bool returnsDistinctResults = false;

  static FetchRequest fetchRequestWithEntityName(const std::string &name) {
    FetchRequest r;
    r.entityName = name;
    return r;
  }
};
