// The receiver model: power-up, input, the passing of time, the fix and restarts.
#include "sim_model.h"

#include "sim_broadcast.h"
#include "sim_commands.h"
#include "sim_encode.h"
#include "sim_faults.h"
#include "sim_geo.h"
#include "sim_random.h"
#include "sim_time.h"

#include "korb/k_frame.h"

#include <cmath>

namespace sim {

namespace {

constexpr double kDegToRad = kPi / 180.0;

// Whole milliseconds in 64 bits: week 2345 alone is about 1.4e12. Rounding keeps a fractional
// start_tow from losing a millisecond.
std::int64_t start_gps_ms(const Config& c) {
    return static_cast<std::int64_t>(c.start_week) * 604800000LL +
           static_cast<std::int64_t>(std::llround(c.start_tow * 1000.0));
}

std::int64_t gps_ms(const Receiver& rx) {
    return start_gps_ms(rx.cfg) + rx.now_ms;
}

// 4x4 inverse by Gauss-Jordan; false when the geometry is degenerate.
bool invert4(std::array<std::array<double, 4>, 4>& m) {
    // The left half holds m and the right half the identity; reducing the left to the identity
    // turns the right into the inverse.
    std::array<std::array<double, 8>, 4> a{};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j)
            a[i][j] = m[i][j];
        a[i][4 + i] = 1.0;
    }
    for (std::size_t c = 0; c < 4; ++c) {
        // Taking the largest entry left in the column as pivot avoids dividing by a tiny number.
        // If even that is near zero, the function returns with m unchanged.
        std::size_t piv = c;
        for (std::size_t r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[piv][c]))
                piv = r;
        if (std::fabs(a[piv][c]) < 1e-12)
            return false;
        std::swap(a[c], a[piv]);
        const double d = a[c][c];
        for (double& v : a[c])
            v /= d;
        for (std::size_t r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double f = a[r][c];
            for (std::size_t j = 0; j < 8; ++j)
                a[r][j] -= f * a[c][j];
        }
    }
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            m[i][j] = a[i][4 + j];
    return true;
}

// prn must be 1 to 32, as it selects a bit of the disabled mask. The satellite also needs a
// channel and must reach both masks.
bool usable(const Receiver& rx, const Satellite& s, int prn) {
    const std::uint32_t bit = 1u << (prn - 1);
    return s.channel >= 0 && (rx.cur.disabled & bit) == 0 && s.el >= rx.cur.elev_mask &&
           s.level >= rx.cur.cno_mask;
}

// Sums the products of the line-of-sight vectors (east, north, up, clock) and inverts the sum. The
// inverse's diagonal then gives the dilution in each direction.
void dops(Receiver& rx) {
    std::array<std::array<double, 4>, 4> m{};
    for (unsigned k = 0; k < rx.fix.nsvs; ++k) {
        const Satellite& s = rx.sky.sats[rx.fix.prns[k] - 1u];
        const std::array<double, 4> g{std::cos(s.el) * std::sin(s.az),
                                      std::cos(s.el) * std::cos(s.az), std::sin(s.el), 1.0};
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t j = 0; j < 4; ++j)
                m[i][j] += g[i] * g[j];
    }
    // Fewer than four satellites can't fix four unknowns. The 99.0 then fails any ordinary mask in
    // compute_fix.
    if (rx.fix.nsvs < 4 || !invert4(m)) {
        rx.fix.pdop = rx.fix.hdop = rx.fix.vdop = rx.fix.tdop = 99.0;
        return;
    }
    rx.fix.hdop = std::sqrt(std::fabs(m[0][0] + m[1][1]));
    rx.fix.vdop = std::sqrt(std::fabs(m[2][2]));
    rx.fix.pdop = std::sqrt(std::fabs(m[0][0] + m[1][1] + m[2][2]));
    rx.fix.tdop = std::sqrt(std::fabs(m[3][3]));
}

