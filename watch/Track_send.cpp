// The monitor's sending path.
#include "watch/Track_send.h"

#include <cmath>
#include <cstdio>

namespace watch {

namespace km = korb::monitor;

namespace {

// Builds with a monitor form and sends the result.
template <typename Build, typename... A> void send_form(Sender& s, int sel, Build b, A... a) {
    // The packet lives only for this call, so send_packet must finish with the span before
    // returning. The builder's result is ignored here, which is why send_0x38s and send_generic,
    // whose builders can refuse, do not go through this helper.
    km::PacketBytes p;
    b(p, a...);
    send_packet(s, sel, p.span());
}

} // namespace

// The lamp's colour is itself the switch: painting tx_all lime or any other colour changes which
// ports send_packet writes to.
bool tx_all_on(const Sender& s) {
    return s.tx_all.color() == ui::kLime;
}

// The selector is either a port index counted from 0 or PortSelectDisplay, which means the
// displayed port, or every open port while transmit-to-all is on. A port named by index is never
// widened to all. A selector out of range or a closed port drops the packet without telling the
// caller.
void send_packet(Sender& s, int selector, std::span<const std::uint8_t> bytes) {
    if (selector == PortSelectDisplay && tx_all_on(s)) {
        for (PortRecord& rec : s.ports.port)
            if (rec.open)
                write_packet(rec, bytes);
        s.tx_led.set_color(ui::kLime);
        // One is added per send, not per port written, just as for a single port below.
        ++s.pauses;
        return;
    }
    // displayed_port counts from 1, so 3 becomes index 2. A value of 0 becomes -1, which the range
    // test below turns away before the array is indexed.
    if (selector == PortSelectDisplay)
        selector = s.displayed_port - 1;
    if (selector < 0 || selector >= kPortCount)
        return;
    PortRecord& rec = s.ports.port[static_cast<std::size_t>(selector)];
    if (!rec.open)
        return;
    s.tx_led.set_color(ui::kLime);
    write_packet(rec, bytes);
    ++s.pauses;
}

// In this and the following wrappers, sel goes to send_packet unchanged. The other arguments reach
// the builder with the types declared here, because send_form deduces them, so changing a
// parameter's type changes what the builder receives.
void send_0x1E(Sender& s, int sel, std::uint8_t t) {
    send_form(s, sel, km::cmd_0x1E, t);
}
void send_0x1F(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x1F);
}
void send_0x21(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x21);
}
void send_0x23(Sender& s, int sel, float x, float y, float z) {
    send_form(s, sel, km::cmd_0x23, x, y, z);
}
void send_0x24(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x24);
}
void send_0x25(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x25);
}
void send_0x26(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x26);
}
void send_0x2B(Sender& s, int sel, float lat, float lon, float alt) {
    send_form(s, sel, km::cmd_0x2B, lat, lon, alt);
}
void send_0x2E(Sender& s, int sel, float tow, std::int16_t week) {
    send_form(s, sel, km::cmd_0x2E, tow, week);
}
void send_0x31(Sender& s, int sel, float x, float y, float z) {
    send_form(s, sel, km::cmd_0x31, x, y, z);
}
void send_0x32(Sender& s, int sel, float lat, float lon, float alt) {
    send_form(s, sel, km::cmd_0x32, lat, lon, alt);
}
void send_0x35q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x35q);
}
void send_0x35s(Sender& s, int sel, std::uint8_t pos, std::uint8_t vel, std::uint8_t time,
                std::uint8_t opts) {
    send_form(s, sel, km::cmd_0x35s, pos, vel, time, opts);
    if (!s.io_options_sent)
        return;
    // send_packet reports nothing back, so its routing is worked out again here, and the callback
    // hears of each open port the settings were addressed to. With displayed_port 2 and
    // transmit-to-all off, it is called once, with index 1. A change to the routing in send_packet
    // must be repeated here.
    if (sel == PortSelectDisplay && tx_all_on(s)) {
        for (const PortRecord& rec : s.ports.port)
            if (rec.open)
                s.io_options_sent(rec.port_index);
        return;
    }
    const int index = sel == PortSelectDisplay ? s.displayed_port - 1 : sel;
    if (index >= 0 && index < kPortCount && s.ports.port[static_cast<std::size_t>(index)].open)
        s.io_options_sent(index);
}
void send_0x38q(Sender& s, int sel, std::uint8_t type, std::uint8_t prn) {
    send_form(s, sel, km::cmd_0x38q, type, prn);
}
// Returns -1 when the builder refuses the arguments, and then nothing is sent. A 0 means only that
// the packet was built and handed on, since send_packet drops it silently for a closed port.
int send_0x38s(Sender& s, int sel, std::uint8_t type, std::uint8_t prn,
               std::span<const std::uint8_t> block) {
    km::PacketBytes p;
    if (km::cmd_0x38s(p, type, prn, block) != 0)
        return -1;
    send_packet(s, sel, p.span());
    return 0;
}
void send_0x3C(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x3C);
}
void send_0x62q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x62q);
}
void send_0x69q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x69q);
}
void send_0x69s(Sender& s, int sel, std::uint8_t mode) {
    send_form(s, sel, km::cmd_0x69s, mode);
}
void send_0x70q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x70q);
}
void send_0x70s(Sender& s, int sel, std::uint8_t dyn, std::uint8_t stat, std::uint8_t alt) {
    send_form(s, sel, km::cmd_0x70s, dyn, stat, alt);
}
void send_0x7Eq(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x7Eq);
}
// The eight values from AL to VR have the same type, so the compiler will not notice two of them
// swapped. Their order must match the builder's.
void send_0x7Es(Sender& s, int sel, std::uint8_t flags, std::uint16_t toh_offset, std::uint16_t AL,
                std::uint16_t CP, std::uint16_t ID, std::uint16_t LN, std::uint16_t PV,
                std::uint16_t ST, std::uint16_t TM, std::uint16_t VR,
                std::span<const char, 4> vehicle_id) {
    km::PacketBytes p;
    km::cmd_0x7Es(p, flags, toh_offset, AL, CP, ID, LN, PV, ST, TM, VR, vehicle_id);
    send_packet(s, sel, p.span());
}
void send_0xBBq(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0xBBq);
}
// The builder is called directly with the caller's object, whereas send_form takes its arguments
// by value and would copy the whole configuration first.
void send_0xBBs(Sender& s, int sel, const korb::KORB_RCVR_CFG& cfg) {
    km::PacketBytes p;
    km::cmd_0xBBs(p, cfg);
    send_packet(s, sel, p.span());
}
// port is an argument of the command itself and is independent of sel, which picks the monitor's
// connection that carries it.
void send_0xBCq(Sender& s, int sel, std::uint8_t port) {
    send_form(s, sel, km::cmd_0xBCq, port);
}
// All seven settings are single bytes, so exchanged arguments compile without complaint. Callers
// must keep this order.
void send_0xBCs(Sender& s, int sel, std::uint8_t port, std::uint8_t baud, std::uint8_t data_bits,
                std::uint8_t parity, std::uint8_t stop_bits, std::uint8_t in, std::uint8_t out) {
    send_form(s, sel, km::cmd_0xBCs, port, baud, data_bits, parity, stop_bits, in, out);
}
void send_0x8E15q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8E15q);
}
void send_0x8E15s(Sender& s, int sel, std::uint16_t datum) {
    send_form(s, sel, km::cmd_0x8E15s, datum);
}
void send_0x8E26s(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8E26s);
}
void send_0x8E4Aq(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8E4Aq);
}
void send_0x8E4As(Sender& s, int sel, std::uint8_t on_off, std::uint8_t time_base,
                  std::uint8_t polarity, double offset, float uncertainty) {
    send_form(s, sel, km::cmd_0x8E4As, on_off, time_base, polarity, offset, uncertainty);
}
void send_0x8E4Eq(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8E4Eq);
}
void send_0x8EA5q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8EA5q);
}
void send_0x8EA5s(Sender& s, int sel, std::uint8_t m1, std::uint8_t m2) {
    send_form(s, sel, km::cmd_0x8EA5s, m1, m2);
}
void send_0x8EA6(Sender& s, int sel, std::uint8_t c) {
    send_form(s, sel, km::cmd_0x8EA6, c);
}
void send_0x8EA9q(Sender& s, int sel) {
    send_form(s, sel, km::cmd_0x8EA9q);
}
void send_0x8EA9s(Sender& s, int sel, std::uint8_t enable, std::uint8_t auto_save,
                  std::uint32_t length) {
    send_form(s, sel, km::cmd_0x8EA9s, enable, auto_save, length);
}
void send_0x8EAB(Sender& s, int sel, std::uint8_t t) {
    send_form(s, sel, km::cmd_0x8EAB, t);
}
void send_0x8EAC(Sender& s, int sel, std::uint8_t t) {
    send_form(s, sel, km::cmd_0x8EAC, t);
}

// Even bytes supplied whole by the caller pass through a builder, and a nonzero result from it
// means nothing was sent. As with send_0x38s, 0 does not prove that a port was written.
int send_generic(Sender& s, int sel, std::span<const std::uint8_t> bytes) {
    km::PacketBytes p;
    if (km::cmd_0xxx(p, bytes) != 0)
        return -1;
    send_packet(s, sel, p.span());
    return 0;
}

} // namespace watch
