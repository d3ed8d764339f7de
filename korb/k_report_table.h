// The one table of report forms: identifier, subcode, length rule, decoder and name.
// korb_dump, the console's report printer and the monitor's dispatcher all choose the parse
// operation for a packet through it; nothing else hand-codes that choice. The table is known
// at compile time, so programs bind their own tables to its rows by id and the compiler checks
// the names.
#pragma once

#include "k_report_row.h"
#include "k_rpt_config.h"
#include "k_rpt_io.h"
#include "k_rpt_nav.h"
#include "k_rpt_status.h"
#include "k_rpt_sysdata.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korb {
namespace table_detail {

template <typename Sink>
constexpr bool row_less(const BasicReportRow<Sink>& a, const BasicReportRow<Sink>& b) {
    if (a.code != b.code)
        return a.code < b.code;
    return a.subcode < b.subcode;
}

template <typename Sink, std::size_t... N>
constexpr auto merge_rows(const std::array<BasicReportRow<Sink>, N>&... parts) {
    std::array<BasicReportRow<Sink>, (N + ... + 0)> all{};
    std::size_t i = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(i)),
      i += parts.size()),
     ...);
    // Insertion sort: stable (forms of one identifier keep their order) and constexpr.
    for (std::size_t k = 1; k < all.size(); ++k)
        for (std::size_t j = k; j > 0 && row_less(all[j], all[j - 1]); --j)
            std::swap(all[j], all[j - 1]);
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k].id = static_cast<ReportId>(k);
    return all;
}

} // namespace table_detail

// The whole table for decoders that write to Sink, sorted by (code, subcode); a row's id is its
// index, the same for every Sink.
template <typename Sink>
inline constexpr auto
    kReportTableOf = table_detail::merge_rows(kNavRowsOf<Sink>, kStatusRowsOf<Sink>,
                                              kConfigRowsOf<Sink>, kSysdataRowsOf<Sink>,
                                              kIoRowsOf<Sink>);
// The table of the FieldSink decoders.
inline constexpr auto& kReportTable = kReportTableOf<FieldSink>;
inline constexpr std::size_t kReportCount = kReportTable.size();
static_assert(kReportCount <= 256, "ReportId holds a byte");

// The id of the row named name ("rpt_0x41"); a name that no row has does not compile.
consteval ReportId row_id(std::string_view name) {
    for (const ReportRow& r : kReportTable)
        if (name == r.name)
            return r.id;
    throw "no report row has this name";
}

constexpr const ReportRow& report_row(ReportId id) {
    return kReportTable[static_cast<std::size_t>(id)];
}

constexpr std::size_t index_of(ReportId id) {
    return static_cast<std::size_t>(id);
}

std::span<const ReportRow> report_table();

namespace table_detail {

// The rows of each identifier, [first, last) in the sorted table, so that the lookup per
// packet neither searches nor walks to the identifier's end.
struct RowRange {
    std::uint16_t first = 0, last = 0;
};
inline constexpr auto kRowsOf = [] {
    std::array<RowRange, 256> a{};
    for (std::size_t i = kReportTable.size(); i-- > 0;) {
        RowRange& r = a[kReportTable[i].code];
        if (r.last == 0)
            r.last = static_cast<std::uint16_t>(i + 1);
        r.first = static_cast<std::uint16_t>(i);
    }
    return a;
}();

// Identifiers whose forms are told apart by the subcode in buf[0]: their place (from 1) in
// kRowsOfSubcode, indexed by identifier; 0 for the others.
inline constexpr auto kSubcodeSlot = [] {
    std::array<std::uint8_t, 256> a{};
    std::uint8_t n = 0;
    for (const auto& r : kReportTable)
        if (r.subcode != kNoSubcode && a[r.code] == 0)
            a[r.code] = ++n;
    return a;
}();
inline constexpr std::size_t kSubcodeCodes = *std::ranges::max_element(kSubcodeSlot);

// The rows of each identifier and subcode (sorted, so they follow each other), indexed by the
// subcode: the lookup per packet does not search the identifier's rows.
inline constexpr auto kRowsOfSubcode = [] {
    std::array<std::array<RowRange, 256>, kSubcodeCodes> a{};
    for (std::size_t i = kReportTable.size(); i-- > 0;) {
        const ReportRow& row = kReportTable[i];
        if (row.subcode == kNoSubcode || kSubcodeSlot[row.code] == 0)
            continue;
        RowRange& r = a[kSubcodeSlot[row.code] - 1][static_cast<std::size_t>(row.subcode)];
        if (r.last == 0)
            r.last = static_cast<std::uint16_t>(i + 1);
        r.first = static_cast<std::uint16_t>(i);
    }
    return a;
}();

} // namespace table_detail

// The form for a packet: the rows of its identifier (and subcode, for the identifiers whose
// forms are told apart by buf[0]), then the first whose length rule matches; when none
// matches, the first row of the identifier, so that its parse operation rejects the packet.
// Null when the identifier has no parse operation. Inline: korb_dump looks up every packet.
inline const ReportRow* find_report(const KORBPKT& pkt) {
    using namespace table_detail;
    RowRange range = kRowsOf[pkt.code];
    if (const std::uint8_t slot = kSubcodeSlot[pkt.code]) {
        if (pkt.len < 1)
            return nullptr;
        range = kRowsOfSubcode[slot - 1u][pkt.buf[0]];
    }
    if (range.last - range.first <= 1) // one row or none: no length to choose by
        return range.first == range.last ? nullptr : &kReportTable[range.first];
    for (std::size_t i = range.first; i < range.last; ++i)
        if (kReportTable[i].length.matches(pkt.len))
            return &kReportTable[i];
    return &kReportTable[range.first];
}

} // namespace korb
