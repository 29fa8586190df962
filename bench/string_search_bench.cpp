// The contains[cd] filter and the localizedCompare: sort over a catalogue-sized list:
//   bench_string_search [ROWS]   (default 30000 channel dictionaries)
//
// Prints the time of one filter pass for words of one to four letters, as a search field
// typed letter by letter runs them (median of 21 passes each), and of one sort of the rows by
// "name". A fifth of the names carry accents and a tenth are Korean, so both the ASCII path
// and the ICU path are in the figures.
#include "Platform/base/Locale.h"
#include "Platform/base/StringSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

std::string nameFor(size_t i) {
  static const char *words[] = {"Radio",   "Jazz",  "Classic", "Rock",  "News",   "Talk", "Smooth", "Hits",
                                "Country", "Dance", "Metro",   "Coast", "Valley", "City", "Sound",  "Wave"};
  static const char *accented[] = {"Zürich", "Café", "Señal", "Québec", "Ålesund", "Kraków"};
  static const char *korean[] = {"서울", "부산", "라디오", "음악"};
  std::string n = std::string(words[i % 16]) + " ";
  if (i % 10 == 3)
    n += std::string(korean[(i / 10) % 4]) + " ";
  else if (i % 5 == 1)
    n += std::string(accented[(i / 5) % 6]) + " ";
  n += std::string(words[(i / 16) % 16]) + " " + std::to_string(i);
  return n;
}

double medianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  size_t rows = argc > 1 ? size_t(std::strtoul(argv[1], nullptr, 10)) : 30000;
  Locale::setCurrentLocale("en_US");
  Value list = Value::array();
  for (size_t i = 0; i < rows; ++i)
    list.append(Value::dictionary({{"name", nameFor(i)}, {"id", long(i)}}));

  std::printf("rows %zu\n", rows);
  const std::string typed = "zuri";
  for (size_t len = 1; len <= typed.size(); ++len) {
    std::string word = typed.substr(0, len);
    std::vector<double> times;
    size_t found = 0;
    for (int pass = 0; pass < 21; ++pass) {
      auto t0 = Steady::now();
      found = filteredArrayContainsCD(list, "name", word).count();
      times.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    }
    std::printf("filter \"%s\": %.2f ms (%zu matches)\n", word.c_str(), medianMs(times), found);
  }
  auto t0 = Steady::now();
  Value sorted = sortedArrayUsingLocalizedCompare(list, "name");
  std::printf("sort by name: %.1f ms (%zu rows)\n",
              std::chrono::duration<double, std::milli>(Steady::now() - t0).count(), sorted.count());
  return 0;
}
