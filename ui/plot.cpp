// The plot control.
#include "plot.h"

namespace ui {

// Holds a plot's data and summary, each compared by value before it replaces the old one.
void Plot::set_data(PlotData d) {
    if (d == data_)
        return;
    data_ = std::move(d);
    changed(PropPlot);
}

void Plot::set_summary(std::string_view s) {
    if (s == summary_)
        return;
    summary_ = std::string(s);
    changed(PropPlot);
}

} // namespace ui
