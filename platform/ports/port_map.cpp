// The port map: KORB_PORTS, ports.conf, lookups and the list of ports.
#include "platform/ports/port_map.h"
#include "platform/ports/port_scan.h"
#include "platform/ports/port_url.h"
#include "platform/unique_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace platform {

namespace {

// Builds the table of COM numbers and device paths, then answers lookups from it. load_port_map()
// resets the map and takes either the environment list or the configuration file followed by
// system numbering; both text sources cut their input into entries that pass through add_entry()
// and parse_entry(), where a bad one becomes a message and loading goes on. The lookups return
// pointers into the map, so it must outlive them and stay unchanged while they are used.
constexpr std::size_t kLineBytes = 512;
constexpr int kQuoteChars = 48; // how much of a bad entry a message repeats

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Parses "COMn=PATH". Returns nullptr and fills com and path, or what is wrong.
const char* parse_entry(std::string_view text, int& com, std::string_view& path) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return "expected COMn=PATH";
    const std::string_view name = trim(text.substr(0, eq));
    path = trim(text.substr(eq + 1));
    // Three to six characters would not do: at least one digit must follow the prefix, and at most
    // three may, which keeps com at 999 or less and the sum below free of overflow. OR with 0x20
    // folds case, so "com3" and "COM3" both give 3.
    if (name.size() < 4 || name.size() > 6 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' ||
        (name[2] | 0x20) != 'm')
        return "the name before '=' must be COM1..COM16";
    com = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return "the name before '=' must be COM1..COM16";
        com = com * 10 + (c - '0');
    }
    if (com < 1 || com > kMaxComNumber)
        return "COM number out of range (1..16)";
    if (path.empty())
        return "no device path after '='";
    // Equality is refused as well, because add_entry() stores a terminating NUL after the path:
    // 255 characters is the longest that fits.
    if (path.size() >= kPortPathBytes)
        return "device path too long";
    PortUrl url;
    // Only the verdict matters here; the parsed URL is discarded and the map keeps the text.
    return parse_port_url(path, url);
}

// Adds one entry or a message naming the source ("KORB_PORTS entry 2", "<file> line 3").
void add_entry(PortMap& map, PortOrigin origin, std::string_view text, const char* where,
               int index) {
    int com = 0;
    std::string_view path;
    const char* wrong = parse_entry(text, com, path);
    PortEntry* e = nullptr;
    if (wrong == nullptr) {
        e = &map.com[static_cast<std::size_t>(com - 1)];
        // First come, first kept: for "COM1=/dev/a,COM1=/dev/b" the second entry is reported and
        // COM1 stays /dev/a.
        if (e->origin != PortOrigin::None)
            wrong = "COM number given twice, the first entry stays";
    }
    if (wrong != nullptr) {
        add_port_message(map, "%s %d \"%.*s%s\": %s", where, index,
                         static_cast<int>(std::min<std::size_t>(text.size(), kQuoteChars)),
                         text.data(), text.size() > kQuoteChars ? "..." : "", wrong);
        return;
    }
    e->origin = origin;
    // path is a view into the caller's text with no terminator of its own, and load_file() reuses
    // that buffer for the next line, so the bytes are copied and terminated here.
    std::memcpy(e->path.data(), path.data(), path.size());
    e->path[path.size()] = '\0';
    std::snprintf(e->description.data(), e->description.size(), "%s",
                  origin == PortOrigin::Env ? "set by KORB_PORTS" : "set in ports.conf");
}

