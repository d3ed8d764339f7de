// The config file parser and the value parsers the switches share.
#include "korbd/config.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korbd {
namespace {

// Turns config text into a Config, one line at a time. load_config reads the file; parse_config
// walks its lines, finds each key in kKeys and calls the row's apply function, which stores the
// value itself or through one of the parse_ functions. Those return an empty string on success and
// an error text otherwise, and write to out only on success. Errors are gathered with file and
// line, so one run can report several bad lines. ports_text, listen_text and log_level_name turn
// settings back into text.
std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The whole text must be one decimal number within lo..hi, both included. from_chars skips no
// blanks, and r.ptr short of the end refuses trailing characters, so "80x" fails although 80 was
// read. Empty or overflowing input fails through r.ec.
bool parse_int(std::string_view v, long long lo, long long hi, long long& out) {
    long long x = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size() || x < lo || x > hi)
        return false;
    out = x;
    return true;
}

// "COM3" -> 3, 0 when it is no COM name in range.
int com_number(std::string_view v) {
    if (v.size() < 4 || (v.substr(0, 3) != "COM" && v.substr(0, 3) != "com"))
        return 0;
    long long n = 0;
    return parse_int(v.substr(3), 1, kMaxCom, n) ? static_cast<int>(n) : 0;
}

// Replaces bytes outside printable ASCII with '?', so text from the file cannot put control codes
// into an error message.
std::string quoted(std::string_view v) {
    std::string s = "'";
    for (const char c : v)
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    s += '\'';
    return s;
}

// One row per key: where it may stand and how its value is taken. Later units add rows.
enum class Scope : std::uint8_t { Global, Port };
// apply returns an error text, or an empty string when the value was taken. com is the number of
// the section, 1 and up for Port rows and 0 for Global rows, which ignore it.
struct KeyRow {
    const char* name;
    Scope scope;
    std::string (*apply)(std::string_view value, Config& cfg, KeysSet& set, int com);
};

// Port rows index c.port with com - 1 and do not check com; they rely on parse_config refusing
// port keys outside a section. A key given twice is applied twice, and the later good value
// stands.
const KeyRow kKeys[] = {
    {"ports", Scope::Global,
     [](std::string_view v, Config& c, KeysSet& s, int) {
         s.ports = true;
         return parse_ports(v, c.ports);
     }},
    {"gpsd", Scope::Global,
     [](std::string_view v, Config& c, KeysSet& s, int) {
         s.gpsd = true;
         return parse_listen(v, c.gpsd);
     }},
    {"http", Scope::Global,
     [](std::string_view v, Config& c, KeysSet& s, int) {
         s.http = true;
         return parse_http(v, c.http);
     }},
    {"max_clients", Scope::Global,
     [](std::string_view v, Config& c, KeysSet& s, int) {
         s.max_clients = true;
         return parse_max_clients(v, c.max_clients);
     }},
    {"log_level", Scope::Global,
     [](std::string_view v, Config& c, KeysSet& s, int) {
         s.log_level = true;
         return parse_log_level(v, c.log_level);
     }},
    {"line", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) {
         platform::LineSettings l;
         std::string e = parse_line(v, l);
         if (e.empty())
             c.port[static_cast<std::size_t>(com - 1)].line = l;
         return e;
     }},
    {"relay_tcp", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) {
         return parse_relay(v, c.port[static_cast<std::size_t>(com - 1)].relay_tcp);
     }},
    {"relay_rfc2217", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) {
         return parse_relay(v, c.port[static_cast<std::size_t>(com - 1)].relay_rfc2217);
     }},
    {"relay_control", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) -> std::string {
         bool& on = c.port[static_cast<std::size_t>(com - 1)].relay_control;
         if (v == "yes")
             on = true;
         else if (v == "no")
             on = false;
         else
             return "not yes or no: " + quoted(v);
         return {};
     }},
    {"chrony_sock", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) -> std::string {
         // The empty test comes first because front() needs a character. At most 107 bytes leaves
         // room for the terminating zero in the 108 bytes of sun_path on Linux.
         if (v.empty() || v.front() != '/' || v.size() >= 108)
             return "not an absolute socket path under 108 bytes: " + quoted(v);
         c.port[static_cast<std::size_t>(com - 1)].chrony_sock = std::string(v);
         return {};
     }},
    {"chrony_pps_sock", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) -> std::string {
         if (v.empty() || v.front() != '/' || v.size() >= 108)
             return "not an absolute socket path under 108 bytes: " + quoted(v);
         c.port[static_cast<std::size_t>(com - 1)].chrony_pps_sock = std::string(v);
         return {};
     }},
    {"shm_unit", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) -> std::string {
         long long n = 0;
         if (!parse_int(v, 0, 255, n))
             return "not a unit number 0..255: " + quoted(v);
         c.port[static_cast<std::size_t>(com - 1)].shm_unit = static_cast<int>(n);
         return {};
     }},
    {"packet_names", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) -> std::string {
         if (v != "previous_pps" && v != "next_pps")
             return "not previous_pps or next_pps: " + quoted(v);
         c.port[static_cast<std::size_t>(com - 1)].packet_names_next = v == "next_pps";
         return {};
     }},
    {"delay", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) -> std::string {
         double d = 0;
         // from_chars does not depend on the locale, so the decimal mark is a point, and an
         // exponent is accepted: 5e-3 gives 0.005.
         const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
         if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || d < -1 || d > 1)
             return "not a delay in seconds, -1..1: " + quoted(v);
         c.port[static_cast<std::size_t>(com - 1)].delay = d;
         return {};
     }},
    {"pps", Scope::Port,
     [](std::string_view v, Config& c, KeysSet&, int com) -> std::string {
         if (v.empty() || v.front() != '/')
             return "not an absolute device path like /dev/pps0: " + quoted(v);
         c.port[static_cast<std::size_t>(com - 1)].pps = std::string(v);
         return {};
     }},
};

} // namespace

