// The receiver's datum list: 180 names, the list index is the receiver's datum index.
#pragma once

#include <array>
#include <cstddef>

namespace watch {

inline constexpr std::size_t kDatumCount = 180;
extern const std::array<const char*, kDatumCount> kDatumNames;

// The name for a datum index, or "" outside the list (nothing selected).
const char* datum_name(long index);

} // namespace watch
