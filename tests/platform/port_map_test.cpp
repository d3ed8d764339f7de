// The COM-number map from KORB_PORTS, from ports.conf and from a fake /sys and /dev tree.
#include "platform/ports/port_map.h"
#include "platform/ports/port_url.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::PortMap;
using platform::PortOrigin;
using platform::PortSources;

// A port reduced to what the tests compare. The defaulted operator== lets whole vectors be checked
// in one expectation, so an extra port fails as surely as a missing one.
struct Assigned {
    int com;
    std::string path;
    bool operator==(const Assigned&) const = default;
};

// Found by GoogleTest through the argument's namespace, so a failed comparison prints
// COM1=/dev/ttyS0 instead of raw bytes.
void PrintTo(const Assigned& a, std::ostream* os) {
    *os << "COM" << a.com << "=" << a.path;
}

// Lists the assigned ports, lowest number first. The array has room for COM1 to COM16, so nothing
// is cut off, and list_ports returns how many entries it filled.
std::vector<Assigned> assigned(const PortMap& map) {
    std::array<platform::PortInfo, 16> list{};
    std::vector<Assigned> out;
    for (std::size_t i = 0, n = platform::list_ports(map, list); i < n; ++i)
        out.push_back({list[i].com, list[i].path});
    return out;
}

// Copies the map's messages into strings. The map stores them in fixed arrays with a separate
// count, so only the first message_count are read.
std::vector<std::string> messages(const PortMap& map) {
    std::vector<std::string> out;
    for (int i = 0; i < map.message_count; ++i)
        out.emplace_back(map.messages[static_cast<std::size_t>(i)].data());
    return out;
}