// For "COM1,COM3" n is 1, then 3, so com[0] and com[2] are set. Naming a port twice changes
// nothing. An empty item between commas is refused, while a comma at the very end leaves v empty
// and ends the loop.
std::string parse_ports(std::string_view v, PortSelection& out) {
    v = trim(v);
    if (v == "all") {
        out = PortSelection{};
        return {};
    }
    PortSelection p;
    p.all = false;
    if (v.empty())
        return "no port named (COM1,COM3 or all)";
    while (!v.empty()) {
        const auto comma = v.find(',');
        const std::string_view item = trim(v.substr(0, comma));
        const int n = com_number(item);
        if (n == 0)
            return "not a port: " + quoted(item) + " (COM1..COM16, or all)";
        p.com[static_cast<std::size_t>(n - 1)] = true;
        if (comma == std::string_view::npos)
            break;
        v = v.substr(comma + 1);
    }
    out = p;
    return {};
}

std::string parse_relay(std::string_view v, std::optional<ListenAddress>& out) {
    v = trim(v);
    long long n = 0;
    if (!v.empty() && v.find(':') == std::string_view::npos &&
        v.find('.') == std::string_view::npos) {
        if (!parse_int(v, 0, 65535, n))
            return "not a port number 0..65535: " + quoted(v);
        out = ListenAddress{"127.0.0.1", static_cast<std::uint16_t>(n)};
        return {};
    }
    if (v.find(',') != std::string_view::npos)
        return "one address only (ADDR:PORT): " + quoted(v);
    std::vector<ListenAddress> one;
    if (std::string e = parse_listen(v, one); !e.empty())
        return e;
    // parse_listen succeeds only with at least one entry, so front() is valid; with commas refused
    // above there is exactly one.
    out = one.front();
    return {};
}

