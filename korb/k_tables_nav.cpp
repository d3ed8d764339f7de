// Texts of the navigation and time reports.
#include "k_tables_nav.h"

namespace korb {

// Holds the fixed texts for codes and flags in the navigation and time reports. In the tables the
// position is the code or bit number, so an entry cannot be moved or left out without shifting the
// meaning of those after it. fix_source_text and receiver_mode_text look a code up through text_at
// and hand it the fallback for codes beyond the table. The single strings serve flags, where the
// caller picks one.
const std::array<const char*, 9> kFixSourceTexts = {
    "no current fix", "good current fix", "unknown", "unknown", "unknown",
    "unknown",        "unknown",          "unknown", "unknown"};
const char* const kFixSourceUnknown = "unknown";

// Code 1 gives "good current fix". Code 9 is past the nine entries and gives the fallback, which
// reads the same as entries 2 to 8.
const char* fix_source_text(long code) {
    return text_at(kFixSourceTexts, code, kFixSourceUnknown);
}

const char* const kAltFlagOn = "ON";
const char* const kAltFlagOff = "OFF";

const char* const kFixTypeDiff = "Diff";
const char* const kFixType3D = "3D";
const char* const kFixType2DAltSet = "2D-AltSet";
const char* const kFixType2DAltHld = "2D-AltHld";
const char* const kFixTypeFiltered = "-Filtrd";

const char* const kTimeScaleUtc = "UTC";
const char* const kTimeScaleGps = "GPS";

// Mode 2 has a single blank as its text, so it shows as blank rather than as "Invalid Mode", which
// begins at 8.
const std::array<const char*, 8> kReceiverModeTexts = {
    "Automatic (2D/3D)", "Single Satellite (Time)", " ",
    "Horizontal (2D)",   "Full Position (3D)",      "DGPS Reference",
    "Clock Hold (2D)",   "Overdetermined Clock"};
const char* const kReceiverModeInvalid = "Invalid Mode";

const char* receiver_mode_text(long mode) {
    return text_at(kReceiverModeTexts, mode, kReceiverModeInvalid);
}

// Indexed by bit number, so bit 3 (mask 0x0008) is "Satellite Tracking". Null marks a bit without
// an indicator; kMinorAlarmHints has its nulls at the same places, and the two must change
// together.
const std::array<const char*, 16> kMinorAlarmCaptions = {nullptr,           nullptr,
                                                         nullptr,           "Satellite Tracking",
                                                         nullptr,           "Self-Survey Activity",
                                                         "Stored Position", "Leap Second Pending",
                                                         "Test Mode",       "Position Questionable",
                                                         "EEPROM Invalid",  "Almanac",
                                                         nullptr,           nullptr,
                                                         nullptr,           nullptr};

const std::array<const char*, 16> kMinorAlarmHints = {nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      "no satellites are usable",
                                                      nullptr,
                                                      "a self-survey is in progress",
                                                      "a stored position does not exist",
                                                      "a leap second event is pending",
                                                      "the unit is in a test mode",
                                                      "the position accuracy is questionable",
                                                      "invalid EEPROM segments detected",
                                                      "the almanac is not complete or current",
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr};

} // namespace korb
