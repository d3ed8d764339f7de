// Keystroke tables, help screen, dispatcher and the dialogue of every keystroke command.
#include "korb_cmd.h"

#include "korb/k_codec.h"
#include "korb/k_format.h"
#include "korb/k_gps_time.h"
#include "korb/k_rpt_io.h"
#include "korb/k_tables.h"
#include "korb_rpt.h"
#include "korb_utl.h"
#include "korbtalk.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace talk {

namespace {

// Degrees typed by the user are multiplied by this before they go into a packet, so 45 becomes
// 0.785398. Latitude, longitude and the elevation mask use it.
constexpr double kDegToRad = 3.1415926535898 / 180.0;

// The order matters: the dialogues compare the picked index with 0 to choose the query form of a
// command.
const char* const kRequestSet[] = {"Request", "Set"};
// Off has to stay at index 0 here and in kOFFON, because the picked index is used directly as a
// bit or mode value.
const char* const kOffOn[] = {"off", "on"};
const char* const kOFFON[] = {"OFF", "ON"};
// The index is sent unchanged as the DGPS mode, both by dgps_mode and by receiver_config, so
// reordering the texts would change what the receiver is told.
const char* const kDgpsModes[] = {"Manual GPS (DGPS off)", "Manual DGPS (DGPS Req'd)",
                                  "Auto DGPS/GPS"};

// Taking the table by reference lets N be deduced, so the option count cannot drift from the
// table. Callers treat the result as a zero-based index.
template <std::size_t N> int pick(const char* prompt, const char* const (&opts)[N]) {
    return pick_one(prompt, opts, static_cast<int>(N));
}

// The flag is shared by the prompts and the dialogues. Test it after a prompt and before its
// answer reaches a packet builder; a dialogue that returns with it set makes proc_kbd drop the
// command.
bool aborted() {
    return cmd_esc() != 0;
}

// ---- Main table dialogues ---------------------------------------------------------------

void reset_dialogue(korb::KORBPKT& cmd) {
    const char* const types[] = {"Erase RAM, Restart",
                                 "Erase RAM, Set Zorvan M3 to Factory Settings, Restart"};
    const int t = pick("Enter Reset Type: ", types);
    if (aborted())
        return;
    korb::cmd_0x1E(cmd, t == 0 ? korb::kResetCold : korb::kResetFactory);
}

// On false, pos may be only partly filled, so callers build a packet only when this returns true.
bool ask_ecef(float (&pos)[3]) {
    const char* const prompts[] = {"Enter ECEF x: ", "Enter ECEF y: ", "Enter ECEF z: "};
    for (int i = 0; i < 3; ++i) {
        pos[i] = static_cast<float>(ask_dbl(prompts[i]));
        if (aborted())
            return false;
    }
    return true;
}

// Angles are asked in degrees and handed back in radians, while the altitude stays in metres. As
// in ask_ecef, the outputs count only when the result is true. The escape F8 is the degree sign in
// the DOS code page 437.
bool ask_lla(float& lat, float& lon, float& alt) {
    lat = static_cast<float>(ask_dbl("Enter lat (\xF8, negative for south): ") * kDegToRad);
    if (aborted())
        return false;
    lon = static_cast<float>(ask_dbl("Enter lon (\xF8, negative for west): ") * kDegToRad);
    if (aborted())
        return false;
    alt = static_cast<float>(ask_dbl("Enter alt (m): "));
    return !aborted();
}

void caution() {
    con().cputs("CAUTION: Position should be accurate to 50 km");
    show_crlf();
}

void ecef_position(korb::KORBPKT& cmd) {
    float pos[3];
    if (ask_ecef(pos))
        korb::cmd_0x23(cmd, pos);
}

void accurate_ecef_position(korb::KORBPKT& cmd) {
    caution();
    float pos[3];
    if (ask_ecef(pos))
        korb::cmd_0x31(cmd, pos);
}

void lla_position(korb::KORBPKT& cmd) {
    float lat, lon, alt;
    if (ask_lla(lat, lon, alt))
        korb::cmd_0x2B(cmd, lat, lon, alt);
}

void accurate_lla_position(korb::KORBPKT& cmd) {
    caution();
    float lat, lon, alt;
    if (ask_lla(lat, lon, alt))
        korb::cmd_0x32(cmd, lat, lon, alt);
}

// All three choices end in packet 0x2A; only setting the altitude needs a further value, and Esc
// at that prompt leaves no packet built.
void reference_altitude(korb::KORBPKT& cmd) {
    const char* const ops[] = {"query", "set alt", "disable"};
    const int op = pick("Enter operation: ", ops);
    if (aborted())
        return;
    if (op == 0) {
        korb::cmd_0x2Aq(cmd);
    } else if (op == 1) {
        const double alt = ask_dbl("Enter reference altitude: ");
        if (!aborted())
            korb::cmd_0x2As(cmd, static_cast<float>(alt));
    } else {
        korb::cmd_0x2Ad(cmd);
    }
}

// Sends the query in cmd at once and reads reports until the awaited one was copied for
// this dialogue; false when the user pressed Esc instead (cmd keeps the query).
bool fetch_current(korb::KORBPKT& cmd, int reply_key) {
    // Cleared before the query goes out, got_rpt cannot end the wait on account of an earlier
    // report. Both flags are reset after the loop on either way out, so normal display resumes
    // even after Esc.
    dont_display = 1;
    got_rpt = 0;
    send_packet_cmd(cmd);
    bool esc = false;
    while (!got_rpt) {
        // Only Esc (27) breaks the wait; after another key the loop goes on until got_rpt is set.
        // This function does not set the abort flag itself, so a caller that simply returns leaves
        // its plain query as the command.
        if (read_rpts_wait_for_kbhit(reply_key) == 27) {
            esc = true;
            break;
        }
    }
    dont_display = 0;
    got_rpt = 0;
    return !esc;
}

// Returns the answer already shifted into place, so results can be ORed together: "on" for bit 5
// gives 0x20 and "off" gives 0.
std::uint8_t pick_bit(const char* prompt, int bit) {
    const int v = pick(prompt, kOffOn);
    return static_cast<std::uint8_t>(v ? 1u << bit : 0u);
}

// Builds the four option bytes of packet 0x35 one question at a time. Nothing is written to cmd
// until the last answer is in, so Esc at any point discards the whole set.
void io_full_menu(korb::KORBPKT& cmd) {
    const char* const alt_ref[] = {"WGS-84", "MSL   "};
    const char* const precision[] = {"single", "double"};
    std::uint8_t pos = pick_bit("ECEF position output: ", 0);
    if (aborted())
        return;
    const std::uint8_t lla = pick_bit("LLA position output: ", 1);
    if (aborted())
        return;
    pos |= lla;
    // The altitude reference for output matters only with LLA output on; otherwise the question is
    // skipped and bit 2 stays 0.
    if (lla) {
        pos |= static_cast<std::uint8_t>(pick("altitude output: ", alt_ref) << 2);
        if (aborted())
            return;
    }
    pos |= static_cast<std::uint8_t>(pick("altitude input: ", alt_ref) << 3);
    if (aborted())
        return;
    pos |= static_cast<std::uint8_t>(pick("output precision: ", precision) << 4);
    if (aborted())
        return;
    // Bit 5 completes the position byte. With ECEF, LLA, MSL altitude output, WGS-84 input, double
    // precision and superpackets chosen, it is 0x01 + 0x02 + 0x04 + 0x10 + 0x20 = 0x37.
    pos |= pick_bit("Superpacket output: ", 5);
    if (aborted())
        return;
    std::uint8_t vel = pick_bit("ECEF velocity output: ", 0);
    if (aborted())
        return;
    vel |= pick_bit("ENU velocity output: ", 1);
    if (aborted())
        return;
    const char* const time_ref[] = {"GPS", "UTC"};
    std::uint8_t timing = static_cast<std::uint8_t>(pick("Time tags in: ", time_ref));
    if (aborted())
        return;
    const char* const pps[] = {"Off", "always ON", "fix based"};
    // Indexed by the menu choice, since the bit patterns do not follow the menu order: "always ON"
    // is the one with neither bit set.
    const std::uint8_t pps_bits[] = {0x40, 0x00, 0x20};
    timing |= pps_bits[pick("PPS Output option: ", pps)];
    if (aborted())
        return;
    std::uint8_t aux = pick_bit("Pseudorange output: ", 0);
    if (aborted())
        return;
    // Bit 1, the smoothing choice, is asked for only when pseudoranges are output. Smoothed
    // pseudoranges with dBHz units give 0x01 + 0x02 + 0x08 = 0x0B.
    if (aux) {
        const char* const quality[] = {"raw (unfiltered)", "Doppler-smoothed"};
        aux |= static_cast<std::uint8_t>(pick("Pseudorange quality: ", quality) << 1);
        if (aborted())
            return;
    }
    const char* const units[] = {"AMU", "dBHz"};
    aux |= static_cast<std::uint8_t>(pick("Signal strength output units: ", units) << 3);
    if (aborted())
        return;
    korb::cmd_0x35s(cmd, pos, vel, timing, aux);
}

// Changes the PPS bits alone by a read-modify-write: it fetches the receiver's current option
// bytes from report 0x55 and sends them back with just those bits replaced.
void io_pps_only(korb::KORBPKT& cmd) {
    const char* const choices[] = {"curr. config", "Off", "always ON", "fix based"};
    const int c = pick("PPS Output: ", choices);
    if (aborted())
        return;
    // The query is built before the choice is examined, because it serves two purposes: it is the
    // final command for "curr. config", and the request that fetch_current sends for the other
    // choices.
    korb::cmd_0x35q(cmd);
    if (c == 0 || !fetch_current(cmd, 0x55))
        return;
    std::uint8_t pos, vel, timing, aux;
    // A report that cannot be parsed cancels the command, as the bytes to be preserved would be
    // unknown.
    if (korb::rpt_0x55(s_WaitRpt, pos, vel, timing, aux) != 0) {
        set_cmd_esc(1);
        return;
    }
    // The leading 0 is a placeholder for "curr. config", which has already returned, so that the
    // menu index fits the table directly.
    const std::uint8_t pps_bits[] = {0, 0x40, 0x00, 0x20};
    // The mask keeps the low four bits, including the time reference, and clears the old PPS bits.
    // A timing byte of 0x21 with "Off" chosen becomes 0x01 | 0x40 = 0x41.
    korb::cmd_0x35s(cmd, pos, vel, static_cast<std::uint8_t>((timing & 0x0F) | pps_bits[c]), aux);
}

void io_options(korb::KORBPKT& cmd) {
    const int rs = pick("Command:  ", kRequestSet);
    if (aborted())
        return;
    if (rs == 0) {
        korb::cmd_0x35q(cmd);
        return;
    }
    const char* const menus[] = {"Manual Hex input", "Full Menu", "PPS option only"};
    const int m = pick("Menu Options: ", menus);
    if (aborted())
        return;
    if (m == 0) {
        std::uint8_t b[4];
        const int n = ask_hex_string("Default is 2 2 0 0: ", b, 4);
        if (aborted())
            return;
        // Fewer than four bytes cancels the command, since the rest of b would be uninitialised.
        if (n < 4) {
            set_cmd_esc(1);
            return;
        }
        korb::cmd_0x35s(cmd, b[0], b[1], b[2], b[3]);
    } else if (m == 1) {
        io_full_menu(cmd);
    } else {
        io_pps_only(cmd);
    }
}

// Asks for a satellite number; false (with the abort flag) when it is not usable.
bool ask_prn(const char* prompt, bool zero_allowed, std::uint8_t& prn) {
    const int v = ask_byte(prompt);
    if (aborted())
        return false;
    // Zero is tested before prn_valid is called, because that function prints an error for it. The
    // output prn is written only on success.
    if (!(zero_allowed && v == 0) && !prn_valid(v)) {
        set_cmd_esc(1);
        return false;
    }
    prn = static_cast<std::uint8_t>(v);
    return true;
}

void system_data(korb::KORBPKT& cmd) {
    const char* const types[] = {"almanac", "health page, t_oa, wn_oa", "ionosphere", "UTC",
                                 "ephemeris"};
    // Adding 2 turns the menu index into the type code of packet 0x38: almanac 2, health 3,
    // ionosphere 4, UTC 5, ephemeris 6. The list order must therefore stay as it is.
    const int t = pick("Type of data: ", types) + 2;
    if (aborted())
        return;
    std::uint8_t prn = 0;
    // Only almanac and ephemeris are requested per satellite; the other types go out with prn 0.
    // When ask_prn fails it leaves the abort flag set, so a bare return is enough.
    if ((t == 2 || t == 6) && !ask_prn("Enter SV number: ", false, prn))
        return;
    korb::cmd_0x38q(cmd, static_cast<std::uint8_t>(t), prn);
}

void tracking_status(korb::KORBPKT& cmd) {
    std::uint8_t prn;
    if (!ask_prn("Enter SV PRN number or 0 for all: ", true, prn))
        return;
    korb::cmd_0x3C(cmd, prn);
    // Asking for all satellites expects twelve reports, asking for one expects a single report.
    // proc_kbd stores this count under the reply code after the dialogue returns, replacing its
    // default of 1.
    num_replies = prn ? 1 : 12;
}

void dgps_status(korb::KORBPKT& cmd) {
    std::uint8_t prn;
    if (!ask_prn("Enter SV PRN number (0 for all): ", true, prn))
        return;
    korb::cmd_0x65(cmd, prn);
    // Counted as in tracking_status: twelve replies for 0, one for a given satellite.
    num_replies = prn ? 1 : 12;
}

void dgps_mode(korb::KORBPKT& cmd) {
    const int rs = pick("Command: ", kRequestSet);
    if (aborted())
        return;
    if (rs == 0) {
        korb::cmd_0x62q(cmd);
        return;
    }
    const int mode = pick("Enter DGPS mode: ", kDgpsModes);
    if (!aborted())
        korb::cmd_0x62s(cmd, static_cast<std::uint8_t>(mode));
}

void sensitivity(korb::KORBPKT& cmd) {
    const int rs = pick("Command: ", kRequestSet);
    if (aborted())
        return;
    if (rs == 0) {
        korb::cmd_0x69q(cmd);
        return;
    }
    const int mode = pick("Enter enhanced sensitivity mode: ", kOFFON);
    if (!aborted())
        korb::cmd_0x69s(cmd, static_cast<std::uint8_t>(mode));
}

// Asks about the static filter only when the dynamic filter is enabled, then echoes the choices
// before building the packet. The echo leaves the static filter out when it was not asked about.
void filter_control(korb::KORBPKT& cmd) {
    const int rs = pick("Position filter operation:  ", kRequestSet);
    if (aborted())
        return;
    if (rs == 0) {
        korb::cmd_0x70q(cmd);
        return;
    }
    const char* const onoff[] = {"DISABLE", "ENABLE "};
    const int dyn = pick("PV dynamic filter:  ", onoff);
    if (aborted())
        return;
    int stat = 0; // no prompt sets it with the dynamic filter off: sent as 0
    if (dyn) {
        stat = pick("PV static filter:  ", onoff);
        if (aborted())
            return;
    }
    const int alt = pick("Altitude filter:  ", onoff);
    if (aborted())
        return;
    show_crlf();
    if (dyn)
        con().cprintf("PV dynamic filter %s, PV static filter %s, Altitude filter %s", onoff[dyn],
                      onoff[stat], onoff[alt]);
    else
        con().cprintf("PV filter %s, Altitude filter %s", onoff[dyn], onoff[alt]);
    show_crlf();
    korb::cmd_0x70s(cmd, static_cast<std::uint8_t>(dyn), static_cast<std::uint8_t>(stat),
                    static_cast<std::uint8_t>(alt), 0);
}

void nmea_output(korb::KORBPKT& cmd) {
    const int rs = pick("Operation:  ", kRequestSet);
    if (aborted())
        return;
    if (rs == 0) {
        korb::cmd_0x7A_0q(cmd);
        return;
    }
    const int interval = ask_byte("NMEA interval ( 1 - 20 seconds ): ");
    if (aborted())
        return;
    struct Msg {
        const char* name;
        int bit;
    };
    // The bit is stored with each name because the numbering has a gap: RMC is bit 8, not 6.
    // Choosing only GGA and RMC gives the mask 0x101.
    const Msg msgs[] = {{"GGA", 0}, {"GLL", 1}, {"VTG", 2}, {"GSV", 3},
                        {"GSA", 4}, {"ZDA", 5}, {"RMC", 8}};
    std::uint32_t mask = 0;
    for (const Msg& m : msgs) {
        char prompt[16];
        std::snprintf(prompt, sizeof prompt, "%s msg:  ", m.name);
        if (pick(prompt, kOFFON))
            mask |= 1u << m.bit;
        if (aborted())
            return;
    }
    korb::cmd_0x7A_0s(cmd, static_cast<std::uint8_t>(interval), mask);
}

void lexo_output(korb::KORBPKT& cmd) {
    const int rs = pick("Command:  ", kRequestSet);
    if (aborted())
        return;
    if (rs == 0) {
        korb::cmd_0x7Eq(cmd);
        return;
    }
    con().cputs("Sentence Flags:");
    show_crlf();
    const char* const flag_names[] = {"ID ", "CS ", "EC ", "FR ", "CR "};
    std::uint8_t flags = 0;
    // The position in flag_names is the bit number, so ID is bit 0 and CR is bit 4. ID and FR
    // together give 0x01 + 0x08 = 0x09, which is echoed as 09.
    for (int i = 0; i < 5; ++i) {
        if (pick(flag_names[i], kOFFON))
            flags |= static_cast<std::uint8_t>(1u << i);
        if (aborted())
            return;
    }
    con().cprintf("Flags = %02X", flags);
    show_crlf();
    const auto toh = static_cast<std::uint16_t>(ask_byte("Top of Hour Offset: "));
    if (aborted())
        return;
    // period[i] belongs to sentences[i] and is passed on by position below, so a change of order
    // here would attach the periods to other sentences.
    const char* const sentences[] = {"AL", "CP", "ID", "LN", "PV", "ST", "TM", "VR"};
    std::uint16_t period[8];
    for (int i = 0; i < 8; ++i) {
        char prompt[48];
        std::snprintf(prompt, sizeof prompt, "Output period for %s (0 for off): ", sentences[i]);
        period[i] = static_cast<std::uint16_t>(ask_byte(prompt));
        if (aborted())
            return;
    }
    char id[61];
    // Only an ID of exactly four characters, or Esc, ends the loop; another length asks again,
    // because the builder takes a fixed span of four characters and no terminator.
    for (;;) {
        const int n = ask_char_string("Vehicle ID (4 chars): ", id);
        if (aborted())
            return;
        if (n == 4)
            break;
    }
    con().cputs(id);
    show_crlf();
    korb::cmd_0x7Es(cmd, flags, toh, period[0], period[1], period[2], period[3], period[4],
                    period[5], period[6], period[7], std::span<const char, 4>(id, 4));
}

void receiver_config(korb::KORBPKT& cmd) {
    const char* const subcodes[] = {"0 (preferred)", "3"};
    // The menu index is 0 or 1, but the subcodes are 0 and 3, hence the mapping.
    const int sub = pick("Subcode:  ", subcodes) == 0 ? 0 : 3;
    if (aborted())
        return;
    const int rs = pick("Command:  ", kRequestSet);
    if (aborted())
        return;
    if (rs == 0) {
        korb::cmd_0xBBq(cmd, static_cast<std::uint8_t>(sub));
        return;
    }
    korb::KORB_RCVR_CFG cfg;
    cfg.bSubcode = static_cast<std::uint8_t>(sub);
    // Numbered by their codes, so that the digit typed is the code sent.
    const char* const modes[] = {"automatic", "", "", "2-D", "3-D"};
    cfg.operating_mode = static_cast<std::uint8_t>(pick("Operating mode:  ", modes));
    if (aborted())
        return;
    cfg.dgps_mode = static_cast<std::uint8_t>(pick("DGPS mode:  ", kDgpsModes));
    if (aborted())
        return;
    const char* const dyn[] = {"Unchanged", "Land", "Sea", "Air", "Static"};
    cfg.dyn_code = static_cast<std::uint8_t>(pick("Dynamics code:   ", dyn));
    if (aborted())
        return;
    const double elev = ask_dbl("Enter elev angle mask (deg, -1 = no change): ");
    if (aborted())
        return;
    // The "no change" value -1 must bypass the conversion: as radians it would be sent as about
    // -0.01745 and lose its meaning. An ordinary answer of 10 degrees is sent as 0.174533. The
    // exact comparison works because -1 has an exact floating-point form.
    cfg.elev_mask = static_cast<float>(elev == -1.0 ? -1.0 : elev * kDegToRad);
    // This mask and the two DOP values below are sent in the units typed, so -1 passes through
    // without special treatment.
    cfg.cno_mask = static_cast<float>(ask_dbl("Enter SNR mask (AMUs, -1 = no change):   "));
    if (aborted())
        return;
    cfg.dop_mask = static_cast<float>(ask_dbl("Enter DOP mask (-1 = no change):       "));
    if (aborted())
        return;
    cfg.dop_switch = static_cast<float>(ask_dbl("Enter DOP switch (-1 = no change):     "));
    if (aborted())
        return;
    cfg.dgps_age_limit = static_cast<std::uint8_t>(ask_byte("Enter DGPS age limit (sec):     "));
    if (aborted())
        return;
    cfg.trackmode = 0; // no prompt sets it; 0 reads as "unchanged"
    korb::cmd_0xBBs(cmd, cfg);
}

// Queries or sets a serial port of the receiver and can move the PC port to the same settings. The
// answers are gathered first; the receiver packet is built only after an explicit confirmation.
void receiver_port(korb::KORBPKT& cmd) {
    const int rs = pick("Command:  ", kRequestSet);
    if (aborted())
        return;
    const char* const ports[] = {"Port 1", "Port 2", "Current Port"};
    if (rs == 0) {
        const int port = pick("Port Number: ", ports);
        if (!aborted())
            korb::cmd_0xBCq(cmd, static_cast<std::uint8_t>(port));
        return;
    }
    con().cputs("Set RECEIVER Port Configuration");
    show_crlf();
    const int port = pick("Port Number: ", ports);
    if (aborted())
        return;
    // The blank entries pad the list so that the index is the code sent: 2400 is 5, 9600 is 7 and
    // 38400 is 9. Removing a blank would shift the codes after it.
    const char* const bauds[] = {"", "", "", "", "", "2400", "4800", "9600", "19200", "38400"};
    const int baud = pick("Baud rate: ", bauds);
    if (aborted())
        return;
    // Padded in the same way, so that 8 data bits gives code 3.
    const char* const data_bits[] = {"", "", "", "8"};
    const int bits = pick("Data bits: ", data_bits);
    if (aborted())
        return;
    const char* const parities[] = {"NONE", "ODD", "EVEN"};
    const int parity = pick("Parity: ", parities);
    if (aborted())
        return;
    const char* const stops[] = {"1", "2"};
    const int stop = pick("Stop bits: ", stops);
    if (aborted())
        return;
    const char* const proto_in[] = {"", "LEXO", "KORB", "", "", "", "", "", "RTCM "};
    // Input and output protocols share the codes for LEXO (1) and KORB (2), but RTCM (8) exists
    // only for input and NMEA (4) only for output, hence two lists.
    const int in = pick("Protocol in:  ", proto_in);
    if (aborted())
        return;
    const char* const proto_out[] = {"", "LEXO", "KORB", "", "NMEA "};
    const int out = pick("Protocol out:  ", proto_out);
    if (aborted())
        return;
    con().cputs("Set receiver serial port?");
    if (!ask_verify()) {
        set_cmd_esc(1); // No aborts as Esc does
        return;
    }
    // Index 1 is "Port 2"; for that port the PC settings are not offered for change. "Port 1" and
    // "Current Port" both lead to the question.
    if (port != 1) {
        con().cputs("Change PC serial configuration to match?");
        const int follow = ask_verify();
        // Esc here cancels the receiver command too, whereas a plain no only leaves the PC
        // settings alone and goes on to configure the receiver.
        if (aborted())
            return;
        if (follow) {
            // The PC side uses other parity values than the receiver packet, so the index is
            // translated: none 0, odd 8, even 24. The baud, data bit and stop bit codes are
            // shared.
            const int pc_parity[] = {0, 8, 24};
            change_PC_serial_settings(baud, bits, pc_parity[parity], stop);
        }
    }
    // There is one baud question, so its answer fills both baud arguments.
    korb::cmd_0xBCs(cmd, static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(baud),
                    static_cast<std::uint8_t>(baud), static_cast<std::uint8_t>(bits),
                    static_cast<std::uint8_t>(parity), static_cast<std::uint8_t>(stop), 0,
                    static_cast<std::uint8_t>(in), static_cast<std::uint8_t>(out), 0);
}

// ---- Superpacket table dialogues --------------------------------------------------------

void datum(korb::KORBPKT& cmd) {
    const int rs = pick("Command: ", kRequestSet);
    if (aborted())
        return;
    if (rs == 0) {
        korb::cmd_0x8E15q(cmd);
        return;
    }
    const int idx = ask_byte("Enter Desired Datum index:  ");
    if (!aborted())
        korb::cmd_0x8E15s(cmd, static_cast<std::uint8_t>(idx));
}

void utm_output(korb::KORBPKT& cmd) {
    con().cputs("Before enabling UTM, set double/single precision with 0x35 command");
    show_crlf();
    // The order is enable, disable, query, unlike the dialogues that put the request first.
    const char* const states[] = {"Enable", "Disable", "Query  "};
    const int s = pick("Select UTM position state: ", states);
    if (aborted())
        return;
    if (s == 0)
        korb::cmd_0x8E19e(cmd);
    else if (s == 1)
        korb::cmd_0x8E19d(cmd);
    else
        korb::cmd_0x8E19q(cmd);
}

void superpacket_output(korb::KORBPKT& cmd) {
    const char* const choices[] = {"off", "on", "query"};
    const int c = pick("Superpacket output:  ", choices);
    if (aborted())
        return;
    // The query is the subcode 0x20 alone; the set form adds one byte, 0 for off or 1 for on.
    if (c == 2) {
        const std::uint8_t q[] = {0x20};
        korb::cmd_0x8E(cmd, q, 1);
        return;
    }
    const std::uint8_t set[] = {0x20, static_cast<std::uint8_t>(c)};
    korb::cmd_0x8E(cmd, set, 2);
    // With a count of 0, proc_kbd records that no reply is due and returns before showing its
    // waiting message.
    num_replies = 0;
}

void save_config(korb::KORBPKT& cmd) {
    korb::cmd_0x8E26s(cmd);
}

// Works like io_pps_only: it reads the current settings from report 0x8F-4A, asks for a new offset
// and sends everything else back as reported.
void pps_parameters(korb::KORBPKT& cmd) {
    const int rs = pick("PPS Parameters: ", kRequestSet);
    if (aborted())
        return;
    korb::cmd_0x8E4Aq(cmd);
    // The reply key is 0x100 plus the subcode 0x4A. On "Request", or on Esc during the wait, the
    // query built above remains the command.
    if (rs == 0 || !fetch_current(cmd, 0x14A))
        return;
    std::uint8_t on_off = 0, time_base = 0, polarity = 0;
    double offset = 0;
    float uncertainty = 0;
    std::int32_t frequency = 0;
    // The length selects the parser: 20 bytes for the form that also carries a frequency, anything
    // else goes to the 16-byte parser. A nonzero result cancels the command, so that no defaults
    // are written to the receiver.
    const int bad =
        s_WaitRpt.len == 20
            ? korb::rpt_0x8F4A_20(s_WaitRpt, on_off, time_base, polarity, offset, uncertainty,
                                  frequency)
            : korb::rpt_0x8F4A_16(s_WaitRpt, on_off, time_base, polarity, offset, uncertainty);
    if (bad) {
        set_cmd_esc(1);
        return;
    }
    con().highvideo();
    con().cputs("\r\n   ** Only PPS offset can be modified **");
    con().lowvideo();
    show_crlf();
    con().cprintf("\r\nPPS Out  : %s", on_off ? "Enabled" : "Disabled");
    show_crlf();
    con().cprintf("\r\nTime Base: %s", time_base ? "UTC" : "GPS");
    show_crlf();
    con().cprintf("\r\nPolarity : %s", polarity ? "Negative" : "Positive");
    show_crlf();
    // The receiver reports the threshold in metres; shown as the light time in nanoseconds.
    const double ns = static_cast<double>(uncertainty) * 1e9 / 299792458.0;
    // A threshold that is not finite, or is 2e9 ns or more in size, is shown as 0, because it
    // might not fit an int. For example, 300 m is 1000.69 ns and shows as 1001.
    const int shown =
        std::isfinite(ns) && std::fabs(ns) < 2e9 ? static_cast<int>(std::lround(ns)) : 0;
    con().cprintf("\r\nPPS Uncertainty (nsecs): %d", shown);
    show_crlf();
    const double answer = ask_dbl("\r\nEnter PPS Offset or Cable Delay (nsecs):  ");
    if (aborted())
        return;
    // The offset is converted from nanoseconds to seconds, so 50 becomes 5e-8. The uncertainty
    // goes back in the metres received, not in the rounded value displayed, so repeated use does
    // not alter it.
    korb::cmd_0x8E4As(cmd, on_off, time_base, polarity, answer * 1e-9, uncertainty);
}

} // namespace

