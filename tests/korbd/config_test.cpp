// The config file and the switches: what each key sets, every malformed line named with file
// and line, and the switches winning over the file.
#include "korbd/config.h"
#include "korbd/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using korbd::Config;
using korbd::KeysSet;

TEST(KorbdConfig, EveryKeyOfAGoodFile) {
    // Order matters in this text: the service-wide keys come before [COM3], since a section header
    // makes every later line belong to that port. The uneven blanks around the commas and the
    // comment after a value are part of the test. IPv6 needs its brackets to keep the address
    // apart from the port.
    const char* text = "# the service\n"
                       "ports = COM1, COM3\n"
                       "gpsd = 127.0.0.1:2948,[::1]:2948 , 192.168.1.5:2947\n"
                       "max_clients = 8   # a small box\n"
                       "log_level = debug\n"
                       "\n"
                       "[COM3]\n"
                       "line = 38400 8-N-1\n"
                       "chrony_sock = /run/chrony/korb-COM3.sock\n"
                       "shm_unit = 2\n"
                       "packet_names = next_pps\n"
                       "delay = -0.0125\n"
                       "pps = /dev/pps0\n"
                       "chrony_pps_sock = /run/chrony/korb-COM3-pps.sock\n"
                       "relay_rfc2217 = 0.0.0.0:2217\n"
                       "relay_tcp = 2218\n"
                       "relay_control = yes\n";
    Config cfg;
    KeysSet set;
    std::vector<std::string> errors;
    // errors[0] is evaluated only when the assertion fails, so this relies on a failed parse
    // leaving at least one message.
    ASSERT_TRUE(korbd::parse_config(text, "k.conf", cfg, set, errors)) << errors[0];
    EXPECT_FALSE(cfg.ports.all);
    EXPECT_EQ(korbd::ports_text(cfg.ports), "COM1,COM3");
    // The brackets of [::1] are gone from the stored address, and the addresses keep the order of
    // the file.
    const std::vector<korbd::ListenAddress> gpsd = {
        {"127.0.0.1", 2948}, {"::1", 2948}, {"192.168.1.5", 2947}};
    EXPECT_EQ(cfg.gpsd, gpsd);
    EXPECT_FALSE(korbd::is_loopback(cfg.gpsd[2]));
    EXPECT_TRUE(korbd::is_loopback(cfg.gpsd[1]));
    EXPECT_EQ(cfg.max_clients, 8);
    EXPECT_EQ(cfg.log_level, korbd::LogLevel::Debug);
    // The port array counts from zero, so COM3 is port[2]. port[0] is COM1, which is listed in
    // ports but has no section, and so shows the per-port defaults in the checks below.
    ASSERT_TRUE(cfg.port[2].line.has_value());
    EXPECT_EQ(cfg.port[2].line->baud, 38400u);
    EXPECT_EQ(cfg.port[2].line->parity, platform::Parity::None);
    EXPECT_FALSE(cfg.port[0].line.has_value());
    EXPECT_EQ(cfg.port[2].chrony_sock, "/run/chrony/korb-COM3.sock");
    EXPECT_EQ(cfg.port[2].shm_unit, 2);
    EXPECT_TRUE(cfg.port[2].packet_names_next);
    EXPECT_DOUBLE_EQ(cfg.port[2].delay, -0.0125);
    EXPECT_EQ(cfg.port[2].pps, "/dev/pps0");
    EXPECT_EQ(cfg.port[2].chrony_pps_sock, "/run/chrony/korb-COM3-pps.sock");
    // The parentheses are needed: without them the preprocessor would split the braced value at
    // its comma into two macro arguments.
    EXPECT_EQ(cfg.port[2].relay_rfc2217, (korbd::ListenAddress{"0.0.0.0", 2217}));
    EXPECT_EQ(cfg.port[2].relay_tcp, (korbd::ListenAddress{"127.0.0.1", 2218}))
        << "a bare port is loopback";
    EXPECT_TRUE(cfg.port[2].relay_control);
    EXPECT_FALSE(cfg.port[0].relay_tcp || cfg.port[0].relay_rfc2217 || cfg.port[0].relay_control)
        << "relays are off unless set";
    EXPECT_FALSE(cfg.port[0].shm_unit.has_value());
    EXPECT_FALSE(cfg.port[0].packet_names_next); // previous_pps
    // KeysSet records that the file named a key, separately from the value, so a key set to its
    // default can still be told from one left out.
    EXPECT_TRUE(set.ports && set.gpsd && set.max_clients && set.log_level);
}