void load_env(const char* value, PortMap& map) {
    std::string_view rest(value);
    int index = 0;
    while (true) {
        // Empty items are skipped but still counted, so in "COM1=/dev/a,,COM3" the faulty item is
        // reported as entry 3.
        ++index;
        const std::size_t comma = rest.find(',');
        const std::string_view item = trim(rest.substr(0, comma));
        if (!item.empty())
            add_entry(map, PortOrigin::Env, item, "KORB_PORTS entry", index);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
}

void load_file(const char* path, PortMap& map) {
    platform::UniqueFile f(std::fopen(path, "re"));
    if (!f) {
        // A missing file or directory is normal, since the configuration is optional; other
        // failures leave a message.
        if (errno != ENOENT && errno != ENOTDIR)
            add_port_message(map, "cannot read %s: %s", path, std::strerror(errno));
        return;
    }
    // Room for 512 characters, the newline and the NUL, so a line of exactly kLineBytes still
    // arrives whole.
    std::array<char, kLineBytes + 2> buf{};
    std::array<char, 512 + 8> where{};
    std::snprintf(where.data(), where.size(), "%s line", path);
    int line = 0;
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), f.get()) != nullptr) {
        ++line;
        std::string_view text(buf.data());
        // No newline before end of file means the line did not fit. The rest is read away first,
        // otherwise its tail would be parsed as another entry and later line numbers would be off.
        if (!text.empty() && text.back() != '\n' && !std::feof(f.get())) {
            int c;
            while ((c = std::fgetc(f.get())) != EOF && c != '\n') {
            }
            add_port_message(map, "%s %d: line too long (more than %zu characters)", where.data(),
                             line, kLineBytes);
            continue;
        }
        const std::size_t hash = text.find('#');
        // With no '#', hash is npos and the whole line is kept. A '#' inside a path also starts a
        // comment.
        text = trim(text.substr(0, hash));
        if (!text.empty())
            add_entry(map, PortOrigin::File, text, where.data(), line);
    }
    if (std::ferror(f.get()))
        add_port_message(map, "cannot read %s: %s", path, std::strerror(errno));
}

} // namespace

PortSources system_port_sources() {
    // The strings belong to the environment, so changing it can invalidate them; the /sys and /dev
    // paths keep their defaults.
    PortSources s;
    s.ports_env = std::getenv("KORB_PORTS");
    s.config_home = std::getenv("XDG_CONFIG_HOME");
    s.home = std::getenv("HOME");
    return s;
}

const char* port_config_path(const PortSources& sources, std::span<char> out) {
    if (out.empty())
        return nullptr;
    int n = -1;
    // A relative or empty XDG_CONFIG_HOME is ignored, as the base-directory rules say.
    if (sources.config_home != nullptr && sources.config_home[0] == '/')
        n = std::snprintf(out.data(), out.size(), "%s/Corvane/ports.conf", sources.config_home);
    else if (sources.home != nullptr && sources.home[0] != '\0')
        n = std::snprintf(out.data(), out.size(), "%s/.config/Corvane/ports.conf", sources.home);
    // n is still -1 when neither variable was usable. A truncated path is rejected too, as it
    // would name a different file.
    if (n < 0 || static_cast<std::size_t>(n) >= out.size())
        return nullptr;
    return out.data();
}

void load_port_map(const PortSources& sources, PortMap& map) {
    map = PortMap{};
    // Set but empty still counts: no ports are assigned, and neither the file nor system numbering
    // is consulted.
    if (sources.ports_env != nullptr) {
        map.from_env = true;
        load_env(sources.ports_env, map);
        return;
    }
    std::array<char, 512> conf{};
    if (port_config_path(sources, conf) != nullptr)
        load_file(conf.data(), map);
    // Runs after the file so that its entries already hold their numbers, and also when there is
    // no configuration path.
    number_system_ports(sources, map);
}

const char* port_device(const PortMap& map, int com) {
    if (com < 1 || com > kMaxComNumber)
        return nullptr;
    const PortEntry& e = map.com[static_cast<std::size_t>(com - 1)];
    return e.origin == PortOrigin::None ? nullptr : e.path.data();
}

const char* port_no_device_message(const PortMap& map, int com, std::span<char> out) {
    if (out.empty())
        return "";
    if (com < 1 || com > kMaxComNumber)
        std::snprintf(out.data(), out.size(), "COM%d: no such port (COM1..COM16)", com);
    else if (map.from_env)
        std::snprintf(out.data(), out.size(), "COM%d: no device (KORB_PORTS assigns none)", com);
    else
        std::snprintf(out.data(), out.size(),
                      "COM%d: no device (not in ports.conf and none found on this system)", com);
    return out.data();
}

std::size_t list_ports(const PortMap& map, std::span<PortInfo> out) {
    std::size_t n = 0;
    // Stops quietly once out is full, so a result equal to out.size() may mean that more ports
    // exist.
    for (int i = 0; i < kMaxComNumber && n < out.size(); ++i) {
        const PortEntry& e = map.com[static_cast<std::size_t>(i)];
        if (e.origin != PortOrigin::None)
            out[n++] = PortInfo{i + 1, e.path.data(), e.description.data()};
    }
    return n;
}

} // namespace platform
