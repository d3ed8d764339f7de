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

// The form for a packet: the rows of its identifier (and subcode, for the identifiers whose
// forms are told apart by buf[0]), then the first whose length rule matches; when none
// matches, the first row of the identifier, so that its parse operation rejects the packet.
// Null when the identifier has no parse operation.
const ReportRow* find_report(const KORBPKT& pkt);

} // namespace korb
