// Report encoders, one per report form, each written from its layout table. They read the
// receiver's state and never change it.
#pragma once

#include "sim_model.h"
#include "sim_out.h"

#include <cstdint>

namespace sim {

inline constexpr double kSemicircle = 1.462918079267163e-09; // radians per count

// Week as the firmware writes it (10 bits on older firmware).
std::uint16_t wire_week(const Receiver& rx, std::uint16_t week);
// Time tag of the current fix: GPS or UTC time of week by the I/O options.
double time_tag(const Receiver& rx);
// Altitude of the fix by the I/O options: above the ellipsoid or mean sea level.
double output_alt(const Receiver& rx);
// Signal level of a satellite in the unit the I/O options select (AMU or dB-Hz).
double output_level(const Receiver& rx, float amu);
// Issue of data of a satellite's ephemeris at the current time.
std::uint16_t iodc_of(const Receiver& rx, int prn);

// Navigation and time
Pkt enc_41(const Receiver& rx);
Pkt enc_42(const Receiver& rx);
Pkt enc_43(const Receiver& rx);
Pkt enc_4A(const Receiver& rx);
Pkt enc_4A_ref_alt(const Receiver& rx);
Pkt enc_54(const Receiver& rx);
Pkt enc_56(const Receiver& rx);
Pkt enc_57(const Receiver& rx);
Pkt enc_83(const Receiver& rx);
Pkt enc_84(const Receiver& rx);
Pkt enc_8F17(const Receiver& rx);
Pkt enc_8F18(const Receiver& rx);
Pkt enc_8F20(const Receiver& rx);
Pkt enc_8F23(const Receiver& rx);
Pkt enc_8FAB(const Receiver& rx);
Pkt enc_8FAC(const Receiver& rx);

// Status, health and satellites
Pkt enc_45(const Receiver& rx);
Pkt enc_46(const Receiver& rx);
Pkt enc_47(const Receiver& rx);
Pkt enc_4B(const Receiver& rx);
Pkt enc_4D(const Receiver& rx);
Pkt enc_4E(bool accepted);
Pkt enc_5A(const Receiver& rx, int prn);
Pkt enc_5B(const Receiver& rx, int prn);
Pkt enc_5C(const Receiver& rx, int prn);
Pkt enc_6D(const Receiver& rx);
Pkt enc_6F01(const Receiver& rx);
Pkt enc_82(const Receiver& rx);
Pkt enc_85(const Receiver& rx, int prn);

// Configuration
Pkt enc_4C(const Receiver& rx);
Pkt enc_59(const Receiver& rx, std::uint8_t code_type);
Pkt enc_6E(const Receiver& rx, std::uint8_t subcode);
Pkt enc_70(const Receiver& rx);
Pkt enc_72(const Receiver& rx);
Pkt enc_74(const Receiver& rx);
Pkt enc_78(const Receiver& rx);
Pkt enc_89(const Receiver& rx);
Pkt enc_BB(const Receiver& rx, std::uint8_t subcode);
Pkt enc_8F15(const Receiver& rx);
Pkt enc_8F19(const Receiver& rx);
Pkt enc_8F24(const Receiver& rx);
Pkt enc_8F25(const Receiver& rx);
Pkt enc_8F26(std::int32_t result);
Pkt enc_8F27(const Receiver& rx);
Pkt enc_8FA9(const Receiver& rx);

// I/O, ports and outputs
Pkt enc_3D(const Receiver& rx);
Pkt enc_8F03(const Receiver& rx);
Pkt enc_BC(const Receiver& rx, std::uint8_t port);
Pkt enc_55(const Receiver& rx);
Pkt enc_7B(const Receiver& rx);
Pkt enc_7F(const Receiver& rx);
Pkt enc_8F40(const Receiver& rx);
Pkt enc_8F4A(const Receiver& rx);
Pkt enc_8F4E(const Receiver& rx);
Pkt enc_8FA5(const Receiver& rx);

// System data
Pkt enc_40(const Receiver& rx, int prn);
Pkt enc_48(const Receiver& rx);
Pkt enc_49(const Receiver& rx);
Pkt enc_4F(const Receiver& rx);
// 0x58 answers: op 2 with a block, op 1 acknowledging a load, or op 3 for no data.
Pkt enc_58_data(std::uint8_t type, std::uint8_t prn, std::span<const std::uint8_t> block);
Pkt enc_58_op(std::uint8_t op, std::uint8_t type, std::uint8_t prn);

// The receiver's own system-data blocks, as 0x58 carries them; 0 when it has none.
std::size_t make_block(const Receiver& rx, std::uint8_t type, int prn,
                       std::array<std::uint8_t, 255>& out);

} // namespace sim
