// The monitor's command packets, built through the console builders wherever the bytes agree.
#include "k_send_forms.h"

#include "k_fill.h"
#include "k_format.h"

namespace korb::monitor {

using detail::Fill;

// Turns command arguments into identifier-first bytes ready for framing. Most functions hand a
// lambda to via, which lets a console builder or a Fill chain write a new KORBPKT; packet_bytes
// then flattens that record, with code at byte 0 and data from byte 1. The len field is clamped to
// 0..256, so a len of 5 gives a count of 6, and a negative len gives the identifier alone with a
// count of 1. The two functions that return int check the size before they touch out; the void
// ones report no failure. This code keeps no state between calls.
PacketBytes packet_bytes(const KORBPKT& cmd) {
    PacketBytes out;
    const auto n = static_cast<std::size_t>(std::clamp<int>(cmd.len, 0, kPacketBufSize));
    out.bytes[0] = cmd.code;
    std::copy_n(cmd.buf.begin(), n, out.bytes.begin() + 1);
    out.count = 1 + n;
    return out;
}

namespace {

// Runs a console builder (or any fill of a record) and takes its bytes.
template <typename Build> PacketBytes via(Build&& build) {
    // A new record for each call starts with len 0 and a zeroed buf, so nothing from an earlier
    // command can carry over into this one.
    KORBPKT cmd;
    build(cmd);
    return packet_bytes(cmd);
}

} // namespace

// ---- Queries, resets and control ----------------------------------------------------------

void cmd_0x1E(PacketBytes& out, std::uint8_t reset_type) {
    // The korb:: prefix picks the console builder, which fills a KORBPKT, over the function of the
    // same name here. Capturing by reference is fine because via runs the lambda before it
    // returns.
    out = via([&](KORBPKT& c) { korb::cmd_0x1E(c, reset_type); });
}
void cmd_0x1F(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x1F(c); });
}
void cmd_0x21(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x21(c); });
}
void cmd_0x24(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x24(c); });
}
void cmd_0x25(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x25(c); });
}
void cmd_0x26(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x26(c); });
}
void cmd_0x3C(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x3C(c, 0); });
}
void cmd_0x8E26s(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x8E26s(c); });
}
void cmd_0x8EA6(PacketBytes& out, std::uint8_t command) {
    // Written field by field: 0x8E is the packet identifier and 0xA6 the first data byte, so the
    // command lands in the second data byte.
    out = via([&](KORBPKT& c) { Fill(c, 0x8E).u8(0xA6).u8(command); });
}
void cmd_0x8EAB(PacketBytes& out, std::uint8_t request_type) {
    out = via([&](KORBPKT& c) { Fill(c, 0x8E).u8(0xAB).u8(request_type); });
}
void cmd_0x8EAC(PacketBytes& out, std::uint8_t request_type) {
    out = via([&](KORBPKT& c) { Fill(c, 0x8E).u8(0xAC).u8(request_type); });
}
int cmd_0xxx(PacketBytes& out, std::span<const std::uint8_t> bytes) {
    // An empty span has no identifier to send, so it is refused along with oversized input. The
    // limit counts the identifier: 128 bytes pass, 129 do not.
    if (bytes.empty() || bytes.size() > kMaxGenericBytes)
        return -1;
    // Bypasses via, since the typed bytes already start with the identifier. Just the first
    // bytes.size() entries are overwritten; if out held a longer packet, its tail stays in the
    // array and count is what hides it from span() and the comparison.
    std::ranges::copy(bytes, out.bytes.begin());
    out.count = bytes.size();
    return 0;
}

// ---- Configuration ------------------------------------------------------------------------

