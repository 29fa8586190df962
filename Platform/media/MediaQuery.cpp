/*
 * Runs a query as a filter over the default library's songs: items() tests each song against the
 * predicates, and collections() groups what items() returns. Results are not kept, so each call
 * asks the library again and may differ from the last.
 */
#include "Platform/media/MediaQuery.h"

#include "Platform/media/MediaLibrary.h"

#include <algorithm>
#include <map>

MediaPropertyPredicate MediaPropertyPredicate::predicateWithValue_forProperty(const Value &value,
                                                                              const std::string &property) {
  return {value, property, MediaPredicateComparison::EqualTo};
}

MediaPropertyPredicate MediaPropertyPredicate::predicateWithValue_forProperty_comparisonType(
    const Value &value, const std::string &property, MediaPredicateComparison c) {
  return {value, property, c};
}

bool MediaPropertyPredicate::matches(const MediaItem &item) const {
  Value v = item.valueForProperty(property);
  if (comparison == MediaPredicateComparison::EqualTo)
    return v == value;
  // The parameter is unsigned char because std::tolower is undefined for the negative values that
  // a signed char can hold.
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
  };
  // An empty search text matches nothing here, although find would report it at position 0 of any
  // string. "LOVE" matches "Glove".
  return v.isString() && value.isString() && !value.stringValue().empty() &&
         lower(v.stringValue()).find(lower(value.stringValue())) != std::string::npos;
}

Ref<MediaQuery> MediaQuery::songsQuery() { return make<MediaQuery>(); }

void MediaQuery::addFilterPredicate(const MediaPropertyPredicate &predicate) {
  predicates_.push_back(predicate);
}

std::vector<Ref<MediaItem>> MediaQuery::items() const {
  std::vector<Ref<MediaItem>> out;
  // With no predicates all_of is true, so the whole library passes.
  for (auto &item : MediaLibrary::defaultMediaLibrary()->items())
    if (std::all_of(predicates_.begin(), predicates_.end(), [&](const auto &p) { return p.matches(*item); }))
      out.push_back(item);
  return out;
}

std::vector<Ref<MediaItemCollection>> MediaQuery::collections() const {
  std::vector<Ref<MediaItemCollection>> out;
  std::vector<Ref<MediaItem>> songs = items();
  if (grouping_ == MediaGrouping::Title) {
    for (auto &item : songs)
      out.push_back(MediaItemCollection::collectionWithItems({item}));
    return out;
  }
  // The map sorts by name, so order records when each key was first seen: albums B, A, B give B
  // with two songs, then A.
  std::vector<std::string> order;
  std::map<std::string, std::vector<Ref<MediaItem>>> groups;
  for (auto &item : songs) {
    std::string key = grouping_ == MediaGrouping::Album ? item->albumTitle() : item->artist();
    if (!groups.count(key))
      order.push_back(key);
    groups[key].push_back(item);
  }
  for (auto &key : order)
    out.push_back(MediaItemCollection::collectionWithItems(groups[key]));
  return out;
}
