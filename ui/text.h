// Text helpers of the form model: every text is UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ui {

inline constexpr const char* kDegree = "\u00B0"; // the degree sign the displays build

// Bytes from the receiver shown as text: read as Latin-1, so any byte keeps the text valid
// UTF-8; control bytes become '.'.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes);

} // namespace ui