// A temporary root with sys/class/tty, dev and a config home; sources point into it.
class PortTree : public testing::Test {
protected:
    // Builds the tree empty, so a test that adds nothing has no ports. ports_env is not set here,
    // which leaves ports.conf and automatic numbering in force.
    void SetUp() override {
        // mkdtemp writes the final name over the XXXXXX, which is why this is a string that can be
        // changed.
        std::string tmpl = (fs::temp_directory_path() / "ports-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        fs::create_directories(root / "sys/class/tty");
        fs::create_directories(root / "dev/serial/by-id");
        fs::create_directories(root / "dev/serial/by-path");
        fs::create_directories(root / "config/Corvane");
        // Kept as members because the sources hold bare pointers. Taking c_str() from a temporary
        // string would leave them dangling.
        sys = (root / "sys/class/tty").string();
        dev = (root / "dev").string();
        config = (root / "config").string();
        src.sys_class_tty = sys.c_str();
        src.dev = dev.c_str();
        src.config_home = config.c_str();
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Makes the two things a built-in port shows: its type in sysfs and its node in /dev. Type 0
    // is how the kernel lists a port number with no hardware behind it.
    void uart(int k, int type) {
        const std::string name = "ttyS" + std::to_string(k);
        write(root / "sys/class/tty" / name / "type", std::to_string(type) + "\n");
        write(root / "dev" / name, "");
    }
    // A /dev/serial link to dev/<node>; the node exists unless stale.
    void link(const char* dir, const std::string& name, const std::string& node,
              bool stale = false) {
        if (!stale)
            write(root / "dev" / node, "");
        // The target is relative to the link's own directory, as udev writes it: ../../ttyUSB0
        // from dev/serial/by-id leads to dev/ttyUSB0, so the link also works under the temporary
        // root.
        fs::create_symlink("../../" + node, root / "dev/serial" / dir / name);
    }
    void conf(const std::string& text) { write(root / "config/Corvane/ports.conf", text); }
    std::string at(const std::string& rel) const { return (root / rel).string(); }
    // Starts from a fresh map, so tests that load several times compare one load's result and
    // messages with nothing left over.
    PortMap load() {
        PortMap map;
        platform::load_port_map(src, map);
        return map;
    }

    fs::path root;
    std::string sys, dev, config;
    PortSources src;
};

// A built-in port ttySk keeps number k + 1, and USB adapters take the lowest numbers still free in
// the order of their link names. The links are made in another order on purpose, so the expected
// list depends on the sorting and not on the directory order.
TEST_F(PortTree, SystemPortsAreNumberedFromSysfsAndSerialLinks) {
    uart(0, 4);
    // Its type 0 leaves COM2 free, and the first adapter by name, the pci- link to ttyACM0, gets
    // it.
    uart(1, 0); // placeholder
    uart(2, 4);
    uart(3, 0);
    uart(20, 4); // beyond COM16
    // A virtual console: it has an entry in sysfs but no UART type, so it must not be numbered.
    write(root / "sys/class/tty/tty0/dev", "4:0\n");
    link("by-id", "usb-Beta_B2-if00-port0", "ttyUSB1");
    link("by-id", "usb-Alpha_A1-if00-port0", "ttyUSB0");
    link("by-path", "pci-0000:00:14.0-usb-0:1:1.0-port0", "ttyUSB0"); // has a by-id name
    link("by-path", "pci-0000:00:14.0-usbv2-0:2:1.0", "ttyACM0");     // ttyACM0 under two names
    link("by-path", "pci-0000:00:14.0-usb-0:2:1.0", "ttyACM0");       // by-path only
    link("by-id", "usb-Gone_G1-if00", "ttyUSB7", true);               // unplugged

    const PortMap map = load();
    // ttyACM0 has two by-path names and appears once, under the first in order: the - after usb
    // sorts before the v of usbv2. ttyUSB0 appears only under its by-id name.
    EXPECT_EQ(assigned(map), (std::vector<Assigned>{
                                 {1, at("dev/ttyS0")},
                                 {2, at("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0")},
                                 {3, at("dev/ttyS2")},
                                 {4, at("dev/serial/by-id/usb-Alpha_A1-if00-port0")},
                                 {5, at("dev/serial/by-id/usb-Beta_B2-if00-port0")},
                             }));
    // Placeholders, numbers beyond 16 and unplugged adapters are ordinary states of a system, so
    // they are left out without a message.
    EXPECT_TRUE(messages(map).empty());
    // The array is indexed by COM number minus one, so com[3] is COM4.
    EXPECT_EQ(map.com[0].origin, PortOrigin::Uart);
    EXPECT_EQ(map.com[3].origin, PortOrigin::Usb);
    EXPECT_STREQ(map.com[0].description.data(), "serial port ttyS0");
    EXPECT_STREQ(map.com[3].description.data(), "usb-Alpha_A1-if00-port0 (ttyUSB0)");
    EXPECT_EQ(platform::port_device(map, 5), at("dev/serial/by-id/usb-Beta_B2-if00-port0"));

    std::array<char, 120> buf{};
    // A number in range with nothing assigned gives a null path, and the message says why. The
    // numbers tested next are outside COM1 to COM16 and get a different text.
    EXPECT_EQ(platform::port_device(map, 6), nullptr);
    EXPECT_STREQ(platform::port_no_device_message(map, 6, buf),
                 "COM6: no device (not in ports.conf and none found on this system)");
    for (int com : {0, 17, -1}) {
        EXPECT_EQ(platform::port_device(map, com), nullptr);
        EXPECT_EQ(std::string(platform::port_no_device_message(map, com, buf)),
                  "COM" + std::to_string(com) + ": no such port (COM1..COM16)");
    }
    // A short list keeps the lowest numbers.
    std::array<platform::PortInfo, 2> two{};
    ASSERT_EQ(platform::list_ports(map, two), 2u);
    EXPECT_EQ(two[1].com, 2);
}

// Shows the order of precedence: the variable over everything, then ports.conf, then automatic
// numbering for what the file leaves free. A device the file names is not numbered a second time,
// whichever of its names the file uses.
TEST_F(PortTree, FileWinsItsNumbersAndAutomaticNumberingFillsTheRest) {
    uart(0, 4);
    uart(2, 4);
    link("by-id", "usb-Alpha_A1-if00-port0", "ttyUSB0");
    link("by-id", "usb-Beta_B2-if00-port0", "ttyUSB1");
    // The lines also cover what the parser forgives: a comment line, an empty line, spaces around
    // the equals sign, a comment after the path, a CRLF ending and com in small letters.
    conf("# my receivers\n"
         "\n"
         "COM1 = /dev/receiver-left   # the bench one\r\n"
         "COM7=" +
         at("dev/ttyUSB1") +
         "\n" // Beta under its kernel name: not numbered twice
         "com9=" +
         at("dev/ttyS2") + "\n"); // ttyS2 moved: not also COM3

    const PortMap map = load();
    // COM3 stays empty because ttyS2 now sits at COM9, and Alpha takes COM2, the lowest free
    // number. Beta is recognised as ttyUSB1 behind its link, so COM7 is its only entry.
    EXPECT_EQ(assigned(map), (std::vector<Assigned>{
                                 {1, "/dev/receiver-left"},
                                 {2, at("dev/serial/by-id/usb-Alpha_A1-if00-port0")},
                                 {7, at("dev/ttyUSB1")},
                                 {9, at("dev/ttyS2")},
                             }))
        << "ttyS0 stays unnumbered: its COM1 is taken";
    EXPECT_TRUE(messages(map).empty());
    EXPECT_EQ(map.com[0].origin, PortOrigin::File);
    EXPECT_STREQ(map.com[0].description.data(), "set in ports.conf");

    // The variable replaces all of it, and no system port is numbered.
    const std::string env = "COM2=/dev/pts/3, COM16=/dev/ttyUSB0";
    src.ports_env = env.c_str();
    const PortMap e = load();
    // from_env also changes the message for an unassigned port: it names KORB_PORTS, since
    // ports.conf was not looked at.
    EXPECT_TRUE(e.from_env);
    EXPECT_EQ(assigned(e), (std::vector<Assigned>{{2, "/dev/pts/3"}, {16, "/dev/ttyUSB0"}}));
    EXPECT_STREQ(e.com[1].description.data(), "set by KORB_PORTS");
    std::array<char, 120> buf{};
    EXPECT_STREQ(platform::port_no_device_message(e, 1, buf),
                 "COM1: no device (KORB_PORTS assigns none)");

    // Empty is not the same as unset. A null pointer falls back to ports.conf; an empty string is
    // a map with no entries, which gives a user a way to switch every port off.
    src.ports_env = "";
    EXPECT_TRUE(assigned(load()).empty()) << "an empty variable still replaces the map";
}

// A bad entry costs only itself: the good lines around it still count. Its message gives the line
// number and the text, so a user can find it.
TEST_F(PortTree, MalformedEntriesAreSkippedWithTheirSourceAndLine) {
    // Null sources switch automatic numbering off, so the expected list holds only what the file
    // assigned.
    src.sys_class_tty = nullptr;
    src.dev = nullptr;
    const std::string file = at("config/Corvane/ports.conf");
    conf("COM1=/dev/a\n"
         "COM17=/dev/b\n"
         "PORT2=/dev/c\n"
         "COM3\n"
         "COM4=   # nothing\n"
         "COM1=/dev/d\n"
         "COMX=/dev/e\n" +
         std::string(600, 'x') +
         "\n"
         "COM5=/dev/f\n" +
         "COM6=/" + std::string(300, 'p') + "\n");
    PortMap map = load();
    EXPECT_EQ(assigned(map), (std::vector<Assigned>{{1, "/dev/a"}, {5, "/dev/f"}}));
    EXPECT_EQ(messages(map),
              (std::vector<std::string>{
                  file + " line 2 \"COM17=/dev/b\": COM number out of range (1..16)",
                  file + " line 3 \"PORT2=/dev/c\": the name before '=' must be COM1..COM16",
                  file + " line 4 \"COM3\": expected COMn=PATH",
                  file + " line 5 \"COM4=\": no device path after '='",
                  file + " line 6 \"COM1=/dev/d\": COM number given twice, the first entry stays",
                  file + " line 7 \"COMX=/dev/e\": the name before '=' must be COM1..COM16",
                  file + " line 8: line too long (more than 512 characters)",
                  file + " line 10 \"COM6=/" + std::string(42, 'p') + "...\": device path too long",
              }));

    // Empty entries are skipped without a message but still counted, so COM0 is entry 3 and =x is
    // entry 5.
    const std::string env = "COM1=/dev/a,,COM0=/dev/b,COM2=/dev/c,=x,";
    src.ports_env = env.c_str();
    map = load();
    EXPECT_EQ(assigned(map), (std::vector<Assigned>{{1, "/dev/a"}, {2, "/dev/c"}}));
    EXPECT_EQ(messages(map),
              (std::vector<std::string>{
                  "KORB_PORTS entry 3 \"COM0=/dev/b\": COM number out of range (1..16)",
                  "KORB_PORTS entry 5 \"=x\": the name before '=' must be COM1..COM16",
              }));

    // Messages beyond the room are counted, never written past it.
    std::string many;
    // Twenty bad entries overflow the fixed message array. The comma at the end adds an empty
    // entry, which gives no message and does not change the sum.
    for (int i = 0; i < 20; ++i)
        many += "COM99=/x,";
    src.ports_env = many.c_str();
    map = load();
    EXPECT_EQ(map.message_count, static_cast<int>(platform::kPortMessages));
    // Stored and lost messages add up to twenty, so a caller can still say how many were left out.
    EXPECT_EQ(map.messages_lost, 20 - static_cast<int>(platform::kPortMessages));
}

TEST_F(PortTree, AnUnreadableFileIsNamedAndAutomaticNumberingStillRuns) {
    uart(0, 4);
    // A directory can be opened but not read, which makes the failure certain. A file without read
    // permission would still open for root.
    fs::create_directories(root / "config/Corvane/ports.conf"); // a directory in its place
    const PortMap map = load();
    EXPECT_EQ(assigned(map), (std::vector<Assigned>{{1, at("dev/ttyS0")}}));
    // ASSERT, so that an empty list ends the test here instead of being indexed on the next line.
    ASSERT_EQ(messages(map).size(), 1u);
    EXPECT_EQ(messages(map)[0],
              "cannot read " + at("config/Corvane/ports.conf") + ": Is a directory");
}

// XDG_CONFIG_HOME counts only when it is an absolute path. Empty or relative values are treated as
// unset and HOME is used with .config; with neither there is no path and the result is null.
TEST(PortConfigPath, FollowsXdgConfigHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* want;
    };
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/Corvane/ports.conf"},
        {nullptr, "/home/u", "/home/u/.config/Corvane/ports.conf"},
        {"", "/home/u", "/home/u/.config/Corvane/ports.conf"},
        {"relative", "/home/u", "/home/u/.config/Corvane/ports.conf"},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        PortSources s;
        s.config_home = c.xdg;
        s.home = c.home;
        std::array<char, 128> buf{};
        const char* got = platform::port_config_path(s, buf);
        if (c.want == nullptr)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, c.want);
    }
    // A path that does not fit gives null and not a shortened one, which could name some other
    // file. Here the directory alone is longer than the 16 bytes.
    PortSources s;
    s.config_home = "/a-long-directory-name";
    std::array<char, 16> small{};
    EXPECT_EQ(platform::port_config_path(s, small), nullptr);
}

