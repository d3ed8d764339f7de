// The charts and frequency stability windows.
#include "watch/Charts.h"

#include "watch/file_error.h"
#include "watch/main.h"
#include "watch/port_history.h"
#include "watch/registry.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace watch {

namespace {

constexpr rx::Series kSatSeries[] = {rx::Series::SatsUsed, rx::Series::SatsTracked,
                                     rx::Series::Pdop};
constexpr rx::Series kPosSeries[] = {rx::Series::North, rx::Series::East, rx::Series::Up};
constexpr rx::Series kBiasSeries[] = {rx::Series::BiasNs};
constexpr rx::Series kTimingSeries[] = {rx::Series::BiasRatePpb, rx::Series::PpsQuantizationNs};

// Turns the COM number into the zero-based index the histories are read by: COM3 gives 2.
int displayed_index(const TForm_Main& main) {
    return main.displayed_port - 1;
}

ui::FileRequest csv_request(const char* title) {
    ui::FileRequest r;
    r.title = title;
    r.filter = "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*";
    r.default_ext = ".csv";
    r.preset_name = " ";
    r.must_exist = false;
    return r;
}

} // namespace

// With no dialog service, a cancelled dialog or an empty path it returns without a message; only a
// failed open, write or close reaches the message box.
void export_text(ui::FileDialogService* files, ui::MessageBoxService& msg, const char* title,
                 const std::string& text) {
    std::string path;
    if (files == nullptr || !files->choose(csv_request(title), path) || path.empty())
        return;
    // Cleared first so that the message can't carry an error number left over from an earlier
    // call.
    errno = 0;
    // Binary mode keeps the line ends of the text as they were built; in text mode Windows would
    // expand each "\n".
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out << text;
    // Closed here and not by the destructor: buffered text may only reach the disk at the close,
    // and the destructor would swallow that failure. The test below catches open, write and close
    // alike.
    if (out)
        out.close();
    if (!out)
        msg.show("Couldn't write the export file.\n" + path_error(path, errno), "Error",
                 ui::MsgButtons::OK, ui::MsgIcon::Error);
}

TForm_Charts::TForm_Charts(TForm_Main& main, PortHistories& histories, ui::FileDialogService* files)
    : ui::Form("Form_Charts"), main_(main), histories_(histories), files_(files) {
    main.hooks.show_charts = [this] {
        draw_all();
        show();
    };
    set_caption("Charts");
    set_client_size(780, 640);
    const auto spans = chart_spans();
    // A button beyond the list of spans stays blank, and a click on it does nothing because
    // set_span() rejects the index.
    for (std::size_t i = 0; i < Button_Span.size(); ++i) {
        Button_Span[i].set_bounds(4 + static_cast<int>(i) * 68, 4, 64, 25);
        Button_Span[i].set_caption(i < spans.size() ? spans[i].caption : "");
        Button_Span[i].on_click = [this, i] { set_span(i); };
    }
    // How long the histories are, beside the spans that show them.
    Label_History.set_bounds(360, 10, 44, 13);
    Label_History.set_caption("History:");
    ComboBox_History.set_bounds(406, 6, 72, 21);
    std::vector<std::string> lengths;
    for (const HistoryLength& l : history_lengths())
        lengths.emplace_back(l.caption);
    ComboBox_History.set_items(std::move(lengths));
    ComboBox_History.on_change = [this] {
        const int i = ComboBox_History.item_index();
        if (i < 0)
            return;
        set_history_length(static_cast<std::size_t>(i));
        // The hours are saved, not the list index, so a saved choice keeps its meaning if the list
        // is reordered.
        save_history_hours(static_cast<int>(history_lengths()[static_cast<std::size_t>(i)].hours));
    };
    // Saved hours that match no entry of the list leave the default in place.
    std::size_t saved = kDefaultHistoryLength;
    const int hours = load_history_hours();
    for (std::size_t i = 0; i < history_lengths().size(); ++i)
        if (history_lengths()[i].hours == hours)
            saved = i;
    set_history_length(saved);
    Button_Export.set_bounds(560, 4, 120, 25);
    Button_Export.set_caption("&Export CSV...");
    Button_Export.on_click = [this] { export_text(files_, main_.msg, "Export Charts", csv()); };
    Button_Close.set_bounds(692, 4, 84, 25);
    Button_Close.set_caption("&Close");
    Button_Close.on_click = [this] { hide(); };
    // Four plots of 147 with a gap of 4: tops at 34, 185, 336 and 487, the last ending at 634 of
    // the 640 high client area.
    ui::Plot* plots[] = {&Plot_Satellites, &Plot_Position, &Plot_Bias, &Plot_Timing};
    for (std::size_t i = 0; i < 4; ++i)
        plots[i]->set_bounds(4, 34 + static_cast<int>(i) * 151, 772, 147);
    Timer_Refresh.set_interval(1000);
    Timer_Refresh.on_timer = [this] {
        if (visible())
            refresh();
    };
    // Comes last because it draws: the plots need their bounds and the histories their length by
    // now. It also marks the starting span's button bold.
    set_span(span_);
}

