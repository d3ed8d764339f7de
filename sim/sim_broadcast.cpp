// The KORB broadcast schedule of one second.
#include "sim_broadcast.h"

#include "sim_encode.h"

namespace sim {

// Sends the packets a receiver emits unasked in one second, in a fixed order: fix reports, clock
// bias, per-satellite data, measurements, then timing. The current settings select each report,
// and the state of the fix, time and survey decides whether there is anything to report. The
// timing packets stand outside the automatic block, so they go out even when it is switched off.
void broadcast_second(Receiver& rx) {
    const Settings& s = rx.cur;
    const bool automatic = (s.bcast_mask1 & 0x0020) != 0 && (s.time_code & 0x04) == 0;
    if (automatic) {
        if (rx.fix.valid) {
            const bool dbl = (s.pos_code & 0x10) != 0;
            if (s.pos_code & 0x01)
                send(rx, dbl ? enc_83(rx) : enc_42(rx));
            if (s.pos_code & 0x02)
                send(rx, dbl ? enc_84(rx) : enc_4A(rx));
            if (s.vel_code & 0x01)
                send(rx, enc_43(rx));
            if (s.vel_code & 0x02)
                send(rx, enc_56(rx));
            if (s.sp20)
                send(rx, enc_8F20(rx));
            if (s.sp23)
                send(rx, enc_8F23(rx));
            if (s.utm)
                send(rx, dbl ? enc_8F18(rx) : enc_8F17(rx));
        }
        // Clock-only solutions: a held position, or too few satellites for a fix.
        const bool clock_only =
            rx.have_time && (rx.stored_position || (!rx.fix.valid && rx.fix.nsvs >= 1));
        if (clock_only)
            send(rx, enc_54(rx));
        if ((s.aux_code & 0x01) && rx.have_time)
            for (std::uint8_t prn : rx.sky.chan_prn)
                if (prn != 0)
                    send(rx, enc_5A(rx, prn));
        // The interval is tested for zero before the modulo divides by it; an interval of 5
        // reports when rx.seconds is 10, 15, 20.
        if (s.meas_enable && s.meas_interval != 0 && rx.seconds % s.meas_interval == 0 &&
            rx.have_time)
            send(rx, enc_6F01(rx));
    }
    if ((s.bcast_mask1 & 0x0040) || (rx.pending_timing & 0x01))
        send(rx, enc_8FAB(rx));
    if ((s.bcast_mask1 & 0x0080) || (rx.pending_timing & 0x02))
        send(rx, enc_8FAC(rx));
    // Requests queued by superpacket are used up here, so each yields one packet and not one every
    // second.
    rx.pending_timing = 0;
}

} // namespace sim
