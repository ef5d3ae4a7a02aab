// Index arithmetic every layer shares.
#pragma once

#include <algorithm>

// An index kept inside 0 .. count − 1 (count ≥ 1): a counter, a grid cell or a table entry past either end
// stays at that end.
inline int clampIndex(int index, int count) { return std::clamp(index, 0, count - 1); }
