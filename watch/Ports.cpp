// The ports window.
#include "watch/Ports.h"

#include "platform/ports/port_map.h"
#include "watch/main.h"

#include <cstdio>
#include <string>

namespace watch {

namespace {

// Builds a grid with two lines per port and refills it from the main window's port records, once a
// second while the window is visible. Reports come in separately through on_report, which keeps a
// receiver state per port that refresh reads for the firmware column. A click on a cell selects
// its row, and the Display button hands that selection to the main window. select and refresh both
// colour the diagnosis text, so each has to take the selected row into account.
struct Column {
    const char* heading;
    int width;
};

// The diagnosis (column 13) has a line of its own under each row, from the device column on.
constexpr std::size_t kDiagnosisColumn = 13;
// The position here is the column number that refresh passes to put, so the two must change
// together. The zero width of the diagnosis is not used, because its cells are sized on their own.
constexpr Column kColumnsLayout[TForm_Ports::kColumns] = {
    {"COM", 52},       {"Device", 240}, {"Line", 76},          {"State", 150},   {"Bytes in", 64},
    {"Bytes out", 64}, {"Packets", 56}, {"Garbage", 56},       {"Cut", 36},      {"Dropped", 50},
    {"Queue max", 62}, {"Reopens", 52}, {"Byte / packet", 92}, {"Diagnosis", 0}, {"Firmware", 60},
};

constexpr int kRowHeight = 19;
constexpr int kRowStep = 2 * kRowHeight; // the row and its diagnosis line
// Row r starts at kTop + r * kRowStep, so row 2 is at 22 + 2 * 38 = 98 and its diagnosis line at
// 117.
constexpr int kTop = 22;

// Both times are milliseconds of the same clock: at = 10000 and now = 12340 give "2.3 s". kNever
// marks an event that has not happened and must be caught before the subtraction, which would make
// a false age of it.
std::string age_text(std::int64_t at, std::int64_t now) {
    if (at == rx::kNever)
        return "-";
    char text[24];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(now - at) / 1000.0);
    return text;
}

} // namespace

TForm_Ports::TForm_Ports(TForm_Main& main) : ui::Form("Form_Ports"), main_(main) {
    // The timer skips a hidden window, so the hook refreshes before showing; otherwise old values
    // would stand until the next tick.
    main.hooks.show_ports = [this] {
        refresh();
        show();
    };
    set_caption("Ports");
    int x = 4;
    // Left edge of the device column: 4 + 52 + 2 = 58.
    const int diagnosis_left = 4 + kColumnsLayout[0].width + 2;
    for (std::size_t c = 0; c < kColumns; ++c) {
        const Column& col = kColumnsLayout[c];
        if (c == kDiagnosisColumn)
            continue;
        Label_Head[c].set_bounds(x, 4, col.width, 14);
        Label_Head[c].set_caption(col.heading);
        for (std::size_t r = 0; r < kPortCount; ++r)
            cell[c][r].set_bounds(x, kTop + static_cast<int>(r) * kRowStep, col.width,
                                  kRowHeight - 1);
        x += col.width + 2;
    }
    Label_Head[kDiagnosisColumn].set_visible(false);
    // x now stands one gap past the last column, so a width of x - 2 - diagnosis_left ends this
    // line flush with the firmware column. It has to come after the loop that adds up the widths.
    for (std::size_t r = 0; r < kPortCount; ++r)
        cell[kDiagnosisColumn][r].set_bounds(diagnosis_left,
                                             kTop + static_cast<int>(r) * kRowStep + kRowHeight,
                                             x - 2 - diagnosis_left, kRowHeight - 1);
    for (std::size_t c = 0; c < kColumns; ++c)
        for (std::size_t r = 0; r < kPortCount; ++r) {
            ui::Panel& p = cell[c][r];
            p.set_bevel_outer(ui::Bevel::Lowered);
            p.set_color(ui::kWindow);
            p.set_alignment(c == 1 || c == 3 || c == kDiagnosisColumn ? ui::Align::Left
                                                                      : ui::Align::Center);
            // Captured by value, as the loop variable is gone when the click comes.
            const int com = static_cast<int>(r) + 1;
            p.on_click = [this, com] { select(com); };
        }
    const int bottom = kTop + kPortCount * kRowStep + 6;
    set_client_size(x + 2, bottom + 33);
    Button_Display.set_bounds(x - 170, bottom, 80, 25);
    Button_Display.set_caption("&Display");
    Button_Display.on_click = [this] {
        if (selected_ != 0)
            main_.display_port(selected_);
    };
    Button_Close.set_bounds(x - 84, bottom, 80, 25);
    Button_Close.set_caption("&Close");
    Button_Close.on_click = [this] { hide(); };
    Timer_Refresh.set_interval(1000);
    Timer_Refresh.on_timer = [this] {
        if (visible())
            refresh();
    };
    refresh();
}

