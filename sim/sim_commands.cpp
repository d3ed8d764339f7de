// Command handling: each command the receiver knows, its effect on the settings and its reply.
#include "sim_commands.h"

#include "sim_encode.h"
#include "sim_faults.h"
#include "sim_ports.h"

#include "korb/k_codec.h"

#include <cmath>
#include <span>

namespace sim {

namespace {

using korb::monitor::bGetDouble;
using korb::monitor::bGetLong;
using korb::monitor::bGetShort;
using korb::monitor::bGetSingle;
using korb::monitor::bGetULong;

// Turns each parsed packet into changes of the receiver state and queued replies. handle_command
// picks the case by packet code and passes the larger families, such as superpackets, port
// settings and system data, to helpers that read the payload through Cmd. Most commands share one
// pattern: the payload length tells a query from a set, a set writes into rx.cur, and both are
// answered with the values then in force. Settings changed this way last in rx.saved only after
// superpacket 0x26 copies them there.
constexpr std::uint8_t kNoData = 3; // 0x58 operation: the data is not available

// Reads values out of a packet by byte offset. The readers do not check the offset against len(),
// so a caller must compare the length before acting on what it read. It holds only a reference and
// must not outlive the packet.
struct Cmd {
    const korb::KORBPKT& p;
    // A negative parser length counts as empty; cast directly, it would become a huge size and
    // pass tests such as n >= 4.
    std::size_t len() const { return static_cast<std::size_t>(p.len < 0 ? 0 : p.len); }
    std::uint8_t u8(std::size_t off) const { return p.buf[off]; }
    std::int16_t i16(std::size_t off) const { return bGetShort(&p.buf[off]); }
    std::uint16_t u16(std::size_t off) const { return static_cast<std::uint16_t>(i16(off)); }
    std::uint32_t u32(std::size_t off) const { return bGetULong(&p.buf[off]); }
    std::int32_t i32(std::size_t off) const { return bGetLong(&p.buf[off]); }
    float f32(std::size_t off) const { return bGetSingle(&p.buf[off]); }
    double f64(std::size_t off) const { return bGetDouble(&p.buf[off]); }
};

// A "no change" float: -1.0 (or any negative or NaN value, which no mask can take).
void set_unless_none(float& field, float v) {
    // Written as a negated comparison because every comparison with NaN is false; v < 0 would let
    // NaN through into the field.
    if (!(v >= 0.0f))
        return;
    field = v;
}
// A "no change" byte: 0xFF.
void set_unless_ff(std::uint8_t& field, std::uint8_t v) {
    if (v != 0xFF)
        field = v;
}

// The range test must come first, since prn - 1 is the index into the satellite table and prn
// comes straight from command bytes.
bool tracked(const Receiver& rx, int prn) {
    return prn >= 1 && prn <= kMaxSats &&
           rx.sky.sats[static_cast<std::size_t>(prn - 1)].channel >= 0;
}

// Answers for one satellite, or with prn 0 for each occupied channel in channel order. A single
// satellite that is not tracked gets no reply at all.
void each_tracked(Receiver& rx, int prn, Pkt (*enc)(const Receiver&, int)) {
    if (prn != 0) {
        if (tracked(rx, prn))
            send(rx, enc(rx, prn));
        return;
    }
    for (std::uint8_t p : rx.sky.chan_prn)
        if (p != 0)
            send(rx, enc(rx, p));
}

// Payload bytes a loaded block of this type must have. 0 means no fixed size is enforced, which is
// the case for type 1; unknown types also give 0 but are refused by loaded_block.
std::size_t block_size(std::uint8_t type) {
    switch (type) {
    case 2: return 66;
    case 3: return 37;
    case 4: return 40;
    case 5: return 39;
    case 6: return 167;
    default: return 0;
    }
}

// Finds the slot where an uploaded block of this type is kept, or nullptr for an unknown type or a
// satellite outside 1 to 32. Types 3, 4 and 5 have one slot for the whole receiver, so prn is
// ignored for them.
Block* loaded_block(Receiver& rx, std::uint8_t type, int prn) {
    const bool one_sat = type == 1 || type == 2 || type == 6;
    if (one_sat && (prn < 1 || prn > 32))
        return nullptr;
    // For types 3 to 5 prn may be 0 and this wraps to a huge value; that does no harm because only
    // the types range-checked above use i as an index.
    const auto i = static_cast<std::size_t>(prn - 1);
    switch (type) {
    case 1: return &rx.raw_alm_loaded[i];
    case 2: return &rx.alm_loaded[i];
    case 3: return &rx.health_loaded;
    case 4: return &rx.iono_loaded;
    case 5: return &rx.utc_loaded;
    case 6: return &rx.eph_loaded[i];
    default: return nullptr;
    }
}

// Replies with a system data block. A block loaded earlier wins over a generated one and is
// returned even when a fault withholds that kind of data; otherwise make_block builds it, and an
// empty result becomes the no-data reply.
void system_data_request(Receiver& rx, std::uint8_t type, std::uint8_t prn) {
    const Block* loaded = loaded_block(rx, type, prn);
    if (loaded == nullptr) {
        send(rx, enc_58_op(kNoData, type, prn));
        return;
    }
    if (loaded->present) {
        send(rx, enc_58_data(type, prn, {loaded->data.data(), loaded->len}));
        return;
    }
    // An ephemeris also needs the satellite to be tracked, while an almanac is held back only by
    // its fault.
    const bool withheld = ((type == 1 || type == 2) && almanac_withheld(rx, prn)) ||
                          (type == 6 && (ephemeris_withheld(rx, prn) || !tracked(rx, prn)));
    std::array<std::uint8_t, 255> block{};
    const std::size_t n = withheld ? 0 : make_block(rx, type, prn, block);
    if (n == 0)
        send(rx, enc_58_op(kNoData, type, prn));
    else
        send(rx, enc_58_data(type, prn, {block.data(), n}));
}

// Stores an uploaded block so that system_data_request returns it from then on. The payload is
// operation, type, prn and a count n, then n bytes; a type 3 block therefore has n = 37 and a
// packet length of 41. The caller must make sure that the four header bytes are present.
void system_data_load(Receiver& rx, const Cmd& c) {
    const std::uint8_t type = c.u8(1), prn = c.u8(2), n = c.u8(3);
    Block* slot = loaded_block(rx, type, prn);
    const std::size_t want = block_size(type);
    // A block of the wrong size for its type, or longer than the packet, is refused.
    if (slot == nullptr || c.len() != n + 4u || (want != 0 && n != want)) {
        send(rx, enc_58_op(kNoData, type, prn));
        return;
    }
    slot->present = true;
    slot->len = n;
    for (std::size_t i = 0; i < n; ++i)
        slot->data[i] = c.u8(4 + i);
    send(rx, enc_58_op(1, type, prn));
}

void sat_list(Receiver& rx, std::uint8_t op, std::uint8_t prn) {
    // Satellite 0 selects all 32 bits, satellite 5 gives 1 << 4 = 0x10, and a number above 32
    // gives no bits, so the set and clear operations leave the lists as they were. Testing the
    // range first also avoids a shift by 32 or more, which is undefined.
    const std::uint32_t bits = prn == 0 ? 0xFFFFFFFFu : (prn <= 32 ? 1u << (prn - 1) : 0u);
    Settings& s = rx.cur;
    switch (op) {
    case 1: s.disabled &= ~bits; break;
    case 2: s.disabled |= bits; break;
    case 3: send(rx, enc_59(rx, 3)); break;
    case 4: s.health_ignored &= ~bits; break;
    case 5: s.health_ignored |= bits; break;
    case 6: send(rx, enc_59(rx, 6)); break;
    default: break;
    }
}

// Queries or sets the receiver configuration. Forms 0 and 3 are both 40 bytes long but place their
// fields differently, so the first byte must be known before any offset is used. Packets of
// another length or form get no reply.
void rcvr_config(Receiver& rx, const Cmd& c) {
    if (c.len() == 1) {
        send(rx, enc_BB(rx, c.u8(0) == 0 ? 0 : 3));
        return;
    }
    if (c.len() != 40)
        return;
    const std::uint8_t sub = c.u8(0);
    if (sub != 0 && sub != 3)
        return;
    Settings& s = rx.cur;
    set_unless_ff(s.operating_mode, c.u8(1));
    set_unless_ff(s.dgps_mode, c.u8(2));
    set_unless_ff(s.dyn_code, c.u8(3));
    // The four masks follow one another as floats: at 5, 9, 13 and 17 in form 0, and at 15, 19, 23
    // and 27 in form 3.
    const std::size_t f = sub == 0 ? 5 : 15;
    if (sub == 3)
        set_unless_ff(s.trackmode, c.u8(6));
    set_unless_none(s.elev_mask, c.f32(f));
    set_unless_none(s.cno_mask, c.f32(f + 4));
    set_unless_none(s.dop_mask, c.f32(f + 8));
    set_unless_none(s.dop_switch, c.f32(f + 12));
    if (const std::uint8_t age = c.u8(sub == 0 ? 21 : 35); age != 0xFF)
        s.dgps_max_age = age;
    send(rx, enc_BB(rx, sub));
}

// The answer carries the new settings but still leaves at the old ones; the port changes
// after it, as on a receiver.
template <typename Answer>
void change_port(Receiver& rx, std::size_t port, const PortConfig& next, Answer&& answer) {
    const PortConfig before = rx.cur.port[port];
    // The answer function reads the settings from rx.cur, so the new ones are put there just long
    // enough to build the packet. The old ones must be back before send, and the new ones are
    // written again only after it.
    rx.cur.port[port] = next;
    const Pkt reply = answer(rx);
    rx.cur.port[port] = before;
    send(rx, reply);
    rx.cur.port[port] = next;
}

void port_config(Receiver& rx, const Cmd& c) {
    if (c.len() == 1) {
        send(rx, enc_BC(rx, c.u8(0)));
        return;
    }
    // 2 and 0xFF (the monitor's form) both name the port the command arrived on.
    const std::uint8_t which = c.u8(0);
    if (c.len() != 10 || (which > 2 && which != 0xFF))
        return;
    // 0, 2 and 0xFF select port 0, and 1 selects port 1, so the index stays within those two.
    const auto port = static_cast<std::uint8_t>(which >= 2 ? 0 : which);
    PortConfig next{c.u8(1), c.u8(2), c.u8(3), c.u8(4), c.u8(5),
                    c.u8(6), c.u8(7), c.u8(8), c.u8(9)};
    // Codes the port cannot run at are refused whole.
    if (baud_rate(next.in_baud) == 0 || baud_rate(next.out_baud) == 0 || next.data_bits > 3 ||
        next.parity > 2 || next.stop_bits > 1)
        return;
    change_port(rx, port, next, [port](const Receiver& r) { return enc_BC(r, port); });
}

// The old channel form: a query when the six setting bytes are absent.
void old_port(Receiver& rx, const Cmd& c, std::size_t off, std::size_t port,
              Pkt (*answer)(const Receiver&)) {
    // off is the number of bytes before the six codes: 0 for command 0x3D, 1 for superpacket 0x03
    // with its leading code. Callers let only lengths off and off + 6 through, so anything but a
    // query has all six.
    if (c.len() == off) {
        send(rx, answer(rx));
        return;
    }
    const OldPortCodes o{c.u8(off),     c.u8(off + 1), c.u8(off + 2),
                         c.u8(off + 3), c.u8(off + 4), c.u8(off + 5)};
    // Starts from the current settings so that whatever the old codes do not express keeps its
    // value.
    PortConfig next = rx.cur.port[port];
    apply_old_codes(next, o);
    change_port(rx, port, next, answer);
}

// Handles the packets whose first payload byte is a further code; the values start at offset 1. In
// most cases a set falls through to the same reply as a query, so the client sees what was
// actually stored, and a length that fits neither form is dropped without an answer.
void superpacket(Receiver& rx, const Cmd& c) {
    if (c.len() < 1)
        return;
    Settings& s = rx.cur;
    const std::size_t n = c.len();
    switch (c.u8(0)) {
    case 0x03:
        if (n == 1 || n == 7)
            old_port(rx, c, 1, 1, enc_8F03);
        break;
    case 0x15:
        if (n == 3) {
            s.datum_index = c.i16(1);
            // Index 0 brings back the default coefficients. Any other index leaves the
            // coefficients alone, and the 41-byte form (1 + 5 * 8) replaces them and marks the
            // index as -1.
            if (s.datum_index == 0)
                s.datum_coeffs = Settings{}.datum_coeffs;
        } else if (n == 41) {
            s.datum_index = -1;
            for (std::size_t k = 0; k < 5; ++k)
                s.datum_coeffs[k] = c.f64(1 + 8 * k);
        }
        if (n == 1 || n == 3 || n == 41)
            send(rx, enc_8F15(rx));
        break;
    case 0x19:
        // Only the letters E and D change the setting; another letter is still answered, with the
        // old state.
        if (n == 2 && (c.u8(1) == 'E' || c.u8(1) == 'D'))
            s.utm = c.u8(1) == 'E';
        if (n <= 2)
            send(rx, enc_8F19(rx));
        break;
    case 0x20:
        if (n == 2)
            s.sp20 = c.u8(1) != 0;
        if (n <= 2)
            send(rx, enc_8F20(rx));
        break;
    case 0x23:
        if (n == 2)
            s.sp23 = c.u8(1) != 0;
        if (n <= 2)
            send(rx, enc_8F23(rx));
        break;
    case 0x24:
        if (n == 5) {
            s.shutdown_in = c.i16(1);
            s.shutdown_len = c.i16(3);
        }
        if (n == 1 || n == 5)
            send(rx, enc_8F24(rx));
        break;
    case 0x25:
        // Bit 0x0002 is never stored: a mask of 0x0007 is kept, and reported back, as 0x0005.
        if (n == 3)
            s.lp_mode_mask = c.u16(1) & static_cast<std::uint16_t>(~0x0002u);
        if (n == 1 || n == 3)
            send(rx, enc_8F25(rx));
        break;
    case 0x26:
        rx.saved = rx.cur;
        send(rx, enc_8F26(0));
        break;
    case 0x27:
        if (n == 14) {
            s.st_period = c.u32(1);
            s.st_awake = c.i16(5);
        }
        if (n == 1 || n == 14)
            send(rx, enc_8F27(rx));
        break;
    case 0x40:
        if (n == 11) {
            // The flags, offset and vehicle id are the same fields command 0x7E sets, at other
            // offsets there; whichever command came last decides them.
            s.lexo_flags = c.u8(1);
            s.heartbeat = c.u8(2);
            s.toh_offset = c.u16(3);
            s.heartbeat_freq = c.i16(5);
            for (std::size_t k = 0; k < 4; ++k)
                s.vehicle_id[k] = c.u8(7 + k);
        }
        if (n == 1 || n == 11)
            send(rx, enc_8F40(rx));
        break;
    case 0x4A:
        // The short form ends before the pulse frequency and leaves it unchanged.
        if (n == 16 || n == 20) {
            s.pps_enabled = c.u8(1);
            s.pps_timebase = c.u8(2);
            s.pps_polarity = c.u8(3);
            s.pps_offset = c.f64(4);
            s.bias_unc_threshold = c.f32(12);
            if (n == 20)
                s.pps_frequency = c.i32(16);
        }
        if (n == 1 || n == 16 || n == 20)
            send(rx, enc_8F4A(rx));
        break;
    case 0x4E:
        if (n == 2 && c.u8(1) >= 2 && c.u8(1) <= 4)
            s.pps_output = c.u8(1);
        if (n <= 2)
            send(rx, enc_8F4E(rx));
        break;
    case 0xA5:
        // broadcast_second tests bits 0x0020, 0x0040 and 0x0080 of the first mask for the
        // automatic reports and the two timing packets, so a change takes effect with the next
        // second it sends.
        if (n == 5) {
            s.bcast_mask1 = c.u16(1);
            s.bcast_mask2 = c.u16(3);
        }
        if (n == 1 || n == 5)
            send(rx, enc_8FA5(rx));
        break;
    case 0xA6:
        // Starts the survey over: the sum and the fix count must be cleared together, or a later
        // average would mix old and new fixes. Nothing is sent in reply.
        if (n == 2 && c.u8(1) <= 1) {
            rx.survey_fixes = 0;
            rx.survey_sum = {};
            rx.stored_position = false;
        }
        break;
    case 0xA9:
        if (n == 11) {
            s.survey_enable = c.u8(1);
            s.survey_save = c.u8(2);
            s.survey_limit = c.u32(3);
        }
        if (n == 1 || n == 11)
            send(rx, enc_8FA9(rx));
        break;
    case 0xAB:
    case 0xAC:
        // 0 sends the named packet at once, 1 queues it for the next broadcast_second, and 2
        // queues both. The bits are or-ed in, so a request does not cancel one already waiting.
        if (n != 2 || c.u8(1) > 2)
            break;
        if (c.u8(1) == 0)
            send(rx, c.u8(0) == 0xAB ? enc_8FAB(rx) : enc_8FAC(rx));
        else if (c.u8(1) == 1)
            rx.pending_timing |= c.u8(0) == 0xAB ? 0x01 : 0x02;
        else
            rx.pending_timing |= 0x03;
        break;
    default: break;
    }
}

void upload_position(Receiver& rx, const Cmd& c) {
    if (c.len() != 12)
        return;
    rx.init_pos = {c.f32(0), c.f32(4), c.f32(8)};
    // Four commands share this handler, so the code is kept to tell which of them supplied the
    // three numbers.
    rx.init_pos_code = c.p.code;
}

} // namespace

// Carries out one complete packet. s refers to rx.cur itself, so assignments take effect at once
// and replies sent later in the same case already show them. Commands with an unexpected length
// mostly leave the switch silently.
void handle_command(Receiver& rx, const korb::KORBPKT& pkt) {
    const Cmd c{pkt};
    const std::size_t n = c.len();
    Settings& s = rx.cur;
    switch (pkt.code) {
    case 0x1D:
        if (n == 1 && c.u8(0) == 'C')
            rx.osc_offset_hz = 0;
        else if (n == 4)
            rx.osc_offset_hz = c.f32(0);
        break;
    case 0x1E:
        if (n == 1 && c.u8(0) == 'K')
            restart(rx, Restart::Cold);
        else if (n == 1 && c.u8(0) == 'F')
            restart(rx, Restart::Factory);
        break;
    case 0x1F: send(rx, enc_45(rx)); break;
    case 0x20:
        if (n != 1)
            break;
        for (int prn = 1; prn <= kMaxSats; ++prn)
            if ((c.u8(0) == 0 || c.u8(0) == prn) && rx.sky.sats[prn - 1u].present &&
                !almanac_withheld(rx, prn))
                send(rx, enc_40(rx, prn));
        break;
    case 0x21: send(rx, enc_41(rx)); break;
    case 0x22:
        if (n == 1)
            s.operating_mode = c.u8(0);
        break;
    case 0x23:
    case 0x2B:
    case 0x31:
    case 0x32: upload_position(rx, c); break;
    case 0x24: send(rx, enc_6D(rx)); break;
    case 0x25: restart(rx, Restart::Soft); break;
    case 0x26:
        send(rx, enc_46(rx));
        send(rx, enc_4B(rx));
        break;
    case 0x27: send(rx, enc_47(rx)); break;
    case 0x28: send(rx, enc_48(rx)); break;
    case 0x29: send(rx, enc_49(rx)); break;
    case 0x2A:
        if (n == 4) {
            // Switching off with the single byte 0xFF clears only the flag, so the altitude stays
            // stored. An empty packet is a plain query, and other payloads get no answer.
            s.ref_alt = c.f32(0);
            s.ref_alt_on = 1;
        } else if (n == 1 && c.u8(0) == 0xFF) {
            s.ref_alt_on = 0;
        } else if (n != 0) {
            break;
        }
        send(rx, enc_4A_ref_alt(rx));
        break;
    case 0x2C:
        if (n == 17) {
            // Here 0 means no change for the dynamics code, whereas rcvr_config uses 0xFF for
            // that.
            if (c.u8(0) != 0)
                s.dyn_code = c.u8(0);
            set_unless_none(s.elev_mask, c.f32(1));
            set_unless_none(s.cno_mask, c.f32(5));
            set_unless_none(s.dop_mask, c.f32(9));
            set_unless_none(s.dop_switch, c.f32(13));
        } else if (n != 0) {
            break;
        }
        send(rx, enc_4C(rx));
        break;
    case 0x2D: send(rx, enc_4D(rx)); break;
    case 0x2E: {
        if (n != 6)
            break;
        // The time is accepted only while the receiver has none. The counter below counts the
        // attempts made while the fault is on, not refusals that come merely from time being known
        // already.
        const bool accept = !rx.have_time && !rx.cfg.faults.reject_time_set;
        if (rx.cfg.faults.reject_time_set)
            ++rx.counters.time_sets_rejected;
        if (accept)
            rx.have_time = true;
        send(rx, enc_4E(accept));
        break;
    }
    case 0x2F: send(rx, enc_4F(rx)); break;
    case 0x35:
        if (n == 4) {
            s.pos_code = c.u8(0);
            s.vel_code = c.u8(1);
            s.time_code = c.u8(2);
            s.aux_code = c.u8(3);
        } else if (n != 0) {
            break;
        }
        send(rx, enc_55(rx));
        break;
    case 0x37: send(rx, enc_57(rx)); break;
    case 0x38:
        // A load needs at least 4 bytes because system_data_load reads type, prn and count before
        // it checks the full length.
        if (n == 3 && c.u8(0) == 1)
            system_data_request(rx, c.u8(1), c.u8(2));
        else if (n >= 4 && c.u8(0) == 2)
            system_data_load(rx, c);
        break;
    case 0x39:
        if (n == 2)
            sat_list(rx, c.u8(0), c.u8(1));
        break;
    case 0x3A:
        if (n == 1)
            each_tracked(rx, c.u8(0), enc_5A);
        break;
    case 0x3B:
        if (n != 1)
            break;
        for (int prn = 1; prn <= kMaxSats; ++prn) {
            if (c.u8(0) != 0 && c.u8(0) != prn)
                continue;
            // A loaded ephemeris makes a satellite reportable without being tracked, and also
            // overrides the fault that withholds it.
            const bool have = tracked(rx, prn) || rx.eph_loaded[prn - 1u].present;
            if (have && (rx.eph_loaded[prn - 1u].present || !ephemeris_withheld(rx, prn)))
                send(rx, enc_5B(rx, prn));
        }
        break;
    case 0x3C:
        if (n != 1)
            break;
        if (c.u8(0) != 0) {
            if (tracked(rx, c.u8(0)))
                send(rx, enc_5C(rx, c.u8(0)));
            break;
        }
        for (std::size_t ch = 0; ch < kChannels; ++ch) {
            Pkt p = enc_5C(rx, rx.sky.chan_prn[ch]);
            // An idle channel has prn 0, from which its channel number cannot be derived, so byte
            // 1 is overwritten with the loop's own: channel 2 becomes 2 << 3 = 0x10.
            p.u8(1, static_cast<unsigned>(ch) << 3); // idle channels keep their number
            send(rx, p);
        }
        break;
    case 0x3D:
        if (n == 0 || n == 6)
            old_port(rx, c, 0, 0, enc_3D);
        break;
    case 0x62:
        if (n != 1)
            break;
        // A mode above 3 is not stored, but the reply still goes out with the mode in force.
        if (c.u8(0) <= 3)
            s.dgps_mode = c.u8(0);
        send(rx, enc_82(rx));
        break;
    case 0x65:
        if (n == 1)
            each_tracked(rx, c.u8(0), enc_85);
        break;
    case 0x69:
        if (n == 2 && c.u8(0) <= 1)
            s.sens_after_reset = c.u8(0);
        if (n == 0 || n == 2)
            send(rx, enc_89(rx));
        break;
    case 0x6E:
        if (n == 3 && c.u8(0) == 1) {
            // An interval of 0 is raised to 1, since broadcast_second sends nothing for 0.
            // Switching off leaves the interval untouched.
            s.meas_enable = c.u8(1) != 0 ? 1 : 0;
            if (c.u8(1) != 0)
                s.meas_interval = c.u8(2) == 0 ? 1 : c.u8(2);
        }
        if (n == 1 || n == 3)
            send(rx, enc_6E(rx, c.u8(0)));
        break;
    case 0x70:
        if (n == 4) {
            s.dyn_filter = c.u8(0);
            s.static_filter = c.u8(1);
            s.alt_filter = c.u8(2);
            s.filter_extra = c.u8(3);
        }
        if (n == 0 || n == 4)
            send(rx, enc_70(rx));
        break;
    case 0x71:
        // The 26 bytes are the switch, then a float at 1, four bytes at 5 to 8, four floats from 9
        // to 24 and a last byte at 25; the braces fill pos_filt in its member order.
        if (n == 26) {
            s.pos_filter = c.u8(0);
            s.pos_filt = {c.f32(1), c.u8(5),   c.u8(6),   c.u8(7),   c.u8(8),
                          c.f32(9), c.f32(13), c.f32(17), c.f32(21), c.u8(25)};
        }
        if (n == 0 || n == 26)
            send(rx, enc_72(rx));
        break;
    case 0x73:
        if (n == 4)
            s.alt_filter_parm = c.f32(0);
        if (n == 0 || n == 4)
            send(rx, enc_74(rx));
        break;
    case 0x77:
        // The same field rcvr_config sets from one byte; this form takes 16 bits.
        if (n == 2)
            s.dgps_max_age = c.i16(0);
        if (n == 0 || n == 2)
            send(rx, enc_78(rx));
        break;
    case 0x7A:
        // The length test comes first so that an empty packet is not judged by a stale buffer
        // byte.
        if (n < 1 || c.u8(0) != 0)
            break;
        if (n == 6) {
            s.nmea_interval = c.u8(1) == 0 ? 1 : c.u8(1);
            s.nmea_mask = c.u32(2);
        }
        if (n == 1 || n == 6)
            send(rx, enc_7B(rx));
        break;
    case 0x7E:
        if (n == 24) {
            s.lexo_flags = c.u8(1);
            s.toh_offset = c.u16(2);
            // Eight 16-bit periods fill offsets 4 to 19, and the four id bytes follow at 20 to 23,
            // which makes 24.
            for (std::size_t k = 0; k < 8; ++k)
                s.lexo_periods[k] = c.u16(4 + 2 * k);
            for (std::size_t k = 0; k < 4; ++k)
                s.vehicle_id[k] = c.u8(20 + k);
        }
        if (n == 0 || n == 24)
            send(rx, enc_7F(rx));
        break;
    case 0x8E: superpacket(rx, c); break;
    case 0xBB: rcvr_config(rx, c); break;
    case 0xBC: port_config(rx, c); break;
    default: break; // unknown commands are ignored
    }
}

} // namespace sim
