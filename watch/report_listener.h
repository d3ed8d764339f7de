// The report bus: what each window and step hears of a report, after the main window.
#pragma once

#include "korb/k_report_table.h"
#include "korb/k_struct.h"
#include "watch/port_data.h"

#include <cstddef>
#include <span>

namespace watch {

struct PortRecord;

// One packet of a monitored or displayed port, once the dispatcher stored its values and
// painted the main window.
struct ReportEvent {
    PortRecord& rec;
    const korb::KORBPKT& pkt;
    // The row the monitor took the packet by. Null when it took none: no row or no use for
    // it, rejected by its parse operation, or longer than any report (pkt then holds only the
    // identifier; the bytes are in rec.collector). Only the displayed port's come without one.
    const korb::ReportRow* row;
    bool displayed;
    const PortData& data; // every port's stored values, this packet's included

    // Rows are named by korb::row_id("rpt_0x41"), which a misspelt name fails to compile.
    bool is(korb::ReportId id) const { return row != nullptr && row->id == id; }
    bool is_any(std::span<const korb::ReportId> ids) const {
        for (korb::ReportId id : ids)
            if (is(id))
                return true;
        return false;
    }
};

// Reports of another port reach a listener only for the rows the monitor takes from every
// monitored port (positions, velocities, status, tracking, 0x7F, 0x8F-4A, 0x8F-26); the
// displayed port's packets all reach it.
class ReportListener {
public:
    virtual ~ReportListener() = default;
    virtual void on_report(const ReportEvent& ev) = 0;
    // No tracking report named this channel for a while: the main window cleared its row.
    virtual void on_channel_aged(std::size_t /*channel*/) {}
    // Another port is displayed now: what came from the previous one is no longer true.
    virtual void on_displayed_port_changed() {}
};

} // namespace watch
