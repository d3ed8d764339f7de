// The monitor for HOURS (default 24) of simulated time: 16 receivers at 38400 baud stepped
// in-process, their output laid straight into each port's read buffer, the data log on for
// every port and raw capture on for the displayed one (COM1). At the end the capture must hold
// every packet COM1's receiver sent, in order, each log a line for every second, and the
// resident size must not have grown after the first hour beyond a small margin.
#include "korb/k_gps_time.h"
#include "watch/m3watch.h"

#include "korb/k_frame.h"
#include "platform/clock/clock.h"
#include "platform/serial/unique_fd.h"
#include "sim/sim_model.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Receivers and clock advance by the same step, five ticks to a simulated second.
constexpr std::uint32_t kTickMs = 200;

// Order-sensitive digest of a packet sequence.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    std::uint64_t packets = 0;
    // Multiplying after each xor makes the result depend on byte order. The product wraps modulo
    // 2^64, which is defined for unsigned types.
    void add(std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    }
    // The closing mark separates different splits of the same bytes. Code 41 with data 01 followed
    // by code 42 with data 02 hashes 41 01 A5 42 02 A5, while one packet 41 with data 01 42 02
    // hashes 41 01 42 02 A5.
    void packet(const korb::FrameCollector& c) {
        add(static_cast<std::uint8_t>(c.code));
        for (std::uint8_t b : c.packet())
            add(b);
        add(0xA5); // packet boundary
        ++packets;
    }
};

// field must include its colon, as in "VmHWM:", because the number is read from one character past
// it. strtol skips the padding and stops at the unit. Returns -1 if the file or the field is
// absent.
long status_kib(const char* field) {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
    return -1;
}

void command(sim::Receiver& rx, std::initializer_list<std::uint8_t> bytes) {
    korb::FrameBuffer f;
    const std::size_t n = korb::frame_packet({bytes.begin(), bytes.size()}, f);
    sim::feed(rx, {f.data(), n});
}

struct Port {
    platform::UniqueFd master;
    std::string slave;
    std::unique_ptr<sim::Receiver> rx = std::make_unique<sim::Receiver>();
};

// Always returns false, so a caller can report and record a failure in one expression. In main,
// fail(...) ? 0 : 1 therefore gives exit status 1.
bool fail(const char* what) {
    std::fprintf(stderr, "soak: FAIL: %s\n", what);
    return false;
}

// Every line one second after the last, and one for every second from the first fix on.
bool check_log(const std::string& path, double hours, long& lines_out) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return fail("a log file is missing");
    char line[512];
    // A negative value means no line has been read yet, so the first line is not compared with
    // anything.
    double last = -1;
    long lines = 0;
    bool ok = true;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const double tow = std::strtod(line, nullptr);
        // The difference goes through unwrap_tow so that the step from 604799 to 0 at the end of
        // the week counts as one second. Testing ok last prints only the first bad step of each
        // file.
        if (last >= 0 && std::abs(korb::gps_time::unwrap_tow(last, tow) - 1.0) > 1e-3 && ok) {
            std::fprintf(stderr, "soak: %s: %.2f follows %.2f\n", path.c_str(), tow, last);
            ok = false;
        }
        last = tow;
        ++lines;
    }
    std::fclose(f);
    lines_out = lines;
    // Sixty lines are allowed for the time before the first fix, so 24 hours need at least 86340.
    // For runs of a minute or less the limit is zero or below, and this test cannot fail.
    if (lines < static_cast<long>(hours * 3600.0) - 60)
        return fail("a log has fewer lines than seconds");
    return ok;
}

} // namespace

