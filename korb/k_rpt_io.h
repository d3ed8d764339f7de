// Parse operations of the I/O, port and output configuration reports, and their rows of the report
// table.
#pragma once

#include "k_report_table.h"

#include <array>

namespace korb {

inline constexpr std::array<ReportRow, 0> kIoRows{};

} // namespace korb