// Reads the PC clock as GPS seconds, splits them into week and time of week, shows the result and
// builds packet 0x2E. A cancelled or out-of-range time leaves no packet built.
void set_time(korb::KORBPKT& cmd) {
    double gpstime = 0;
    GPS_time_from_PC(&gpstime);
    if (cmd_esc())
        return;
    const korb::gps_time::WeekTow wt = korb::gps_time::split_week_tow(gpstime);
    const auto week = static_cast<double>(wt.week);
    // The packet carries the time of week as a float, which late in the week has steps of 1/16 s.
    // The display below uses this same float and so shows the value that is sent.
    const float tow = static_cast<float>(wt.tow);
    // The upper limit is the largest week that fits the signed 16-bit field. Because the accepted
    // range is negated as a whole, a NaN week would be refused as well.
    if (!(week >= 0 && week <= 32767 && korb::gps_time::tow_valid(wt.tow))) {
        // A PC without a battery-backed clock starts in 1980 or earlier.
        con().cputs("The PC clock is set before 6 January 1980 (GPS time 0); set it first.");
        set_cmd_esc(1);
        return;
    }
    // Whole days since the start of the GPS week. A time of week of 200000 s gives day 2 and, in
    // the lines below, 07:33:20.00.
    const int day = static_cast<int>(tow / 86400.0f);
    con().cprintf("GPS week %3d", static_cast<int>(week));
    con().cprintf(" %s %02d:%02d:%05.2f   ", korb::day_name(day),
                  static_cast<int>(tow / 3600.0f) % 24, static_cast<int>(tow / 60.0f) % 60,
                  std::fmod(static_cast<double>(tow), 60.0));
    show_crlf();
    korb::cmd_0x2E(cmd, tow, static_cast<std::int16_t>(week));
}