// Exit status is 0 for a pass, 1 for a failed check or setup, and 2 for a bad argument.
int main(int argc, char** argv) {
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    // atof gives 0 for text that is not a number, and the negated comparison rejects NaN as well.
    if (!(hours > 0)) {
        std::fprintf(stderr, "usage: soak [HOURS]\n");
        return 2;
    }
    const auto wall_start = std::chrono::steady_clock::now();
    // Must be a writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/korb_soak_XXXXXX";
    const std::string dir = mkdtemp(pattern);

    std::array<Port, watch::kPortCount> ports;
    std::string env;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        Port& p = ports[i];
        // Non-blocking, because the tick loop reads until nothing is left and would otherwise hang
        // there.
        p.master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
        char name[64] = {};
        // The slave side can be opened only after grantpt and unlockpt, so both come before its
        // name is passed on.
        if (!p.master.valid() || grantpt(p.master.get()) != 0 || unlockpt(p.master.get()) != 0 ||
            ptsname_r(p.master.get(), name, sizeof name) != 0)
            return fail("no pseudo-terminal") ? 0 : 1;
        p.slave = name;
        // Builds a list such as COM1=/dev/pts/3,COM2=/dev/pts/4, which the monitor gets as its
        // port sources.
        env += (i ? "," : "") + std::string("COM") + std::to_string(i + 1) + "=" + p.slave;
        sim::Config cfg;
        cfg.seed = i + 1;
        // Spreads the receivers from -60 degrees to 52.5 for the sixteenth, so their positions
        // differ.
        cfg.lat_deg = -60.0 + 7.5 * static_cast<double>(i);
        cfg.line.baud = 9; // 38400
        sim::init(*p.rx, cfg);
        sim::ClientLine pc;
        pc.line.baud = 9;
        sim::set_client_line(*p.rx, pc);
        command(*p.rx, {0x35, 0x13, 0x03, 0x00, 0x08});
        command(*p.rx, {0x8E, 0xA5, 0x00, 0xE5, 0x00, 0x00}); // automatic position reports
    }

    ui::ScriptedMessageBox box;
    ui::ScriptedModalForm modal;
    ui::ScriptedFileDialog files;
    // This clock moves only through advance_ms, so the monitor sees simulated time however fast
    // the loop runs.
    platform::clock::FixedClock clock{1'700'000'000'000};
    watch::M3Watch w(box, modal);
    w.file_dialogs = &files;
    w.clock = &clock;
    platform::PortSources sources;
    // Only the pointer is stored, so env must stay alive and unchanged while sources is in use.
    sources.ports_env = env.c_str();
    const char* args[] = {"-c1", "-e", "-m"};
    if (!w.start(args, sources))
        return fail("the monitor did not start") ? 0 : 1;
    watch::TForm_Main& f = *w.main;
    f.MenuCOM_OpenAllClick();
    for (auto& rec : w.ports->port) {
        if (!rec.open)
            return fail("a port did not open") ? 0 : 1;
        rec.detection_countdown = 0;
        rec.monitored = 1;
        rec.line.baud = 9;
    }
    watch::TForm_Log& log = *w.data_log;
    // The logs are read back below as port1.dat, port2.dat and so on.
    log.Edit_FileRoot.set_text(dir + "/port");
    log.CheckBox_PosLLA.set_checked(true);
    log.Button_StartClick();
    w.korb_log->set_file_name(dir + "/capture.krb");
    w.korb_log->Button_StartClick();
    // Checked now because a log that never started would otherwise show only after the whole run.
    if (!log.logging_on() || !w.korb_log->capture_on())
        return fail("logging or capture did not start") ? 0 : 1;

    Digest sent;
    korb::FrameCollector sent_collector;
    std::array<std::uint8_t, watch::kReadBufBytes> out{};
    // 24 hours make 432000 ticks, and one hour makes 18000.
    const long ticks = static_cast<long>(hours * 3600.0 * 1000.0 / kTickMs);
    const long hour_ticks = 3600L * 1000 / kTickMs;
    // Both stay 0 in a run shorter than an hour. The growth check below applies only above one
    // hour, so it never compares against these zeros.
    long hwm_1h = 0, rss_1h = 0;
    for (long t = 0; t < ticks; ++t) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            Port& p = ports[i];
            watch::PortRecord& rec = w.ports->port[i];
            // What the monitor wrote goes to the receiver.
            ssize_t n;
            // The read returns -1 once the pseudo-terminal is empty, which ends the loop. Draining
            // it before the advance lets the receiver act on commands within the same tick.
            while ((n = ::read(p.master.get(), out.data(), out.size())) > 0)
                sim::feed(*p.rx, {out.data(), static_cast<std::size_t>(n)});
            sim::advance(*p.rx, kTickMs);
            std::size_t got;
            while ((got = sim::take_output(*p.rx, out)) > 0) {
                // Index 0 is COM1, the captured port. Its bytes are digested here, straight from
                // the receiver, so the reference does not depend on the monitor's own parsing.
                if (i == 0)
                    for (std::size_t k = 0; k < got; ++k)
                        if (korb::collect_byte(sent_collector, out[k]) == 1)
                            sent.packet(sent_collector);
                // Each piece must be parsed before the next is taken, because the next one
                // overwrites the start of read_buf.
                std::copy_n(out.begin(), got, rec.read_buf.begin());
                watch::link_parse(rec, static_cast<std::uint32_t>(got), f.packet_handler, false);
            }
        }
        f.KORBTimer();
        clock.advance_ms(kTickMs);
        if (t + 1 == hour_ticks) {
            hwm_1h = status_kib("VmHWM:");
            rss_1h = status_kib("VmRSS:");
        }
    }
    // Capture and logs are stopped before their files are read back below.
    w.korb_log->Button_StopClick();
    log.Button_StopClick();
    w.finish();
    const long hwm_end = status_kib("VmHWM:");
    const long rss_end = status_kib("VmRSS:");

    bool ok = box.asked.empty() || fail("the monitor showed a message");
    Digest captured;
    {
        // The file goes through the same kind of collector as the sent bytes, so the comparison is
        // between packets and not raw file bytes.
        korb::FrameCollector c;
        std::FILE* cap = std::fopen((dir + "/capture.krb").c_str(), "rb");
        if (cap == nullptr)
            ok = fail("no capture file");
        else {
            std::size_t n;
            while ((n = std::fread(out.data(), 1, out.size(), cap)) > 0)
                for (std::size_t k = 0; k < n; ++k)
                    if (korb::collect_byte(c, out[k]) == 1)
                        captured.packet(c);
            std::fclose(cap);
        }
    }
    if (captured.packets != sent.packets || captured.h != sent.h)
        ok = fail("the capture differs from what COM1's receiver sent");
    long min_lines = -1;
    for (int i = 1; i <= watch::kPortCount; ++i) {
        long lines = 0;
        // check_log stands left of the && so that it still runs, and reports, for every port after
        // an earlier failure.
        ok = check_log(dir + "/port" + std::to_string(i) + ".dat", hours, lines) && ok;
        if (min_lines < 0 || lines < min_lines)
            min_lines = lines;
    }
    // Bounded: after the first hour the peak grows by no more than a few MiB.
    if (hours > 1.0 && hwm_end > hwm_1h + 4096)
        ok = fail("resident size kept growing after the first hour");

    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("soak: %.2f h simulated, 16 ports at 38400 baud, %ld ticks\n", hours, ticks);
    std::printf("soak: COM1 packets sent %llu, captured %llu\n",
                static_cast<unsigned long long>(sent.packets),
                static_cast<unsigned long long>(captured.packets));
    std::printf("soak: log lines per port (fewest) %ld\n", min_lines);
    std::printf("soak: at 1 h VmHWM %ld kB VmRSS %ld kB; at end VmHWM %ld kB VmRSS %ld kB\n",
                hwm_1h, rss_1h, hwm_end, rss_end);
    std::printf("soak: wall time %.1f s\n", wall);
    std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
    // The directory goes even after a FAIL, so the logs of a failed run have to be copied before
    // this point if they are wanted.
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
