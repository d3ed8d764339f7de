// korb_dump: decodes raw capture files (or standard input) into JSON lines or compact text.
#include "platform/line/line.h"
#include "platform/ports/port_map.h"
#include "platform/unique_file.h"
#include "tools/dump_core.h"
#include "tools/dump_export.h"

#include "korb_version.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

// Turns raw capture bytes into text on standard output. main reads the options and hands a Decoder
// to one of three readers: dump_stream for files and standard input, follow for one growing file,
// read_port for a live line. Each reader passes blocks of at most this many bytes to feed, which
// appends to a string that flush then writes out; finish comes after a stream's last bytes. The
// two live readers loop until the signal handler sets g_stop, which they test between waits.
// Diagnostics go to stderr, so they never mix with the decoded output.
constexpr std::size_t kChunk = 1 << 16;

// The caller picks the stream: --help prints to stdout and exits 0, while a usage error prints the
// same text to stderr, keeping redirected output free of it.
void usage(std::FILE* to) {
    std::fputs("usage: korb_dump [--text] FILE...\n"
               "       korb_dump --csv|--csv=satellites|--gpx|--gpsd FILE...\n"
               "       korb_dump [--text|--csv|...] --follow FILE\n"
               "       korb_dump [--text|--csv|...] --port COMn|tcp://H:P|rfc2217://H:P\n"
               "                 [--line BAUD [D-P-S]]\n"
               "Decodes KORB capture files (.krb) into one JSON object per line, or with\n"
               "--text into compact text. FILE '-' reads standard input.\n"
               "A frame cut short at the end of a file gives one last line\n"
               "{\"truncated\":OFFSET,\"hex\":\"...\"} (text: \"truncated at OFFSET: ...\") with\n"
               "the byte offset where it starts and its bytes as received.\n"
               "\n"
               "  --text      compact text in place of JSON\n"
               "  --csv       one row per fix: UTC time, latitude, longitude (degrees), altitude\n"
               "              above the ellipsoid, ECEF, velocity east/north/up, fix mode,\n"
               "              satellites, PDOP/HDOP/VDOP, clock bias (ns), bias rate (ppb)\n"
               "  --csv=satellites  one row per satellite per second: time, PRN, azimuth,\n"
               "              elevation (degrees), signal level, used in the fix (1/0)\n"
               "  --gpx       a GPX 1.1 track, one segment per run of valid fixes\n"
               "  --gpsd      the gpsd JSON reports (TPV, SKY) the service would send\n"
               "  --follow    decode what the one FILE gains, as tail -f, until interrupted\n"
               "  --port PORT decode a live line, read only, until interrupted: COMn of the\n"
               "              port map (KORB_PORTS, ports.conf), or a network port\n"
               "  --line BAUD [D-P-S]  the line for --port, for example 9600 8-O-1 (the\n"
               "              default); D data bits 5-8, P parity N/O/E, S stop bits 1/2\n"
               "  --help      this text; --version: the version\n"
               "Exit status: 0 done, 1 a file could not be read or the output not written,\n"
               "2 a usage error.\n",
               to);
}

// The chosen output: the packet lines, or one of the exports.
class Decoder {
public:
    // kind decides the mode for the object's whole life: with a value the export gets every byte
    // and format has no effect; without one, name is unused and the packet lines are written.
    Decoder(korb::dump::Format format, std::optional<korb::dump::Export> kind, const char* name)
        : lines_(format) {
        if (kind)
            export_.emplace(*kind, name);
    }
    // Appends to out and leaves what is already there, so a caller may gather several blocks
    // before it flushes. Blocks may be cut at any byte, since the readers split the input without
    // regard to packets.
    void feed(std::span<const std::uint8_t> bytes, std::string& out) {
        if (export_)
            export_->feed(bytes, out);
        else
            lines_.feed(bytes, out);
    }
    // Call it after the last feed of a stream: it may still append text, such as the
    // truncated-frame line or the end of a GPX document, so out has to be flushed once more
    // afterwards.
    void finish(std::string& out) {
        if (export_)
            export_->finish(out);
        else
            lines_.finish(out);
    }

private:
    korb::dump::StreamDecoder lines_;
    // Empty means packet lines; feed and finish both test this, so they always go to the same
    // decoder.
    std::optional<korb::dump::ExportDecoder> export_;
};