// Keeps the state of every port current, displayed or not. The cast turns a negative index into a
// very large one, so one comparison rejects both ends of the range. Reports without a table row
// are left out.
void TForm_Ports::on_report(const ReportEvent& ev) {
    const auto port = static_cast<std::size_t>(ev.rec.port_index);
    if (port < kPortCount && ev.row != nullptr)
        rx::update(receivers_[port], ev.pkt, rx::MonoClock::now());
}

// 0 is accepted too: it matches no row, so the highlight is cleared and the Display button does
// nothing. Other numbers outside 1 to kPortCount leave the selection alone.
void TForm_Ports::select(int com) {
    if (com < 0 || com > kPortCount)
        return;
    selected_ = com;
    for (std::size_t r = 0; r < kPortCount; ++r) {
        const bool on = static_cast<int>(r) + 1 == com;
        for (std::size_t c = 0; c < kColumns; ++c) {
            cell[c][r].set_color(on ? ui::kBlue : ui::kWindow);
            cell[c][r].set_font_color(on ? ui::kWhite : ui::kWindowText);
        }
    }
}

void TForm_Ports::refresh() {
    // Read once, so that the ages in all rows refer to the same moment.
    const std::int64_t now = link_now_ms();
    const PortTable& t = main_.ports;
    char text[64];
    for (std::size_t r = 0; r < kPortCount; ++r) {
        const PortRecord& rec = t.port[r];
        const rx::LinkCounters& k = rec.counters;
        const int com = static_cast<int>(r) + 1;
        const char* dev = platform::port_device(t.map, com);
        auto put = [&](std::size_t c, const std::string& s) { cell[c][r].set_caption(s); };
        std::snprintf(text, sizeof text, "COM%d%s", com, com == main_.displayed_port ? " *" : "");
        put(0, text);
        put(1, dev != nullptr ? dev : "(none)");
        put(2, rec.open ? rx::line_text(rx_line(rec.device.line())) : "");
        put(3, main_.detecting(static_cast<int>(r)) ? "detecting" : link_state_text(rec));
        put(4, std::to_string(k.bytes_in));
        put(5, std::to_string(k.bytes_out));
        put(6, std::to_string(k.packets));
        put(7, std::to_string(k.garbage_bytes));
        put(8, std::to_string(k.frames_cut));
        put(9, std::to_string(k.frames_dropped));
        put(10, std::to_string(k.write_queue_high));
        put(11, std::to_string(k.reopens));
        // Last byte first, then last packet: "0.2 s / 9.0 s" means that bytes still arrive but no
        // packet has been counted for nine seconds.
        put(12, age_text(k.last_byte_ms, now) + " / " + age_text(k.last_packet_ms, now));
        const rx::Diagnosis& d = main_.diagnosis(static_cast<int>(r));
        put(kDiagnosisColumn, rec.open ? d.text : std::string());
        // White is needed on the blue of the selected row and wins over the warning colour; in
        // other rows anything but Healthy is red.
        cell[kDiagnosisColumn][r].set_font_color(static_cast<int>(r) + 1 == selected_ ? ui::kWhite
                                                 : d.kind == rx::Diagnosis::Kind::Healthy
                                                     ? ui::kWindowText
                                                     : ui::kRed);
        put(14, rx::firmware_version(receivers_[r].versions));
    }
}

} // namespace watch