// Goes through the real environment, unlike the other tests in this fixture, to pin the variable
// names that system_port_sources reads.
TEST_F(PortTree, TheEnvironmentNamesAreTheDocumentedOnes) {
    conf("COM3=/dev/from-file\n");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // A KORB_PORTS set by whoever runs the tests would replace the file and hide COM3.
    unsetenv("KORB_PORTS");
    PortSources s = platform::system_port_sources();
    // The system sources point at the real /sys and /dev. Swapping in the empty tree keeps the
    // machine's own ports out of the result.
    s.sys_class_tty = src.sys_class_tty;
    s.dev = src.dev;
    PortMap map;
    platform::load_port_map(s, map);
    EXPECT_EQ(assigned(map), (std::vector<Assigned>{{3, "/dev/from-file"}}));

    setenv("KORB_PORTS", "COM1=/dev/pts/3,COM2=/dev/ttyUSB0", 1);
    // Read again because the first sources were taken before the variable was set. The file is
    // still in place, so the result also shows the variable winning over it.
    s = platform::system_port_sources();
    s.sys_class_tty = src.sys_class_tty;
    s.dev = src.dev;
    // Loads into the map used before. COM3 from the first load must be gone, so load_port_map has
    // to clear what it is given.
    platform::load_port_map(s, map);
    // Unset only after the load, since the sources may point into the environment, and before the
    // check, so later tests in this process do not inherit the values.
    unsetenv("KORB_PORTS");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(assigned(map), (std::vector<Assigned>{{1, "/dev/pts/3"}, {2, "/dev/ttyUSB0"}}));
}

} // namespace

