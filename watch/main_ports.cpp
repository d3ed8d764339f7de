// The port manager of the main window: the 200 ms tick, the port commands, the monitor
// panels, the change of displayed port, and message boxes kept out of the tick.
#include "watch/main.h"

#include "watch/Track_reports.h"

#include <cstdio>

namespace watch {

// ---- Message boxes and deferred actions -----------------------------------------------------

ui::MsgResult TForm_Main::message(const ui::MessageRequest& r) {
    // Outside a tick the box opens at once and the user's real choice is returned.
    if (tick_depth_ == 0)
        return msg.show(r);
    // The lambda holds its own copy of the request, since r may be gone by the time the queue
    // runs. The caller gets a fixed answer immediately: Yes, Retry, Abort or OK, depending on the
    // buttons. What the user later picks is discarded, so code that can run inside a tick must not
    // rely on the result.
    deferred_.push_back([this, r] { msg.show(r); });
    switch (r.buttons) {
    case ui::MsgButtons::YesNo:
    case ui::MsgButtons::YesNoCancel: return ui::MsgResult::Yes;
    case ui::MsgButtons::RetryCancel: return ui::MsgResult::Retry;
    case ui::MsgButtons::AbortRetryIgnore: return ui::MsgResult::Abort;
    default: return ui::MsgResult::OK;
    }
}

void TForm_Main::defer(std::function<void()> action) {
    // Outside a tick the action runs before defer returns; inside one it waits for flush_deferred.
    if (tick_depth_ == 0) {
        action();
        return;
    }
    deferred_.push_back(std::move(action));
}

void TForm_Main::flush_deferred() {
    // Ticks that run while a box is open (its nested event loop) leave their own boxes in the
    // queue for this loop, so boxes come in the order they were raised.
    if (flushing_)
        return;
    flushing_ = true;
    while (!deferred_.empty()) {
        // Taken off the queue before it runs, because the action may add entries of its own. The
        // loop tests the queue again after each one, so those run in the same flush.
        std::function<void()> action = std::move(deferred_.front());
        deferred_.pop_front();
        action();
    }
    flushing_ = false;
}

// ---- The tick -------------------------------------------------------------------------------

void TForm_Main::detection_step(PortRecord& rec) {
    const int i = rec.port_index;
    const int c = rec.detection_countdown;
    // One step per tick. From 7, three ticks only count down, the fourth sets the line codes, the
    // fifth waits, the sixth sends 0x1F and the seventh sends the other four queries. At 0 nothing
    // happens.
    if (c > 4) {
        rec.detection_countdown = c - 1;
    } else if (c == 4) {
        rec.detection_countdown = 3;
        rec.line = k9600_8O1;
        if (i + 1 == displayed_port)
            Panel_Serial.set_caption(port_line_text(i + 1, k9600_8O1));
    } else if (c == 3) {
        rec.detection_countdown = 2;
    } else if (c == 2) {
        rec.detection_countdown = 1;
        send_0x1F(sender, i);
    } else if (c == 1) {
        rec.detection_countdown = 0;
        send_0x62q(sender, i);
        send_0x35q(sender, i);
        send_0x8E15q(sender, i);
        send_0x21(sender, i);
    }
}

void TForm_Main::KORBTimer() {
    // Nonzero for the whole tick, which makes message() and defer() queue their work instead of
    // opening a box halfway through the port loop.
    ++tick_depth_;
    ++ticks;
    // Each lamp stays lit across one full tick. The first tick that finds it lime sets hold, and
    // the next turns it grey and clears hold, so a lamp lit between ticks shows for 200 to 400 ms.
    for (auto [shape, hold] : {std::pair{&Shape_TxLED, &tx_hold}, {&Shape_RxLED, &rx_hold}}) {
        if (*hold) {
            shape->set_color(ui::kGrey);
            *hold = false;
        }
        if (shape->color() == ui::kLime)
            *hold = true;
    }

    bool any_open = false;
    for (PortRecord& rec : ports.port) {
        if (!rec.open) {
            // Closing a port by any route cancels its detection here, so a search does not resume
            // when the port is reopened.
            detectors_[static_cast<std::size_t>(rec.port_index)].reset();
            continue;
        }
        any_open = true;
        if (detecting(rec.port_index)) {
            line_detection_step(rec);
            // Skips link_drain, which would otherwise compete with the detector for the received
            // bytes.
            continue;
        }
        detection_step(rec);
        link_drain(rec, packet_handler, false);
        char why[kLinkMessageBytes];
        if (take_link_gone(ports, rec.port_index, why)) {
            char text[kLinkMessageBytes + 16];
            std::snprintf(text, sizeof text, "COM%d: %s", rec.port_index + 1, why);
            Panel_Hint.set_caption(text);
        }
    }

    // Runs 0 to 9 and wraps, so a cycle is ten ticks or two seconds. Requests placed in two phases
    // five apart go out once a second. The phase advances even while no port is open.
    query_phase = query_phase == 9 ? 0 : query_phase + 1;
    if (any_open) {
        switch (query_phase) {
        case 0:
        case 5:
            if (auto_query)
                send_0x26(sender, PortSelectDisplay);
            break;
        case 1:
        case 6:
            if (auto_query)
                send_0x24(sender, PortSelectDisplay);
            break;
        case 2:
        case 7:
            if (auto_query)
                send_0x3C(sender, PortSelectDisplay);
            break;
        case 3:
        case 8: age_satellite_rows(*this); break;
        case 4:
            // Until the displayed receiver has given a time (its first answer often comes
            // before it has one), ask for it once per cycle.
            if (auto_query && gps_seconds == 0)
                send_0x21(sender, PortSelectDisplay);
            break;
        case 9:
            // Closes a two-second activity window: activity_previous holds the last finished one,
            // which the panel colours and MenuCOM_CloseQuietClick use.
            for (PortRecord& rec : ports.port) {
                rec.activity_previous = rec.activity_current;
                rec.activity_current = 0;
            }
            recolour_monitor_panels();
            // Comes after the shift above, because auto_find_detect closes ports by
            // activity_previous. The countdown starts at 2: the first pass through phase 9 ends a
            // window that was already running, and the second ends a full one. It stands still
            // while no port is open.
            if (auto_find_countdown > 0 && --auto_find_countdown == 0)
                auto_find_detect();
            break;
        default: break;
        }
    }
    // Once a second, whether or not a port is open.
    if (ticks % 5 == 0)
        show_link_health();
    // Lowered before the flush, so that queued boxes are shown directly and not put back in the
    // queue.
    --tick_depth_;
    if (tick_depth_ == 0)
        flush_deferred();
}

// ---- Port commands --------------------------------------------------------------------------

std::string TForm_Main::open_failure_line(int index) {
    char reason[kLinkMessageBytes];
    link_trouble_text(ports, index, reason);
    return reason;
}

void TForm_Main::note_open_failure(int index, bool quiet, int& failures) {
    // Quiet failures are not even counted, so failures stays 0 for an auto-find.
    if (quiet)
        return;
    // Only the first failure is written to the hint panel; later ones just raise the count, which
    // MenuCOM_OpenAllClick adds to the text.
    if (failures++ == 0) {
        char text[kLinkMessageBytes + 32];
        std::snprintf(text, sizeof text, "COM%d not opened: %s", index + 1,
                      open_failure_line(index).c_str());
        Panel_Hint.set_caption(text);
    }
}

void TForm_Main::close_unless_displayed(PortRecord& rec) {
    // Monitoring ends in every case, but a displayed port with a live link stays open because the
    // window still needs its data. A displayed port whose link is dead is closed as well.
    rec.monitored = 0;
    if (rec.port_index + 1 != displayed_port || !link_live(rec))
        link_close(rec);
}

namespace {

// Open All and Auto Find share this; auto-find names no failure.
void open_enabled(TForm_Main& f, bool quiet, int& failures,
                  const std::function<void(int, bool, int&)>& note) {
    for (int k = 0; k < f.enabled.count; ++k) {
        // The enabled list holds COM numbers from 1, while the port array counts from 0.
        const int index = f.enabled.com[static_cast<std::size_t>(k)] - 1;
        if (index < 0 || index >= kPortCount)
            continue;
        if (link_live(f.ports.port[static_cast<std::size_t>(index)]))
            continue; // already open: nothing to say
        if (open_port(f.ports, index) != 0)
            note(index, quiet, failures);
    }
    // A second pass, so that ports which were already open and skipped above are also marked as
    // monitored.
    for (int k = 0; k < f.enabled.count; ++k) {
        const int index = f.enabled.com[static_cast<std::size_t>(k)] - 1;
        if (index >= 0 && index < kPortCount && f.ports.port[static_cast<std::size_t>(index)].open)
            f.ports.port[static_cast<std::size_t>(index)].monitored = 1;
    }
    f.recolour_monitor_panels();
}

} // namespace

void TForm_Main::MenuCOM_OpenAllClick() {
    int failures = 0;
    open_enabled(*this, false, failures,
                 [this](int i, bool q, int& n) { note_open_failure(i, q, n); });
    // The caption already names the first failure, so three failures add "(and 2 more)".
    if (failures > 1) {
        std::string text = Panel_Hint.caption();
        text += " (and " + std::to_string(failures - 1) + " more)";
        Panel_Hint.set_caption(text);
    }
}

void TForm_Main::MenuCOM_FindAllClick() {
    int failures = 0;
    open_enabled(*this, true, failures,
                 [this](int i, bool q, int& n) { note_open_failure(i, q, n); });
    // The baseline is taken after opening, so that auto_find_detect sees only what arrives from
    // here on.
    for (std::size_t i = 0; i < kPortCount; ++i) {
        find_packets_[i] = ports.port[i].counters.packets;
        find_bytes_[i] = ports.port[i].counters.bytes_in;
    }
    // Counted down in phase 9 of KORBTimer, so detection starts roughly two to four seconds later.
    auto_find_countdown = 2;
}

void TForm_Main::MenuCOM_BreakAllClick() {
    // Only arms the countdown; detection_step does the work over the next seven ticks.
    for (PortRecord& rec : ports.port)
        if (rec.open)
            rec.detection_countdown = 7;
}

void TForm_Main::MenuCOM_CloseAllClick() {
    for (PortRecord& rec : ports.port)
        if (rec.open)
            close_unless_displayed(rec);
    recolour_monitor_panels();
}

void TForm_Main::MenuCOM_CloseQuietClick() {
    // Quiet means no activity in the last finished two-second window. Bytes in the current window
    // do not count yet.
    for (PortRecord& rec : ports.port)
        if (rec.open && rec.activity_previous == 0)
            close_unless_displayed(rec);
    recolour_monitor_panels();
}

void TForm_Main::MenuCOM_EnablePortsClick() {
    enabled.enable_all();
    fill_port_selector();
}

void TForm_Main::MouseLeft(int i, bool right) {
    if (i < 0 || i >= kPortCount)
        return;
    if (right) {
        // A right click only records the port, counted from 0, for menu commands such as
        // MenuCOM_DetectLineClick.
        popup_port = i; // for the COM pop-up that opens next
        return;
    }
    PortRecord& rec = ports.port[static_cast<std::size_t>(i)];
    if (link_live(rec)) {
        // A left click on a live port toggles monitoring. Once unmonitored it is closed, unless it
        // is on display.
        rec.monitored = rec.monitored ? 0 : 1;
        if (!rec.monitored && i + 1 != displayed_port)
            link_close(rec);
    } else if (open_port(ports, i) == 0) {
        rec.monitored = 1;
    } else {
        int failures = 0;
        note_open_failure(i, false, failures);
        return;
    }
    recolour_monitor_panels();
}

void TForm_Main::ComboBox_DisplayComChange() {
    // This is a position in the enabled list, not a COM number; a negative one means no selection.
    const int pos = ComboBox_DisplayCom.item_index();
    if (pos < 0 || pos >= enabled.count)
        return;
    display_port(enabled.com[static_cast<std::size_t>(pos)]);
}

void TForm_Main::display_port(int com) {
    if (com == displayed_port || com < 1 || com > kPortCount)
        return;
    bool listed = false;
    for (int k = 0; k < enabled.count; ++k)
        listed = listed || enabled.com[static_cast<std::size_t>(k)] == com;
    // The port must be in the list before the selector can point at it. The loop below then
    // selects it, since refilling the list selects another entry.
    if (!listed) {
        enabled.add_sorted(com);
        fill_port_selector();
    }
    for (int k = 0; k < enabled.count; ++k)
        if (enabled.com[static_cast<std::size_t>(k)] == com)
            ComboBox_DisplayCom.set_item_index(k);
    PortRecord& rec = port_of(com);
    // A failed open is reported but does not stop the change: the port becomes the displayed one
    // anyway.
    if (!link_live(rec) && open_port(ports, com - 1) != 0) {
        char text[64 + kLinkMessageBytes];
        std::snprintf(text, sizeof text, "Could not initialize COM%d.\n%s", com,
                      open_failure_line(com - 1).c_str());
        message({text, "Error", ui::MsgButtons::OK, ui::MsgIcon::None, 1});
    }
    clear_status_display();
    clear_previous_port_values();
    // Must be looked up before displayed_port changes. The old port was perhaps open only for
    // display, so it is closed unless monitoring still needs it.
    PortRecord& old = port_of(displayed_port);
    if (old.open && !old.monitored)
        link_close(old);
    displayed_port = com;
    // Called after displayed_port is set, so listeners that read it see the new port.
    for (ReportListener* l : listeners_)
        l->on_displayed_port_changed();
    gps_seconds = 0; // the new port's time is asked below, and again until it comes
    Panel_Serial.set_caption(port_line_text(com, rec.line));
    app.set_title(std::to_string(com) + " KorbWatch32");
    // Has to follow clear_previous_port_values, which blanks this panel.
    Panel_Version.set_caption(firmware[static_cast<std::size_t>(com - 1)]);
    send_0x1F(sender, com - 1);
    send_0x62q(sender, com - 1);
    send_0x35q(sender, com - 1);
    send_0x8E15q(sender, com - 1);
    send_0x21(sender, com - 1);
}

void TForm_Main::clear_previous_port_values() {
    for (std::size_t i = 0; i < kChannels; ++i) {
        // Channels with no age are skipped, so listeners hear only about those that were in use.
        if (channel_age[i] <= 0)
            continue;
        channel_age[i] = 0;
        for (ReportListener* l : listeners_)
            l->on_channel_aged(i);
        for (ui::Panel* p : {&Panel_SV[i], &Panel_AMU[i], &Panel_EL[i], &Panel_AZ[i]})
            p->set_caption("");
        Panel_SV[i].set_color(ui::kWindow);
    }
    for (ui::Label* l : {&Label_BBRAMLed, &Label_AntennaLed, &Label_RTCLed, &Label_AlmanacLed})
        l->set_caption("");
    Panel_Version.set_caption("");
}

void TForm_Main::Button_TxAllClick() {
    Shape_TxAll.set_color(Shape_TxAll.color() == ui::kLime ? ui::kGrey : ui::kLime);
}

void TForm_Main::recolour_monitor_panels() {
    for (std::size_t i = 0; i < kPortCount; ++i) {
        const PortRecord& rec = ports.port[i];
        // The first match wins: an open port with a diagnosis is red even if unmonitored, then
        // come unmonitored, active and silent ports. Testing rec.open keeps an old diagnosis from
        // colouring a closed port.
        const bool fault = rec.open && diagnoses_[i].kind != rx::Diagnosis::Kind::Healthy;
        Panel_MonCom[i].set_color(fault                   ? ui::kRed
                                  : !rec.monitored        ? ui::kButtonFace
                                  : rec.activity_previous ? ui::kLime
                                                          : ui::kYellow);
    }
}

void TForm_Main::fill_port_selector() {
    // A count of -1 leaves the selector as it is, and the loop further down then runs zero times,
    // so all panels end up disabled.
    if (enabled.count != -1) {
        std::vector<std::string> items;
        for (int k = 0; k < enabled.count; ++k)
            items.push_back("COM" + std::to_string(enabled.com[static_cast<std::size_t>(k)]));
        ComboBox_DisplayCom.set_items(std::move(items));
        // The first entry is a fallback; the last loop replaces it if the displayed port is in the
        // list.
        ComboBox_DisplayCom.set_item_index(0);
    }
    // All panels are disabled first, so that ports dropped from the list do not stay clickable.
    for (std::size_t i = 0; i < kPortCount; ++i) {
        Panel_MonCom[i].set_enabled(false);
        Panel_MonCom[i].set_font_color(ui::kInactiveCaption);
    }
    for (int k = 0; k < enabled.count; ++k) {
        const int com = enabled.com[static_cast<std::size_t>(k)];
        if (com < 1 || com > kPortCount)
            continue;
        Panel_MonCom[static_cast<std::size_t>(com - 1)].set_enabled(true);
        Panel_MonCom[static_cast<std::size_t>(com - 1)].set_font_color(ui::kWindowText);
        if (com == displayed_port)
            ComboBox_DisplayCom.set_item_index(k);
    }
}

} // namespace watch
