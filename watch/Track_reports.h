// The report dispatcher: per-port values and the main window's panels, then the listeners.
#pragma once

#include "korb/k_struct.h"
#include "ui/control.h"
#include "watch/link.h"

namespace watch {

class TForm_Main;

// Every complete packet of every open port: marks the port active, decodes it for monitored
// and displayed ports (group A), and serves the displayed port's windows (group B).
void dispatch_report(TForm_Main& f, PortRecord& rec);

// The main window's satellite rows: false when the report was rejected. Ageing tells the
// listeners of each channel that fell quiet.
bool show_tracking_status(TForm_Main& f, PortRecord& rec, const korb::KORBPKT& pkt);
void age_satellite_rows(TForm_Main& f);
void colour_sv_panel(const TForm_Main& f, int prn, int port_index, ui::Panel& panel);

} // namespace watch
