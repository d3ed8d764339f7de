// Command builders of the console program: each fills one KORBPKT for send_cmd.
//
// A builder sets code, len and the first len bytes of buf, and nothing else: counter, status
// and the bytes past the data keep whatever they held. Builders do not range-check their
// arguments (the callers do); the only one that can refuse is cmd_0x38s, whose block might
// not fit in buf.
#pragma once

#include "k_struct.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace korb {

// Reset types of 0x1E.
inline constexpr std::uint8_t kResetCold = 0x4B;    // erase battery-backed memory, restart
inline constexpr std::uint8_t kResetFactory = 0x46; // also restore the factory settings

// A 0x38 load carries four header bytes before the block, all inside buf.
inline constexpr std::size_t kMaxLoadBlock = kPacketBufSize - 4;

// ---- Queries, resets and control ----------------------------------------------------------

void cmd_0x1Dc(KORBPKT& cmd);
void cmd_0x1Ds(KORBPKT& cmd, float offset);
void cmd_0x1E(KORBPKT& cmd, std::uint8_t reset_type);
void cmd_0x1F(KORBPKT& cmd);
void cmd_0x20(KORBPKT& cmd, std::uint8_t sv_prn);
void cmd_0x21(KORBPKT& cmd);
void cmd_0x24(KORBPKT& cmd);
void cmd_0x25(KORBPKT& cmd);
void cmd_0x26(KORBPKT& cmd);
void cmd_0x27(KORBPKT& cmd);
void cmd_0x28(KORBPKT& cmd);
void cmd_0x29(KORBPKT& cmd);
void cmd_0x2D(KORBPKT& cmd);
void cmd_0x2F(KORBPKT& cmd);
void cmd_0x37(KORBPKT& cmd);
void cmd_0x39(KORBPKT& cmd, std::uint8_t op_code, std::uint8_t sv_prn);
void cmd_0x3A(KORBPKT& cmd, std::uint8_t sv_prn);
void cmd_0x3B(KORBPKT& cmd, std::uint8_t sv_prn);
void cmd_0x3C(KORBPKT& cmd, std::uint8_t sv_prn);
void cmd_0x65(KORBPKT& cmd, std::uint8_t sv_prn);
void cmd_0x8E26s(KORBPKT& cmd);
// Generic packets: exactly hexnum bytes of hexbyte (for 0x8E the first is the subcode).
void cmd_0x8E(KORBPKT& cmd, const std::uint8_t* hexbyte, std::uint8_t hexnum);
void cmd_0xxx(KORBPKT& cmd, std::uint8_t hexcode, const std::uint8_t* hexbyte, std::uint8_t hexnum);

// ---- Configuration ------------------------------------------------------------------------

void cmd_0x22(KORBPKT& cmd, std::uint8_t nav_mode);
void cmd_0x2Cq(KORBPKT& cmd);
void cmd_0x2Cs(KORBPKT& cmd, std::uint8_t dyn_code, float elev_mask, float snr, float pdop_mask,
               float pdop_switch);
void cmd_0x35q(KORBPKT& cmd);
void cmd_0x35s(KORBPKT& cmd, std::uint8_t pos_code, std::uint8_t vel_code, std::uint8_t time_code,
               std::uint8_t opts_code);
void cmd_0x3Dq(KORBPKT& cmd);
void cmd_0x3Ds(KORBPKT& cmd, std::uint8_t baud_out, std::uint8_t baud_inp, std::uint8_t char_code,
               std::uint8_t stopbitcode, std::uint8_t output_mode, std::uint8_t input_mode);
void cmd_0x62q(KORBPKT& cmd);
void cmd_0x62s(KORBPKT& cmd, std::uint8_t dgps_mode);
void cmd_0x69q(KORBPKT& cmd);
void cmd_0x69s(KORBPKT& cmd, std::uint8_t new_mode);
void cmd_0x6Eq(KORBPKT& cmd, std::uint8_t subcode);
void cmd_0x6Ed(KORBPKT& cmd, std::uint8_t subcode);
void cmd_0x6Es(KORBPKT& cmd, std::uint8_t subcode, std::uint8_t interval);
void cmd_0x70q(KORBPKT& cmd);
void cmd_0x70s(KORBPKT& cmd, std::uint8_t dyn_switch, std::uint8_t static_switch,
               std::uint8_t alt_switch, std::uint8_t extra);