// sig_atomic_t and volatile because a signal handler writes it while the loops read it: the store
// is one indivisible step and the loops reload it on each pass.
volatile sig_atomic_t g_stop = 0;

// Does nothing but set the flag; output, finish and close are left to the interrupted loop, as
// stdio and allocation must not run inside a handler.
void on_signal(int) {
    g_stop = 1;
}

// Success empties out but keeps its capacity for the next block; on failure the text stays in out.
// The bytes may still sit in stdio's buffer, so a caller that needs them delivered also calls
// fflush.
bool flush(std::string& out) {
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        return false;
    out.clear();
    return true;
}

// Returns 0, or 1 when the input could not be read (the message is already written).
// `finish`: end the decoder's stream with this file (each file its own stream), or keep it
// open for the next file (the exports make one document of all files).
int dump_stream(std::FILE* in, const char* name, Decoder& decoder, bool finish,
                bool& write_failed) {
    // Allocated per call on the stack, 64 KiB; out is separate because the decoded text can be
    // several times longer than the bytes it came from.
    std::array<std::uint8_t, kChunk> buf;
    std::string out;
    out.reserve(8 * kChunk);
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n > 0)
            decoder.feed({buf.data(), n}, out);
        // Small results are gathered until 4 * 65536 = 262144 bytes are waiting. The reserve above
        // is twice that, which leaves room for one more block's text before the string has to
        // grow.
        if (out.size() >= 4 * kChunk && !flush(out)) {
            // The return value speaks only of the input, so a failed write is reported through
            // write_failed, with 0 returned.
            write_failed = true;
            return 0;
        }
        // fread gives a short count only at the end of input or on an error. The error is tested
        // first, so a file that breaks off midway is not taken for one that ended.
        if (n < buf.size()) {
            if (std::ferror(in)) {
                // Saved at once, since the finish and flush below can change errno before the
                // message is printed.
                const int err = errno;
                if (finish)
                    decoder.finish(out);
                // What was decoded before the read error is still written, ahead of the message.
                write_failed = !flush(out);
                std::fprintf(stderr, "korb_dump: cannot read '%s': %s\n", name, std::strerror(err));
                return 1;
            }
            if (std::feof(in))
                break;
        }
    }
    if (finish)
        decoder.finish(out);
    write_failed = !flush(out);
    return 0;
}

// Decodes the file and then what it gains, line by line, until interrupted. A file that
// shrinks was started again: decoding starts again from its beginning.
int follow(const char* name, Decoder& decoder) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "korb_dump: cannot open '%s': %s\n", name, std::strerror(errno));
        return 1;
    }
    // Non-blocking so that the loop emptying the event queue further down ends instead of hanging.
    // Failure here is not fatal: watch stays negative and the loop falls back to timed checks.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0)
        ::inotify_add_watch(watch, name, IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB);
    std::array<std::uint8_t, kChunk> buf;
    std::string out;
    // Counts the bytes read since the last start, and is compared with the file's size to notice a
    // cut.
    off_t offset = 0;
    int status = 0;
    while (!g_stop) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        // An interrupted read is no error: n is -1, so the decode branch is skipped too, and the
        // loop comes round to test g_stop.
        if (n < 0 && errno != EINTR) {
            std::fprintf(stderr, "korb_dump: cannot read '%s': %s\n", name, std::strerror(errno));
            status = 1;
            break;
        }
        if (n > 0) {
            offset += n;
            decoder.feed({buf.data(), static_cast<std::size_t>(n)}, out);
            // Flushed after every block because stdout is fully buffered when it is a pipe or
            // file; without this a reader would see new packets late.
            if (!flush(out) || std::fflush(stdout) != 0)
                return 1;
            // Reads again at once: waiting starts only when read has nothing more, so existing
            // content is decoded without pauses.
            continue;
        }
        // Only a regular file can be cut back; a pipe's writer may come back.
        struct stat st {};
        // Example: with 5000 bytes read and the file now 1200 long, 1200 < 5000 means it was cut
        // back. An equal size just means nothing new.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < offset) {
            std::fprintf(stderr, "korb_dump: '%s' was cut back; decoding it again from its start\n",
                         name);
            // Ends the old stream first, so that a partial frame from before the cut is not joined
            // to the new first bytes. Its text stays in out and leaves with the next flush.
            decoder.finish(out);
            ::lseek(fd, 0, SEEK_SET);
            offset = 0;
            continue;
        }
        // Wait for the file to grow: woken by inotify, or every 200 ms without it.
        pollfd pf{watch, POLLIN, 0};
        // With no watch the count is 0, so poll is a plain 200 ms sleep that returns 0. With a
        // watch the timeout still applies, so a missed event delays new data only briefly.
        if (::poll(&pf, watch >= 0 ? 1 : 0, 200) > 0) {
            char ev[4096];
            // Empties the event queue; the events themselves don't matter, but any left over would
            // make the next poll return immediately and the loop spin.
            while (::read(watch, ev, sizeof ev) > 0) {
            }
        }
    }
    decoder.finish(out);
    // Reached after an interrupt and after a read error alike, so the tail of the output is
    // written in both cases.
    if (!flush(out) || std::fflush(stdout) != 0)
        status = 1;
    if (watch >= 0)
        ::close(watch);
    ::close(fd);
    return status;
}

