// Builders of the queries, resets and control commands, and the two generic builders.
#include "k_fill.h"
#include "k_format.h"

namespace korb {

using detail::Fill;

// Builds query, reset and control packets by starting a Fill with the command code and adding at
// most a few argument bytes. Many commands are the bare code with no data. The two builders at the
// end take the data as a raw byte block, for commands without a builder of their own.
void cmd_0x1Dc(KORBPKT& cmd) {
    Fill(cmd, 0x1D).u8('C'); // clear the oscillator offset
}
// Shares code 0x1D with the clear form: four bytes of float here, one letter there.
void cmd_0x1Ds(KORBPKT& cmd, float offset) {
    Fill(cmd, 0x1D).sgl(offset);
}
void cmd_0x1E(KORBPKT& cmd, std::uint8_t reset_type) {
    Fill(cmd, 0x1E).u8(reset_type);
}
void cmd_0x1F(KORBPKT& cmd) {
    Fill(cmd, 0x1F);
}
void cmd_0x20(KORBPKT& cmd, std::uint8_t sv_prn) {
    Fill(cmd, 0x20).u8(sv_prn);
}
void cmd_0x21(KORBPKT& cmd) {
    Fill(cmd, 0x21);
}
void cmd_0x24(KORBPKT& cmd) {
    Fill(cmd, 0x24);
}
void cmd_0x25(KORBPKT& cmd) {
    Fill(cmd, 0x25);
}
void cmd_0x26(KORBPKT& cmd) {
    Fill(cmd, 0x26);
}
void cmd_0x27(KORBPKT& cmd) {
    Fill(cmd, 0x27);
}
void cmd_0x28(KORBPKT& cmd) {
    Fill(cmd, 0x28);
}
void cmd_0x29(KORBPKT& cmd) {
    Fill(cmd, 0x29);
}
void cmd_0x2D(KORBPKT& cmd) {
    Fill(cmd, 0x2D);
}
void cmd_0x2F(KORBPKT& cmd) {
    Fill(cmd, 0x2F);
}
void cmd_0x37(KORBPKT& cmd) {
    Fill(cmd, 0x37);
}
// The operation comes before the satellite number; both are single bytes, so a swap would compile.
void cmd_0x39(KORBPKT& cmd, std::uint8_t op_code, std::uint8_t sv_prn) {
    Fill(cmd, 0x39).u8(op_code).u8(sv_prn);
}
void cmd_0x3A(KORBPKT& cmd, std::uint8_t sv_prn) {
    Fill(cmd, 0x3A).u8(sv_prn);
}
void cmd_0x3B(KORBPKT& cmd, std::uint8_t sv_prn) {
    Fill(cmd, 0x3B).u8(sv_prn);
}
void cmd_0x3C(KORBPKT& cmd, std::uint8_t sv_prn) {
    Fill(cmd, 0x3C).u8(sv_prn);
}
void cmd_0x65(KORBPKT& cmd, std::uint8_t sv_prn) {
    Fill(cmd, 0x65).u8(sv_prn);
}
void cmd_0x8E26s(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x26);
}

// hexnum is at most 255, so any count fits in buf.
void cmd_0x8E(KORBPKT& cmd, const std::uint8_t* hexbyte, std::uint8_t hexnum) {
    // The caller's block must start with the subcode: the single byte 0x26 gives the same data as
    // cmd_0x8E26s.
    Fill(cmd, 0x8E).bytes(hexbyte, hexnum);
}
// Takes the command code from the caller too; with hexcode 0x8E it matches cmd_0x8E. hexbyte must
// point to at least hexnum readable bytes.
void cmd_0xxx(KORBPKT& cmd, std::uint8_t hexcode, const std::uint8_t* hexbyte,
              std::uint8_t hexnum) {
    Fill(cmd, hexcode).bytes(hexbyte, hexnum);
}

} // namespace korb
