// korb_sim's command line: options, their checks and the usage text.
#include "run_options.h"

#include "korb_version.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

namespace sim {

namespace {

// Printed as it stands with fputs, so a percent sign needs no doubling. Nothing ties this text to
// the parser: a change to an option, limit or default has to be made here by hand as well.
constexpr const char* kUsage =
    "usage: korb_sim [options]\n"
    "Runs simulated receivers on pseudo-terminals and prints one line \"COMn PATH\" per\n"
    "receiver when it is ready. Runs until interrupted.\n"
    "\n"
    "  --receivers LIST    comma-separated personalities, numbered COM1, COM2, ...:\n"
    "                      nav (navigation), timing, mismatch (navigation receiver whose\n"
    "                      port runs at 4800 baud while clients open at 9600); default nav\n"
    "  --personality P     the same as --receivers P\n"
    "  --link DIR          also create symlinks DIR/COM1, DIR/COM2, ... (removed at exit)\n"
    "  --position LAT,LON,ALT  start position, degrees and metres above the ellipsoid\n"
    "  --seed N            seed of the position noise and signal levels (default 1)\n"
    "  --speed X           receiver seconds per wall second (default 1)\n"
    "  --week W            GPS week at start (default 2345); --tow S: time of week\n"
    "  --week-1024         send 10-bit week numbers\n"
    "  --fault [COMn:]F    a fault, for every receiver or for COMn only; repeatable:\n"
    "                        no-almanac=PRN[,PRN..]  no-ephemeris=PRN[,PRN..]\n"
    "                        reject-time  no-fix (never acquires satellites)\n"
    "                        garbage=N (after every Nth packet)\n"
    "                        cut=N (every Nth frame cut short)  noise=MS[/BYTES]\n"
    "                        silence=AT/FOR (seconds)  line-gone=AT (seconds)\n"
    "                        mismatch-silent (a mismatched line gets nothing, not garbage)\n"
    "  --record FILE       write everything sent and received, one line per chunk\n"
    "  --realtime          receiver time is the host's clock (GPS = UTC + the leap-second\n"
    "                      count); the timing packets leave just after each UTC second\n"
    "  --leap-seconds N    GPS minus UTC until a scheduled leap second (default 18)\n"
    "  --leap insert@YYYY-MM-DD | delete@YYYY-MM-DD\n"
    "                      a leap second at the end of that UTC day, announced by the UTC\n"
    "                      parameters and the leap-pending alarm\n"
    "  --replay FILE[,FILE...]  replay captures (.krb), one receiver each, in place of\n"
    "                      simulated receivers; paced by the receiver times they carry\n"
    "  --loop              start a replay again at its end; --start S: begin S seconds in\n"
    "                      (--speed 0 replays as fast as the client reads)\n"
    "  --help              this text; --version: the version\n";

// Succeeds only when the whole of s is one number that strtod can represent. strtod also takes
// words such as "nan", so callers that must keep those out write their range test as !(x >= 0),
// which NaN fails.
bool parse_double(std::string_view s, double& out) {
    if (s.empty())
        return false;
    // strtod needs a terminated string, and s may be a slice out of the middle of an argument.
    std::string tmp(s);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older value would
    // look like a failure here.
    errno = 0;
    out = std::strtod(tmp.c_str(), &end);
    return errno == 0 && end == tmp.c_str() + tmp.size();
}

// Rejects empty text, trailing characters, a leading plus or space, and numbers that do not fit T.
// On trailing characters, as in "12x", out has already been set to 12 although the result is
// false, so callers must not use it after a failure.
template <typename T> bool parse_int(std::string_view s, T& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// Turns a list such as "3,7" into bits 2 and 6, giving 0x44. Bits are added to whatever mask
// already holds, so repeated faults of one kind add up. An empty item before a comma fails, while
// one trailing comma passes because the loop ends on the empty rest.
bool parse_prns(std::string_view s, std::uint32_t& mask) {
    while (!s.empty()) {
        const auto comma = s.find(',');
        int prn = 0;
        if (!parse_int(s.substr(0, comma), prn) || prn < 1 || prn > 32)
            return false;
        // PRN 32 lands in bit 31, which is why the shifted 1 is unsigned and the range is checked
        // first.
        mask |= 1u << (prn - 1);
        s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
    }
    return mask != 0;
}

// "insert@YYYY-MM-DD" or "delete@YYYY-MM-DD".
bool parse_leap(std::string_view s, LeapSchedule& leap) {
    const auto at = s.find('@');
    const std::string_view dir = s.substr(0, at);
    // Without an '@', at is npos and at + 1 would wrap to 0, so this test has to come before the
    // date is cut out.
    if (at == std::string_view::npos || (dir != "insert" && dir != "delete"))
        return false;
    const std::string_view date = s.substr(at + 1);
    int y = 0, m = 0, d = 0;
    // The length test comes first because it makes the indexing and the fixed slices below valid.
    // The parts are 4, 2 and 2 characters wide, so months and days need their leading zero.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !parse_int(date.substr(0, 4), y) ||
        !parse_int(date.substr(5, 2), m) || !parse_int(date.substr(8, 2), d))
        return false;
    if (!days_from_civil(y, m, d, leap.day))
        return false;
    // Set only once the date is accepted. parse_options takes a direction other than 0 as the sign
    // that a leap second was scheduled.
    leap.direction = dir == "insert" ? 1 : -1;
    return true;
}

} // namespace

// Reports a command line error and returns 2, which parse_options hands on to main as the exit
// status. Both arguments are passed whatever fmt holds, since printf ignores surplus ones. User
// text must go in as a or b and not as part of fmt, where a percent sign would be interpreted.
int fail(const char* fmt, const char* a, const char* b) {
    std::fprintf(stderr, "korb_sim: ");
    std::fprintf(stderr, fmt, a, b);
    std::fprintf(stderr, "\n");
    return 2;
}

// Same message format, but status 1, so that a script can tell a failure while running from a
// wrong command line.
int fail_run(const char* fmt, const char* a, const char* b) {
    fail(fmt, a, b);
    return 1;
}

// Applies one fault, without its COM prefix, to c and returns false when it is not understood. It
// runs twice for a fault: parse_options tries it on a throwaway config, then main applies it to
// each matching receiver and ignores the result. Fields may already be changed when it returns
// false.
bool parse_fault(std::string_view s, sim::Config& c) {
    sim::Faults& f = c.faults;
    const auto eq = s.find('=');
    const std::string_view name = s.substr(0, eq);
    const std::string_view val = eq == std::string_view::npos ? "" : s.substr(eq + 1);
    // Faults that are plain switches require an empty value, so "no-fix=1" matches no branch and
    // ends at the final false.
    if (name == "reject-time" && val.empty()) {
        f.reject_time_set = true;
        return true;
    }
    if (name == "no-fix" && val.empty()) {
        f.no_fix = true;
        return true;
    }
    if (name == "mismatch-silent" && val.empty()) {
        c.mismatch = sim::MismatchOutput::Nothing;
        return true;
    }
    if (name == "no-almanac")
        return parse_prns(val, f.no_almanac);
    if (name == "no-ephemeris")
        return parse_prns(val, f.no_ephemeris);
    if (name == "garbage")
        return parse_int(val, f.garbage_every) && f.garbage_every > 0;
    if (name == "cut")
        return parse_int(val, f.cut_every) && f.cut_every > 0;
    if (name == "noise") {
        const auto slash = val.find('/');
        if (!parse_int(val.substr(0, slash), f.noise_every_ms) || f.noise_every_ms == 0)
            return false;
        // The byte count is optional: "noise=500/8" sets 500 ms and 8 bytes, while "noise=500"
        // leaves noise_bytes as the config had it.
        return slash == std::string_view::npos ||
               (parse_int(val.substr(slash + 1), f.noise_bytes) && f.noise_bytes > 0);
    }
    if (name == "silence") {
        const auto slash = val.find('/');
        double at = 0, len = 0;
        if (slash == std::string_view::npos || !parse_double(val.substr(0, slash), at) ||
            !parse_double(val.substr(slash + 1), len) || at < 0 || len <= 0)
            return false;
        // Seconds become whole milliseconds, with any further fraction cut off: "silence=10/2.5"
        // starts at 10000 and lasts 2500. A start of 0 is allowed, a length of 0 is not.
        f.silence_at_ms = static_cast<std::int64_t>(at * 1000.0);
        f.silence_ms = static_cast<std::uint32_t>(len * 1000.0);
        return true;
    }
    if (name == "line-gone") {
        double at = 0;
        if (!parse_double(val, at) || at < 0)
            return false;
        f.line_gone_at_ms = static_cast<std::int64_t>(at * 1000.0);
        return true;
    }
    return false;
}

// Returns -1 when the program should go on, otherwise the exit status: 0 after --help or
// --version, 2 after an error. Arguments are handled left to right and the first error ends the
// parse. Rules that involve several options wait until after the loop, so the order of options
// does not matter to them.
int parse_options(int argc, char** argv, RunOptions& o) {
    // These record that an option was typed, which the stored values cannot show when they equal a
    // default.
    bool kinds_given = false, speed_given = false, week_given = false, leap_count_given = false,
         start_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Advances i past the value, so the loop does not read it as an option. With no argument
        // left, i stays put and argv[i] still names the option for the error message.
        auto value = [&](const char*& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::fputs("korb_sim " KORB_VERSION "\n", stdout);
            return 0;
        }
        if (a == "--week-1024") {
            o.base.week_mod_1024 = true;
            continue;
        }
        if (a == "--realtime") {
            o.realtime = true;
            continue;
        }
        if (a == "--loop") {
            o.replay_loop = true;
            continue;
        }
        // Every option with a value must be listed here and also have a branch below. One missing
        // here is reported as unknown; one missing below would have its value swallowed without
        // effect.
        const bool takes_value = a == "--receivers" || a == "--personality" || a == "--link" ||
                                 a == "--position" || a == "--seed" || a == "--speed" ||
                                 a == "--fault" || a == "--record" || a == "--week" ||
                                 a == "--tow" || a == "--leap-seconds" || a == "--leap" ||
                                 a == "--replay" || a == "--start" || a == "--baud";
        if (!takes_value)
            return fail("unknown option '%s' (see --help)", argv[i]);
        if (!value(v))
            return fail("option %s needs a value (see --help)", argv[i]);
        const std::string_view s = v;
        week_given = week_given || a == "--week" || a == "--tow";
        if (a == "--receivers" || a == "--personality") {
            kinds_given = true;
            // A later list replaces an earlier one or the default instead of adding to it.
            o.kinds.clear();
            std::string_view rest = s;
            while (true) {
                const auto comma = rest.find(',');
                const std::string_view k = rest.substr(0, comma);
                // This also catches empty items, as in "nav,,timing", because an empty kind
                // matches none of the three.
                if (k != "nav" && k != "timing" && k != "mismatch")
                    return fail("unknown receiver kind '%s' in '%s': use nav, timing or mismatch",
                                std::string(k).c_str(), v);
                if (a == "--personality" && comma != std::string_view::npos)
                    return fail("--personality takes one of nav, timing, mismatch, got '%s'", v);
                o.kinds.emplace_back(k);
                if (comma == std::string_view::npos)
                    break;
                rest = rest.substr(comma + 1);
            }
            if (o.kinds.size() > 16)
                return fail("at most 16 receivers, got '%s'", v);
        } else if (a == "--leap-seconds") {
            if (!parse_int(s, o.base.leap_seconds) || o.base.leap_seconds < 0 ||
                o.base.leap_seconds > 255)
                return fail("--leap-seconds needs a whole number 0..255, got '%s'", v);
            leap_count_given = true;
        } else if (a == "--leap") {
            if (!parse_leap(s, o.base.leap))
                return fail("--leap needs insert@YYYY-MM-DD or delete@YYYY-MM-DD (a real date, "
                            "1980..2200), got '%s'",
                            v);
        } else if (a == "--replay") {
            o.replay.clear();
            // The empty test runs before the end test, so a trailing comma is an error here. The
            // names are copied as strings.
            for (std::string_view rest = s;;) {
                const auto comma = rest.find(',');
                if (rest.substr(0, comma).empty())
                    return fail("--replay needs capture files separated by commas, got '%s'", v);
                o.replay.emplace_back(rest.substr(0, comma));
                if (comma == std::string_view::npos)
                    break;
                rest = rest.substr(comma + 1);
            }
            if (o.replay.size() > 16)
                return fail("at most 16 replayed captures, got '%s'", v);
        } else if (a == "--start") {
            if (!parse_double(s, o.replay_start_s) || !(o.replay_start_s >= 0))
                return fail("--start needs seconds 0 or more, got '%s'", v);
            start_given = true;
        } else if (a == "--baud") {
            // main makes a mismatch receiver by lowering this code by one, so neighbouring codes
            // must stand for neighbouring rates: 7 (9600) becomes 6 (4800). The lowest, 5, goes up
            // to 6 instead.
            static constexpr std::pair<std::string_view, std::uint8_t> kRates[] = {
                {"2400", 5}, {"4800", 6}, {"9600", 7}, {"19200", 8}, {"38400", 9}};
            const auto* r = std::find_if(std::begin(kRates), std::end(kRates),
                                         [&](const auto& k) { return k.first == s; });
            if (r == std::end(kRates))
                return fail("--baud takes 2400, 4800, 9600, 19200 or 38400, got '%s'", v);
            o.base.line.baud = r->second;
        } else if (a == "--link") {
            o.link_dir = v;
        } else if (a == "--record") {
            o.record_path = v;
        } else if (a == "--seed") {
            if (!parse_int(s, o.base.seed))
                return fail("--seed needs a whole number, got '%s'", v);
        } else if (a == "--speed") {
            // 0 passes for now because --replay may still follow; the check after the loop settles
            // it.
            if (!parse_double(s, o.speed) || !(o.speed >= 0) || o.speed > 10000)
                return fail("--speed needs a number above 0 and at most 10000 (0 only with "
                            "--replay), got '%s'",
                            v);
            speed_given = true;
        } else if (a == "--week") {
            // The upper limit comes from the type of start_week: parse_int fails on a number that
            // does not fit.
            if (!parse_int(s, o.base.start_week))
                return fail("--week needs a GPS week 0..65535, got '%s'", v);
        } else if (a == "--tow") {
            if (!parse_double(s, o.base.start_tow) || o.base.start_tow < 0 ||
                o.base.start_tow >= 604800)
                return fail("--tow needs seconds 0 to below 604800, got '%s'", v);
        } else if (a == "--position") {
            std::array<double, 3> p{};
            std::string_view rest = s;
            for (std::size_t k = 0; k < 3; ++k) {
                const auto comma = rest.find(',');
                // The first two numbers must be followed by a comma and the third must not, so
                // both "48,11" and "48,11,520,7" fail.
                if ((k < 2) == (comma == std::string_view::npos) ||
                    !parse_double(rest.substr(0, comma), p[k]))
                    return fail("--position needs LAT,LON,ALT in degrees and metres, got '%s'", v);
                rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
            }
            if (p[0] < -90 || p[0] > 90 || p[1] < -180 || p[1] > 180 || p[2] < -500 || p[2] > 20000)
                return fail("--position out of range (latitude -90..90, longitude "
                            "-180..180, altitude -500..20000 m): '%s'",
                            v);
            o.base.lat_deg = p[0];
            o.base.lon_deg = p[1];
            o.base.alt_m = p[2];
        } else if (a == "--fault") {
            // 0 stands for every receiver. "COM2:cut=5" gives com 2 and leaves "cut=5" in f.
            int com = 0;
            std::string_view f = s;
            if (f.substr(0, 3) == "COM") {
                const auto colon = f.find(':');
                if (colon == std::string_view::npos || !parse_int(f.substr(3, colon - 3), com) ||
                    com < 1 || com > 16)
                    return fail("--fault '%s': a COM prefix reads COMn: with n 1..16", v);
                f = f.substr(colon + 1);
            }
            // The receivers' configs do not exist yet, so the fault is tried on a scratch one.
            // This is the only place where a bad fault gets reported, since main does not check
            // again.
            sim::Config probe;
            if (!parse_fault(f, probe))
                return fail("--fault '%s' is not understood (see --help)", v);
            o.faults.emplace_back(com, std::string(f));
        }
    }
    // Combinations that cannot mean anything.
    if (o.speed == 0 && o.replay.empty())
        return fail("--speed 0 is for --replay only");
    if (o.realtime && (speed_given || week_given))
        return fail("--realtime takes its time from the host clock: no --speed, --week or --tow");
    // Receiver kinds and the leap-second count need their flags here, while faults and a scheduled
    // leap second show in the stored values.
    if (!o.replay.empty() && (kinds_given || o.realtime || !o.faults.empty() ||
                              o.base.leap.direction != 0 || leap_count_given))
        return fail(
            "--replay sends recorded frames: no --receivers, --realtime, --fault or --leap");
    if ((o.replay_loop || start_given) && o.replay.empty())
        return fail("--loop and --start go with --replay");
    // Has to wait for the final receiver list, since --receivers may come after --fault. Faults
    // for every receiver carry 0 and pass.
    for (const auto& [com, f] : o.faults)
        if (com > static_cast<int>(o.kinds.size()))
            return fail("--fault for COM%s, but there is no such receiver",
                        std::to_string(com).c_str());

    return -1;
}

} // namespace sim