namespace {

// ---- Plain queries ----------------------------------------------------------------------

void q_version(korb::KORBPKT& cmd) {
    // These small wrappers give the builders without parameters the signature that the table's
    // cmdfn needs, so proc_kbd calls them just like a dialogue.
    korb::cmd_0x1F(cmd);
}
void q_time(korb::KORBPKT& cmd) {
    korb::cmd_0x21(cmd);
}
void q_fix_mode(korb::KORBPKT& cmd) {
    korb::cmd_0x24(cmd);
}
void q_reset(korb::KORBPKT& cmd) {
    korb::cmd_0x25(cmd);
}
void q_health(korb::KORBPKT& cmd) {
    korb::cmd_0x26(cmd);
}
void q_signals(korb::KORBPKT& cmd) {
    korb::cmd_0x27(cmd);
}
void q_oscillator(korb::KORBPKT& cmd) {
    korb::cmd_0x2D(cmd);
}
void q_last_fix(korb::KORBPKT& cmd) {
    korb::cmd_0x37(cmd);
}

// Control keys arrive as the letter's code less 64, so ctrl('W') is 23. The argument must be an
// upper-case letter.
constexpr std::uint8_t ctrl(char c) {
    return static_cast<std::uint8_t>(c - '@');
}

// ---- The tables -------------------------------------------------------------------------

const KB_CMD kb_all_cmd[] = {
    {'V', kLocalKey, 0, "show K7_talk ver ", nullptr},
    {ctrl('W'), kLocalKey, 0, "repeat command   ", nullptr},
    {ctrl('F'), kLocalKey, 0, "log KORB to file ", nullptr},
    {ctrl('G'), kLocalKey, 0, "log KORB hourly  ", nullptr},
    {'%', kLocalKey, 0, "KORB cmd string  ", nullptr},
    {'|', kLocalKey, 0, "LEXO cmd string  ", nullptr},
    {'!', kLocalKey, 0, "download almanac ", nullptr},
    {'@', kLocalKey, 0, "upload almanac   ", nullptr},
    {ctrl('I'), kLocalKey, 0, "set PC serial prt", nullptr},
    {'=', kLocalKey, 0, "Superpkt 8Eh menu", nullptr},
    {ctrl('K'), 0x1E, 0x45, "clear battery RAM", reset_dialogue},
    {'v', 0x1F, 0x45, "show S/W version ", q_version},
    {'t', 0x21, 0x41, "show time        ", q_time},
    {'i', 0x23, 0, "input XYZ pos    ", ecef_position},
    {'M', 0x24, 0x6D, "show 2D/3D mode  ", q_fix_mode},
    {ctrl('R'), 0x25, 0x45, "reset receiver   ", q_reset},
    {'h', 0x26, 0x46, "receiver health  ", q_health},
    {'s', 0x27, 0x47, "show sig levels  ", q_signals},
    {ctrl('A'), 0x2A, 0x4A, "altitude for 2-D ", reference_altitude},
    {'I', 0x2B, 0, "input LLA pos    ", lla_position},
    {'o', 0x2D, 0x4D, "show osc offset  ", q_oscillator},
    {'T', 0x2E, 0x4E, "set time from PC ", set_time},
    {'b', 0x31, 0, "set acc ECEF pos ", accurate_ecef_position},
    {'B', 0x32, 0, "set acc LLA pos  ", accurate_lla_position},
    {'O', 0x35, 0x55, "set  I/O options ", io_options},
    {'w', 0x37, 0x57, "show last fix    ", q_last_fix},
    {'$', 0x38, 0x58, "receive SV data  ", system_data},
    {'>', 0x3C, 0x5C, "show track status", tracking_status},
    {'D', 0x62, 0x82, "*set DGPS mode   ", dgps_mode},
    {'/', 0x65, 0x85, "show DGPS info   ", dgps_status},
    {'e', 0x69, 0x89, "set enhan snstvty", sensitivity},
    {'l', 0x70, 0x70, "filter control   ", filter_control},
    {'q', 0x7A, 0x7B, "NMEA output cntrl", nmea_output},
    {'a', 0x7E, 0x7F, "LEXO output cntrl", lexo_output},
    {'p', 0xBB, 0xBB, "rcvr configure   ", receiver_config},
    {'U', 0xBC, 0xBC, "port configure   ", receiver_port},
    {0, 0, 0, "end record       ", nullptr},
};

// Commands here are identified by the subcode that follows 0x8E, and their reply keys are 0x100
// plus that subcode, which keeps them apart from plain report codes. Letters may repeat those of
// the main table, as each menu is searched separately.
const KB_CMD kb_8e_cmd[] = {
    {'d', 0x15, 0x115, "Datum Index      ", datum},
    {'f', 0x19, 0x119, "UTM Control      ", utm_output},
    {'p', 0x20, 0x120, "Std PosVel spkt  ", superpacket_output},
    {'s', 0x26, 0x126, "Save to NV Memory", save_config},
    {'o', 0x4A, 0x14A, "PPS Definition   ", pps_parameters},
    {0, 0, 0, "end record       ", nullptr},
};

// These entries have no cmdfn, so the table only supplies the codes and texts. Its '=' entry uses
// 0x120 as command code too, where the superpacket menu uses 0x20.
const KB_CMD kb_repeat_cmd[] = {
    {'t', 0x21, 0x41, "show time        ", nullptr},
    {'o', 0x2D, 0x4D, "show osc offset  ", nullptr},
    {'s', 0x27, 0x47, "show sig levels  ", nullptr},
    {'>', 0x3C, 0x5C, "show track status", nullptr},
    {'/', 0x65, 0x85, "show DGPS info   ", nullptr},
    {'=', 0x120, 0x120, "Pos/Vel fixes    ", nullptr},
    {0, 0, 0, "end record       ", nullptr},
};

bool is_control_key(int k) {
    // This covers Ctrl-A to Ctrl-Z. Esc is 27 and stays outside, which matters because 27 marks a
    // cancelled choice.
    return k >= 1 && k <= 26;
}

void write_cell(const KB_CMD& e) {
    const char prefix = is_control_key(e.kbch) ? '^' : ' ';
    // Adding 64 undoes ctrl(), so code 23 is shown as ^W.
    const char shown = static_cast<char>(is_control_key(e.kbch) ? e.kbch + 64 : e.kbch);
    // Local keys have no packet ID to show, so they get a dash and stand out in bright text;
    // afterwards the attribute set by display_cmds is restored.
    if (e.cmdcode == kLocalKey) {
        con().highvideo();
        con().cprintf(" %c%c  --  %s", prefix, shown, e.cmdtext);
        con().textattr(0x17);
    } else {
        con().cprintf(" %c%c 0x%2.2X %s", prefix, shown, e.cmdcode, e.cmdtext);
    }
}

// Records before the end record; 100 when the table is not terminated in time.
int count_entries(const KB_CMD* t) {
    int n = 0;
    // A command code of 0 ends the table, so a real record must not use it; keys without a packet
    // carry kLocalKey instead.
    while (n < kMaxMenu && t[n].cmdcode != 0)
        ++n;
    return n;
}

} // namespace

