// The Track window: layout, painting from reports, ageing of quiet channels.
#include "watch/Track.h"

#include "watch/Track_time.h"
#include "watch/link.h"

#include <cstdio>
#include <string>

namespace watch {

namespace {

// Lays out a fixed grid of satellite channel rows, then repaints it from report events. The
// constructor places the controls once; on_report, reached through the listener list after the
// main window's handler has run, fills one row from a tracking report, or the DOP panels and the
// satellite list from a selection report. Tracking values are parsed again from the packet, while
// DOPs are read from the shared per-port data that the handler has just stored. Events for a port
// that is not displayed change nothing. A channel that stops reporting is blanked through age.
constexpr korb::ReportId kTracking = korb::row_id("rpt_0x5C");
constexpr korb::ReportId kSelection = korb::row_id("rpt_0x6D");

// snprintf cuts the text at 31 characters and still terminates it, so a huge value is shortened
// instead of overrunning the buffer.
std::string one_decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

} // namespace

TForm_Track::TForm_Track() : ui::Form("Form_Track") {
    set_caption("Tracking Status");
    set_client_size(330, 370);
    const char* heads[7] = {"SV", "Acq", "Eph", "AMU", "Time", "Elev", "Azim"};
    ui::Label* labels[7] = {&Label_SV,   &Label_Acq,  &Label_Eph, &Label_AMU,
                            &Label_Time, &Label_Elev, &Label_Azim};
    // These column positions place both the headings and the controls below them, so moving a
    // column here keeps the two aligned.
    const int x[7] = {8, 50, 80, 110, 160, 220, 270};
    const int width[7] = {40, 28, 28, 48, 58, 48, 50};
    for (int i = 0; i < 7; ++i) {
        labels[i]->set_bounds(x[i], 6, width[i], 13);
        labels[i]->set_caption(heads[i]);
    }
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        // Rows are 22 apart: channel 0 sits at 22 and channel 11 at 264, ending at 284, just above
        // the DOP panels at 288.
        const int y = 22 + static_cast<int>(ch) * 22;
        Panel_SV[ch].set_bounds(x[0], y, 36, 20);
        Shape_Acq[ch].set_bounds(x[1] + 4, y + 4, 12, 12);
        Shape_Eph[ch].set_bounds(x[2] + 4, y + 4, 12, 12);
        Panel_Amu[ch].set_bounds(x[3], y, 44, 20);
        Panel_Time[ch].set_bounds(x[4], y, 54, 20);
        Panel_Elev[ch].set_bounds(x[5], y, 44, 20);
        Panel_Azim[ch].set_bounds(x[6], y, 50, 20);
        for (ui::Shape* s : {&Shape_Acq[ch], &Shape_Eph[ch]}) {
            s->set_shape(ui::Shape::Type::Circle);
            s->set_color(ui::kGrey);
        }
        for (ui::Panel* p :
             {&Panel_SV[ch], &Panel_Amu[ch], &Panel_Time[ch], &Panel_Elev[ch], &Panel_Azim[ch]}) {
            p->set_bevel_outer(ui::Bevel::Lowered);
            p->set_color(ui::kWindow);
        }
    }
    ui::Label* dop_labels[4] = {&Label_PDOP, &Label_HDOP, &Label_VDOP, &Label_TDOP};
    ui::Panel* dops[4] = {&Panel_PDOP, &Panel_HDOP, &Panel_VDOP, &Panel_TDOP};
    const char* dop_names[4] = {"PDOP", "HDOP", "VDOP", "TDOP"};
    for (int i = 0; i < 4; ++i) {
        dop_labels[i]->set_bounds(8 + i * 80, 292, 36, 13);
        dop_labels[i]->set_caption(dop_names[i]);
        dops[i]->set_bounds(44 + i * 80, 288, 36, 20);
        dops[i]->set_bevel_outer(ui::Bevel::Lowered);
        dops[i]->set_color(ui::kWindow);
    }
    Panel_SVSel.set_bounds(8, 320, 314, 20);
    Panel_SVSel.set_caption("SV Selection List");
    Panel_SVSel.set_hint("List of SVs used in the current fix");
    Panel_SVSel.set_bevel_outer(ui::Bevel::Lowered);
    Panel_SVSel.set_color(ui::kWindow);
    Panel_SVSel.set_alignment(ui::Align::Left);
}

void TForm_Track::on_report(const ReportEvent& ev) {
    if (!ev.displayed)
        return;
    const korb::KORBPKT& pkt = ev.pkt;
    if (ev.is(kTracking) && ev.rec.detection_countdown == 0) {
        korb::Rpt5C r; // a packet the parse operation refuses shows as zeros
        korb::rpt_0x5C(pkt, r);
        // The channel needs no range check here, because dispatch_report passes the 0x5C row only
        // after show_tracking_status has compared the channel with kChannels.
        const std::size_t ch = tracking_channel(pkt);
        Panel_SV[ch].set_caption(std::to_string(r.sv_prn));
        Shape_Acq[ch].set_color(r.acq_flag == 0   ? ui::kYellow
                                : r.acq_flag == 1 ? ui::kLime
                                                  : ui::kAqua);
        Shape_Eph[ch].set_color(r.eph_flag != 0 ? ui::kLime : ui::kYellow);
        Panel_Amu[ch].set_caption(one_decimal(r.signal_level));
        Panel_Time[ch].set_caption(one_decimal(r.time_of_last_msmt));
        // The packet's angles are in radians: 0.5 shows as 28.6.
        Panel_Elev[ch].set_caption(one_decimal(r.elev * kRadToDeg));
        Panel_Azim[ch].set_caption(one_decimal(r.azim * kRadToDeg));
    } else if (ev.is(kSelection)) {
        // on_0x6D stores these values before the listeners run, so they belong to this same
        // packet.
        const PortDops& d = ev.data.dops[static_cast<std::size_t>(ev.rec.port_index)];
        Panel_PDOP.set_caption(one_decimal(d.pdop));
        Panel_HDOP.set_caption(one_decimal(d.hdop));
        Panel_VDOP.set_caption(one_decimal(d.vdop));
        Panel_TDOP.set_caption(one_decimal(d.tdop));
        std::string list;
        // Bytes 0 to 16 hold the mode and four DOP floats. A packet of 17 bytes therefore leaves
        // the list empty.
        for (int k = 17; k < pkt.len; ++k) {
            char item[8];
            std::snprintf(item, sizeof item, "%4d", pkt.buf[static_cast<std::size_t>(k)]);
            list += item;
        }
        Panel_SVSel.set_caption(list);
    }
}

// Grey is also the colour the constructor gives both shapes, so an aged row looks like one that
// has never reported.
void TForm_Track::age(std::size_t ch) {
    for (ui::Panel* p :
         {&Panel_SV[ch], &Panel_Amu[ch], &Panel_Time[ch], &Panel_Elev[ch], &Panel_Azim[ch]})
        p->set_caption("");
    Shape_Acq[ch].set_color(ui::kGrey);
    Shape_Eph[ch].set_color(ui::kGrey);
}

} // namespace watch