// Runs once a second, after update_sky, because it picks satellites by their current channels,
// elevations and levels. Validity is settled before any position is written.
void compute_fix(Receiver& rx) {
    const Config& c = rx.cfg;
    Fix& f = rx.fix;
    const double lat0 = c.lat_deg * kDegToRad, lon0 = c.lon_deg * kDegToRad;
    // An uploaded position gives a warm start: half the search.
    const std::int64_t search = rx.init_pos_code ? c.acquisition_ms / 2 : c.acquisition_ms;
    // Counted from the last restart: 4000 ms by default, or 2000 ms after an upload.
    const bool acquired = !c.faults.no_fix && rx.now_ms - rx.restart_ms >= search;
    if (acquired)
        rx.have_time = true;

    f.nsvs = 0;
    // A zero PRN marks an empty channel, and the limit of 12 is the size of f.prns. Before
    // acquisition the list stays empty.
    if (acquired)
        for (std::uint8_t prn : rx.sky.chan_prn)
            if (prn != 0 && usable(rx, rx.sky.sats[prn - 1u], prn) && f.nsvs < 12)
                f.prns[f.nsvs++] = prn;
    dops(rx);

    const double t = static_cast<double>(rx.now_ms) / 1000.0;
    f.bias_m = c.clock_bias_m + c.clock_drift_mps * t + 0.3 * gaussian(rx.rng);
    f.drift_mps = c.clock_drift_mps + 0.01 * gaussian(rx.rng);
    f.week = gps_week(rx);
    f.tow = std::floor(gps_tow(rx));

    // Lack of time outranks lack of satellites. Zero to three satellites give 8 to 11, and 3 means
    // the geometry is worse than the mask.
    if (!rx.have_time)
        f.status = 1;
    else if (f.nsvs < 4)
        f.status = static_cast<std::uint8_t>(8 + f.nsvs);
    else if (f.pdop > rx.cur.dop_mask)
        f.status = 3;
    else
        f.status = 0;
    // With a surveyed position only the clock is unknown, so one satellite is enough and the
    // shortage code is replaced by 0.
    const bool held = rx.stored_position && rx.have_time && f.nsvs >= 1;
    f.valid = f.status == 0 || held;
    if (held && f.status != 0)
        f.status = 0;
    // The previous position stays in the record, so readers must check valid first.
    if (!f.valid)
        return;

    // Noise that wanders rather than jumps, as a filtered fix does.
    const double sigma = c.pos_noise_m;
    // 0.9 squared plus 0.436 squared is about 1, so with unit-variance draws the spread settles at
    // sigma, and at 1.5 times that for height.
    for (std::size_t i = 0; i < 3; ++i)
        rx.noise[i] = 0.9 * rx.noise[i] + 0.436 * sigma * (i == 2 ? 1.5 : 1.0) * gaussian(rx.rng);
    if (rx.stored_position) {
        // survey_fixes can't be zero when the survey below has set stored_position, because it
        // counts a fix first.
        f.lat = rx.survey_sum[0] / rx.survey_fixes;
        f.lon = rx.survey_sum[1] / rx.survey_fixes;
        f.alt = rx.survey_sum[2] / rx.survey_fixes;
        f.vel_enu = {0, 0, 0};
    } else {
        // Turns metres into radians. Index 1 is north and 0 is east; a degree of longitude shrinks
        // with the cosine of latitude.
        const double rn = 6378137.0 + c.alt_m;
        f.lat = lat0 + rx.noise[1] / rn;
        f.lon = lon0 + rx.noise[0] / (rn * std::cos(lat0));
        f.alt = c.alt_m + rx.noise[2];
        f.vel_enu = {0.03 * gaussian(rx.rng), 0.03 * gaussian(rx.rng), 0.05 * gaussian(rx.rng)};
    }
    // Derived from the finished position, so the geodetic and ECEF reports describe the same
    // point.
    f.ecef = lla_to_ecef(f.lat, f.lon, f.alt);
    f.vel_ecef = enu_to_ecef(f.vel_enu, f.lat, f.lon);

    if (rx.cfg.personality == Personality::Timing && rx.cur.survey_enable && !rx.stored_position &&
        f.status == 0) {
        rx.survey_sum[0] += f.lat;
        rx.survey_sum[1] += f.lon;
        rx.survey_sum[2] += f.alt;
        // The count goes up on each surveyed fix. A limit of 0 never completes the survey;
        // otherwise the mean is used from the next second on.
        if (++rx.survey_fixes >= rx.cur.survey_limit && rx.cur.survey_limit > 0)
            rx.stored_position = true;
    }
}

