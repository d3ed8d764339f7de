// Code texts of the I/O, port and output configuration reports.
#include "k_tables_io.h"

#include "k_tables.h"

#include <algorithm>

namespace korb {

// Holds texts by code, with three functions for codes that are not plain indexes. old_speed_text
// maps scattered speed codes to positions in kBaudText, old_parity_text divides a format byte down
// to an index, and pps_mode reduces flag bits to a small number. The first two read their table
// through text_at, so a bad index cannot run past it. Reordering kBaudText also changes what
// old_speed_text returns.
const std::array<const char*, 10> kBaudText{"",     "",     "",     "",      "",
                                            "2400", "4800", "9600", "19200", "38400"};
const char* const kInBaudUnknown = "unknown input baud rate";
const char* const kOutBaudUnknown = "unknown output baud rate";
const std::array<const char*, 4> kDataBitsText{"", "", "", "8"};
const char* const kDataBitsUnknown = "unknown data bits";
const std::array<const char*, 3> kParityText{"NONE", "ODD", "EVEN"};
const char* const kParityUnknown = "unknown parity";
const std::array<const char*, 2> kStopBitsText{"1", "2"};
const char* const kStopBitsUnknown = "unknown stop bits";
const std::array<const char*, 2> kRcvrPortText{"Port 1", "Port 2"};
const char* const kRcvrPortUnknown = "unknown port number";
const char* const kRcvrPortCurrent = "Current Port";
// The trailing spaces let names be joined: bits 1 and 2 together give "KORB NMEA ".
const std::array<const char*, 4> kProtocolBit{"LEXO ", "KORB ", "NMEA ", "RTCM "};
const char* const kProtocolNoneKnown = "No known";

const char* const kUndefinedText = "undefined";
// Order matters, not value: each position is the matching index in kBaudText. The codes are not
// sorted (28 comes before 12), so the search has to be linear.
const std::array<std::uint8_t, 10> kOldSpeedCodes{0, 1, 4, 5, 6, 8, 9, 11, 28, 12};

const char* old_speed_text(std::uint8_t code) {
    const auto it = std::find(kOldSpeedCodes.begin(), kOldSpeedCodes.end(), code);
    if (it == kOldSpeedCodes.end())
        return kUndefinedText;
    // Code 8 is at position 5 and gives "2400"; code 12 is at position 9 and gives "38400". Both
    // tables have ten entries, so keep them the same length.
    return text_at(kBaudText, it - kOldSpeedCodes.begin(), kUndefinedText);
}

const std::array<const char*, 6> kOldOutputChannelText{"KORB", "No output", "",
                                                       "",     "",          "NMEA 0183"};
const std::array<const char*, 2> kOldInputChannelText{"KORB", "RTCM (6 bit)"};
const std::array<const char*, 5> kOldParityText{"EVEN", "ODD", "", "", "NONE"};

const char* old_parity_text(std::uint8_t char_format) {
    // Four neighbouring formats share an entry: 4 to 7 give 1, "ODD", and 16 to 19 give 4, "NONE".
    // From 20 up the quotient would pass the end, so entry 2 is used.
    return text_at(kOldParityText, char_format >= 20 ? 2 : char_format / 4);
}

// Rows are grouped by their first number, and the 17 must follow any row added or removed.
const std::array<IoOptionStatement, 17> kIoOptionStatements{{
    {0, 0, "ECEF XYZ position output", ""},
    {0, 1, "LLA position output", ""},
    {0, 2, "MSL altitude output (Geoid height) ", "WGS-84 altitude output"},
    {0, 3, "MSL altitude input", "WGS-84 altitude input"},
    {0, 4, "Double precision", "Single precision"},
    {0, 5, "All Enabled Superpackets", ""},
    {1, 0, "ECEF XYZ velocity output", ""},
    {1, 1, "ENU velocity output", ""},
    {2, 0, "Time tags in UTC", "Time tags in GPS time"},
    {2, 1, "Fixes delayed to integer seconds", ""},
    {2, 2, "Fixes sent only on request", ""},
    {2, 3, "Synchronized measurements", ""},
    {2, 4, "Minimize measurement propagation", ""},
    {3, 0, "Raw measurement output", ""},
    {3, 1, "Code-phase smoothed before output", ""},
    {3, 2, "Additional fix status", ""},
    {3, 3, "dBHz", "AMU"},
}};

int pps_mode(std::uint8_t time_code) {
    // Tested first, so 0x20 wins when both flags are set: 0x60 gives 1.
    if (time_code & 0x20)
        return 1;
    if (time_code & 0x40)
        return 2;
    if (time_code < 16)
        return 0;
    // Reached with neither flag set and a value of 16 or more, such as 0x10 or 0x80. Do not index
    // a table directly with -1.
    return -1;
}

const std::array<const char*, 3> kPpsModeText{"PPS Ouput always On", "PPS Ouput fix based",
                                              "PPS Ouput always Off"};

// Read as bit numbers, the positions put RMC at 0x100, beyond an 8-bit mask.
const std::array<const char*, 9> kNmeaMessageBit{"GGA", "GLL", "VTG", "GSV", "GSA",
                                                 "ZDA", "",    "",    "RMC"};
const std::array<const char*, 8> kLexoFlagBit{"ID", "CS", "EC", "FR", "CR", "", "", ""};
const std::array<const char*, 17> kHeartbeatText{"AL", "", "CP", "", "",   "",   "", "",  "LN",
                                                 "",   "", "PV", "", "ST", "TM", "", "VR"};
const char* const kHeartbeatUnknown = "Unknown";

// The space after ENABLE pads both texts to seven characters.
const std::array<const char*, 2> kPpsSwitchText{"DISABLE", "ENABLE "};
const char* const kPpsSwitchUnknown = "unknown driver switch";
const std::array<const char*, 3> kPpsTimeBaseText{"GPS", "UTC", "USER"};
const std::array<const char*, 2> kPpsPolarityText{"positive", "negative"};
const std::array<const char*, 2> kPpsSwitchList{"Disabled", "Enabled"};
// One entry shorter than kPpsTimeBaseText: code 2, USER, lies outside this list.
const std::array<const char*, 2> kPpsTimeBaseList{"GPS", "UTC"};
const std::array<const char*, 2> kPpsPolarityList{"Positive", "Negative"};
const std::array<const char*, 5> kPpsOutputText{"", "", "Always",
                                                "When tracking at least one satellite",
                                                "When tracking at least three satellites"};

// As bit numbers, the last three entries are 0x20, 0x40 and 0x80.
const std::array<const char*, 8> kBroadcastMaskBit{
    "", "", "", "", "", "Auto KORB Outputs", "8F-AB on all KORB ports", "8F-AC on all KORB ports"};

} // namespace korb
