// The plot control: what a chart, a polar sky view or a bar display shows, as data. The front
// end draws it; the logic only sets what it holds, and an unchanged plot repaints nothing.
#pragma once

#include "control.h"

#include <array>
#include <string>
#include <vector>

namespace ui {

// One palette for every plot, safe for the common colour-vision deficiencies (blue, orange,
// bluish green, vermillion, reddish purple, sky blue, yellow, black).
inline constexpr std::array<Color, 8> kPlotPalette{
    Color::rgb(0, 114, 178),  Color::rgb(230, 159, 0),   Color::rgb(0, 158, 115),
    Color::rgb(213, 94, 0),   Color::rgb(204, 121, 167), Color::rgb(86, 180, 233),
    Color::rgb(240, 228, 66), Color::rgb(0, 0, 0)};

struct PlotPoint {
    double x = 0, y = 0; // a NaN y breaks the line there
    bool operator==(const PlotPoint&) const = default;
};

struct PlotSeries {
    std::string name;
    Color color;
    std::vector<PlotPoint> points;
    bool operator==(const PlotSeries&) const = default;
};

// A dot (polar view, curves) or a bar (bar display) with its label.
struct PlotMark {
    double x = 0, y = 0; // polar: azimuth and elevation in degrees; bars: index and height
    std::string label;
    Color color;
    bool filled = true; // used in the fix: filled dot, solid bar; unused: ring, hatched bar
    bool faded = false; // not heard for a while
    bool operator==(const PlotMark&) const = default;
};

struct PlotAxis {
    std::string title;
    double min = 0, max = 1;
    bool log = false;  // decades; min and max must be above zero
    bool time = false; // x as UTC seconds: ticks read hh:mm
    bool operator==(const PlotAxis&) const = default;
};

struct PlotLegendEntry {
    std::string text;
    Color color;
    bool operator==(const PlotLegendEntry&) const = default;
};

struct PlotData {
    enum class Type : std::uint8_t { Cartesian, Polar, Bars };
    Type type = Type::Cartesian;
    PlotAxis x, y;
    std::vector<PlotSeries> series;
    std::vector<PlotMark> marks;
    std::vector<PlotLegendEntry> legend;
    std::string empty_text; // shown when there is nothing to draw
    bool operator==(const PlotData&) const = default;
};

class Plot : public Control {
public:
    Plot(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::Plot, parent) {
        set_color(kWindow);
    }
    const PlotData& data() const { return data_; }
    // Notifies the front end only when something differs.
    void set_data(PlotData d);
    // The one-line text the accessibility interface reads ("12 satellites, 9 used; ...").
    const std::string& summary() const { return summary_; }
    void set_summary(std::string_view s);

private:
    PlotData data_;
    std::string summary_;
};

} // namespace ui