// No parsing happens here: these are the values of a fresh Config, with all ports served and gpsd
// clients accepted on loopback only, over IPv4 and IPv6.
TEST(KorbdConfig, DefaultsWithoutAFile) {
    const Config cfg;
    EXPECT_TRUE(cfg.ports.all);
    EXPECT_EQ(cfg.gpsd, (std::vector<korbd::ListenAddress>{{"127.0.0.1", 2947}, {"::1", 2947}}));
    EXPECT_EQ(cfg.max_clients, 64);
    EXPECT_EQ(cfg.log_level, korbd::LogLevel::Info);
}

TEST(KorbdConfig, MalformedLinesAreNamedWithFileAndLine) {
    struct Case {
        const char* text;
        const char* error; // the start of the one message
    };
    // Blank lines and section headers count as lines, so "ports" after two empty lines is reported
    // at 3. Some rows are well formed but out of range or out of place, such as COM17, shm_unit
    // 256 or a port key before any section. In the last row the byte 0xff comes back as '?', so
    // messages stay printable.
    const Case cases[] = {
        {"colour = red\n", "k.conf:1: unknown key 'colour'"},
        {"\n\nports\n", "k.conf:3: not a 'key = value' line: 'ports'"},
        {"ports = COM17\n", "k.conf:1: ports: not a port: 'COM17'"},
        {"ports = COM1,,COM2\n", "k.conf:1: ports: not a port: ''"},
        {"gpsd = localhost:2947\n", "k.conf:1: gpsd: not a numeric IPv4 or IPv6 address"},
        {"gpsd = 127.0.0.1:70000\n", "k.conf:1: gpsd: not a port number"},
        {"gpsd = ::1:2947\n", "k.conf:1: gpsd: not ADDR:PORT"},
        {"max_clients = 0\n", "k.conf:1: max_clients: not a number of clients"},
        {"max_clients = 12x\n", "k.conf:1: max_clients: not a number of clients"},
        {"log_level = loud\n", "k.conf:1: log_level: not a log level: 'loud'"},
        {"[COM2]\nports = all\n", "k.conf:2: key 'ports' belongs before the first [COMn]"},
        {"line = 9600 8-O-1\n", "k.conf:1: key 'line' belongs in a [COMn] section"},
        {"[COM0]\n", "k.conf:1: not a port section: '[COM0]'"},
        {"[COM2\n", "k.conf:1: not a port section"},
        {"[COM2]\nline = 9601 8-O-1\n", "k.conf:2: line: not a line like '9600 8-O-1'"},
        {"[COM2]\nline = 9600 8-X-1\n", "k.conf:2: line: not a line like '9600 8-O-1'"},
        {"[COM2]\nchrony_sock = korb.sock\n", "k.conf:2: chrony_sock: not an absolute socket"},
        {"[COM2]\nshm_unit = 256\n", "k.conf:2: shm_unit: not a unit number 0..255"},
        {"[COM2]\npacket_names = this_pps\n", "k.conf:2: packet_names: not previous_pps"},
        {"[COM2]\ndelay = 5ms\n", "k.conf:2: delay: not a delay in seconds"},
        {"[COM2]\ndelay = 2\n", "k.conf:2: delay: not a delay in seconds"},
        {"[COM2]\npps = pps0\n", "k.conf:2: pps: not an absolute device path"},
        {"chrony_sock = /x.sock\n", "k.conf:1: key 'chrony_sock' belongs in a [COMn]"},
        {"[COM2]\nrelay_tcp = 127.0.0.1:1,[::1]:2\n", "k.conf:2: relay_tcp: one address only"},
        {"[COM2]\nrelay_rfc2217 = host:2217\n",
         "k.conf:2: relay_rfc2217: not a numeric IPv4 or IPv6 address"},
        {"[COM2]\nrelay_rfc2217 = 99999\n", "k.conf:2: relay_rfc2217: not a port number"},
        {"[COM2]\nrelay_control = maybe\n", "k.conf:2: relay_control: not yes or no: 'maybe'"},
        {"relay_tcp = 1\n", "k.conf:1: key 'relay_tcp' belongs in a [COMn]"},
        {"ports = COM1\xff\n", "k.conf:1: ports: not a port: 'COM1?'"},
    };
    for (const Case& c : cases) {
        // Everything is made anew for each row, so neither settings nor messages carry over from
        // the one before.
        Config cfg;
        KeysSet set;
        std::vector<std::string> errors;
        EXPECT_FALSE(korbd::parse_config(c.text, "k.conf", cfg, set, errors)) << c.text;
        // One bad line must give exactly one message. The ASSERT also keeps errors[0] below from
        // reading an empty vector.
        ASSERT_EQ(errors.size(), 1u) << c.text;
        // rfind with position 0 can match only at the start, so this is a prefix test and the rest
        // of the message may be reworded freely.
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    }
    // Every bad line is named, not only the first.
    Config cfg;
    KeysSet set;
    std::vector<std::string> errors;
    // The good line between the two bad ones adds no message, and parsing goes on after the first
    // error.
    EXPECT_FALSE(korbd::parse_config("a = 1\nports = all\nb = 2\n", "k.conf", cfg, set, errors));
    EXPECT_EQ(errors.size(), 2u);
}

