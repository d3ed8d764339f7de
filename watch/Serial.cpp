// The serial port dialog and the receiver-port apply step.
#include "watch/Serial.h"

#include "korb/k_frame.h"
#include "watch/main.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace watch {

namespace km = korb::monitor;

namespace {

// Sets line and protocol of a receiver's two ports and, if the user agrees, moves the PC's ports
// to the same line. set_port turns list positions into codes for apply_receiver_port_settings,
// which sends the command, waits until it has left the PC and only then changes the PC side; the
// other order would send it at settings the receiver does not use yet. Saving to flash is offered
// last. show_port_config maps a report back to the lists with the same tables and offsets.
constexpr const char* kCaption = "Serial Port Configuration";

// Receiver protocol masks by list position, and back.
constexpr std::uint8_t kProtocolIn[3] = {2, 1, 8};  // KORB, LEXO, RTCM
// Must follow the item order in kRows. LEXO is mask 1 in both tables, but at position 1 for input
// and position 2 for output.
constexpr std::uint8_t kProtocolOut[3] = {2, 4, 1}; // KORB, NMEA, LEXO

// Positions outside the table fall back to 2, which is KORB in both directions. set_port has
// already refused an empty selection.
std::uint8_t mask_at(const std::uint8_t (&table)[3], int position) {
    return position >= 0 && position < 3 ? table[position] : 2;
}

// Only an exact match counts: a mask of 3, with two bits set, has no entry and gives -1, so the
// list shows no choice instead of a wrong one.
int position_of(const std::uint8_t (&table)[3], std::uint8_t mask) {
    for (int i = 0; i < 3; ++i)
        if (table[i] == mask)
            return i;
    return -1;
}

// One line of the dialog, used for both ports. The label also names the list in set_port's
// message.
struct Row {
    const char* label;
    std::vector<std::string> items;
    const char* hint;
};

// The row order must match the combos arrays in the constructor and in set_port. The item order
// matters as well, since codes are computed from positions.
const Row kRows[6] = {
    {"Baud Rate", {"2400", "4800", "9600", "19200", "38400"}, "Baud Rate"},
    {"Data Bits", {"8"}, "Numer of data bits"},
    {"Parity", {"None", "Odd", "Even"}, "Parity"},
    {"Stop Bits", {"1", "2"}, "Number of stop bits"},
    {"Protocol In", {"KORB", "LEXO", "RTCM"}, ""},
    {"Protocol Out", {"KORB", "NMEA", "LEXO"}, ""},
};

// Time of one character on the line, in milliseconds.
double char_ms(const LineCodes& codes) {
    // Counts one start bit plus data, parity and stop bits: 8 data bits, no parity and one stop
    // bit make 10 bits, about 1.04 ms at 9600 baud.
    const platform::LineSettings l = line_settings(codes);
    const int bits = 1 + l.data_bits + (l.parity == platform::Parity::None ? 0 : 1) +
                     (l.stop_bits == platform::StopBits::Two ? 2 : 1);
    return bits * 1000.0 / l.baud;
}

// Waits until the frame has left the PC at the port's current line settings (the pending
// queue emptied, the kernel's output drained) and returns the margin still to wait for what
// a UART or adapter holds: one frame time. The wait is bounded by what is queued, so a
// stalled line cannot hang the program.
double wait_sent(PortRecord& rec, std::size_t frame_bytes) {
    // rec.line must still hold the old settings here, as those are what the queued bytes go out
    // with.
    const double ms = char_ms(rec.line);
    // Half a second plus twice the time the queue needs: 960 bytes at 9600 baud and 10 bits each
    // take 1000 ms, so the limit is about 2500 ms.
    const auto limit =
        static_cast<int>(500 + 2 * ms * static_cast<double>(rec.device.queued_output()));
    rec.device.wait_sent(limit);
    return ms * static_cast<double>(frame_bytes);
}

} // namespace

