// Code texts of the system data reports.
#include "k_tables_sysdata.h"

namespace korb {

const std::array<const char*, 7> kSysDataTypeText{
    "", "", "Almanac", "Health Page, T_oa, WN_oa", "Ionosphere", "UTC ", "Ephemeris"};
const char* const kSysDataAckText = "Acknowledgment";

} // namespace korb