TEST(KorbdConfig, MissingFileMattersOnlyWhenNamed) {
    Config cfg;
    KeysSet set;
    std::vector<std::string> errors;
    // The bool says whether the user named the path. With false a missing file is no error and
    // adds no message, which the count of 1 after both calls confirms.
    EXPECT_TRUE(korbd::load_config("/nonexistent/korbd.conf", false, cfg, set, errors));
    EXPECT_FALSE(korbd::load_config("/nonexistent/korbd.conf", true, cfg, set, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("/nonexistent/korbd.conf: cannot read the config file: No such file"),
              std::string::npos)
        << errors[0];
    // The first argument wins over the home directory, which gets .config added. An empty first
    // argument counts as unset, and with no home either the result is an empty path.
    EXPECT_EQ(korbd::default_config_path("/x", "/home/u"), "/x/Corvane/korbd.conf");
    EXPECT_EQ(korbd::default_config_path(nullptr, "/home/u"), "/home/u/.config/Corvane/korbd.conf");
    EXPECT_EQ(korbd::default_config_path("", nullptr), "");
}

// args is taken by value so that the program name can be put in front, where argv[0] belongs. No
// null pointer ends the array, so the parser has to go by the count. An empty error means success.
korbd::Options parse(std::vector<const char*> args, std::string& error) {
    args.insert(args.begin(), "korbd");
    korbd::Options o;
    error = korbd::parse_options(static_cast<int>(args.size()), args.data(), o);
    return o;
}

TEST(KorbdOptions, SwitchesWinOverTheFile) {
    std::string error;
    // Both ways of giving a value are used: as the next argument and after an equals sign.
    const korbd::Options o = parse(
        {"--ports", "COM2", "--gpsd=127.0.0.1:0", "--config", "/etc/korbd.conf", "--foreground"},
        error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(o.config_path, "/etc/korbd.conf");
    EXPECT_TRUE(o.foreground);
    Config cfg;
    KeysSet set;
    std::vector<std::string> errors;
    ASSERT_TRUE(korbd::parse_config("ports = COM1\nmax_clients = 3\n", "f", cfg, set, errors));
    // This has to come after parse_config, because it writes over what the file set: ports goes
    // from COM1 to COM2.
    korbd::apply_switches(o, cfg);
    EXPECT_EQ(korbd::ports_text(cfg.ports), "COM2");
    // The switch replaces the whole default list of two addresses instead of adding to it, and
    // port 0 is accepted.
    EXPECT_EQ(cfg.gpsd, (std::vector<korbd::ListenAddress>{{"127.0.0.1", 0}}));
    EXPECT_EQ(cfg.max_clients, 3); // the file's, no switch for it
}

TEST(KorbdOptions, UsageErrors) {
    // The messages are compared in full, so a change of wording must be made here too. "-1" is
    // taken as the value of --max-clients and refused for its range, not mistaken for another
    // switch. A missing value and an empty one give different messages.
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--ports"}, "--ports needs a value"},
        {{"--ports", "COM99"}, "--ports: not a port: 'COM99' (COM1..COM16, or all)"},
        {{"--max-clients", "-1"}, "--max-clients: not a number of clients 1..1024: '-1'"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--config="}, "--config needs a file name"},
        {{"COM1"}, "unknown option 'COM1'"},
    };
    for (const auto& [args, want] : cases) {
        std::string error;
        parse(args, error);
        EXPECT_EQ(error, want);
    }
}

} // namespace
