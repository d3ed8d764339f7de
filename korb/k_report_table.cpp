// The report table's checks.
#include "k_report_table.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace korb {
namespace {

constexpr auto& kTable = kReportTable;

static_assert(std::ranges::is_sorted(kTable, table_detail::row_less<FieldSink>));

constexpr bool same_length_rule(const LengthRule& a, const LengthRule& b) {
    return a.kind == b.kind && a.min == b.min && a.max == b.max;
}

// Two rows of one identifier and subcode with the same length rule: the second is never chosen.
// Two rows of one name: row_id could not tell them apart.
constexpr bool rows_distinct() {
    for (std::size_t i = 0; i < kTable.size(); ++i)
        for (std::size_t j = i + 1; j < kTable.size(); ++j) {
            const ReportRow& a = kTable[i];
            const ReportRow& b = kTable[j];
            if (a.code == b.code && a.subcode == b.subcode && same_length_rule(a.length, b.length))
                return false;
            if (std::string_view(a.name) == b.name)
                return false;
        }
    return true;
}
static_assert(rows_distinct());

// A row left out of a part's initializers is all zeros: no name, and no decoder with it. (The
// name is what is tested: GCC's undefined-behaviour checks make a function's address no
// constant.)
constexpr bool rows_complete() {
    for (const ReportRow& r : kTable)
        if (r.name == nullptr || std::string_view(r.name).substr(0, 6) != "rpt_0x")
            return false;
    return true;
}
static_assert(rows_complete());

} // namespace

std::span<const ReportRow> report_table() {
    return kTable;
}

} // namespace korb
