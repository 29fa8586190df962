// Media queries over the music library: the songs, narrowed by property predicates, as items
// or as collections grouped by a property.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/media/MediaItem.h"

#include <string>
#include <vector>

enum class MediaPredicateComparison { EqualTo, Contains };
// What collections() groups by: one song a collection, or one album or artist a collection.
enum class MediaGrouping { Title, Album, Artist };

struct MediaPropertyPredicate {
  Value value;
  std::string property; // a kMediaItemProperty key
  MediaPredicateComparison comparison = MediaPredicateComparison::EqualTo;

  static MediaPropertyPredicate predicateWithValue_forProperty(const Value &value,
                                                               const std::string &property);
  static MediaPropertyPredicate predicateWithValue_forProperty_comparisonType(const Value &value,
                                                                              const std::string &property,
                                                                              MediaPredicateComparison c);
  // Equal values (numbers by value), or for Contains a text containing the value's text without
  // regard to case.
  bool matches(const MediaItem &item) const;
};

class MediaQuery : public Object {
public:
  // Every song of the library, grouped by title.
  static Ref<MediaQuery> songsQuery();
  void addFilterPredicate(const MediaPropertyPredicate &predicate);
  void setGroupingType(MediaGrouping grouping) { grouping_ = grouping; }

  // The songs that match every predicate, in the library's order.
  std::vector<Ref<MediaItem>> items() const;
  // Those songs grouped: by title one collection each; by album or artist one collection per
  // name, in the order of each group's first song.
  std::vector<Ref<MediaItemCollection>> collections() const;

private:
  std::vector<MediaPropertyPredicate> predicates_;
  MediaGrouping grouping_ = MediaGrouping::Title;
};
