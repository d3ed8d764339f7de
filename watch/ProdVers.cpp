// The product information window.
#include "watch/ProdVers.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace watch {

namespace {
// Splits a ten-byte version report into two blocks of five bytes and shows a version and a date
// for each. on_report lets through only version reports of the displayed port, and show_versions
// formats them. The values read "?" at the start and again after a change of port, so one
// receiver's versions do not stand under another port. datums_reported tests the same kind of
// report without touching the form.
constexpr korb::ReportId kVersions = korb::row_id("rpt_0x45");
} // namespace

// The minor number is padded to two digits: 1 and 5 give "1.05", 1 and 50 give "1.50".
std::string version_text(int major, int minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", major, minor);
    return text;
}

namespace {

// The year counts from 2000, and day and month are not padded: 7, 3, 4 gives "7/3/2004".
std::string date_text(int day, int month, int year) {
    char text[32];
    std::snprintf(text, sizeof text, "%0d/%0d/%d", day, month, year + 2000);
    return text;
}

} // namespace

TForm_Product::TForm_Product() : ui::Form("Form_Product") {
    set_caption("Product Information");
    set_client_size(240, 200);
    Panel_Application.set_bounds(8, 8, 224, 74);
    Panel_Application.set_caption("Application Layer Firmware:");
    Panel_Application.set_hint("Software versions: packets 1F, 45.");
    Panel_Navigation.set_bounds(8, 88, 224, 74);
    Panel_Navigation.set_caption("Navigation Firmware:");
    Panel_Navigation.set_hint("Software versions: packets 1F, 45.");
    struct Row {
        ui::Label& label;
        ui::Panel& panel;
        const char* caption;
        int top;
    };
    // The tops repeat because each pair of rows belongs to a different group box.
    const Row rows[] = {{Label_NavVersion, Panel_NavVersion, "Version", 20},
                        {Label_NavDate, Panel_NavDate, "Date", 44},
                        {Label_SigVersion, Panel_SigVersion, "Version", 20},
                        {Label_SigDate, Panel_SigDate, "Date", 44}};
    for (const Row& r : rows) {
        r.label.set_bounds(8, r.top + 4, 50, 13);
        r.label.set_caption(r.caption);
        r.panel.set_bounds(64, r.top, 100, 20);
        r.panel.set_bevel_outer(ui::Bevel::Lowered);
        r.panel.set_color(ui::kWindow);
        r.panel.set_caption("?");
    }
    Button_Close.set_bounds(82, 170, 75, 24);
    Button_Close.set_caption("&Close");
    Button_Close.on_click = [this] { hide(); };
}

// Version 1.12 and 2.00 pass, 1.11 does not. The packet's id is not looked at, so the caller must
// know that this is a version report.
bool datums_reported(const korb::KORBPKT& pkt) {
    // The application-layer version (bytes 0 and 1) decides.
    return pkt.len == 10 && (pkt.buf[0] >= 2 || pkt.buf[1] >= 12);
}

void TForm_Product::on_displayed_port_changed() {
    // The new port's versions follow its answer to the version request the switch sends.
    for (ui::Panel* p : {&Panel_NavVersion, &Panel_NavDate, &Panel_SigVersion, &Panel_SigDate})
        p->set_caption("?");
}

void TForm_Product::on_report(const ReportEvent& ev) {
    if (!ev.displayed || !ev.is(kVersions))
        return;
    // show_versions takes a reference to an array of exactly ten bytes, which a pointer into the
    // packet cannot give.
    std::uint8_t b[10];
    std::memcpy(b, ev.pkt.buf.data(), sizeof b);
    show_versions(b);
}

// Each block is major, minor, day, month, year; the second one starts at byte 5.
void TForm_Product::show_versions(const std::uint8_t (&b)[10]) {
    Panel_NavVersion.set_caption(version_text(b[0], b[1]));
    Panel_NavDate.set_caption(date_text(b[2], b[3], b[4]));
    Panel_SigVersion.set_caption(version_text(b[5], b[6]));
    Panel_SigDate.set_caption(date_text(b[7], b[8], b[9]));
}

} // namespace watch