// Needs no range check, since span_ changes only in set_span(), which refuses an index outside the
// list.
std::int64_t TForm_Charts::span_seconds() const {
    return chart_spans()[span_].seconds;
}

void TForm_Charts::set_span(std::size_t index) {
    if (index >= chart_spans().size())
        return;
    span_ = index;
    for (std::size_t i = 0; i < Button_Span.size(); ++i)
        Button_Span[i].set_bold(i == span_);
    draw_all();
}

void TForm_Charts::set_history_length(std::size_t index) {
    if (index >= history_lengths().size())
        return;
    ComboBox_History.set_item_index(static_cast<int>(index));
    histories_.set_length(std::chrono::hours(history_lengths()[index].hours));
    // No port has index -1, so the next refresh() counts as a port change and is due even if no
    // new second has arrived.
    drawn_port_ = -1; // the charts again, with what is kept now
}

void TForm_Charts::refresh() {
    const int port = displayed_index(main_);
    const rx::History& h = histories_.history(port);
    const std::int64_t last = h.size() == 0 ? 0 : h.last_second();
    // Seconds per chart point, rounded up and at least 1. With 1500 points, a span of 86400 s
    // gives (86400 + 1499) / 1500 = 58.
    const std::int64_t step =
        std::max<std::int64_t>(1, (span_seconds() + kChartPoints - 1) / kChartPoints);
    // A new port or span is due at once. Otherwise the history must have changed and its last
    // second must lie at least one step past the one last drawn.
    const bool due = port != drawn_port_ || span_ != drawn_span_ ||
                     (histories_.revision(port) != drawn_revision_ && last - drawn_second_ >= step);
    if (due) {
        drawn_port_ = port;
        drawn_span_ = span_;
        drawn_second_ = last;
        drawn_revision_ = histories_.revision(port);
        next_plot_ = 0;
        set_caption("Charts - COM" + std::to_string(main_.displayed_port) + " - " +
                    chart_spans()[span_].caption);
    }
    // One chart per tick: a day's history takes about a millisecond per chart.
    if (next_plot_ < kPlots)
        draw_plot(next_plot_++);
}

// Relies on refresh() to decide whether a new round is due and to draw its first chart; the loop
// draws what is left. If nothing is due and no chart is outstanding, nothing is redrawn.
void TForm_Charts::draw_all() {
    refresh();
    while (next_plot_ < kPlots)
        draw_plot(next_plot_++);
}

// The index ties together the plot, its title and the switch case, so a new or moved chart must
// change in all three.
void TForm_Charts::draw_plot(std::size_t which) {
    const rx::History& h = histories_.history(displayed_index(main_));
    const std::int64_t span = span_seconds();
    ui::Plot* plots[kPlots] = {&Plot_Satellites, &Plot_Position, &Plot_Bias, &Plot_Timing};
    static constexpr const char* kWhat[kPlots] = {
        "Satellites and PDOP: ", "Position deviation: ", "Clock bias: ",
        "Bias rate and PPS quantization: "};
    ui::PlotData d;
    switch (which) {
    case 0: d = chart(h, kSatSeries, span); break;
    case 1: d = chart(h, kPosSeries, span); break;
    case 2: d = chart(h, kBiasSeries, span); break;
    default: d = chart(h, kTimingSeries, span); break;
    }
    if (which >= 2)
        d.empty_text = "No bias reported (not a timing receiver?)";
    plots[which]->set_data(std::move(d));
    char text[96];
    // The temporary string behind c_str() lives until the end of this whole call, so snprintf can
    // still read it.
    std::snprintf(text, sizeof text, "%zu seconds recorded, last %s",
                  static_cast<std::size_t>(h.size()),
                  h.size() == 0 ? "-" : rx::iso8601_utc(h.last_second()).c_str());
    plots[which]->set_summary(std::string(kWhat[which]) + text);
}

std::string TForm_Charts::csv() const {
    const rx::History& h = histories_.history(displayed_index(main_));
    // An empty history has no last second to count from, so it is exported with an empty range,
    // whose end lies before its start.
    if (h.size() == 0)
        return rx::export_csv(h, 0, -1, chart_series(h));
    const std::int64_t to = h.last_second();
    // Both ends are included, hence the + 1: a 600 s span ending at second 1000 runs from 401 to
    // 1000.
    return rx::export_csv(h, to - span_seconds() + 1, to, chart_series(h));
}

