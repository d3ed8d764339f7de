// The Prometheus families of the service, built on prometheus-cpp's registry and serializer.
#include "korbd/metrics.h"

#include "korbd/receiver_port.h"
#include "korbd/service.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <locale>
#include <sstream>

namespace korbd {

// Turns a snapshot of the service into Prometheus text. snapshot_service() gathers the ports and
// the gpsd client figures, others may add to the snapshot, and render_metrics() fills a registry
// made for that one call and serializes it. Nothing is kept between two calls, so a value that has
// gone stale is simply not added and its sample disappears. The table below gives each minor alarm
// its bit, its label value and its readable name.
const std::vector<AlarmName> kMinorAlarmNames = {
    {1u << 1, "antenna_open", "Antenna open"},
    {1u << 2, "antenna_short", "Antenna shorted"},
    {rx::AlarmSatelliteTracking, "not_tracking_satellites", "Not tracking satellites"},
    {rx::AlarmSelfSurvey, "survey_in_progress", "Self-survey in progress"},
    {rx::AlarmNoStoredPosition, "no_stored_position", "No stored position"},
    {rx::AlarmLeapSecondPending, "leap_second_pending", "Leap second pending"},
    {rx::AlarmTestMode, "test_mode", "Test mode"},
    {rx::AlarmPositionQuestionable, "position_questionable", "Position questionable"},
    {rx::AlarmEepromInvalid, "eeprom_invalid", "EEPROM invalid"},
    {rx::AlarmAlmanac, "almanac_incomplete", "Almanac incomplete"},
};

namespace {

namespace pm = prometheus;
using Labels = std::map<std::string, std::string>;

// Owns the registry of one rendering. The references that gauge() and counter() return point into
// it, so they must not outlive this object.
class Families {
public:
    pm::Family<pm::Gauge>& gauge(const char* name, const char* help) {
        return pm::BuildGauge().Name(name).Help(help).Register(registry_);
    }
    pm::Family<pm::Counter>& counter(const char* name, const char* help) {
        return pm::BuildCounter().Name(name).Help(help).Register(registry_);
    }
    std::string text() const {
        std::ostringstream out;
        // Keeps the decimal point and ungrouped digits, whatever global locale the process has
        // set.
        out.imbue(std::locale::classic());
        // A family with no sample left (every value stale) is left out whole.
        std::vector<pm::MetricFamily> families = registry_.Collect();
        std::erase_if(families, [](const pm::MetricFamily& m) { return m.metric.empty(); });
        pm::TextSerializer().Serialize(out, families);
        return out.str();
    }

private:
    pm::Registry registry_;
};

// Sets a total by adding it to a counter that starts at zero, which works only because the
// registry is new for each rendering. A second call with the same labels would add to the first.
// The double is exact up to 2^53.
void set_counter(pm::Family<pm::Counter>& f, const Labels& l, std::uint64_t v) {
    f.Add(l).Increment(static_cast<double>(v));
}

// Bit 0x08 of the auxiliary code tells the unit, but only once that report has arrived; until then
// AMU is assumed.
const char* level_unit(const rx::ReceiverState& s) {
    return s.io.stamp.set && (s.io.aux_code & 0x08) != 0 ? "dBHz" : "AMU";
}

} // namespace

// Declares the families first, then adds samples port by port. Add() with labels already used
// returns the existing metric, so a repeated gauge keeps the last value set. All ages are judged
// against the one time in the snapshot, so the samples agree with each other.
std::string render_metrics(const MetricsSnapshot& snap) {
    Families f;
    const auto now = snap.now;
    const std::int64_t now_ms = mono_ms(now);

    auto& bytes = f.counter("korb_bytes_received_total", "Bytes read from the receiver's port.");
    auto& packets = f.counter("korb_packets_received_total", "Complete packets received.");
    auto& garbage =
        f.counter("korb_garbage_bytes_total", "Bytes received outside any packet frame.");
    auto& dropped = f.counter("korb_frames_dropped_total",
                              "Outgoing packets not written because the line did not take them.");
    auto& reopens = f.counter("korb_reopens_total", "Times the port was opened again after the "
                                                    "first open.");
    auto& age = f.gauge("korb_last_packet_age_seconds",
                        "Seconds since the last complete packet; absent before the first.");
    auto& open = f.gauge("korb_port_open", "1 while the port's device is open, else 0.");
    auto& fix_mode = f.gauge("korb_fix_mode", "Fix mode: 1 no fix, 2 two-dimensional, "
                                              "3 three-dimensional, 0 not known.");
    auto& tracked = f.gauge("korb_satellites_tracked", "Satellites the receiver tracks.");
    auto& used = f.gauge("korb_satellites_used", "Satellites used in the fix.");
    auto& signal = f.gauge("korb_satellite_signal",
                           "Signal level of a tracked satellite in the unit its receiver reports "
                           "(label unit: AMU or dBHz).");
    auto& dop = f.gauge("korb_dop", "Dilution of precision by kind (pdop, hdop, vdop, tdop).");
    auto& lat = f.gauge("korb_position_latitude_degrees", "WGS-84 latitude of the fix.");
    auto& lon = f.gauge("korb_position_longitude_degrees", "WGS-84 longitude of the fix.");
    auto& alt = f.gauge("korb_position_altitude_meters",
                        "Altitude of the fix, above the reference the label names (ellipsoid, "
                        "msl or unknown).");
    auto& bias = f.gauge("korb_clock_bias_seconds", "Receiver clock bias.");
    auto& bias_rate = f.gauge("korb_clock_bias_rate",
                              "Receiver clock bias rate, seconds per second (1e-9 is 1 ppb).");
    auto& ppsq =
        f.gauge("korb_pps_quantization_error_seconds", "Quantization error of the next PPS edge.");
    auto& survey = f.gauge("korb_survey_progress_ratio", "Self-survey progress, 0 to 1.");
    auto& alarm = f.gauge("korb_minor_alarm", "1 while the receiver reports the minor alarm.");
    auto& info = f.gauge("korb_receiver_info", "The receiver's firmware, as labels; always 1.");

    for (const PortSnapshot& p : snap.ports) {
        const Labels port{{"port", p.name}};
        set_counter(bytes, port, p.link.bytes_in);
        set_counter(packets, port, p.link.packets);
        set_counter(garbage, port, p.link.garbage_bytes);
        set_counter(dropped, port, p.link.frames_dropped);
        set_counter(reopens, port, p.link.reopens);
        open.Add(port).Set(p.open ? 1 : 0);
        // kNever marks a port without a packet so far, and an age worked out from it would be
        // meaningless. With now at 12500 ms and the last packet at 11000 ms the age is 1.5 s.
        if (p.link.last_packet_ms != rx::kNever)
            age.Add(port).Set(static_cast<double>(now_ms - p.link.last_packet_ms) / 1000.0);
        // A closed port still reports its link counters and korb_port_open 0, but nothing from the
        // receiver's last state, which would look current.
        if (!p.open || !p.state)
            continue;
        const rx::ReceiverState& s = *p.state;
        const auto fix_age = s.settings.fix_max_age;
        if (!rx::stale(s.fix.stamp, now, fix_age))
            fix_mode.Add(port).Set(static_cast<double>(s.fix.mode));
        // With 8 current satellites, 5 of them used and 1 without a level, this gives tracked 8,
        // used 5 and seven signal samples. When the list is stale, tracked and used are absent
        // rather than 0.
        if (!rx::satellites_stale(s, now)) {
            const std::vector<rx::Satellite> sats = rx::current_satellites(s, now);
            std::size_t n_used = 0;
            for (const rx::Satellite& sat : sats) {
                n_used += sat.used ? 1 : 0;
                if (sat.has_level)
                    signal
                        .Add({{"port", p.name},
                              {"prn", std::to_string(sat.prn)},
                              {"unit", level_unit(s)}})
                        .Set(sat.level);
            }
            tracked.Add(port).Set(static_cast<double>(sats.size()));
            used.Add(port).Set(static_cast<double>(n_used));
        }
        // Being recent is not enough here: the values must also be marked valid.
        if (!rx::stale(s.dops.stamp, now, fix_age) && s.dops.stamp.valid) {
            const std::pair<const char*, float> dops[] = {{"pdop", s.dops.pdop},
                                                          {"hdop", s.dops.hdop},
                                                          {"vdop", s.dops.vdop},
                                                          {"tdop", s.dops.tdop}};
            for (const auto& [kind, v] : dops)
                dop.Add({{"port", p.name}, {"kind", kind}}).Set(v);
        }
        // Position is held to a stricter test than the fix mode above, so korb_fix_mode can be
        // present while latitude, longitude and altitude are not.
        if (rx::fix_valid(s, now)) {
            lat.Add(port).Set(s.position.lat_deg);
            lon.Add(port).Set(s.position.lon_deg);
            const char* ref = s.position.altitude == rx::AltitudeReference::Ellipsoid ? "ellipsoid"
                              : s.position.altitude == rx::AltitudeReference::MeanSeaLevel
                                  ? "msl"
                                  : "unknown";
            alt.Add({{"port", p.name}, {"reference", ref}}).Set(s.position.alt_m);
        }
        if (!rx::stale(s.timing.stamp, now, fix_age)) {
            // Nanoseconds to seconds: a bias of 250 ns is written as 2.5e-7. The rate in ppb takes
            // the same factor, as 1 ppb is 1e-9 seconds per second.
            bias.Add(port).Set(s.timing.bias_ns * 1e-9);
            bias_rate.Add(port).Set(s.timing.bias_rate_ppb * 1e-9);
            // These fields come with the supplemental timing report; without it they are left out,
            // so that missing data does not read as zero error or no alarm.
            if (s.timing.has_supplemental) {
                ppsq.Add(port).Set(s.timing.pps_quantization_ns * 1e-9);
                // Percent to ratio: 40 becomes 0.4.
                survey.Add(port).Set(s.timing.survey_progress / 100.0);
                // Each alarm in the table gets a sample, 0 when its bit is clear, so a series does
                // not vanish when the alarm ends. A mask of 0x6 sets both antenna_open (2) and
                // antenna_short (4).
                for (const AlarmName& a : kMinorAlarmNames)
                    alarm.Add({{"port", p.name}, {"alarm", a.name}})
                        .Set((s.timing.minor_alarms & a.bit) != 0 ? 1 : 0);
            }
        }
        // Firmware has no age limit: once reported, it stays for as long as the port is open.
        if (s.versions.stamp.set)
            info.Add({{"port", p.name}, {"firmware", rx::firmware_version(s.versions)}}).Set(1);
    }

    if (!snap.time.empty()) {
        auto& sent =
            f.counter("korb_time_samples_sent_total", "Time samples handed to the time daemon.");
        auto& suppressed =
            f.counter("korb_time_samples_suppressed_total", "Time samples withheld, by reason.");
        auto& offset = f.gauge("korb_time_offset_seconds",
                               "Offset of the host clock against the receiver's last sample.");
        for (const TimeSnapshot& t : snap.time) {
            set_counter(sent, {{"port", t.port}}, t.samples_sent);
            for (const auto& [reason, n] : t.suppressed)
                set_counter(suppressed, {{"port", t.port}, {"reason", reason}}, n);
            // Absent until there is an offset, since 0 would claim a perfectly set clock.
            if (t.offset_seconds)
                offset.Add({{"port", t.port}}).Set(*t.offset_seconds);
        }
    }

    auto& clients = f.gauge("korb_clients", "Connected clients by server kind.");
    for (const ClientCount& c : snap.clients)
        clients.Add({{"kind", c.kind}}).Set(static_cast<double>(c.count));
    // Tests whether the count is there, not its value: a count of 0 is still written.
    if (snap.client_lines_dropped)
        set_counter(f.counter("korb_client_lines_dropped_total",
                              "Report lines lost because a client did not read them."),
                    {}, *snap.client_lines_dropped);
    f.gauge("korb_build_info", "The running korbd's version, as a label; always 1.")
        .Add({{"version", snap.version}})
        .Set(1);
    return f.text();
}

// Each port entry holds a pointer to the receiver's live state, not a copy, so the snapshot must
// be rendered while the ports exist. The time entries and the version are not filled in here.
MetricsSnapshot snapshot_service(Service& service) {
    MetricsSnapshot snap;
    snap.now = rx::MonoClock::now();
    for (ReceiverPort* p : service.receiver_ports())
        snap.ports.push_back({p->name(), p->is_open(), &p->state(), p->link()});
    snap.clients.push_back({"gpsd", service.gpsd().clients()});
    snap.client_lines_dropped = service.gpsd().lines_dropped();
    return snap;
}

} // namespace korbd