// Collects into a local list, so one bad item leaves out unchanged, and a good value replaces the
// old list instead of adding to it.
std::string parse_listen(std::string_view v, std::vector<ListenAddress>& out) {
    std::vector<ListenAddress> list;
    v = trim(v);
    if (v.empty())
        return "no listen address (ADDR:PORT)";
    while (!v.empty()) {
        const auto comma = v.find(',');
        const std::string_view item = trim(v.substr(0, comma));
        std::string_view host, port;
        if (!item.empty() && item.front() == '[') {
            const auto close = item.find(']');
            // The length test must come before item[close + 1], since the bracket may be the last
            // character. For "[::1]:2947" close is 4, host is "::1" and port starts at 6.
            if (close == std::string_view::npos || close + 1 >= item.size() ||
                item[close + 1] != ':')
                return "not ADDR:PORT: " + quoted(item);
            host = item.substr(1, close - 1);
            port = item.substr(close + 2);
        } else {
            const auto colon = item.rfind(':');
            // More than one colon means an IPv6 address without brackets, whose last group cannot
            // be told from a port.
            if (colon == std::string_view::npos || item.find(':') != colon)
                return "not ADDR:PORT: " + quoted(item) + " (IPv6 addresses in brackets)";
            host = item.substr(0, colon);
            port = item.substr(colon + 1);
        }
        long long n = 0;
        // Port 0 takes any free port; the log names the one bound.
        if (!parse_int(port, 0, 65535, n))
            return "not a port number 0..65535: " + quoted(port);
        // inet_pton needs a zero-terminated string, which a string_view into the line is not. It
        // takes numeric addresses only, so host names are refused without a lookup.
        const std::string h(host);
        unsigned char buf[16];
        if (inet_pton(AF_INET, h.c_str(), buf) != 1 && inet_pton(AF_INET6, h.c_str(), buf) != 1)
            return "not a numeric IPv4 or IPv6 address: " + quoted(host);
        list.push_back({h, static_cast<std::uint16_t>(n)});
        if (comma == std::string_view::npos)
            break;
        v = v.substr(comma + 1);
    }
    out = std::move(list);
    return {};
}

std::string parse_http(std::string_view v, std::vector<ListenAddress>& out) {
    if (trim(v) == "off") {
        out.clear();
        return {};
    }
    return parse_listen(v, out);
}

std::string parse_max_clients(std::string_view v, int& out) {
    long long n = 0;
    if (!parse_int(trim(v), 1, 1024, n))
        return "not a number of clients 1..1024: " + quoted(trim(v));
    out = static_cast<int>(n);
    return {};
}

std::string parse_log_level(std::string_view v, LogLevel& out) {
    v = trim(v);
    static constexpr LogLevel kLevels[] = {LogLevel::Error, LogLevel::Warning, LogLevel::Info,
                                           LogLevel::Debug};
    // Compares with the names log_level_name gives, so reading and printing a level use the same
    // spelling.
    for (const LogLevel l : kLevels)
        if (v == log_level_name(l)) {
            out = l;
            return {};
        }
    return "not a log level: " + quoted(v) + " (error, warning, info or debug)";
}

std::string parse_line(std::string_view v, platform::LineSettings& out) {
    v = trim(v);
    const auto space = v.find(' ');
    const std::string_view frame = space == std::string_view::npos ? "" : trim(v.substr(space));
    long long baud = 0;
    // The order of the tests matters: the frame is known to have five characters before any is
    // indexed, and the rate to be in range before the cast. "9600 8-O-1" splits at 4 into 9600 and
    // "8-O-1", giving 8 data bits, odd parity and one stop bit.
    if (space == std::string_view::npos || !parse_int(v.substr(0, space), 50, 4000000, baud) ||
        platform::speed_for_baud(static_cast<std::uint32_t>(baud)) == B0 || frame.size() != 5 ||
        frame[1] != '-' || frame[3] != '-' || frame[0] < '5' || frame[0] > '8' ||
        std::strchr("NOE", frame[2]) == nullptr || (frame[4] != '1' && frame[4] != '2'))
        return "not a line like '9600 8-O-1' (standard rate, 5-8 data bits, N/O/E, 1 or 2 "
               "stop bits): " +
               quoted(v);
    platform::LineSettings l;
    l.baud = static_cast<std::uint32_t>(baud);
    l.data_bits = frame[0] - '0';
    l.parity = frame[2] == 'N'   ? platform::Parity::None
               : frame[2] == 'O' ? platform::Parity::Odd
                                 : platform::Parity::Even;
    l.stop_bits = frame[4] == '1' ? platform::StopBits::One : platform::StopBits::Two;
    out = l;
    return {};
}