void update_sky(Receiver& rx) {
    const Config& c = rx.cfg;
    const double lat0 = c.lat_deg * kDegToRad, lon0 = c.lon_deg * kDegToRad;
    const auto rcv = lla_to_ecef(lat0, lon0, c.alt_m);
    // Seconds since the first orbit's reference time. The weeks are subtracted as integers first;
    // tow 302400 against toa 299008 in the same week gives 3392.
    const double dt =
        static_cast<double>(gps_ms(rx) -
                            static_cast<std::int64_t>(rx.sky.sats[0].orbit.week) * 604800000LL) /
            1000.0 -
        rx.sky.sats[0].orbit.toa;
    sky_update(rx.sky, rcv, lat0, lon0, dt, rx.rng);
}

// The order matters: the fix needs the new sky, and the reports need the new fix. Once the line is
// gone, none of this runs.
void second_step(Receiver& rx) {
    if (fault_gone(rx))
        return;
    ++rx.seconds;
    update_sky(rx);
    compute_fix(rx);
    broadcast_second(rx);
    text_second(rx);
}

} // namespace

std::uint16_t gps_week(const Receiver& rx) {
    return static_cast<std::uint16_t>(gps_ms(rx) / 604800000LL);
}

// The remainder is taken on integers, so milliseconds stay exact however large the week is.
double gps_tow(const Receiver& rx) {
    return static_cast<double>(gps_ms(rx) % 604800000LL) / 1000.0;
}

// advance checks for noise only at whole seconds and at its target, so a caller that steps to this
// time gets each burst at its own moment.
std::int64_t next_event_ms(const Receiver& rx) {
    std::int64_t t = rx.next_second_ms;
    if (rx.cfg.faults.noise_every_ms != 0 && rx.next_noise_ms < t)
        t = rx.next_noise_ms;
    return t;
}

void init(Receiver& rx, const Config& cfg) {
    rx = Receiver{};
    rx.cfg = cfg;
    rx.cur = factory_settings(cfg.personality);
    PortConfig& p = rx.cur.port[0];
    p.in_baud = p.out_baud = cfg.line.baud;
    p.data_bits = cfg.line.data_bits;
    p.parity = cfg.line.parity;
    p.stop_bits = cfg.line.stop_bits;
    // Copied after the line settings are filled in, so a cold restart keeps the configured line,
    // while a factory restart does not.
    rx.saved = rx.cur;
    // Must precede update_sky, which draws from the generator.
    rx.rng = cfg.seed;
    // Rounded down to a multiple of 4096 s: 302400 becomes 299008.
    const double toa = std::floor(cfg.start_tow / 4096.0) * 4096.0;
    sky_init(rx.sky, cfg.satellites, cfg.start_week, toa);
    // The drift as a fraction of light speed, applied to the L1 carrier: 0.9 m/s is about 4.7 Hz.
    rx.osc_offset_hz = cfg.clock_drift_mps / kLightSpeed * kL1Hz;
    rx.next_noise_ms = cfg.faults.noise_every_ms;
    rx.fix.week = cfg.start_week;
    update_sky(rx);
}

