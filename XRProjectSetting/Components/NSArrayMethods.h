// Array helpers of the maker's utility library.
#pragma once

#include "Platform/base/Value.h"

class NSArrayMethods {
public:
  // A shuffled copy of the array (its elements shared, the argument untouched): for each i,
  // element i is exchanged with a random one of i ... n - 1. Not an array gives an empty array.
  static Value shuffledWithArray(const Value &array);
};