void cmd_0x71q(KORBPKT& cmd);
void cmd_0x71s(KORBPKT& cmd, std::int16_t pf, const KORB_POS_FILT_PARMS& params);
void cmd_0x73q(KORBPKT& cmd);
void cmd_0x73s(KORBPKT& cmd, float time_constant);
void cmd_0x73d(KORBPKT& cmd);
void cmd_0x73c(KORBPKT& cmd);
void cmd_0x77q(KORBPKT& cmd);
void cmd_0x77s(KORBPKT& cmd, std::int16_t maxage);
void cmd_0x7A_0q(KORBPKT& cmd);
void cmd_0x7A_0s(KORBPKT& cmd, std::uint8_t nmea_interval, std::uint32_t nmea_mask);
void cmd_0x7Eq(KORBPKT& cmd);
// The four ID characters go out as they are, without a terminator.
void cmd_0x7Es(KORBPKT& cmd, std::uint8_t flags, std::uint16_t toh_offset, std::uint16_t AL_period,
               std::uint16_t CP_period, std::uint16_t ID_period, std::uint16_t LN_period,
               std::uint16_t PV_period, std::uint16_t ST_period, std::uint16_t TM_period,
               std::uint16_t VR_period, std::span<const char, 4> VehicleID);
void cmd_0xBBq(KORBPKT& cmd, std::uint8_t subcode);
// Clears all 40 data bytes first; a bSubcode other than 0 or 3 leaves them all zero.
void cmd_0xBBs(KORBPKT& cmd, const KORB_RCVR_CFG& cfg);
void cmd_0xBCq(KORBPKT& cmd, std::uint8_t port_num);
void cmd_0xBCs(KORBPKT& cmd, std::uint8_t port_num, std::uint8_t in_baud, std::uint8_t out_baud,
               std::uint8_t data_bits, std::uint8_t parity, std::uint8_t stop_bits,
               std::uint8_t flow_control, std::uint8_t protocols_in, std::uint8_t protocols_out,
               std::uint8_t reserved);
void cmd_0x8E03q(KORBPKT& cmd);
void cmd_0x8E03s(KORBPKT& cmd, std::uint8_t baud_out, std::uint8_t baud_inp, std::uint8_t char_code,
                 std::uint8_t stopbitcode, std::uint8_t output_mode, std::uint8_t input_mode);
void cmd_0x8E15q(KORBPKT& cmd);
void cmd_0x8E15s(KORBPKT& cmd, std::uint8_t datum_index);
// dx, dy, dz, semi-major axis (metres) and eccentricity squared of a user datum.
void cmd_0x8E15s_2(KORBPKT& cmd, std::span<const double, 5> datum_coeffs);
void cmd_0x8E19q(KORBPKT& cmd);
void cmd_0x8E19e(KORBPKT& cmd);
void cmd_0x8E19d(KORBPKT& cmd);
void cmd_0x8E20q(KORBPKT& cmd);
void cmd_0x8E20d(KORBPKT& cmd);
void cmd_0x8E20e(KORBPKT& cmd);
void cmd_0x8E24q(KORBPKT& cmd);
void cmd_0x8E24s(KORBPKT& cmd, std::int16_t shutdown_in, std::int16_t shutdown_len);
void cmd_0x8E25q(KORBPKT& cmd);
// Bit 1 of the mask is never sent.
void cmd_0x8E25s(KORBPKT& cmd, std::uint16_t mode_mask);
void cmd_0x8E27q(KORBPKT& cmd);
void cmd_0x8E27s(KORBPKT& cmd, std::uint32_t ST_period, std::int16_t ST_awake_time);
void cmd_0x8E40q(KORBPKT& cmd);
void cmd_0x8E40s(KORBPKT& cmd, std::uint8_t Flags, std::uint8_t HeartBeatSentence,
                 std::int16_t TopOfHourOffset, std::int16_t Frequency,
                 std::span<const char, 4> VehicleID);
void cmd_0x8E4Aq(KORBPKT& cmd);
void cmd_0x8E4As(KORBPKT& cmd, std::uint8_t PPSOnOff, std::uint8_t TimeBase, std::uint8_t Polarity,
                 double PPSOffset, float Uncertainty);

// ---- Data upload --------------------------------------------------------------------------

void cmd_0x23(KORBPKT& cmd, std::span<const float, 3> pos_ECEF); // x, y, z
void cmd_0x2Aq(KORBPKT& cmd);
void cmd_0x2As(KORBPKT& cmd, float alt);
void cmd_0x2Ad(KORBPKT& cmd);
void cmd_0x2B(KORBPKT& cmd, float lat, float lon, float alt);
void cmd_0x2E(KORBPKT& cmd, float time_of_week, std::int16_t week_num);
void cmd_0x31(KORBPKT& cmd, std::span<const float, 3> ECEF_pos); // x, y, z
void cmd_0x32(KORBPKT& cmd, float lat, float lon, float alt);
void cmd_0x38q(KORBPKT& cmd, std::uint8_t data_type, std::uint8_t sv_prn);
// Returns 0 when built, -1 (cmd untouched) when data_length exceeds kMaxLoadBlock.
int cmd_0x38s(KORBPKT& cmd, std::uint8_t data_type, std::uint8_t sv_prn, std::uint8_t data_length,
              const std::uint8_t* databuf);

} // namespace korb