void cmd_0x35q(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x35q(c); });
}
void cmd_0x35s(PacketBytes& out, std::uint8_t pos_code, std::uint8_t vel_code,
               std::uint8_t time_code, std::uint8_t opts_code) {
    out = via([&](KORBPKT& c) { korb::cmd_0x35s(c, pos_code, vel_code, time_code, opts_code); });
}
void cmd_0x62q(PacketBytes& out) {
    out = via([](KORBPKT& c) { Fill(c, 0x62).u8(0x04); });
}
void cmd_0x69q(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x69q(c); });
}
void cmd_0x69s(PacketBytes& out, std::uint8_t new_mode) {
    out = via([&](KORBPKT& c) { korb::cmd_0x69s(c, new_mode); });
}
void cmd_0x70q(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x70q(c); });
}
void cmd_0x70s(PacketBytes& out, std::uint8_t dyn_switch, std::uint8_t static_switch,
               std::uint8_t alt_switch) {
    out = via([&](KORBPKT& c) { korb::cmd_0x70s(c, dyn_switch, static_switch, alt_switch, 0); });
}
void cmd_0x7Eq(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x7Eq(c); });
}
void cmd_0x7Es(PacketBytes& out, std::uint8_t flags, std::uint16_t toh_offset,
               std::uint16_t AL_period, std::uint16_t CP_period, std::uint16_t ID_period,
               std::uint16_t LN_period, std::uint16_t PV_period, std::uint16_t ST_period,
               std::uint16_t TM_period, std::uint16_t VR_period,
               std::span<const char, 4> VehicleID) {
    out = via([&](KORBPKT& c) {
        korb::cmd_0x7Es(c, flags, toh_offset, AL_period, CP_period, ID_period, LN_period, PV_period,
                        ST_period, TM_period, VR_period, VehicleID);
    });
}
void cmd_0xBBq(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0xBBq(c, 3); });
}
void cmd_0xBBs(PacketBytes& out, const KORB_RCVR_CFG& cfg) {
    out = via([&](KORBPKT& c) {
        // Works on a copy because cfg is const and the subcode has to be forced before the builder
        // reads it.
        KORB_RCVR_CFG sub3 = cfg;
        sub3.bSubcode = 3;
        // The builder must run before the fills below, which overwrite parts of what it wrote; in
        // the other order its own bytes could replace the 0xFF.
        korb::cmd_0xBBs(c, sub3);
        // The bytes between the fields, the tracking mode among them, go out as 0xFF.
        auto fill_ff = [&](std::size_t from, std::size_t to) {
            // Both ends are inclusive, hence the + 1. The fill changes buf but not len, so the
            // packet keeps the length the builder gave it.
            std::fill(c.buf.begin() + from, c.buf.begin() + to + 1, 0xFF);
        };
        // Offsets count from the start of buf, where the identifier is not stored; in the finished
        // packet each is one higher. This range covers 11 bytes, 4 to 14, and the two below cover
        // 4 bytes each.
        fill_ff(4, 14);
        fill_ff(31, 34);
        fill_ff(36, 39);
    });
}
void cmd_0xBCq(PacketBytes& out, std::uint8_t port_num) {
    out = via([&](KORBPKT& c) { korb::cmd_0xBCq(c, port_num); });
}
void cmd_0xBCs(PacketBytes& out, std::uint8_t port_num, std::uint8_t baud, std::uint8_t data_bits,
               std::uint8_t parity, std::uint8_t stop_bits, std::uint8_t protocols_in,
               std::uint8_t protocols_out) {
    out = via([&](KORBPKT& c) {
        // The builder takes separate input and output rates, so the one baud code is passed twice.
        korb::cmd_0xBCs(c, port_num, baud, baud, data_bits, parity, stop_bits, 0, protocols_in,
                        protocols_out, 0);
    });
}
void cmd_0x8E15q(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x8E15q(c); });
}
void cmd_0x8E15s(PacketBytes& out, std::uint16_t datum_index) {
    out = via([&](KORBPKT& c) { Fill(c, 0x8E).u8(0x15).u16(datum_index); });
}
void cmd_0x8E4Aq(PacketBytes& out) {
    out = via([](KORBPKT& c) { korb::cmd_0x8E4Aq(c); });
}
void cmd_0x8E4As(PacketBytes& out, std::uint8_t PPSOnOff, std::uint8_t TimeBase,
                 std::uint8_t Polarity, double PPSOffset, float Uncertainty) {
    out = via([&](KORBPKT& c) {
        korb::cmd_0x8E4As(c, PPSOnOff, TimeBase, Polarity, PPSOffset, Uncertainty);
    });
}
void cmd_0x8E4Eq(PacketBytes& out) {
    // A query is the identifier and subcode alone. For 0xA5 and 0xA9 below, the set command uses
    // the same pair and is told apart by the fields that follow.
    out = via([](KORBPKT& c) { Fill(c, 0x8E).u8(0x4E); });
}
void cmd_0x8EA5q(PacketBytes& out) {
    out = via([](KORBPKT& c) { Fill(c, 0x8E).u8(0xA5); });
}
void cmd_0x8EA5s(PacketBytes& out, std::uint8_t mask_byte1, std::uint8_t mask_byte2) {
    // Five data bytes in all: subcode, two mask bytes and a 16-bit zero, so count becomes 6.
    out = via([&](KORBPKT& c) { Fill(c, 0x8E).u8(0xA5).u8(mask_byte1).u8(mask_byte2).u16(0); });
}
void cmd_0x8EA9q(PacketBytes& out) {
    out = via([](KORBPKT& c) { Fill(c, 0x8E).u8(0xA9); });
}
void cmd_0x8EA9s(PacketBytes& out, std::uint8_t enable, std::uint8_t auto_save,
                 std::uint32_t survey_length) {
    out = via([&](KORBPKT& c) {
        // The widths add up to 11 data bytes, 1 + 1 + 1 + 4 + 4, so count becomes 12. The field
        // order is the wire order and must not change.
        Fill(c, 0x8E).u8(0xA9).u8(enable).u8(auto_save).u32(survey_length).u32(0);
    });
}

