// Texts of the navigation and time reports that displays and printers share. Look codes up
// with text_at (k_tables.h) or the helpers below; neither reads past a table.
#pragma once

#include "k_tables.h"

#include <array>
#include <cstdint>

namespace korb {

// 0x57 source code, console texts: codes 2..8 and beyond are "unknown".
extern const std::array<const char*, 9> kFixSourceTexts;
extern const char* const kFixSourceUnknown;
const char* fix_source_text(long code);

// 0x4A 9-byte form, alt_flag non-zero / zero.
extern const char* const kAltFlagOn;
extern const char* const kAltFlagOff;

// Fix flags of 0x8F-20 and 0x8F-23, as the printer writes them.
extern const char* const kFixTypeDiff;     // bit 1
extern const char* const kFixType3D;       // bit 2 clear
extern const char* const kFixType2DAltSet; // bits 2 and 3
extern const char* const kFixType2DAltHld; // bit 2 without bit 3
extern const char* const kFixTypeFiltered; // bit 4

// 0x8F-AB timing flag bit 0.
extern const char* const kTimeScaleUtc;
extern const char* const kTimeScaleGps;

// 0x8F-AC receiver mode; above 7 "Invalid Mode".
extern const std::array<const char*, 8> kReceiverModeTexts;
extern const char* const kReceiverModeInvalid;
const char* receiver_mode_text(long mode);

// 0x8F-AC minor alarms, by bit number: the indicator caption and its hint; bits without an
// indicator are null (text_at gives "").
extern const std::array<const char*, 16> kMinorAlarmCaptions;
extern const std::array<const char*, 16> kMinorAlarmHints;

} // namespace korb
