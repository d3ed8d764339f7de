// Code texts of the receiver configuration reports, shared by the displays and printers.
// Look them up with text_at (k_tables.h) and the table's out-of-range text.
#pragma once

#include <array>

namespace korb {

// Dynamics codes (0x4C, 0xBB); above 4 "unknown", and "unknown dynamics code" for 0x4C.
extern const std::array<const char*, 5> kDynamicsText;
extern const char* const kDynamicsUnknown;
extern const char* const kDynamicsUnknown4C;

// 0x59 list titles by code_type (3 and 6), and the text of an empty list.
extern const std::array<const char*, 7> kSvListTitle;
extern const char* const kSvListNone;

// 0xBB operating and DGPS modes as the console names them; out of range "unknown".
extern const std::array<const char*, 5> kOperatingModeText;
extern const std::array<const char*, 5> kDgpsModeText;
extern const char* const kRcvrCfgUnknown;

// The monitor's receiver-configuration lists: the list position is the code.
extern const std::array<const char*, 9> kRcvrModeList;
extern const std::array<const char*, 4> kDgpsModeList;
extern const std::array<const char*, 5> kDynamicsList;

// 0x89 modes: the console's on/off texts, and the monitor's (index: mode is not 0).
extern const std::array<const char*, 2> kOnOffText;
extern const std::array<const char*, 2> kSensitivityModeMonitor;

// 0x70 and 0x72 filter states; index: enabled.
extern const std::array<const char*, 2> kFilterStateText;
// 0x8F-19 UTM output; index: UTM_enabled.
extern const std::array<const char*, 2> kUtmOutputText;
// 0x8F-25 low-power mode bits, by bit number.
extern const std::array<const char*, 4> kLowPowerModeBit;
// 0x8F-26; index: the write failed (flash_write is not 0).
extern const std::array<const char*, 2> kFlashWriteText;

} // namespace korb
