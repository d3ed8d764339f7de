// The report table: every family's rows, merged and sorted at compile time.
#include "k_report_table.h"

#include "k_rpt_config.h"
#include "k_rpt_io.h"
#include "k_rpt_nav.h"
#include "k_rpt_status.h"
#include "k_rpt_sysdata.h"

#include <algorithm>
#include <array>

namespace korb {
namespace {

constexpr bool row_less(const ReportRow& a, const ReportRow& b) {
    if (a.code != b.code)
        return a.code < b.code;
    return a.subcode < b.subcode;
}

template <std::size_t... N> constexpr auto merge_rows(const std::array<ReportRow, N>&... parts) {
    std::array<ReportRow, (N + ... + 0)> all{};
    std::size_t i = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(i)),
      i += parts.size()),
     ...);
    // Insertion sort: stable (forms of one identifier keep their order) and constexpr.
    for (std::size_t k = 1; k < all.size(); ++k)
        for (std::size_t j = k; j > 0 && row_less(all[j], all[j - 1]); --j)
            std::swap(all[j], all[j - 1]);
    return all;
}

constexpr auto kTable = merge_rows(kNavRows, kStatusRows, kConfigRows, kSysdataRows, kIoRows);

// Identifiers whose forms are told apart by the subcode in buf[0], indexed by identifier so
// that the lookup per packet does not walk the table.
constexpr auto kHasSubcode = [] {
    std::array<bool, 256> a{};
    for (const auto& r : kTable)
        if (r.subcode != kNoSubcode)
            a[r.code] = true;
    return a;
}();

constexpr bool has_subcode(std::uint8_t code) {
    return kHasSubcode[code];
}

} // namespace

std::span<const ReportRow> report_table() {
    return kTable;
}

const ReportRow* find_report(const KORBPKT& pkt) {
    auto first = std::lower_bound(kTable.begin(), kTable.end(), pkt.code,
                                  [](const ReportRow& r, std::uint8_t c) { return r.code < c; });
    if (first == kTable.end() || first->code != pkt.code)
        return nullptr;
    auto last = first;
    while (last != kTable.end() && last->code == pkt.code)
        ++last;
    if (has_subcode(pkt.code)) {
        if (pkt.len < 1)
            return nullptr;
        const std::int16_t sub = pkt.buf[0];
        auto it = std::find_if(first, last, [&](const ReportRow& r) { return r.subcode == sub; });
        if (it == last)
            return nullptr;
        first = it;
        while (last != first && (last - 1)->subcode != sub)
            --last;
    }
    for (auto it = first; it != last; ++it)
        if (it->length.matches(pkt.len))
            return &*it;
    return &*first;
}

} // namespace korb
