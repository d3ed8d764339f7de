// Parse operations of the system data reports, and their rows of the report table.
#pragma once

#include "k_report_table.h"

#include <array>

namespace korb {

inline constexpr std::array<ReportRow, 0> kSysdataRows{};

} // namespace korb