// parse_port_url returns null when the entry is good and otherwise the text shown to the user, so
// the wording is checked too. A plain path is good as well: it parses as a Device with no host and
// port 0.
TEST(PortUrl, RemoteEntriesParseAndEveryMalformedFormIsNamed) {
    struct Row {
        const char* entry;
        const char* wrong; // nullptr: parses
        platform::PortScheme scheme;
        const char* host;
        int port;
    };
    using platform::PortScheme;
    // The good rows show that the scheme is matched without regard to case and that an IPv6 host
    // loses its brackets. The port with twenty digits is too big for 64 bits and must come out as
    // out of range, not wrap round to some valid number.
    const Row rows[] = {
        {"/dev/ttyUSB0", nullptr, PortScheme::Device, "", 0},
        {"tcp://127.0.0.1:30001", nullptr, PortScheme::Tcp, "127.0.0.1", 30001},
        {"RFC2217://site-a.example:2217", nullptr, PortScheme::Rfc2217, "site-a.example", 2217},
        {"rfc2217://[::1]:65535", nullptr, PortScheme::Rfc2217, "::1", 65535},
        {"tcp://", "no host after the scheme", PortScheme::Tcp, "", 0},
        {"tcp://:40", "no host after the scheme", PortScheme::Tcp, "", 0},
        {"tcp://host", "no port after the host (write HOST:PORT)", PortScheme::Tcp, "", 0},
        {"tcp://host:", "no port after the host (write HOST:PORT)", PortScheme::Tcp, "", 0},
        {"tcp://host:0", "port out of range (1..65535)", PortScheme::Tcp, "", 0},
        {"tcp://host:65536", "port out of range (1..65535)", PortScheme::Tcp, "", 0},
        {"tcp://host:99999999999999999999", "port out of range (1..65535)", PortScheme::Tcp, "", 0},
        {"tcp://host:x1", "the port is not a number", PortScheme::Tcp, "", 0},
        {"rfc2217://host:1/path", "only HOST:PORT may follow the scheme (no path or options)",
         PortScheme::Rfc2217, "", 0},
        {"rfc2217://user@host:1", "only HOST:PORT may follow the scheme (no path, user or options)",
         PortScheme::Rfc2217, "", 0},
        {"tcp://ho st:1", "the host holds a character that no host name has", PortScheme::Tcp, "",
         0},
        {"tcp://[::1:5", "no ']' after the IPv6 address", PortScheme::Tcp, "", 0},
        {"tcp://[zz]:5", "not an IPv6 address between '[' and ']'", PortScheme::Tcp, "", 0},
        {"tcp://[::1]5", "no port after the host (write HOST:PORT)", PortScheme::Tcp, "", 0},
    };
    for (const Row& r : rows) {
        platform::PortUrl url;
        const char* wrong = platform::parse_port_url(r.entry, url);
        // EXPECT_STREQ treats two null pointers as equal, so this one line serves the good rows
        // and the bad ones.
        EXPECT_STREQ(wrong, r.wrong) << r.entry;
        // Checked for bad entries too: the scheme is known before the rest fails. Host and port
        // are compared only after success, as a failed parse promises nothing about them.
        EXPECT_EQ(url.scheme, r.scheme) << r.entry;
        if (r.wrong == nullptr) {
            EXPECT_EQ(url.host, r.host) << r.entry;
            EXPECT_EQ(url.port, r.port) << r.entry;
        }
    }
}

