// Link health in the main window: the counters' diagnosis on the monitor panels and the hint
// panel, and Detect Line Settings driving the auto-baud detector over a real port.
#include "watch/main.h"

#include <cstdio>

namespace watch {

namespace {

// Fallback hover text: show_link_health puts it on a port's panel whenever the diagnosis has no
// text of its own.
constexpr const char* kMonitorPanelHint =
    "When lit, this port is monitored; when green, receiving packets";

// Any parity letter other than N or E becomes Odd, and any stop-bit count other than 2 becomes
// One, so an unexpected value still gives a complete device setting.
platform::LineSettings device_line(const rx::LineSetting& l) {
    platform::LineSettings s;
    s.baud = l.baud;
    s.data_bits = l.data_bits;
    s.parity = l.parity == 'N'   ? platform::Parity::None
               : l.parity == 'E' ? platform::Parity::Even
                                 : platform::Parity::Odd;
    s.stop_bits = l.stop_bits == 2 ? platform::StopBits::Two : platform::StopBits::One;
    return s;
}

// The monitor's line codes for a setting; false when its rate has no code (the device still
// runs at it).
bool line_codes(const rx::LineSetting& l, LineCodes& out) {
    // A rate's code is its position in this table plus one: 110 gives 1, 9600 gives 7, 38400 gives
    // 9. Reordering or inserting entries changes the codes.
    static constexpr std::uint32_t kCodedBauds[] = {110,  300,  600,   1200, 2400,
                                                    4800, 9600, 19200, 38400};
    std::uint8_t code = 0;
    for (std::uint8_t i = 0; i < std::size(kCodedBauds); ++i)
        if (kCodedBauds[i] == l.baud)
            code = static_cast<std::uint8_t>(i + 1);
    // Code 0 means no match in the table. Returning before the first write to out leaves the
    // caller's codes untouched.
    if (code == 0 || l.data_bits < 5 || l.data_bits > 8)
        return false;
    out.baud = code;
    // Data bits are stored as an offset from 5, so 8 becomes 3; the range check above keeps the
    // subtraction from going negative.
    out.data_bits = static_cast<std::uint8_t>(l.data_bits - 5);
    out.parity = l.parity == 'N' ? 0 : l.parity == 'E' ? 2 : 1;
    out.stop_bits = l.stop_bits == 2 ? 1 : 0;
    return true;
}

// Bytes queued at the old setting mean nothing at the new one.
void discard_input(PortRecord& rec) {
    // Limited to eight reads so that a port receiving without pause cannot hold up the tick. The
    // loop also ends on a read error, and the bytes dropped here are not added to the counters.
    for (int i = 0; i < 8 && rec.device.read(rec.read_buf) > 0; ++i) {
    }
}

void send_probe(PortRecord& rec) {
    const auto probe = rx::LineDetector::probe_bytes();
    // The probe counts as sent only when write_frame returns 0.
    if (rec.device.write_frame(probe) == 0)
        rx::count_bytes_out(rec.counters, probe.size());
}

} // namespace

void TForm_Main::show_link_health() {
    const std::int64_t now = link_now_ms();
    for (std::size_t i = 0; i < kPortCount; ++i) {
        PortRecord& rec = ports.port[i];
        // A port under detection gets a default diagnosis, because traffic at trial settings says
        // little about the link.
        rx::Diagnosis d =
            detecting(static_cast<int>(i)) ? rx::Diagnosis{} : link_diagnosis(rec, now);
        // The hint panel is shared with other messages. Comparing its caption with the previous
        // diagnosis, before that is replaced below, lets a cured port clear its own text without
        // wiping somebody else's.
        const bool was_shown =
            !diagnoses_[i].text.empty() && Panel_Hint.caption() == diagnoses_[i].text;
        if (static_cast<int>(i) + 1 == displayed_port) {
            if (!d.text.empty())
                Panel_Hint.set_caption(d.text);
            else if (was_shown)
                Panel_Hint.set_caption("");
        }
        Panel_MonCom[i].set_hint(d.text.empty() ? std::string(kMonitorPanelHint) : d.text);
        // Moved last because d.text is used above. recolour_monitor_panels reads diagnoses_, so
        // the colours are refreshed only after the loop has renewed all of them.
        diagnoses_[i] = std::move(d);
    }
    recolour_monitor_panels();
}

void TForm_Main::MenuCOM_DetectLineClick() {
    // popup_port counts from 0 and displayed_port from 1, so COM3 is 2 in either case. A negative
    // popup_port falls back to the displayed port.
    detect_line(popup_port >= 0 ? popup_port : displayed_port - 1);
}

void TForm_Main::detect_line(int i) {
    if (i < 0 || i >= kPortCount || detecting(i))
        return;
    PortRecord& rec = ports.port[static_cast<std::size_t>(i)];
    // Saved before the port is opened, so that a failed search can tell whether the port should
    // stay open afterwards.
    detect_was_monitored_[static_cast<std::size_t>(i)] = rec.monitored != 0;
    if (!rec.open && open_port(ports, i) != 0) {
        int failures = 0;
        note_open_failure(i, false, failures);
        return;
    }
    rec.detection_countdown = 0; // nothing of the usual start-up goes out at a trial setting
    // While this slot holds a detector, KORBTimer hands the port to line_detection_step instead of
    // the usual countdown and packet drain. Resetting the slot ends the search.
    rx::LineDetector& det = detectors_[static_cast<std::size_t>(i)].emplace();
    det.start(link_now_ms());
    // The order matters: the device changes setting, old input is dropped, and only then does the
    // probe go out, so its answer is not thrown away with the stale bytes.
    rec.device.configure(device_line(det.setting()));
    discard_input(rec);
    send_probe(rec);
    char text[64];
    std::snprintf(text, sizeof text, "COM%d: detecting line settings...", i + 1);
    Panel_Hint.set_caption(text);
}

void TForm_Main::line_detection_step(PortRecord& rec) {
    const int i = rec.port_index;
    auto& slot = detectors_[static_cast<std::size_t>(i)];
    // The slot must hold a detector, which KORBTimer checks before calling. det refers into the
    // slot and is invalid after any slot.reset() below.
    rx::LineDetector& det = *slot;
    const std::int64_t now = link_now_ms();
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", i + 1);
    rec.device.service();
    const long n = rec.device.read(rec.read_buf);
    // A read error ends the search. The record is not closed here; if it is still open, the next
    // tick treats it as an ordinary port again.
    if (n < 0) {
        rec.trouble = rec.device.error();
        slot.reset();
        char why[kLinkMessageBytes];
        char text[kLinkMessageBytes + 16];
        std::snprintf(text, sizeof text, "%s: %s", name, link_trouble_text(ports, i, why));
        Panel_Hint.set_caption(text);
        return;
    }
    if (n > 0) {
        rx::count_bytes_in(rec.counters, static_cast<std::uint64_t>(n), now);
        det.feed(std::span<const std::uint8_t>(rec.read_buf.data(), static_cast<std::size_t>(n)),
                 now);
    }
    // Polled on every tick, even when nothing was read, so that elapsed time alone can move the
    // search on.
    switch (det.poll(now)) {
    case rx::LineDetector::Action::Listen: break;
    case rx::LineDetector::Action::Switch:
        rec.device.configure(device_line(det.setting()));
        discard_input(rec);
        send_probe(rec);
        break;
    case rx::LineDetector::Action::Found: {
        // Copied out first, because the reset destroys the detector that det refers to.
        const rx::LineSetting found = det.setting();
        slot.reset();
        // Starts from the current codes, and rec.line changes only if the found rate has a code.
        // Otherwise the device runs at the found setting while rec.line keeps the old one.
        LineCodes codes = rec.line;
        if (line_codes(found, codes))
            rec.line = codes;
        // Drops any partly collected frame, so that bytes from before the search are not joined to
        // the first packet at the found setting.
        rec.collector = {};
        rec.in_frame = false;
        rec.monitored = 1;
        // Starting at 2 skips step 4 of detection_step, which would overwrite rec.line with
        // k9600_8O1.
        rec.detection_countdown = 2; // version and settings queries at the found setting
        Panel_Hint.set_caption(rx::found_text(name, found));
        if (i + 1 == displayed_port) {
            char text[48];
            std::snprintf(text, sizeof text, "COM%d %u, %u-%c-%u", i + 1, found.baud,
                          static_cast<unsigned>(found.data_bits), found.parity,
                          static_cast<unsigned>(found.stop_bits));
            Panel_Serial.set_caption(text);
        }
        recolour_monitor_panels();
        break;
    }
    case rx::LineDetector::Action::Failed:
        slot.reset();
        Panel_Hint.set_caption(rx::not_found_text(name));
        // A failed search has not touched rec.line, so it still describes the setting to go back
        // to.
        rec.device.configure(line_settings(rec.line));
        // A port that was not monitored before the search is closed again, unless it is the one on
        // display.
        if (!detect_was_monitored_[static_cast<std::size_t>(i)] && i + 1 != displayed_port)
            link_close(rec);
        recolour_monitor_panels();
        break;
    }
}

void TForm_Main::auto_find_detect() {
    // The ports that heard bytes but no packet during the pass: closed by the pass like every
    // quiet port, then opened again for detection.
    std::array<bool, kPortCount> candidate{};
    for (std::size_t i = 0; i < kPortCount; ++i) {
        const PortRecord& rec = ports.port[i];
        // Compared with the counts saved by MenuCOM_FindAllClick: bytes up from 100 to 140 with
        // packets still at 3 makes a candidate. This must be worked out before the close below,
        // which clears rec.open.
        candidate[i] = rec.open && rec.counters.bytes_in > find_bytes_[i] &&
                       rec.counters.packets == find_packets_[i];
    }
    MenuCOM_CloseQuietClick();
    for (std::size_t i = 0; i < kPortCount; ++i)
        if (candidate[i])
            detect_line(static_cast<int>(i));
}

} // namespace watch
