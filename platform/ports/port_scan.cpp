// Automatic COM numbers from /sys/class/tty and /dev/serial, without opening any port.
#include "platform/ports/port_scan.h"
#include "platform/unique_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>

namespace platform {

void add_port_message(PortMap& map, const char* fmt, ...) {
    if (map.message_count >= static_cast<int>(map.messages.size())) {
        ++map.messages_lost;
        return;
    }
    auto& line = map.messages[static_cast<std::size_t>(map.message_count++)];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line.data(), line.size(), fmt, ap);
    va_end(ap);
}

namespace {

using Path = std::array<char, kPortPathBytes>;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool join(Path& out, const char* dir, const char* name) {
    const int n = std::snprintf(out.data(), out.size(), "%s/%s", dir, name);
    return n > 0 && static_cast<std::size_t>(n) < out.size();
}

// The canonical path, or the path itself when it cannot be resolved.
Path canonical(const char* path) {
    Path out{};
    std::array<char, 4096> resolved{};
    const char* src = ::realpath(path, resolved.data()) ? resolved.data() : path;
    if (std::strlen(src) < out.size())
        std::strcpy(out.data(), src);
    return out;
}

bool already_mapped(const PortMap& map, const Path& real) {
    for (const PortEntry& e : map.com)
        if (e.origin != PortOrigin::None && canonical(e.path.data()) == real)
            return true;
    return false;
}

int first_free(const PortMap& map) {
    for (int i = 0; i < kMaxComNumber; ++i)
        if (map.com[static_cast<std::size_t>(i)].origin == PortOrigin::None)
            return i;
    return -1;
}

void assign(PortEntry& e, PortOrigin origin, const char* path, const char* description) {
    e.origin = origin;
    std::snprintf(e.path.data(), e.path.size(), "%s", path);
    std::snprintf(e.description.data(), e.description.size(), "%s", description);
}

// k for "ttyS<k>", or -1.
int uart_index(const char* name) {
    if (std::strncmp(name, "ttyS", 4) != 0 || name[4] == '\0')
        return -1;
    int k = 0;
    for (const char* p = name + 4; *p; ++p) {
        if (*p < '0' || *p > '9' || k > 1000)
            return -1;
        k = k * 10 + (*p - '0');
    }
    return k;
}

// Linux registers many ttyS placeholders; only a non-zero UART type means one is there.
bool uart_present(const char* sys_class_tty, const char* name) {
    Path type_path{};
    const int n =
        std::snprintf(type_path.data(), type_path.size(), "%s/%s/type", sys_class_tty, name);
    if (n < 0 || static_cast<std::size_t>(n) >= type_path.size())
        return false;
    platform::UniqueFile f(std::fopen(type_path.data(), "re"));
    if (!f)
        return false;
    int type = 0;
    return std::fscanf(f.get(), "%d", &type) == 1 && type != 0;
}

void number_uarts(const PortSources& src, PortMap& map) {
    if (src.sys_class_tty == nullptr || src.dev == nullptr)
        return;
    DirPtr dir(opendir(src.sys_class_tty));
    if (!dir)
        return;
    while (const dirent* d = readdir(dir.get())) {
        const int k = uart_index(d->d_name);
        if (k < 0 || k >= kMaxComNumber || !uart_present(src.sys_class_tty, d->d_name))
            continue;
        PortEntry& e = map.com[static_cast<std::size_t>(k)];
        Path path{};
        if (e.origin != PortOrigin::None || !join(path, src.dev, d->d_name) ||
            already_mapped(map, canonical(path.data())))
            continue;
        std::array<char, kPortDescriptionBytes> desc{};
        std::snprintf(desc.data(), desc.size(), "serial port ttyS%d", k);
        assign(e, PortOrigin::Uart, path.data(), desc.data());
    }
}

struct Adapter {
    Path name{}; // entry name in by-id or by-path: the sort key
    Path link{}; // the entry's own path, stable across re-plugging
    Path real{}; // the device it points at
};

// More adapters than this is far beyond the 16 COM numbers; the rest are ignored.
constexpr std::size_t kMaxAdapters = 64;

void collect(const char* dir_path, std::span<Adapter> out, std::size_t& count,
             std::size_t by_id_count) {
    DirPtr dir(opendir(dir_path));
    if (!dir)
        return;
    while (const dirent* d = readdir(dir.get())) {
        if (d->d_name[0] == '.')
            continue;
        Adapter a;
        if (!join(a.link, dir_path, d->d_name) || std::strlen(d->d_name) >= a.name.size())
            continue;
        std::strcpy(a.name.data(), d->d_name);
        std::array<char, 4096> resolved{};
        if (::realpath(a.link.data(), resolved.data()) == nullptr ||
            std::strlen(resolved.data()) >= a.real.size())
            continue; // a stale link: the adapter is not there
        std::strcpy(a.real.data(), resolved.data());
        const char* base = std::strrchr(a.real.data(), '/');
        if (std::strncmp(base ? base + 1 : a.real.data(), "ttyS", 4) == 0)
            continue; // numbered by its UART rule
        // One number per device: by-path only stands in for an adapter without a by-id name,
        // and of several names in one directory (udev makes more than one by-path link) the
        // smallest is kept, whatever order the directory lists them in.
        const auto same = std::find_if(out.begin(), out.begin() + static_cast<long>(count),
                                       [&](const Adapter& b) { return b.real == a.real; });
        if (same == out.begin() + static_cast<long>(count)) {
            if (count < out.size())
                out[count++] = a;
        } else if (same - out.begin() >= static_cast<long>(by_id_count) &&
                   std::strcmp(a.name.data(), same->name.data()) < 0) {
            *same = a;
        }
    }
}

void number_adapters(const PortSources& src, PortMap& map) {
    if (src.dev == nullptr)
        return;
    std::array<Adapter, kMaxAdapters> found{};
    std::size_t count = 0;
    Path by_id{}, by_path{};
    if (join(by_id, src.dev, "serial/by-id"))
        collect(by_id.data(), found, count, 0);
    const std::size_t by_id_count = count;
    if (join(by_path, src.dev, "serial/by-path"))
        collect(by_path.data(), found, count, by_id_count);
    std::sort(found.begin(), found.begin() + static_cast<long>(count),
              [](const Adapter& a, const Adapter& b) {
                  return std::strcmp(a.name.data(), b.name.data()) < 0;
              });
    for (std::size_t i = 0; i < count; ++i) {
        const Adapter& a = found[i];
        if (already_mapped(map, a.real))
            continue;
        const int slot = first_free(map);
        if (slot < 0)
            return;
        const char* base = std::strrchr(a.real.data(), '/');
        std::array<char, kPortDescriptionBytes> desc{};
        std::snprintf(desc.data(), desc.size(), "%s (%s)", a.name.data(),
                      base ? base + 1 : a.real.data());
        assign(map.com[static_cast<std::size_t>(slot)], PortOrigin::Usb, a.link.data(),
               desc.data());
    }
}

} // namespace

void number_system_ports(const PortSources& sources, PortMap& map) {
    number_uarts(sources, map);
    number_adapters(sources, map);
}

} // namespace platform
