// The monitor's command packets: identifier and data bytes, ready for write_packet.
//
// One function per command the monitor sends. Most produce the console builder's bytes; the
// ones that differ (0x62 query, 0xBB set, 0xBC set, 0x8E-15 set, 0x70 set) and the commands
// only the monitor sends are marked below. Like the builders, they do not range-check.
#pragma once

#include "k_format.h"
#include "k_frame.h"
#include "k_struct.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korb::monitor {

// The generic command dialog sends an identifier and at most 127 data bytes.
inline constexpr std::size_t kMaxGenericBytes = 128;

// A command packet as the monitor sends it: identifier first, then the data.
struct PacketBytes {
    std::array<std::uint8_t, kMaxPacketBytes> bytes{};
    std::size_t count = 0;

    std::span<const std::uint8_t> span() const { return {bytes.data(), count}; }
    // Only the packet counts, not what lies past it in the array.
    bool operator==(const PacketBytes& o) const { return std::ranges::equal(span(), o.span()); }
};

// The bytes of a console record: code, then the first len bytes of buf.
PacketBytes packet_bytes(const KORBPKT& cmd);

// ---- Queries, resets and control ----------------------------------------------------------

void cmd_0x1E(PacketBytes& out, std::uint8_t reset_type); // kResetCold, kResetFactory
void cmd_0x1F(PacketBytes& out);
void cmd_0x21(PacketBytes& out);
void cmd_0x24(PacketBytes& out);
void cmd_0x25(PacketBytes& out);
void cmd_0x26(PacketBytes& out);
void cmd_0x3C(PacketBytes& out); // tracking status of all satellites (PRN 0)
void cmd_0x8E26s(PacketBytes& out);
// Monitor only: self-survey command, 0 restarts the survey, 1 clears the stored position.
void cmd_0x8EA6(PacketBytes& out, std::uint8_t command);
// Monitor only: timing packet requests; 0 now, 1 at the next second, 2 both at the next second.
void cmd_0x8EAB(PacketBytes& out, std::uint8_t request_type);
void cmd_0x8EAC(PacketBytes& out, std::uint8_t request_type);
// Any packet the user typed, identifier first. Returns 0, or -1 (out untouched) for no bytes
// or more than kMaxGenericBytes.
int cmd_0xxx(PacketBytes& out, std::span<const std::uint8_t> bytes);

// ---- Configuration ------------------------------------------------------------------------

void cmd_0x35q(PacketBytes& out);
void cmd_0x35s(PacketBytes& out, std::uint8_t pos_code, std::uint8_t vel_code,
               std::uint8_t time_code, std::uint8_t opts_code);
void cmd_0x62q(PacketBytes& out); // data byte 4, where the console sends 0xFF
void cmd_0x69q(PacketBytes& out);
void cmd_0x69s(PacketBytes& out, std::uint8_t new_mode);
void cmd_0x70q(PacketBytes& out);
void cmd_0x70s(PacketBytes& out, std::uint8_t dyn_switch, std::uint8_t static_switch,
               std::uint8_t alt_switch); // reserved byte 3 always 0
void cmd_0x7Eq(PacketBytes& out);
void cmd_0x7Es(PacketBytes& out, std::uint8_t flags, std::uint16_t toh_offset,
               std::uint16_t AL_period, std::uint16_t CP_period, std::uint16_t ID_period,
               std::uint16_t LN_period, std::uint16_t PV_period, std::uint16_t ST_period,
               std::uint16_t TM_period, std::uint16_t VR_period,
               std::span<const char, 4> VehicleID);
void cmd_0xBBq(PacketBytes& out); // subcode 3
// Subcode 3 whatever cfg.bSubcode says, 0xFF in every byte that carries no field; the
// tracking mode byte is one of them.
void cmd_0xBBs(PacketBytes& out, const KORB_RCVR_CFG& cfg);
void cmd_0xBCq(PacketBytes& out, std::uint8_t port_num);
// One baud code for input and output; flow control and the reserved byte are 0.
void cmd_0xBCs(PacketBytes& out, std::uint8_t port_num, std::uint8_t baud, std::uint8_t data_bits,
               std::uint8_t parity, std::uint8_t stop_bits, std::uint8_t protocols_in,
               std::uint8_t protocols_out);
void cmd_0x8E15q(PacketBytes& out);
void cmd_0x8E15s(PacketBytes& out, std::uint16_t datum_index); // the full 16-bit index
void cmd_0x8E4Aq(PacketBytes& out);
void cmd_0x8E4As(PacketBytes& out, std::uint8_t PPSOnOff, std::uint8_t TimeBase,
                 std::uint8_t Polarity, double PPSOffset, float Uncertainty);
void cmd_0x8E4Eq(PacketBytes& out); // monitor only: PPS output mode
// Monitor only: broadcast masks; the two bytes are the first 16-bit mask, the second is 0.
void cmd_0x8EA5q(PacketBytes& out);
void cmd_0x8EA5s(PacketBytes& out, std::uint8_t mask_byte1, std::uint8_t mask_byte2);
// Monitor only: self-survey parameters; the trailing 32-bit field is always 0.
void cmd_0x8EA9q(PacketBytes& out);
void cmd_0x8EA9s(PacketBytes& out, std::uint8_t enable, std::uint8_t auto_save,
                 std::uint32_t survey_length);

// ---- Data upload --------------------------------------------------------------------------

void cmd_0x23(PacketBytes& out, float x, float y, float z);
void cmd_0x2B(PacketBytes& out, float lat, float lon, float alt);
void cmd_0x2E(PacketBytes& out, float time_of_week, std::int16_t week_num);
void cmd_0x31(PacketBytes& out, float x, float y, float z);
void cmd_0x32(PacketBytes& out, float lat, float lon, float alt);
void cmd_0x38q(PacketBytes& out, std::uint8_t data_type, std::uint8_t sv_prn);
// Returns 0, or -1 (out untouched) for a block longer than kMaxLoadBlock.
int cmd_0x38s(PacketBytes& out, std::uint8_t data_type, std::uint8_t sv_prn,
              std::span<const std::uint8_t> block);

} // namespace korb::monitor
