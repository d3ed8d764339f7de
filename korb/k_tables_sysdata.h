// Code texts of the system data reports, shared by the displays and printers.
#pragma once

#include <array>

namespace korb {

// 0x58 data types (2 to 6); others empty.
extern const std::array<const char*, 7> kSysDataTypeText;
// 0x58 operation 1.
extern const char* const kSysDataAckText;

} // namespace korb