// "9600" and "8-O-1" into line; false when either is malformed.
bool parse_line(std::string_view baud, std::string_view frame, platform::LineSettings& line) {
    std::uint32_t rate = 0;
    // Seven digits give at most 9999999, so the 32-bit sum below cannot overflow.
    if (baud.empty() || baud.size() > 7)
        return false;
    for (const char c : baud) {
        if (c < '0' || c > '9')
            return false;
        rate = rate * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // A well-formed number can still be refused here: the platform must have a speed for that
    // rate.
    if (platform::speed_for_baud(rate) == 0)
        return false;
    // The length is tested first, which makes the fixed indexes valid. In "8-O-1" they are 0 for
    // the data bits, 2 for the parity and 4 for the stop bits.
    if (frame.size() != 5 || frame[1] != '-' || frame[3] != '-' || frame[0] < '5' || frame[0] > '8')
        return false;
    // Lower case is accepted, so "8-o-1" equals "8-O-1". The unsigned char cast is needed because
    // toupper is undefined for negative values.
    const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(frame[2])));
    if ((parity != 'N' && parity != 'O' && parity != 'E') || (frame[4] != '1' && frame[4] != '2'))
        return false;
    line.baud = rate;
    line.data_bits = frame[0] - '0';
    line.parity = parity == 'N'   ? platform::Parity::None
                  : parity == 'O' ? platform::Parity::Odd
                                  : platform::Parity::Even;
    line.stop_bits = frame[4] == '1' ? platform::StopBits::One : platform::StopBits::Two;
    return true;
}

// "COM3" (or "com3") into 3; 0 when it names no COM number.
int com_number(std::string_view name) {
    // Three letters plus one or two digits: "COM3" has 4 characters, "COM12" has 5.
    if (name.size() < 4 || name.size() > 5 ||
        (name.substr(0, 3) != "COM" && name.substr(0, 3) != "com"))
        return 0;
    int n = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    // The digits alone allow 0 to 99, so "COM0" and numbers above the map's limit are turned away
    // here.
    return n >= 1 && n <= platform::kMaxComNumber ? n : 0;
}

