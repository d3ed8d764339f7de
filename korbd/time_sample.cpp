// The time service's arithmetic: named seconds, gating, leap flags and pulse pairing.
#include "korbd/time_sample.h"

#include <chrono>
#include <cmath>

namespace korbd {
namespace {

constexpr std::int64_t kGpsEpochUnix = 315964800; // 1980-01-06T00:00:00Z
constexpr auto kTimingMaxAge = std::chrono::milliseconds(3000);

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

std::optional<std::int64_t> packet_utc_second(const TimingPacket& p, int week_pivot) {
    if ((p.flag & 0x01) != 0) {
        using namespace std::chrono;
        const year_month_day ymd{year{p.year}, month{static_cast<unsigned>(p.month)},
                                 day{static_cast<unsigned>(p.day)}};
        if (!ymd.ok() || p.year < 1980 || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
            p.minute > 59 || p.second < 0 || p.second > 60)
            return std::nullopt;
        if (p.second == 60)
            return std::nullopt;
        const std::int64_t days = sys_days{ymd}.time_since_epoch().count();
        return days * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
    }
    // GPS - UTC has not been 0 since 1981: a receiver sends 0 until it has the UTC parameters.
    if (p.utc_offset <= 0 || p.tow >= rx::kSecondsPerWeek)
        return std::nullopt;
    const int week = rx::resolve_week(p.week, week_pivot);
    return kGpsEpochUnix + std::int64_t{week} * rx::kSecondsPerWeek + p.tow - p.utc_offset;
}

const char* suppress_name(Suppress r) {
    switch (r) {
    case Suppress::NoTime: return "no_time";
    case Suppress::NoUtcOffset: return "no_utc_offset";
    case Suppress::NoTimingStatus: return "no_timing_status";
    case Suppress::NotDoingFixes: return "not_doing_fixes";
    case Suppress::NoPps: return "no_pps";
    case Suppress::NotTracking: return "not_tracking";
    case Suppress::Antenna: return "antenna";
    case Suppress::LeapSecond: return "leap_second";
    case Suppress::BadPacket: return "bad_packet";
    case Suppress::Count: break;
    }
    return "unknown";
}

const char* suppress_text(Suppress r) {
    switch (r) {
    case Suppress::NoTime: return "the receiver has no valid GPS time";
    case Suppress::NoUtcOffset: return "the receiver does not know GPS - UTC yet";
    case Suppress::NoTimingStatus: return "no recent timing status report (0x8F-AC)";
    case Suppress::NotDoingFixes: return "the receiver is not doing fixes";
    case Suppress::NoPps: return "the receiver generates no PPS";
    case Suppress::NotTracking: return "the receiver tracks no satellites";
    case Suppress::Antenna: return "the antenna is open or shorted";
    case Suppress::LeapSecond: return "the packet names the leap second itself";
    case Suppress::BadPacket: return "the timing packet names no valid second";
    case Suppress::Count: break;
    }
    return "unknown";
}

std::optional<Suppress> gate(const rx::ReceiverState& s, rx::MonoTime now) {
    if (!rx::valid_time(s, now))
        return Suppress::NoTime;
    if (!s.time.utc_offset_valid && !s.utc.stamp.valid)
        return Suppress::NoUtcOffset;
    const rx::Timing& t = s.timing;
    if (!t.has_supplemental || rx::stale(t.stamp, now, kTimingMaxAge))
        return Suppress::NoTimingStatus;
    // Holding a surveyed position (overdetermined clock), one to three satellites keep time.
    const bool holding =
        t.receiver_mode == 7 && t.decoding_status >= 0x09 && t.decoding_status <= 0x0B;
    if (t.decoding_status != 0 && !holding)
        return Suppress::NotDoingFixes;
    if (!t.pps_generated)
        return Suppress::NoPps;
    if ((t.minor_alarms & rx::AlarmSatelliteTracking) != 0)
        return Suppress::NotTracking;
    if ((t.minor_alarms & (kAlarmAntennaOpen | kAlarmAntennaShort)) != 0)
        return Suppress::Antenna;
    return std::nullopt;
}

namespace {

// The UTC day at whose end the broadcast UTC parameters put a leap second, as days since the
// Unix epoch; empty when none is scheduled. Taken from the parameters alone: the leap belongs
// to the UTC day, which GPS time leaves some seconds before UTC does.
std::optional<std::int64_t> leap_day(const rx::UtcParameters& u, rx::LeapKind& kind) {
    if (!u.stamp.valid || u.dt_lsf == u.dt_ls || u.dn < 1 || u.dn > 7)
        return std::nullopt;
    kind = u.dt_lsf > u.dt_ls ? rx::LeapKind::Insert : rx::LeapKind::Delete;
    constexpr std::int64_t kGpsEpochDay = kGpsEpochUnix / 86400;
    return kGpsEpochDay + std::int64_t{u.wn_lsf} * 7 + u.dn - 1;
}

} // namespace

int leap_flag(const rx::ReceiverState& s, std::int64_t utc_second) {
    rx::LeapKind kind = rx::LeapKind::None;
    const auto day = leap_day(s.utc, kind);
    if (!day || floor_div(utc_second, 86400) != *day)
        return 0;
    return kind == rx::LeapKind::Insert ? 1 : 2;
}

bool is_inserted_second(const rx::ReceiverState& s, const TimingPacket& p, std::int64_t named) {
    rx::LeapKind kind = rx::LeapKind::None;
    const auto day = leap_day(s.utc, kind);
    // In the GPS form the inserted second still carries the old offset, so it names the
    // first second of the next day, which the next packet names again with the new offset.
    return day && kind == rx::LeapKind::Insert && (p.flag & 0x01) == 0 &&
           named == (*day + 1) * 86400 && p.utc_offset < s.utc.dt_lsf;
}

double seconds_between(const timespec& a, const timespec& b) {
    return static_cast<double>(a.tv_sec - b.tv_sec) +
           static_cast<double>(a.tv_nsec - b.tv_nsec) * 1e-9;
}

Sample serial_sample(std::int64_t named_utc, PacketNames names, const timespec& arrival,
                     double delay_s, int leap) {
    // The pulse whose second the line carried: the named one, or the one before it.
    const std::int64_t pulse_second = named_utc - (names == PacketNames::NextPps ? 1 : 0);
    Sample out;
    out.system = arrival;
    out.offset = static_cast<double>(pulse_second - arrival.tv_sec) + delay_s -
                 static_cast<double>(arrival.tv_nsec) * 1e-9;
    out.leap = leap;
    return out;
}

std::optional<Sample> PulsePairer::pair(std::int64_t named_utc, PacketNames names,
                                        const timespec& arrival, std::optional<Edge> edge,
                                        int leap) {
    if (!edge || (last_sequence_ && *last_sequence_ == edge->sequence)) {
        ++unpaired_;
        return std::nullopt;
    }
    last_sequence_ = edge->sequence;
    const double before = seconds_between(arrival, edge->time);
    if (before < 0 || before >= 1.0) {
        ++unpaired_;
        return std::nullopt;
    }
    // previous_pps: this packet names the edge just seen; next_pps: the previous packet did.
    const std::int64_t second = named_utc - (names == PacketNames::NextPps ? 1 : 0);
    const timespec true_time{static_cast<time_t>(second), 0};
    const double d = seconds_between(edge->time, true_time);
    Sample out;
    out.system = edge->time;
    out.offset = d - std::round(d); // chrony takes a pulse's offset as system - true
    out.pulse = true;
    out.leap = leap;
    return out;
}

} // namespace korbd
