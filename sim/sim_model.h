// The simulated receiver: its configuration, its state record and the byte-in, time-advanced,
// byte-out interface. No threads and no wall clock: time moves only through advance().
#pragma once

#include "sim_settings.h"
#include "sim_sky.h"
#include "sim_utc.h"

#include "korb/k_struct.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

// Line settings in the codes of the receiver's port command: baud 5..9 (2400..38400), data
// bits 0..3 (5..8), parity 0 none / 1 odd / 2 even, stop bits 0 one / 1 two.
struct LineSettings {
    std::uint8_t baud = 7;
    std::uint8_t data_bits = 3;
    std::uint8_t parity = 1;
    std::uint8_t stop_bits = 0;
    bool operator==(const LineSettings&) const = default;
};

// The PC side of the line. A pseudo-terminal shows only speed and stop bits, so the framing
// is compared only where it can be seen.
struct ClientLine {
    LineSettings line{};
    bool framing_visible = true;
};

enum class MismatchOutput : std::uint8_t { Garbage, Nothing };

// Misbehaviour on request. Zero values switch a fault off.
struct Faults {
    std::uint32_t no_almanac = 0;   // bit k-1: no almanac for PRN k
    std::uint32_t no_ephemeris = 0; // bit k-1: no ephemeris for PRN k
    bool reject_time_set = false;
    bool no_fix = false;             // never acquires: no time, no fix, no satellites used
    std::uint32_t garbage_every = 0; // every Nth packet is followed by garbage bytes
    std::uint32_t cut_every = 0;     // every Nth frame loses its tail
    std::uint32_t noise_every_ms = 0;
    std::uint16_t noise_bytes = 48;
    std::int64_t silence_at_ms = -1; // receiver time at which it falls silent
    std::uint32_t silence_ms = 0;
    std::int64_t line_gone_at_ms = -1; // receiver time at which the line disappears
};

struct FaultCounters {
    std::uint32_t almanac_withheld = 0;
    std::uint32_t ephemeris_withheld = 0;
    std::uint32_t time_sets_rejected = 0;
    std::uint32_t garbage_bursts = 0;
    std::uint32_t frames_cut = 0;
    std::uint32_t noise_bursts = 0;
    std::uint32_t frames_silenced = 0;
    std::uint32_t frames_garbled = 0; // sent while the PC's line settings did not match
    std::uint32_t input_bytes_garbled = 0;
    bool line_gone = false;
    bool operator==(const FaultCounters&) const = default;
};

struct Config {
    Personality personality = Personality::Nav;
    double lat_deg = 47.3769; // start position
    double lon_deg = 8.5417;
    double alt_m = 430.0;
    std::uint64_t seed = 1;
    std::uint16_t start_week = 2345; // full GPS week of receiver time 0
    double start_tow = 302400.0;
    int satellites = 32;                 // in the constellation, 24..32
    std::uint32_t acquisition_ms = 4000; // from power-up or reset to the first fix
    double clock_bias_m = 27000.0;
    double clock_drift_mps = 0.9;
    double pos_noise_m = 2.5;
    bool week_mod_1024 = false; // send 10-bit week numbers, as older firmware does
    int leap_seconds = 18;      // GPS minus UTC until a scheduled leap second
    LeapSchedule leap{};
    MismatchOutput mismatch = MismatchOutput::Garbage;
    Faults faults{};
    // Line settings the receiver starts with (its factory setting is 9600 8-O-1).
    LineSettings line{};
};

// Bounded output queue; bytes beyond its room are dropped and counted.
struct OutQueue {
    std::array<std::uint8_t, 1u << 16> bytes{};
    std::size_t head = 0;
    std::size_t size = 0;
    std::uint64_t dropped = 0;
};

// One stored system-data block (a load from the PC, or nothing).
struct Block {
    std::uint8_t len = 0;
    bool present = false;
    std::array<std::uint8_t, 255> data{};
};

// Last computed fix and the sky it came from.
struct Fix {
    bool valid = false;
    double lat = 0, lon = 0, alt = 0; // radians, metres above the ellipsoid
    std::array<double, 3> ecef{};
    std::array<double, 3> vel_enu{};
    std::array<double, 3> vel_ecef{};
    double bias_m = 0, drift_mps = 0;
    double tow = -1.0; // time of fix
    std::uint16_t week = 0;
    std::array<std::uint8_t, 12> prns{};
    std::uint8_t nsvs = 0;
    double pdop = 0, hdop = 0, vdop = 0, tdop = 0;
    std::uint8_t status = 1; // receiver status code of 0x46
};

struct Receiver {
    Config cfg{};
    Settings cur{};
    Settings saved{};
    ClientLine client{};

    // Receiver time in milliseconds since the model started.
    std::int64_t now_ms = 0;
    std::int64_t next_second_ms = 1000;
    std::int64_t restart_ms = 0; // last power-up or reset
    bool have_time = false;
    std::uint8_t health_bits = 0;    // error_code of 0x46
    std::uint8_t pending_timing = 0; // bit 0: 0x8F-AB, bit 1: 0x8F-AC at the next second
    double osc_offset_hz = 0;
    std::array<float, 3> init_pos{}; // last uploaded position (0x23/0x2B/0x31/0x32)
    std::uint8_t init_pos_code = 0;  // identifier of that upload, 0: none; it shortens the search

    Sky sky{};
    Fix fix{};
    std::array<double, 3> noise{}; // position noise state, metres east/north/up
    std::uint64_t rng = 0;

    // Timing personality: self-survey.
    std::uint32_t survey_fixes = 0;
    bool stored_position = false;
    std::array<double, 3> survey_sum{}; // lat, lon, alt sums

    // Loads from the PC, served in place of the generated data.
    std::array<Block, 32> alm_loaded{};
    std::array<Block, 32> raw_alm_loaded{};
    std::array<Block, 32> eph_loaded{};
    Block health_loaded{}, iono_loaded{}, utc_loaded{};

    std::uint32_t seconds = 0; // whole seconds since restart, for output intervals
    std::uint32_t frames_out = 0;
    std::int64_t next_noise_ms = 0;
    FaultCounters counters{};

    korb::KORBPKT in{};
    OutQueue out{};
};

// A receiver with the factory settings of cfg.personality, powered up at receiver time 0.
void init(Receiver& rx, const Config& cfg);

// Bytes from the PC.
void feed(Receiver& rx, std::span<const std::uint8_t> bytes);

// Moves receiver time on by ms, producing every broadcast that falls due.
void advance(Receiver& rx, std::uint32_t ms);

// Copies up to out.size() queued output bytes into out and removes them; returns the count.
std::size_t take_output(Receiver& rx, std::span<std::uint8_t> out);

// The PC changed its line settings.
void set_client_line(Receiver& rx, const ClientLine& line);

// True when the PC's line settings match the receiver's port as far as they can be seen.
bool line_matches(const Receiver& rx);

// Receiver time of the model's next duty of its own (a second, a noise burst): nothing
// changes before it unless bytes arrive.
std::int64_t next_event_ms(const Receiver& rx);

// GPS time of receiver time now: full week and time of week in seconds.
std::uint16_t gps_week(const Receiver& rx);
double gps_tow(const Receiver& rx);

} // namespace sim