// An unknown menu number yields a null pointer, which display_cmds and confirm_keystroke both
// check for.
const KB_CMD* get_menu(int menu) {
    switch (menu) {
    case kMainMenu: return kb_all_cmd;
    case kSuperMenu: return kb_8e_cmd;
    case kRepeatMenu: return kb_repeat_cmd;
    default: return nullptr;
    }
}

void display_cmds(int menu) {
    const KB_CMD* t = get_menu(menu);
    if (t == nullptr)
        return;
    con().highvideo();
    con().cputs("Keystroke Command List (Key Pkt-ID Description):");
    con().textattr(0x17);
    con().clreol();
    const int count = count_entries(t);
    if (count >= kMaxMenu) {
        show_crlf();
        con().cputs("Menu too large or not terminated!");
    }
    // Rounds up so that a partly filled last column still fits. The list runs down the columns:
    // five entries give two rows, with indices 0, 2, 4 and then 1, 3.
    const int rows = (count + 2) / 3;
    for (int r = 0; r < rows; ++r) {
        show_crlf();
        for (int col = 0; col < 3; ++col) {
            // In the last rows this index can pass the end of the list, and such a cell is left
            // empty.
            const int i = col * rows + r;
            if (i < count)
                write_cell(t[i]);
        }
    }
    show_crlf();
}