// Decodes what the port receives, without ever writing to it, until interrupted or the line
// goes away. port is COMn of the port map (whose entry may itself be remote) or a URL.
int read_port(const char* port, const platform::LineSettings& line, Decoder& decoder) {
    const char* path = port;
    // A URL gives 0 and is opened as it stands; a COM number is first looked up in the port map,
    // which replaces path.
    if (const int com = com_number(port)) {
        static platform::PortMap map; // large: kept off the stack
        platform::load_port_map(platform::system_port_sources(), map);
        // Messages from loading the map are printed but do not stop the run; only a COM number
        // without a device does.
        for (int i = 0; i < map.message_count; ++i)
            std::fprintf(stderr, "korb_dump: %s\n", map.messages[i].data());
        path = platform::port_device(map, com);
        if (path == nullptr) {
            std::array<char, platform::kPortMessageBytes + 64> why{};
            std::fprintf(stderr, "korb_dump: %s\n",
                         platform::port_no_device_message(map, com, why));
            return 1;
        }
    }
    static platform::Line device;
    std::array<char, 512> why{};
    // The line's message names its path or URL; a COM number goes in front of it.
    auto report = [&](const char* message) {
        // Compares pointers, not text: they are equal only while path has not been replaced by a
        // port map entry.
        if (path == port)
            std::fprintf(stderr, "korb_dump: %s\n", message);
        else
            std::fprintf(stderr, "korb_dump: %s: %s\n", port, message);
    };
    if (device.open(path, line) != 0 || device.wait_connected(10000) != 0) {
        report(device.error_message(why));
        return 1;
    }
    std::array<std::uint8_t, kChunk> buf;
    std::string out;
    int status = 0;
    while (!g_stop) {
        const int ready = device.wait_readable(200);
        // A timeout (0) or an error (negative) from the wait passes straight into n without a
        // read. Zero matches neither branch below, so a quiet line just leads to another look at
        // g_stop.
        const long n = ready > 0 ? device.read(buf) : ready;
        if (n < 0) {
            // A signal during the wait or read lands here; going round again lets g_stop end the
            // loop with status 0 rather than as a line failure.
            if (device.error().err == EINTR)
                continue;
            report(device.error_message(why));
            status = 1;
            break;
        }
        if (n > 0) {
            decoder.feed({buf.data(), static_cast<std::size_t>(n)}, out);
            // Leaves the loop instead of returning, so the device is still closed below.
            if (!flush(out) || std::fflush(stdout) != 0) {
                status = 1;
                break;
            }
        }
    }
    device.close(platform::ModemLines::Keep);
    decoder.finish(out);
    if (!flush(out) || std::fflush(stdout) != 0)
        status = 1;
    return status;
}