// ---- Data upload --------------------------------------------------------------------------

void cmd_0x23(PacketBytes& out, float x, float y, float z) {
    // The builder takes the coordinates as one array, so x, y and z are packed in that order.
    const float pos[3] = {x, y, z};
    out = via([&](KORBPKT& c) { korb::cmd_0x23(c, pos); });
}
void cmd_0x2B(PacketBytes& out, float lat, float lon, float alt) {
    out = via([&](KORBPKT& c) { korb::cmd_0x2B(c, lat, lon, alt); });
}
void cmd_0x2E(PacketBytes& out, float time_of_week, std::int16_t week_num) {
    out = via([&](KORBPKT& c) { korb::cmd_0x2E(c, time_of_week, week_num); });
}
void cmd_0x31(PacketBytes& out, float x, float y, float z) {
    const float pos[3] = {x, y, z};
    out = via([&](KORBPKT& c) { korb::cmd_0x31(c, pos); });
}
void cmd_0x32(PacketBytes& out, float lat, float lon, float alt) {
    out = via([&](KORBPKT& c) { korb::cmd_0x32(c, lat, lon, alt); });
}
void cmd_0x38q(PacketBytes& out, std::uint8_t data_type, std::uint8_t sv_prn) {
    out = via([&](KORBPKT& c) { korb::cmd_0x38q(c, data_type, sv_prn); });
}
int cmd_0x38s(PacketBytes& out, std::uint8_t data_type, std::uint8_t sv_prn,
              std::span<const std::uint8_t> block) {
    // Checked before the size is narrowed to one byte below, where 256 would turn into 0. An empty
    // block passes and is sent with length 0.
    if (block.size() > kMaxLoadBlock)
        return -1;
    out = via([&](KORBPKT& c) {
        korb::cmd_0x38s(c, data_type, sv_prn, static_cast<std::uint8_t>(block.size()),
                        block.data());
    });
    return 0;
}

} // namespace korb::monitor
