// A worldwide catalogue for the benches: channels as the server lists them, spread over the given
// countries (a few large, many small; a third of them with regions), one in twenty hidden.
#pragma once

#include "Platform/base/Value.h"

#include <cstddef>
#include <string>
#include <vector>

Value benchCatalogue(size_t count, const std::vector<std::string> &countries);
