// The report table's checks, and the lookup of the row for a packet.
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

constexpr bool rows_complete() {
    for (const ReportRow& r : kTable)
        if (r.decode == nullptr || std::string_view(r.name).substr(0, 6) != "rpt_0x")
            return false;
    return true;
}
static_assert(rows_complete());

// The rows of each identifier, [first, last) in the sorted table, so that the lookup per
// packet neither searches nor walks to the identifier's end.
struct RowRange {
    std::uint16_t first = 0, last = 0;
};
constexpr auto kRowsOf = [] {
    std::array<RowRange, 256> a{};
    for (std::size_t i = kTable.size(); i-- > 0;) {
        RowRange& r = a[kTable[i].code];
        if (r.last == 0)
            r.last = static_cast<std::uint16_t>(i + 1);
        r.first = static_cast<std::uint16_t>(i);
    }
    return a;
}();

// Identifiers whose forms are told apart by the subcode in buf[0]: their place (from 1) in
// kRowsOfSubcode, indexed by identifier; 0 for the others.
constexpr auto kSubcodeSlot = [] {
    std::array<std::uint8_t, 256> a{};
    std::uint8_t n = 0;
    for (const auto& r : kTable)
        if (r.subcode != kNoSubcode && a[r.code] == 0)
            a[r.code] = ++n;
    return a;
}();
constexpr std::size_t kSubcodeCodes = *std::ranges::max_element(kSubcodeSlot);

// The rows of each identifier and subcode (sorted, so they follow each other), indexed by the
// subcode: the lookup per packet does not search the identifier's rows.
constexpr auto kRowsOfSubcode = [] {
    std::array<std::array<RowRange, 256>, kSubcodeCodes> a{};
    for (std::size_t i = kTable.size(); i-- > 0;) {
        const ReportRow& row = kTable[i];
        if (row.subcode == kNoSubcode || kSubcodeSlot[row.code] == 0)
            continue;
        RowRange& r = a[kSubcodeSlot[row.code] - 1][static_cast<std::size_t>(row.subcode)];
        if (r.last == 0)
            r.last = static_cast<std::uint16_t>(i + 1);
        r.first = static_cast<std::uint16_t>(i);
    }
    return a;
}();

} // namespace

std::span<const ReportRow> report_table() {
    return kTable;
}

const ReportRow* find_report(const KORBPKT& pkt) {
    RowRange range = kRowsOf[pkt.code];
    if (const std::uint8_t slot = kSubcodeSlot[pkt.code]) {
        if (pkt.len < 1)
            return nullptr;
        range = kRowsOfSubcode[slot - 1u][pkt.buf[0]];
    }
    if (range.first == range.last)
        return nullptr;
    for (std::size_t i = range.first; i < range.last; ++i)
        if (kTable[i].length.matches(pkt.len))
            return &kTable[i];
    return &kTable[range.first];
}

} // namespace korb