void feed(Receiver& rx, std::span<const std::uint8_t> bytes) {
    if (fault_gone(rx))
        return;
    // On a mismatch the whole span is counted and dropped before the parser sees any of it.
    if (!line_matches(rx)) {
        rx.counters.input_bytes_garbled += static_cast<std::uint32_t>(bytes.size());
        return;
    }
    for (std::uint8_t b : bytes) {
        // The parser's state lives in rx, so a packet may be split over several calls. It runs
        // even when the protocol is off; only the command is then ignored.
        korb::korb_input_proc(rx.in, b);
        if (rx.in.status == korb::ParseComplete && (rx.cur.port[0].protocols_in & kProtoKorb))
            handle_command(rx, rx.in);
    }
}

// Visits each whole second at its own time: from 0, a step of 2500 runs seconds 1000 and 2000 and
// then leaves the clock at 2500.
void advance(Receiver& rx, std::uint32_t ms) {
    const std::int64_t target = rx.now_ms + ms;
    while (rx.next_second_ms <= target) {
        rx.now_ms = rx.next_second_ms;
        fault_tick(rx);
        second_step(rx);
        rx.next_second_ms += 1000;
    }
    rx.now_ms = target;
    fault_tick(rx);
}

std::size_t take_output(Receiver& rx, std::span<std::uint8_t> out) {
    OutQueue& q = rx.out;
    std::size_t n = 0;
    while (n < out.size() && q.size > 0) {
        out[n++] = q.bytes[q.head];
        // The queue is a ring, so the head wraps to the start and bytes leave in the order they
        // were queued.
        q.head = (q.head + 1) % q.bytes.size();
        --q.size;
    }
    return n;
}

void set_client_line(Receiver& rx, const ClientLine& line) {
    rx.client = line;
}

bool line_matches(const Receiver& rx) {
    const PortConfig& p = rx.cur.port[0];
    const LineSettings& c = rx.client.line;
    if (c.baud != p.in_baud || c.stop_bits != p.stop_bits)
        return false;
    return !rx.client.framing_visible || (c.data_bits == p.data_bits && c.parity == p.parity);
}

// Soft keeps time, loads and most settings, cold goes back to the saved settings, and factory
// replaces those as well and drops the surveyed position.
void restart(Receiver& rx, Restart kind) {
    switch (kind) {
    case Restart::Soft: rx.cur.sens_mode = rx.cur.sens_after_reset; break;
    case Restart::Cold: rx.cur = rx.saved; break;
    case Restart::Factory:
        rx.cur = rx.saved = factory_settings(rx.cfg.personality);
        rx.stored_position = false;
        break;
    }
    if (kind != Restart::Soft) {
        // Battery-backed memory erased: time, loads and the survey in progress are lost.
        rx.have_time = false;
        rx.health_bits |= 0x01;
        rx.alm_loaded = {};
        rx.raw_alm_loaded = {};
        rx.eph_loaded = {};
        rx.health_loaded = rx.iono_loaded = rx.utc_loaded = Block{};
        rx.init_pos_code = 0;
        // A finished survey must keep its sum and count, since compute_fix still divides one by
        // the other.
        if (!rx.stored_position) {
            rx.survey_fixes = 0;
            rx.survey_sum = {};
        }
    }
    // Starts the acquisition delay again, even after a soft restart.
    rx.restart_ms = rx.now_ms;
    rx.seconds = 0;
    rx.pending_timing = 0;
    rx.fix.valid = false;
    rx.fix.nsvs = 0;
    // Status 8 means time is known but no satellite is usable, the same code compute_fix gives.
    rx.fix.status = rx.have_time ? 8 : 1;
    // Channel assignments are held both here and in chan_prn, so both are cleared together.
    for (Satellite& s : rx.sky.sats) {
        s.channel = -1;
        s.acq = 0;
    }
    rx.sky.chan_prn = {};
    // Sent last, so it is built from the state after the restart.
    send(rx, enc_45(rx));
}

} // namespace sim