// On entry only rec.kbch matters; on return rec is the full table record, or one with kbch 27 if
// the key is unknown, so callers handle an unknown key like Esc. The match is case-sensitive and
// the first entry wins.
void confirm_keystroke(int menu, KB_CMD& rec) {
    const KB_CMD* t = get_menu(menu);
    const int count = t ? count_entries(t) : 0;
    for (int i = 0; i < count; ++i) {
        if (t[i].kbch != rec.kbch)
            continue;
        con().clreol();
        rec = t[i];
        const char prefix = is_control_key(rec.kbch) ? '^' : ' ';
        const char shown = static_cast<char>(is_control_key(rec.kbch) ? rec.kbch + 64 : rec.kbch);
        con().cprintf(" '%c%c' 0x%2.2X %s", prefix, shown, rec.cmdcode, rec.cmdtext);
        // An asterisk at the start of the text marks an older command, as with 'D', and adds this
        // hint.
        if (rec.cmdtext[0] == '*')
            con().cputs("  (old form; newer command preferred)");
        show_crlf();
        return;
    }
    if (count >= kMaxMenu) {
        show_crlf();
        con().cputs("Menu too large or not terminated!");
    }
    const int k = rec.kbch;
    // The message appears only for printable and control keys; Esc and codes from 0x80 up are
    // turned down silently. The range test comes first so that the character tests see ASCII only.
    if ((k < 0x80 && (std::isalnum(k) || std::ispunct(k) || k == ' ')) || is_control_key(k))
        con().cputs("Keystroke Unknown");
    con().clreol();
    rec = KB_CMD{27, 0, 0, "", nullptr};
}