// Carries the URL checks through the map: a good remote entry is stored as written, scheme
// included, and a bad one is left out with the parser's text after its source and line.
TEST_F(PortTree, RemoteEntriesComeOnlyFromTheMapAndBadOnesAreNamed) {
    src.sys_class_tty = nullptr;
    src.dev = nullptr;
    const std::string file = at("config/Corvane/ports.conf");
    conf("COM3=rfc2217://127.0.0.1:2217\nCOM4=tcp://site:\n");
    PortMap map = load();
    EXPECT_EQ(assigned(map), (std::vector<Assigned>{{3, "rfc2217://127.0.0.1:2217"}}));
    EXPECT_EQ(messages(map), (std::vector<std::string>{
                                 file + " line 2 \"COM4=tcp://site:\": no port after the host "
                                        "(write HOST:PORT)"}));

    // The colons and brackets of a URL must pass through the splitting, which cuts at commas and
    // at the equals sign after the COM name.
    const std::string env = "COM1=tcp://[::1]:30001,COM2=rfc2217://h:1?x";
    src.ports_env = env.c_str();
    map = load();
    EXPECT_EQ(assigned(map), (std::vector<Assigned>{{1, "tcp://[::1]:30001"}}));
    EXPECT_EQ(messages(map),
              (std::vector<std::string>{"KORB_PORTS entry 2 \"COM2=rfc2217://h:1?x\": only "
                                        "HOST:PORT may follow the scheme (no path or options)"}));
}
