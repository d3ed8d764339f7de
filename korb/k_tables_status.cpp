// Texts of the receiver status, health and satellite reports.
#include "k_tables_status.h"

namespace korb {

// Holds the fixed texts for receiver status, health, time set, DGPS and correction codes. The
// monitor and the console word the same status codes differently and so have separate tables. A
// table's position is the code or bit number, so codes without a text keep an empty or blank entry
// to hold the later ones in place. time_set_response_text and correction_summary_text choose the
// text for a code themselves; the rest is picked by the callers.
const std::array<const char*, 17> kMonitorStatusTexts = {"Doing fixes",
                                                         "Don't have GPS time",
                                                         " ",
                                                         "PDOP is too high",
                                                         "",
                                                         "",
                                                         "",
                                                         "",
                                                         "No Usable SVs",
                                                         "Only 1 Usable SV",
                                                         "Only 2 Usable SVs",
                                                         "Only 3 Usable SVs",
                                                         "Chosen SV is unusable",
                                                         "",
                                                         "",
                                                         "",
                                                         "TRAIM rejected fix"};

// Ends at code 12, while the monitor's table goes on to 16. Codes 4 to 7 have texts here but are
// empty there.
const std::array<const char*, 13> kConsoleStatusTexts = {
    "Doing position fixes",        "Don't have GPS time yet",     "Waiting for almanac collection",
    "DOP too high          ",      "No satellites available",     "Only 1 satellite available",
    "Only 2 satellites available", "Only 3 satellites available", "No satellites usable   ",
    "Only 1 satellite usable",     "Only 2 satellites usable",    "Only 3 satellites usable",
    "Chosen satellite unusable"};

const char* const kMonitorStatusInvalid = "Invalid Status";
// Takes one unsigned int argument; %02X pads to two digits, so code 17 prints as 0x11.
const char* const kConsoleStatusUnknownFormat = "Unknown status code 0x%02X";

const std::array<const char*, 6> kHealthBitTexts = {
    "RAM cleared at power-up", "Signal processor error ", "Channel 1 Misalignment ",
    "Channel 2 Misalignment ", "Antenna line fault: ",    "Antenna short indicator"};
// This text and the open one are both six characters wide, so one fully overwrites the other at
// the same screen position.
const char* const kAntennaShortText = " short";
const char* const kAntennaOpenText = " open ";
const char* const kMonitorFeedLineShort = "feed line short";
const char* const kMonitorFeedLineOpen = "feed line open";

const std::array<const char*, 4> kStatus1BitTexts = {"", "No RTC Timeset at power-up", "",
                                                     "Almanac not complete      "};
const char* const kSuperpacketsSupported = "  Superpkts supported";

const char* const kTimeSetAccepted = "Time set accepted";
const char* const kTimeSetRejected = "Time set rejected or not required";
const char* const kTimeSetError = "Time set response error";

// Only the capital letters count; any other byte, 'y' included, gives the error text.
const char* time_set_response_text(std::uint8_t response) {
    if (response == 'Y')
        return kTimeSetAccepted;
    if (response == 'N')
        return kTimeSetRejected;
    return kTimeSetError;
}

const char* const kSelectionManual = "Manual";
const char* const kSelectionAuto = "Auto";

// Bit 0 says whether corrections are on and bit 1 whether the mode is automatic, so code 2 (binary
// 10) is "Auto (Diff. currently off)".
const std::array<const char*, 4> kMonitorDgpsModeTexts = {"Manual (Diff. off)", "Manual (Diff. on)",
                                                          "Auto (Diff. currently off)",
                                                          "Auto (Diff. currently on)"};
const char* const kDgpsNotCorrected = " not";
const char* const kDgpsAuto = "auto";
const char* const kDgpsManual = "manual";

// Every text, the unknown one included, is four characters wide, hence the blank before Age.
const std::array<const char*, 6> kCorrectionSummaryTexts = {"Good", "Delt", "StaH",
                                                            " Age", "UDRE", "IODE"};
const char* const kCorrectionSummaryUnknown = "Unkn";

const char* correction_summary_text(long code) {
    return text_at(kCorrectionSummaryTexts, code, kCorrectionSummaryUnknown);
}

} // namespace korb
