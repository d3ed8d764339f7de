// The report bus: what each window and step hears of a report, after the main window.
#pragma once

#include "korb/k_report_table.h"
#include "korb/k_rpt_config.h"
#include "korb/k_rpt_io.h"
#include "korb/k_rpt_nav.h"
#include "korb/k_rpt_status.h"
#include "korb/k_rpt_sysdata.h"
#include "korb/k_struct.h"
#include "watch/port_data.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace watch {

struct PortRecord;

// A report row named at compile time: its decoder, which is one per row.
using RowKey = int (*)(const korb::KORBPKT&, korb::FieldSink&);

namespace detail {
// Every family's rows, as the table merges them.
template <typename F> consteval void for_each_row(F f) {
    for (const korb::ReportRow& r : korb::kNavRows)
        f(r);
    for (const korb::ReportRow& r : korb::kStatusRows)
        f(r);
    for (const korb::ReportRow& r : korb::kConfigRows)
        f(r);
    for (const korb::ReportRow& r : korb::kSysdataRows)
        f(r);
    for (const korb::ReportRow& r : korb::kIoRows)
        f(r);
}
} // namespace detail

// The key of the table row of that name. A name the table lacks (or has twice), or a decoder
// two rows share, is no constant: the build fails where the name is written.
consteval RowKey row_key(std::string_view name) {
    RowKey key = nullptr;
    int named = 0;
    detail::for_each_row([&](const korb::ReportRow& r) {
        if (std::string_view(r.name) == name) {
            key = r.decode;
            ++named;
        }
    });
    int sharing = 0;
    detail::for_each_row([&](const korb::ReportRow& r) { sharing += r.decode == key ? 1 : 0; });
    if (named != 1 || sharing != 1)
        throw "report row missing, doubled or sharing its decoder";
    return key;
}

// One packet of a monitored or displayed port, once the dispatcher stored its values and
// painted the main window.
struct ReportEvent {
    PortRecord& rec;
    const korb::KORBPKT& pkt;
    // The row the monitor took the packet by. Null when it took none: no row or no use for
    // it, rejected by its parse operation, a displayed-only report of another port, or longer
    // than any report (pkt then holds only the identifier; the bytes are in rec.collector).
    const korb::ReportRow* row;
    bool displayed;
    const PortData& data; // every port's stored values, this packet's included

    bool is(RowKey key) const { return row != nullptr && row->decode == key; }
    bool is_any(std::span<const RowKey> keys) const {
        for (RowKey k : keys)
            if (is(k))
                return true;
        return false;
    }
};

// Reports of another port reach a listener only for the rows the monitor takes from every
// monitored port (positions, velocities, status, tracking, 0x7F, 0x8F-4A, 0x8F-26).
class ReportListener {
public:
    virtual ~ReportListener() = default;
    virtual void on_report(const ReportEvent& ev) = 0;
    // No tracking report named this channel for a while: the main window cleared its row.
    virtual void on_channel_aged(std::size_t /*channel*/) {}
};

} // namespace watch
