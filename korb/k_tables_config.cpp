// Code texts of the receiver configuration reports.
#include "k_tables_config.h"

namespace korb {

// Constant texts found by position: the code, flag or bit number from a report is the index, so
// inserting or moving an entry changes the text of the codes after it. text_at gives its fallback
// just for an index outside the table or a null entry.
const std::array<const char*, 5> kDynamicsText{"Unchanged", "Land", "Sea", "Air", "Static"};
const char* const kDynamicsUnknown = "unknown";
const char* const kDynamicsUnknown4C = "unknown dynamics code";

const std::array<const char*, 7> kSvListTitle{
    "", "", "", "SVs Disabled:", "", "", "SVs with Health Ignored:"};
const char* const kSvListNone = "None";

const std::array<const char*, 5> kOperatingModeText{"automatic", "", "", "2-D", "3-D"};
// Codes 2 and 3 share one text, so the text cannot be turned back into a code.
const std::array<const char*, 5> kDgpsModeText{"manual GPS (DGPS off)", "manual DGPS (DGPS req'd)",
                                               "auto DGPS/GPS", "auto DGPS/GPS", ""};
const char* const kRcvrCfgUnknown = "unknown";

const std::array<const char*, 9> kRcvrModeList{
    "Automatic (2D/3D)", "--Not Used--",         "--Not Used--",
    "Horizontal (2D)",   "Full Position (3D)",   "--Not Used--",
    "--Not Used--",      "Overdetermined Clock", ""};
const std::array<const char*, 4> kDgpsModeList{"DGPS off", "DGPS only", "DGPS auto", "DGPS auto"};
// Codes 0 and 4 read differently here than in kDynamicsText, so the two tables are not
// interchangeable.
const std::array<const char*, 5> kDynamicsList{"--Not Used--", "Land", "Sea", "Air", "Stationary"};

const std::array<const char*, 2> kOnOffText{"OFF", "ON"};
const std::array<const char*, 2> kSensitivityModeMonitor{" OFF", " ON"};

const std::array<const char*, 2> kFilterStateText{"disabled", "enabled"};
const std::array<const char*, 2> kUtmOutputText{"Disabled", "Enabled"};
// Indexed by bit, so more than one text can apply: 0x05 has bits 0 and 2 set, LPSTOP and Scheduled
// Track.
const std::array<const char*, 4> kLowPowerModeBit{"LPSTOP", "", "Scheduled Track",
                                                  "Auto SV Data Collection"};
const std::array<const char*, 2> kFlashWriteText{"successful", "failed"};

} // namespace korb