// The flags stay zero, so SA_RESTART is off and a blocking call returns with EINTR when a signal
// comes; with it set, a waiting read could resume and the stop flag go unseen.
void stop_on_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    korb::dump::Format format = korb::dump::Format::Json;
    // Stays empty for packet lines. If several export options are given, the last one wins.
    std::optional<korb::dump::Export> kind;
    bool follow_file = false;
    const char* port = nullptr;
    bool line_given = false;
    platform::LineSettings line{9600, 8, platform::Parity::Odd, platform::StopBits::One};
    // The loop stops at the first argument that is no option, or just after "--", and leaves its
    // index here; everything from there on is a file name. A lone "-" counts as a file.
    int first_file = 1;
    for (; first_file < argc; ++first_file) {
        const std::string_view a = argv[first_file];
        if (a == "--text") {
            format = korb::dump::Format::Text;
        } else if (a == "--csv") {
            kind = korb::dump::Export::Csv;
        } else if (a == "--csv=satellites") {
            kind = korb::dump::Export::CsvSatellites;
        } else if (a == "--gpx") {
            kind = korb::dump::Export::Gpx;
        } else if (a == "--gpsd") {
            kind = korb::dump::Export::Gpsd;
        } else if (a == "--follow") {
            follow_file = true;
        } else if (a == "--port") {
            if (first_file + 1 >= argc) {
                std::fprintf(stderr, "korb_dump: --port needs a port (COMn or a URL)\n");
                return 2;
            }
            port = argv[++first_file];
        } else if (a == "--line") {
            // The frame is optional: "--line 4800" keeps 8-O-1.
            const bool has_baud = first_file + 1 < argc;
            const bool has_frame = first_file + 2 < argc &&
                                   std::strlen(argv[first_file + 2]) == 5 &&
                                   argv[first_file + 2][1] == '-';
            if (!has_baud || !parse_line(argv[first_file + 1],
                                         has_frame ? argv[first_file + 2] : "8-O-1", line)) {
                std::fprintf(stderr,
                             "korb_dump: --line takes a standard rate and a frame like 8-O-1\n");
                return 2;
            }
            line_given = true;
            first_file += has_frame ? 2 : 1;
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--version") {
            std::fputs("korb_dump " KORB_VERSION "\n", stdout);
            return 0;
        } else if (a == "--") {
            ++first_file;
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "korb_dump: unknown option '%s'\n", argv[first_file]);
            usage(stderr);
            return 2;
        } else {
            break;
        }
    }
    // Tests for Text because JSON is the default format and so cannot be told apart from no choice
    // at all.
    if (kind && format == korb::dump::Format::Text) {
        std::fprintf(stderr, "korb_dump: --text and an export cannot go together\n");
        usage(stderr);
        return 2;
    }
    if (line_given && !port) {
        std::fprintf(stderr, "korb_dump: --line goes with --port\n");
        return 2;
    }
    if (port) {
        platform::PortUrl url;
        const char* bad_url = platform::parse_port_url(port, url);
        if (bad_url != nullptr) {
            std::fprintf(stderr, "korb_dump: '%s': %s\n", port, bad_url);
            return 2;
        }
        // A port without a URL scheme must be a COM number, so a bare device path is refused. File
        // names and --follow are refused as well, since a port is the only input of its run.
        if ((url.scheme == platform::PortScheme::Device && com_number(port) == 0) ||
            first_file < argc || follow_file) {
            std::fprintf(stderr,
                         "korb_dump: --port takes one port (COM1 to COM%d, tcp://HOST:PORT or "
                         "rfc2217://HOST:PORT) and no files\n",
                         platform::kMaxComNumber);
            usage(stderr);
            return 2;
        }
        stop_on_signals();
        Decoder decoder(format, kind, port);
        return read_port(port, line, decoder);
    }
    if (first_file >= argc) {
        usage(stderr);
        return 2;
    }
    // Following never moves on to a next file, so exactly one name must remain. Standard input is
    // refused because follow opens its input by path.
    if (follow_file && (first_file + 1 != argc || std::strcmp(argv[first_file], "-") == 0)) {
        std::fprintf(stderr, "korb_dump: --follow takes one file (not standard input)\n");
        usage(stderr);
        return 2;
    }
    if (follow_file) {
        // Only the live modes install the handlers; plain file decoding keeps the default action,
        // so Ctrl+C ends it at once.
        stop_on_signals();
        Decoder decoder(format, kind, argv[first_file]);
        return follow(argv[first_file], decoder);
    }

    int status = 0;
    // Lives outside the loop so that its state carries over from file to file; it bears the first
    // file's name. With packet lines it is built but gets no bytes.
    Decoder all(format, kind, argv[first_file]); // the exports' one document
    for (int i = first_file; i < argc; ++i) {
        const char* name = argv[i];
        bool write_failed = false;
        Decoder own(format, kind, name);
        Decoder& decoder = kind ? all : own;
        // Packet lines finish after every file. Exports finish only with the last: for three GPX
        // files, the first two calls pass false and the third closes the document.
        const bool finish = !kind || i + 1 == argc;
        if (std::strcmp(name, "-") == 0) {
            // Or-ing keeps an earlier failure: one unreadable file makes the exit status 1, yet
            // the files after it are still decoded.
            status |= dump_stream(stdin, "<stdin>", decoder, finish, write_failed);
        } else {
            errno = 0;
            platform::UniqueFile f(std::fopen(name, "rb"));
            if (!f) {
                std::fprintf(stderr, "korb_dump: cannot open '%s': %s\n", name,
                             std::strerror(errno));
                status = 1;
                // Matters only when the last file fails to open, as no later dump_stream call is
                // left to finish the shared export. A packet-line decoder has been fed nothing at
                // this point.
                if (finish && kind) { // the document still ends
                    std::string out;
                    all.finish(out);
                    flush(out);
                }
                continue;
            }
            status |= dump_stream(f.get(), name, decoder, finish, write_failed);
        }
        // A failed write ends the whole run, unlike a failed read, because further files would go
        // to the same broken output. The fflush brings out errors that stdio's buffer was still
        // hiding.
        if (write_failed || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "korb_dump: cannot write the output: %s\n", std::strerror(errno));
            return 1;
        }
    }
    return status;
}
