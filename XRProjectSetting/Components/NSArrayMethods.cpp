/*
 * Shuffles a copy of an array with random numbers from one generator that all callers share under
 * a lock.
 */
#include "XRProjectSetting/Components/NSArrayMethods.h"

#include <mutex>
#include <random>
#include <utility>

namespace {
uint32_t shuffleRandom32() {
  static std::mutex mutex;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return uint32_t(engine());
}
} // namespace

Value NSArrayMethods::shuffledWithArray(const Value &array) {
  Array items = array.arrayRef();
  size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    // With n = 5 and i = 2, j is 2, 3 or 4, so places already filled stay put.
    size_t j = i + shuffleRandom32() % (n - i);
    std::swap(items[i], items[j]);
  }
  return Value(std::move(items));
}
