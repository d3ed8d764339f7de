// Code texts of the I/O, port and output configuration reports, shared by the displays and
// printers. Look them up with text_at (k_tables.h) and the table's out-of-range text.
#pragma once

#include <array>
#include <cstdint>

namespace korb {

// ---- Serial port settings, current form (0xBC) ----
extern const std::array<const char*, 10> kBaudText; // codes 5..9
extern const char* const kInBaudUnknown;
extern const char* const kOutBaudUnknown;
extern const std::array<const char*, 4> kDataBitsText; // code 3
extern const char* const kDataBitsUnknown;
extern const std::array<const char*, 3> kParityText;
extern const char* const kParityUnknown;
extern const std::array<const char*, 2> kStopBitsText;
extern const char* const kStopBitsUnknown;
// Port numbers 0 and 1 as the console names them; code 2, the port the query came in on, has
// its own text.
extern const std::array<const char*, 2> kRcvrPortText;
extern const char* const kRcvrPortUnknown;
extern const char* const kRcvrPortCurrent;
// Protocol bits of protocols_in / protocols_out, trailing blank included; "No known" when no
// known bit is set.
extern const std::array<const char*, 4> kProtocolBit;
extern const char* const kProtocolNoneKnown;

// ---- Serial port settings, old form (0x3D, 0x8F-03) ----
extern const char* const kUndefinedText;
// The speed codes in the order of their places in kBaudText (0, 1, 4, 5, 6, 8, 9, 11, 28, 12).
extern const std::array<std::uint8_t, 10> kOldSpeedCodes;
// Speed text of an old speed code; "undefined" for a code not listed.
const char* old_speed_text(std::uint8_t code);
extern const std::array<const char*, 6> kOldOutputChannelText; // beyond: undefined
extern const std::array<const char*, 2> kOldInputChannelText;  // beyond: undefined
extern const std::array<const char*, 5> kOldParityText;
// Parity text of a character-format byte: format / 4, and the empty text from 20 on.
const char* old_parity_text(std::uint8_t char_format);

// ---- I/O options (0x55) ----
struct IoOptionStatement {
    std::uint8_t byte; // 0 pos_code, 1 vel_code, 2 time_code, 3 aux_code
    std::uint8_t bit;
    const char* set;   // statement when the bit is set
    const char* clear; // statement when it is clear; empty when there is none
};
extern const std::array<IoOptionStatement, 17> kIoOptionStatements;
// PPS output mode from time_code: the position in kPpsModeText (0 always on, 1 fix based,
// 2 always off, as the monitor's list), or -1 when no mode is stated.
int pps_mode(std::uint8_t time_code);
extern const std::array<const char*, 3> kPpsModeText;

// ---- NMEA (0x7B) and LEXO (0x7F, 0x8F-40) ----
extern const std::array<const char*, 9> kNmeaMessageBit; // bits 6 and 7 empty
extern const std::array<const char*, 8> kLexoFlagBit;    // bits 5 to 7 empty
extern const std::array<const char*, 17> kHeartbeatText;
extern const char* const kHeartbeatUnknown;

// ---- PPS (0x8F-4A, 0x8F-4E) ----
extern const std::array<const char*, 2> kPpsSwitchText;
extern const char* const kPpsSwitchUnknown;
extern const std::array<const char*, 3> kPpsTimeBaseText;
extern const std::array<const char*, 2> kPpsPolarityText;
// The monitor's PPS dialog lists.
extern const std::array<const char*, 2> kPpsSwitchList;
extern const std::array<const char*, 2> kPpsTimeBaseList;
extern const std::array<const char*, 2> kPpsPolarityList;
// 0x8F-4E output modes 2 to 4; any other value names none.
extern const std::array<const char*, 5> kPpsOutputText;

// ---- Broadcast masks (0x8F-A5): captions of bits 5 to 7 of the second mask byte ----
extern const std::array<const char*, 8> kBroadcastMaskBit;

} // namespace korb