// Shows a menu in its own window, waits for one key and resolves it into rec. It returns 1 for Esc
// and also for an unknown key, since confirm_keystroke turns that into 27. The window is closed in
// either case.
int menu_cmd_prompt(int menu, KB_CMD& rec) {
    start_menu_window();
    display_cmds(menu);
    con().highvideo();
    con().cputs("Enter Keystroke: ");
    con().lowvideo();
    rec.kbch = static_cast<std::uint8_t>(wait_key());
    confirm_keystroke(menu, rec);
    end_menu_window();
    return rec.kbch == 27 ? 1 : 0;
}

// Turns one key into a packet in cmd and notes in reply_counts which reports are expected, indexed
// by reply code. Nothing is sent from here, except that a dialogue may send a query of its own
// through fetch_current.
void proc_kbd(korb::KORBPKT& cmd, int key, std::span<std::int16_t> reply_counts) {
    // The defaults have to be set before the dialogue runs: it may change num_replies, and a stale
    // abort flag would cancel it at its first check.
    num_replies = 1;
    cmd.code = 0;
    set_cmd_esc(0);
    KB_CMD rec{static_cast<std::uint8_t>(key), 0, 0, "", nullptr};
    if (key == '=')
        menu_cmd_prompt(kSuperMenu, rec);
    else
        confirm_keystroke(kMainMenu, rec);
    // Esc or an unknown key ends here with cmd.code still 0 and without the abort message.
    if (rec.kbch == 27)
        return;
    // Local keys have no function; for them cmd.code stays 0, and their reply code of 0 ends this
    // function below.
    if (rec.cmdfn != nullptr)
        rec.cmdfn(cmd);
    if (cmd_esc()) {
        // The dialogue may already have put a query into cmd before it was cancelled, as
        // pps_parameters does, so the code is cleared again.
        cmd.code = 0;
        show_crlf();
        con().cputs("-- aborted --");
        return;
    }
    con().clreol();
    // A reply code of 0 marks commands for which no report is awaited, such as the position
    // inputs. The size test guards the indexing that follows.
    if (rec.replycode == 0 || rec.replycode >= reply_counts.size())
        return;
    reply_counts[rec.replycode] = num_replies;
    if (num_replies == 0)
        return;
    // Marks further reports that may come with the main one, each expected once. The caller's span
    // has to reach past 0x120, the highest key used here.
    auto also = [&](std::initializer_list<std::uint16_t> keys) {
        for (auto k : keys)
            reply_counts[k] = 1;
    };
    // Some queries bring more than one report: health also expects 0x4B, and the last fix also
    // expects the position and velocity reports listed, whose formats depend on the output
    // options.
    if (rec.replycode == 0x46)
        also({0x4B});
    else if (rec.replycode == 0x57)
        also({0x118, 0x117, 0x120, 0x56, 0x43, 0x84, 0x4A, 0x83, 0x42});
    else if (rec.replycode == 0x6D)
        also({0x44});
    // Keys above 256 are superpacket reports, so 0x14A is shown as 0x8F-4A. The carriage return
    // leaves the cursor at the start of the line, where the next output overwrites the message.
    if (rec.replycode > 256)
        con().cprintf("...waiting for reply (0x8F-%X)\r", rec.replycode - 256);
    else
        con().cprintf("...waiting for reply (0x%X)\r", rec.replycode);
}

// Prints the error itself when the number is refused, so a caller that accepts 0 must test for it
// before calling.
int prn_valid(int prn) {
    if (prn >= 1 && prn <= 32)
        return 1;
    con().cputs("SV number must be between 1 and 32 inclusive");
    return 0;
}

} // namespace talk
