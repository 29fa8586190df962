/*
 * Builds a made-up channel list whose content depends only on the count and the countries, so that
 * runs can be compared.
 */
#include "BenchCatalogue.h"

#include <algorithm>
#include <iterator>
#include <random>

// Names of two to four words, some with diacritics or in other scripts.
Value benchCatalogue(size_t count, const std::vector<std::string> &countries) {
  const char *words[] = {"Radio",  "FM",    "Café",      "Jazz",   "Classic", "Wave", "Sunrise", "Night",
                         "Zürich", "Élan",  "Seoul",     "서울",   "東京",    "Mix",  "Hits",    "Lounge",
                         "Beats",  "Río",   "København", "Kraków", "Smooth",  "Talk", "News",    "Rock",
                         "Pop",    "Blues", "Soul",      "Dance",  "Country", "Metro"};
  // The fixed seed and the plain remainder give the same numbers with every standard library,
  // which a distribution class would not. Adding, removing or moving a pick call changes all that
  // follows.
  std::mt19937 gen(42);
  auto pick = [&](size_t n) { return size_t(gen() % n); };
  // At least 1, since pick(0) would divide by zero. The smaller of two draws favours low indexes:
  // of 10 places, index 0 comes up 19 times in 100, index 9 once.
  const size_t places = std::max<size_t>(1, countries.size());
  Array list;
  list.reserve(count);
  for (size_t id = 1; id <= count; id++) {
    std::string name;
    for (size_t w = 0, n = 2 + pick(3); w < n; w++)
      name += (w ? " " : "") + std::string(words[pick(std::size(words))]);
    name += " " + std::to_string(id);
    // A few large countries, many small ones.
    size_t country = std::min(pick(places), pick(places));
    std::string region = country % 3 == 0 ? "Region " + std::to_string(1 + pick(12)) : "";
    list.push_back(Value::dictionary(
        {{"id", Value(long(id))},
         {"name", name},
         {"url", "http://stream" + std::to_string(id % 97) + ".example/" + std::to_string(id) + ".mp3"},
         {"status", Value(id % 20 == 0 ? 1 : 0)},
         {"countryName", countries.empty() ? std::string() : countries[country]},
         {"regionName", region},
         {"SuccessRate", Value(long(pick(100)))}}));
  }
  return Value(std::move(list));
}