const char* log_level_name(LogLevel l) {
    switch (l) {
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Info: return "info";
    case LogLevel::Debug: return "debug";
    }
    return "info";
}

// Writes the form parse_ports reads, in ascending order: "COM3,COM1" comes back as "COM1,COM3".
// With no port chosen the result is empty, which parse_ports refuses.
std::string ports_text(const PortSelection& p) {
    if (p.all)
        return "all";
    std::string s;
    for (int i = 0; i < kMaxCom; ++i)
        if (p.com[static_cast<std::size_t>(i)]) {
            if (!s.empty())
                s += ',';
            s += "COM" + std::to_string(i + 1);
        }
    return s;
}

std::string listen_text(const ListenAddress& a) {
    // The brackets keep the last group of an IPv6 address apart from the port, so parse_listen can
    // read the result back.
    const bool v6 = a.host.find(':') != std::string::npos;
    return (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
}

bool is_loopback(const ListenAddress& a) {
    in_addr v4{};
    if (inet_pton(AF_INET, a.host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, a.host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) != 0;
    return false;
}

// Returns true when this call added no error; entries already in errors do not count. Good lines
// are applied even when others fail, so on false cfg may be partly filled.
bool parse_config(std::string_view text, std::string_view file, Config& cfg, KeysSet& set,
                  std::vector<std::string>& errors) {
    const std::size_t errors_before = errors.size();
    int section = 0; // 0: global keys; n: [COMn]
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        errors.push_back(std::string(file) + ":" + std::to_string(line_no) + ": " + what);
    };
    while (!text.empty()) {
        ++line_no;
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // A '#' starts a comment anywhere in the line, also inside a value, so no value can hold
        // one.
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // The test for ']' also guards the length: a lone '[' fails it, so size() - 2 is not
            // computed for a single character.
            const int n = line.back() == ']' ? com_number(line.substr(1, line.size() - 2)) : 0;
            if (n == 0) {
                fail("not a port section: " + quoted(line) + " (expected [COM1]..[COM16])");
                continue;
            }
            section = n;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            fail("not a 'key = value' line: " + quoted(line));
            continue;
        }
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        const KeyRow* row = nullptr;
        for (const KeyRow& r : kKeys)
            if (key == r.name)
                row = &r;
        if (!row) {
            fail("unknown key " + quoted(key));
            continue;
        }
        // section never goes back to 0, so global keys are accepted only above the first good
        // section header.
        if (row->scope == Scope::Global && section != 0) {
            fail("key " + quoted(key) + " belongs before the first [COMn] section");
            continue;
        }
        // Keeps com at 1 or more for the Port rows, whose com - 1 would otherwise wrap around to a
        // huge index.
        if (row->scope == Scope::Port && section == 0) {
            fail("key " + quoted(key) + " belongs in a [COMn] section");
            continue;
        }
        if (std::string e = row->apply(value, cfg, set, section); !e.empty())
            fail(std::string(key) + ": " + e);
    }
    return errors.size() == errors_before;
}

bool load_config(const std::string& path, bool required, Config& cfg, KeysSet& set,
                 std::vector<std::string>& errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        // Only a file that does not exist is excused, and cfg then keeps what it had. One that
        // cannot be opened for another reason, such as missing permission, is an error even when
        // not required.
        if (!required && err == ENOENT)
            return true;
        errors.push_back(path + ": cannot read the config file: " + std::strerror(err));
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        errors.push_back(path + ": cannot read the config file: " + std::strerror(errno));
        return false;
    }
    return parse_config(text.str(), path, cfg, set, errors);
}

std::string default_config_path(const char* xdg_config_home, const char* home) {
    // An empty variable counts as unset, and null is accepted, as getenv returns it. When neither
    // directory is known the result is empty.
    if (xdg_config_home && *xdg_config_home)
        return std::string(xdg_config_home) + "/Corvane/korbd.conf";
    if (home && *home)
        return std::string(home) + "/.config/Corvane/korbd.conf";
    return {};
}

} // namespace korbd
