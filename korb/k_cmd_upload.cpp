// Builders of the data upload commands: initial position, reference altitude, time, and the
// system data request/load pair 0x38.
#include "k_fill.h"
#include "k_format.h"

namespace korb {

using detail::Fill;

void cmd_0x23(KORBPKT& cmd, std::span<const float, 3> pos_ECEF) {
    Fill(cmd, 0x23).sgl(pos_ECEF[0]).sgl(pos_ECEF[1]).sgl(pos_ECEF[2]);
}
void cmd_0x2Aq(KORBPKT& cmd) {
    Fill(cmd, 0x2A);
}
void cmd_0x2As(KORBPKT& cmd, float alt) {
    Fill(cmd, 0x2A).sgl(alt);
}
void cmd_0x2Ad(KORBPKT& cmd) {
    Fill(cmd, 0x2A).u8(0xFF);
}
void cmd_0x2B(KORBPKT& cmd, float lat, float lon, float alt) {
    Fill(cmd, 0x2B).sgl(lat).sgl(lon).sgl(alt);
}
void cmd_0x2E(KORBPKT& cmd, float time_of_week, std::int16_t week_num) {
    Fill(cmd, 0x2E).sgl(time_of_week).i16(week_num);
}
void cmd_0x31(KORBPKT& cmd, std::span<const float, 3> ECEF_pos) {
    Fill(cmd, 0x31).sgl(ECEF_pos[0]).sgl(ECEF_pos[1]).sgl(ECEF_pos[2]);
}
void cmd_0x32(KORBPKT& cmd, float lat, float lon, float alt) {
    Fill(cmd, 0x32).sgl(lat).sgl(lon).sgl(alt);
}
void cmd_0x38q(KORBPKT& cmd, std::uint8_t data_type, std::uint8_t sv_prn) {
    Fill(cmd, 0x38).u8(1).u8(data_type).u8(sv_prn);
}
// The length byte allows 255, but buf has room for only 252 after the four header bytes.
int cmd_0x38s(KORBPKT& cmd, std::uint8_t data_type, std::uint8_t sv_prn, std::uint8_t data_length,
              const std::uint8_t* databuf) {
    if (data_length > kMaxLoadBlock)
        return -1;
    Fill(cmd, 0x38).u8(2).u8(data_type).u8(sv_prn).u8(data_length).bytes(databuf, data_length);
    return 0;
}

} // namespace korb
