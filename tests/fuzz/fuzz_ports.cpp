// The port map from KORB_PORTS text and from a ports.conf file, beside a small fake system
// (one UART, one USB adapter) so the file's paths meet the automatic numbering.
#include "fuzz_util.h"

#include "platform/ports/port_map.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_TRUNC drops what a longer earlier input left in ports.conf, so a run reads only its own bytes.
// A size of 0 still creates the file, which is how the fake device nodes are made.
void write_file(const std::string& path, const void* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fuzz::require(fd >= 0, "cannot write a file of the fake tree");
    fuzz::require(::write(fd, data, size) == static_cast<ssize_t>(size), "short write");
    ::close(fd);
}

// The fake config home and system, in memory-backed storage where there is some; removed when
// the process ends.
struct Tree {
    // The runs hand out c_str() pointers into these strings, so they must stay unchanged while a
    // map loads.
    std::string root, conf, sys, dev;

    Tree() {
        std::array<char, 64> tmpl{};
        // mkdtemp replaces the six X in place, so the template has to sit in a writable buffer.
        std::snprintf(tmpl.data(), tmpl.size(), "%s/korb-fuzz-ports-XXXXXX",
                      ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        fuzz::require(::mkdtemp(tmpl.data()) != nullptr, "no temporary folder");
        root = tmpl.data();
        conf = root + "/Corvane/ports.conf";
        sys = root + "/sys";
        dev = root + "/dev";
        // mkdir makes one level at a time, so parents are listed before their children.
        for (const std::string& d : {root + "/Corvane", sys, sys + "/ttyS0", sys + "/ttyS1", dev,
                                     dev + "/serial", dev + "/serial/by-id"})
            ::mkdir(d.c_str(), 0755);
        write_file(sys + "/ttyS0/type", "4\n", 2);
        write_file(sys + "/ttyS1/type", "0\n", 2);
        write_file(dev + "/ttyS0", "", 0);
        write_file(dev + "/ttyUSB0", "", 0);
        // A relative link target resolves from the link's own folder: two levels up from
        // serial/by-id is dev, giving dev/ttyUSB0.
        fuzz::require(::symlink("../../ttyUSB0", (dev + "/serial/by-id/usb-Fuzz_F1").c_str()) == 0,
                      "cannot link the fake adapter");
    }
    ~Tree() {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A copy would remove the same folder a second time when destroyed.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

const Tree& tree() {
    static const Tree t;
    return t;
}

template <std::size_t N> bool terminated(const std::array<char, N>& a) {
    return std::memchr(a.data(), '\0', N) != nullptr;
}

// Holds three views of one map against each other: the lookup by number, the entry table and the
// packed list.
void check(const platform::PortMap& map) {
    fuzz::require(map.message_count >= 0 &&
                      map.message_count <= static_cast<int>(platform::kPortMessages),
                  "message count out of range");
    fuzz::require(map.messages_lost >= 0, "negative lost messages");
    for (int i = 0; i < map.message_count; ++i)
        fuzz::require(terminated(map.messages[static_cast<std::size_t>(i)]),
                      "message not terminated");
    std::array<platform::PortInfo, platform::kMaxComNumber> list{};
    const std::size_t n = platform::list_ports(map, list);
    std::size_t assigned = 0;
    // Starts one below the valid numbers and ends one above; a device found at either end fails
    // the range check below.
    for (int com = 0; com <= platform::kMaxComNumber + 1; ++com) {
        const char* path = platform::port_device(map, com);
        if (path == nullptr) {
            std::array<char, 160> msg{};
            platform::port_no_device_message(map, com, msg);
            fuzz::require(terminated(msg) && msg[0] == 'C', "no-device message missing");
            continue;
        }
        fuzz::require(com >= 1 && com <= platform::kMaxComNumber, "device for a bad number");
        const platform::PortEntry& e = map.com[static_cast<std::size_t>(com - 1)];
        fuzz::require(terminated(e.path) && terminated(e.description), "entry not terminated");
        fuzz::require(path[0] != '\0', "empty device path");
        // assigned is the next unread list slot, so the list must be in ascending order without
        // gaps: with devices at 2 and 5 only, list[0] is 2 and list[1] is 5. The bound is tested
        // before the slot is read.
        fuzz::require(assigned < n && list[assigned].com == com && list[assigned].path == path,
                      "list disagrees with the lookups");
        ++assigned;
    }
    fuzz::require(assigned == n, "list holds more than the lookups");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Tree& t = tree();
    const std::string text(reinterpret_cast<const char*>(data), size);

    platform::PortSources env;
    env.ports_env = text.c_str(); // the variable ends at the first zero byte, as in a process
    env.sys_class_tty = t.sys.c_str();
    env.dev = t.dev.c_str();
    // Both loads fill this one map, so the second must also clear from_env, which the first left
    // true.
    platform::PortMap map;
    platform::load_port_map(env, map);
    fuzz::require(map.from_env, "KORB_PORTS given but not used");
    check(map);

    // Unlike the variable, the file gets the whole input, zero bytes included.
    write_file(t.conf, data, size);
    platform::PortSources file;
    file.config_home = t.root.c_str();
    file.sys_class_tty = t.sys.c_str();
    file.dev = t.dev.c_str();
    platform::load_port_map(file, map);
    fuzz::require(!map.from_env, "no KORB_PORTS but the map says so");
    check(map);
    return 0;
}