TForm_Stability::TForm_Stability(TForm_Main& main, const PortHistories& histories,
                                 ui::FileDialogService* files)
    : ui::Form("Form_Stability"), main_(main), histories_(histories), files_(files) {
    main.hooks.show_stability = [this] {
        show();
        refresh();
    };
    set_caption("Frequency Stability");
    set_client_size(780, 460);
    Plot_Stability.set_bounds(4, 4, 480, 420);
    Label_Table.set_bounds(492, 4, 284, 16);
    Label_Table.set_caption("tau s    OADEV     MDEV      TDEV s  (terms)");
    Memo_Table.set_bounds(492, 22, 284, 402);
    Label_Gaps.set_bounds(4, 432, 470, 20);
    Button_Export.set_bounds(572, 430, 116, 25);
    Button_Export.set_caption("&Export CSV...");
    Button_Export.on_click = [this] {
        export_text(files_, main_.msg, "Export Stability", stability_csv(curves_));
    };
    Button_Close.set_bounds(696, 430, 80, 25);
    Button_Close.set_caption("&Close");
    Button_Close.on_click = [this] { hide(); };
    Timer_Refresh.set_interval(1000);
    Timer_Refresh.on_timer = [this] {
        if (visible())
            refresh();
    };
    // Puts the plot, table and gap label into their empty state until the first result arrives.
    show_curves({});
}

// Blocks until a running computation ends; its result is dropped.
TForm_Stability::~TForm_Stability() {
    if (pending_.valid())
        pending_.wait();
}

// At most one computation runs at a time: while one is unfinished the call returns, even after a
// port change. get() empties pending_, so a finished result is shown once and the same call can go
// on to start the next.
void TForm_Stability::refresh() {
    using namespace std::chrono;
    if (pending_.valid()) {
        if (pending_.wait_for(seconds(0)) != std::future_status::ready)
            return;
        show_curves(pending_.get());
    }
    const int port = displayed_index(main_);
    const auto now = steady_clock::now();
    const bool port_changed = port != drawn_port_;
    // A port change skips both tests. For the same port the history must have changed and
    // kMinInterval must have passed since the last start, not since the last result.
    if (!port_changed &&
        (histories_.revision(port) == drawn_revision_ || now - started_ < kMinInterval))
        return;
    drawn_port_ = port;
    drawn_revision_ = histories_.revision(port);
    started_ = now;
    const rx::History& h = histories_.history(port);
    set_caption("Frequency Stability - COM" + std::to_string(main_.displayed_port));
    // Copied on the calling thread and moved into the task, so the worker never touches the
    // histories while they grow. An empty history gives an empty vector without asking for its
    // first or last second.
    std::vector<double> bias =
        h.size() == 0 ? std::vector<double>{}
                      : h.series(rx::Series::BiasNs, h.first_second(), h.last_second());
    // The async policy matters: a deferred task would never report ready to the zero wait above,
    // and refresh() would return early for good.
    pending_ =
        std::async(std::launch::async, [b = std::move(bias)] { return stability_curves(b); });
}

void TForm_Stability::finish_pending() {
    if (pending_.valid())
        show_curves(pending_.get());
}

// Keeps the curves as well as showing them, because the export button writes curves_: the last
// finished result, not one still running.
void TForm_Stability::show_curves(StabilityCurves c) {
    curves_ = std::move(c);
    Plot_Stability.set_data(stability_plot(curves_));
    std::vector<std::string> rows;
    char row[128];
    for (std::size_t i = 0; i < curves_.oadev.size(); ++i) {
        const rx::StabilityPoint& o = curves_.oadev[i];
        // The rows follow OADEV, and MDEV may be shorter. With 12 OADEV and 10 MDEV points, the
        // last two rows show nan for MDEV and TDEV and 0 for the second term count. TDEV is read
        // under the same test, so it must be at least as long as MDEV.
        const bool m = i < curves_.mdev.size();
        std::snprintf(row, sizeof row, "%-6g %.3e %.3e %.3e (%zu/%zu)", o.tau, o.value,
                      m ? curves_.mdev[i].value : NAN, m ? curves_.tdev[i].value : NAN, o.terms,
                      m ? curves_.mdev[i].terms : 0);
        rows.emplace_back(row);
    }
    Memo_Table.set_lines(std::move(rows));
    char text[160];
    std::snprintf(text, sizeof text, "%zu s of bias, %zu gap%s%s", curves_.samples, curves_.gaps,
                  curves_.gaps == 1 ? "" : "s",
                  curves_.gaps > 0 ? ": curves use the pieces between gaps, none bridged" : "");
    Label_Gaps.set_caption(text);
    // Copies the text before the buffer is reused below for the OADEV part.
    std::string summary = "Frequency stability: " + std::string(text);
    if (!curves_.oadev.empty()) {
        // The "1 s" is fixed wording, so it relies on the first OADEV point being the one for tau
        // = 1 s.
        std::snprintf(text, sizeof text, "; OADEV %.2e at 1 s", curves_.oadev.front().value);
        summary += text;
    }
    Plot_Stability.set_summary(summary);
}

} // namespace watch