TForm_Serial::TForm_Serial(TForm_Main& main) : ui::Form("Form_Serial"), main_(main) {
    set_caption(kCaption);
    set_client_size(404, 219);
    ui::Label* heads[2] = {&Label_Port1, &Label_Port2};
    ui::Panel* panels[2] = {&Panel_Port1, &Panel_Port2};
    // The second index follows kRows, as combos does below, so r picks the matching label, list
    // and texts.
    ui::Label* labels[2][6] = {
        {&Label_Port1BaudRate, &Label_Port1DataBits, &Label_Port1Parity, &Label_Port1StopBits,
         &Label_Port1ProtocolIn, &Label_Port1ProtocolOut},
        {&Label_Port2BaudRate, &Label_Port2DataBits, &Label_Port2Parity, &Label_Port2StopBits,
         &Label_Port2ProtocolIn, &Label_Port2ProtocolOut}};
    for (int p = 0; p < 2; ++p) {
        panels[p]->set_bounds(4 + p * 200, 4, 196, 190);
        panels[p]->set_hint("Serial Port Configuration: Packet BC.");
        heads[p]->set_bounds(8, 4, 80, 13);
        heads[p]->set_caption(p == 0 ? "Port 1" : "Port 2");
        heads[p]->set_bold(true);
        const PortLists l = lists(p);
        ui::ComboBox* combos[6] = {l.baud,      l.data_bits,   l.parity,
                                   l.stop_bits, l.protocol_in, l.protocol_out};
        for (int r = 0; r < 6; ++r) {
            const int top = 22 + r * 23;
            labels[p][r]->set_bounds(8, top + 3, 84, 13);
            labels[p][r]->set_caption(kRows[r].label);
            combos[r]->set_bounds(96, top, 92, 21);
            combos[r]->set_items(kRows[r].items);
            combos[r]->set_hint(kRows[r].hint);
        }
    }
    Button_Port1.set_bounds(58, 162, 80, 24);
    Button_Port1.set_caption("&Set Port 1");
    Button_Port1.on_click = [this] { Button_Port1Click(); };
    Button_Port2.set_bounds(58, 162, 80, 24);
    Button_Port2.set_caption("Set Port &2");
    Button_Port2.on_click = [this] { Button_Port2Click(); };
    Button_Cancel.set_bounds(164, 196, 75, 21);
    Button_Cancel.set_caption("&Close");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { Button_CancelClick(); };
}

// Any port other than 0 gets the lists of port 2, so callers must pass 0 or 1.
TForm_Serial::PortLists TForm_Serial::lists(int port) {
    if (port == 0)
        return {&ComboBox_Port1BaudRate, &ComboBox_Port1DataBits,   &ComboBox_Port1Parity,
                &ComboBox_Port1StopBits, &ComboBox_Port1ProtocolIn, &ComboBox_Port1ProtocolOut};
    return {&ComboBox_Port2BaudRate, &ComboBox_Port2DataBits,   &ComboBox_Port2Parity,
            &ComboBox_Port2StopBits, &ComboBox_Port2ProtocolIn, &ComboBox_Port2ProtocolOut};
}

void TForm_Serial::Button_Port1Click() {
    set_port(0);
}

void TForm_Serial::Button_Port2Click() {
    set_port(1);
}

void TForm_Serial::Button_CancelClick() {
    user_close();
}

void TForm_Serial::set_port(int port) {
    const PortLists l = lists(port);
    const ui::ComboBox* combos[6] = {l.baud,      l.data_bits,   l.parity,
                                     l.stop_bits, l.protocol_in, l.protocol_out};
    // A list without a selection has no code to send; a guessed one could cut the link.
    for (int r = 0; r < 6; ++r) {
        if (combos[r]->item_index() >= 0)
            continue;
        char text[96];
        std::snprintf(text, sizeof text, "Choose the Port %d %s first; nothing was sent.", port + 1,
                      kRows[r].label);
        main_.message({text, kCaption, ui::MsgButtons::OK, ui::MsgIcon::Warning, 1});
        return;
    }
    ReceiverPortSettings s;
    s.port = static_cast<std::uint8_t>(port);
    // The codes of the first entries are 5 for baud and 3 for data bits: 9600, at position 2, is
    // sent as 7, and 8 data bits, at position 0, as 3. show_port_config takes the same offsets off
    // again.
    s.baud = static_cast<std::uint8_t>(l.baud->item_index() + 5);
    s.data_bits = static_cast<std::uint8_t>(l.data_bits->item_index() + 3);
    s.parity = static_cast<std::uint8_t>(l.parity->item_index());
    s.stop_bits = static_cast<std::uint8_t>(l.stop_bits->item_index());
    s.protocol_in = mask_at(kProtocolIn, l.protocol_in->item_index());
    s.protocol_out = mask_at(kProtocolOut, l.protocol_out->item_index());
    apply_receiver_port_settings(main_, s);
    // Comes last, so that the save request follows the settings to the receiver, on the new line
    // if the PC was switched.
    if (main_.message({"Do you wish to save the receiver settings to Flash memory?", "Warning",
                       ui::MsgButtons::YesNo, ui::MsgIcon::Warning, 2}) == ui::MsgResult::Yes)
        send_0x8E26s(main_.sender, PortSelectDisplay);
}

