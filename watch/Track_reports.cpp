// The report dispatcher and the report handlers' effects on the main window.
#include "watch/Track.h"
#include "watch/main.h"

#include "korb/k_report_table.h"

namespace watch {

void dispatch_report(TForm_Main& f, PortRecord& rec) {
    if (!rec.open)
        return;
    rec.activity_current = 1;
    const bool displayed = rec.port_index + 1 == f.displayed_port;
    if (!rec.monitored && !displayed)
        return;
    if (!displayed)
        return;
    f.Shape_RxLED.set_color(ui::kLime);
}

} // namespace watch
