// Texts of the receiver status, health and satellite reports that displays and printers share.
// Look codes up with text_at (k_tables.h) or the helpers below; neither reads past a table.
#pragma once

#include "k_tables.h"

#include <array>
#include <cstdint>

namespace korb {

// Receiver status code of 0x46 (and decoding status of 0x8F-AC): the monitor's 17 texts and
// the console's 13 (trailing blanks are part of the console texts).
extern const std::array<const char*, 17> kMonitorStatusTexts;
extern const std::array<const char*, 13> kConsoleStatusTexts;
extern const char* const kMonitorStatusInvalid;       // 0x8F-AC status above 16
extern const char* const kConsoleStatusUnknownFormat; // printf format, the code as %02X

// Health bits of 0x46 error_code, console texts by bit 0..5. Bit 4 is followed by the short /
// open text chosen by bit 5.
extern const std::array<const char*, 6> kHealthBitTexts;
extern const char* const kAntennaShortText;
extern const char* const kAntennaOpenText;
extern const char* const kMonitorFeedLineShort;
extern const char* const kMonitorFeedLineOpen;

// 0x4B: status_1 bits 0..3 (bits 0 and 2 have empty texts) and status_2 bit 0.
extern const std::array<const char*, 4> kStatus1BitTexts;
extern const char* const kSuperpacketsSupported;

// 0x4E response to a time set.
extern const char* const kTimeSetAccepted;
extern const char* const kTimeSetRejected;
extern const char* const kTimeSetError;
const char* time_set_response_text(std::uint8_t response);

// 0x6D manual_mode.
extern const char* const kSelectionManual;
extern const char* const kSelectionAuto;

// 0x82 DGPS position mode: the monitor's 4 texts, and the console's fragments.
extern const std::array<const char*, 4> kMonitorDgpsModeTexts;
extern const char* const kDgpsNotCorrected; // bit 0 clear
extern const char* const kDgpsAuto;         // bit 1 set
extern const char* const kDgpsManual;       // bit 1 clear

// 0x85 summary status; above 5 "Unkn".
extern const std::array<const char*, 6> kCorrectionSummaryTexts;
extern const char* const kCorrectionSummaryUnknown;
const char* correction_summary_text(long code);

} // namespace korb