void TForm_Serial::show_port_config(const korb::KORBPKT& pkt) {
    const auto* b = pkt.buf.data();
    // Without this test a higher port number would overwrite the lists of port 2.
    if (b[0] > 1)
        return;
    const PortLists l = lists(b[0]);
    // Code 7 selects position 2, 9600. A code below the first entry gives -1, which set_port later
    // refuses to send.
    l.baud->set_item_index(b[1] >= 5 ? b[1] - 5 : -1);
    l.data_bits->set_item_index(b[3] >= 3 ? b[3] - 3 : -1);
    l.parity->set_item_index(b[4]);
    l.stop_bits->set_item_index(b[5]);
    l.protocol_in->set_item_index(position_of(kProtocolIn, b[7]));
    l.protocol_out->set_item_index(position_of(kProtocolOut, b[8]));
}

void apply_receiver_port_settings(TForm_Main& main, const ReceiverPortSettings& settings) {
    ReceiverPortSettings s = settings;
    // Asked before the command is built, because the answer decides its port byte.
    const bool update_pc =
        main.message({"Change PC com settings to match?", "Update PC?", ui::MsgButtons::YesNo,
                      ui::MsgIcon::None, 1}) == ui::MsgResult::Yes;
    if (update_pc)
        s.port = 0xFF; // whichever receiver port this PC is on
    km::PacketBytes p;
    km::cmd_0xBCs(p, s.port, s.baud, s.data_bits, s.parity, s.stop_bits, s.protocol_in,
                  s.protocol_out);
    send_packet(main.sender, PortSelectDisplay, p.span());
    if (!update_pc)
        return;

    const LineCodes codes{s.baud, s.data_bits, s.parity, s.stop_bits};
    main.Panel_Serial.set_caption(port_line_text(main.displayed_port, codes));

    // The ports the command went to; each changes only after its frame has left.
    std::vector<PortRecord*> targets;
    // With sending to all switched on, each open port is a target; otherwise just the displayed
    // one, and only while open. displayed_port counts from 1, the array from 0.
    if (tx_all_on(main.sender)) {
        for (PortRecord& rec : main.ports.port)
            if (rec.open)
                targets.push_back(&rec);
    } else if (PortRecord& rec = main.ports.port[static_cast<std::size_t>(main.displayed_port - 1)];
               rec.open) {
        targets.push_back(&rec);
    }
    // Framed here only for the length on the wire, from which wait_sent computes the margin.
    korb::FrameBuffer frame{};
    const std::size_t frame_bytes = korb::frame_packet(p.span(), frame);
    // The ports are drained one after another and then share a single sleep as long as the largest
    // margin. A 20-byte frame at 9600 baud and 10 bits a character needs about 20.8 ms.
    double margin_ms = 0;
    for (PortRecord* rec : targets)
        margin_ms = std::max(margin_ms, wait_sent(*rec, frame_bytes));
    // Rounded up to whole microseconds, so the sleep is not shorter than the margin. The calling
    // thread is blocked meanwhile.
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long>(std::ceil(margin_ms * 1000))));
    const platform::LineSettings line = line_settings(codes);
    // Each port is tried on its own, so a refusal by one does not keep the others from changing.
    for (PortRecord* rec : targets) {
        if (link_configure(rec->device, line.baud, line.data_bits, line.parity, line.stop_bits) ==
            0) {
            // Set only after success: the next wait_sent takes its character time from this
            // record, which must match the real line.
            rec->line = codes;
            continue;
        }
        // A refused change leaves the line, and its record, as it was. A network line says
        // why (raw TCP cannot change it; a server that kept a setting) instead of pretending.
        if (rec->device.scheme() != platform::PortScheme::Device) {
            std::array<char, 400> why{};
            main.message({rec->device.error_message(why), "Update PC?", ui::MsgButtons::OK,
                          ui::MsgIcon::Warning, 1});
        }
    }
}

} // namespace watch
