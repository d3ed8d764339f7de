// Settings file: round trip, atomic replacement, malformed input, the config path.
#include "platform/settings/settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/settings_test_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(SettingsFile, SavesAtomicallyIntoANewFolderAndLoadsBack) {
    TempDir d;
    const std::string file = (d.path / "Corvane" / "M3_Watch.conf").string();
    platform::settings::SettingsFile s(file);
    std::string err;
    EXPECT_EQ(s.load(err), 0); // missing file: empty store
    EXPECT_FALSE(s.get("Comm"));
    ASSERT_TRUE(s.set("Comm", "3"));
    ASSERT_EQ(s.save(err), 0) << err;
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    platform::settings::SettingsFile again(file);
    ASSERT_EQ(again.load(err), 0) << err;
    EXPECT_EQ(again.get("Comm"), "3");
}

TEST(SettingsFile, RefusesKeysAndValuesThatWouldBreakTheFormat) {
    platform::settings::SettingsFile s("/nonexistent/x.conf");
    EXPECT_FALSE(s.set("", "1"));
    EXPECT_FALSE(s.set("a=b", "1"));
    EXPECT_FALSE(s.set("a b", "1"));
    EXPECT_FALSE(s.set("Comm", "1\nEvil=2"));
    EXPECT_TRUE(s.set("Comm", "with = sign"));
}

TEST(SettingsFile, MalformedLinesAreNamedAndTheRestIsKept) {
    TempDir d;
    const auto file = d.path / "s.conf";
    std::ofstream(file)
        << "# comment\n\n Comm = 2 \ngarbage line\n=empty\nOld=mac\rline\nOther=x\r\n";
    platform::settings::SettingsFile s(file.string());
    std::string err;
    EXPECT_EQ(s.load(err), -1);
    EXPECT_EQ(err, file.string() + ":4: expected key=value");
    EXPECT_EQ(s.get("Comm"), "2");
    EXPECT_EQ(s.get("Other"), "x");
    EXPECT_FALSE(s.get("Old")); // a value set() would refuse is not taken from the file either
}

TEST(SettingsFile, OversizedFileIsRefused) {
    TempDir d;
    const auto file = d.path / "big.conf";
    std::ofstream(file) << std::string(70000, 'x');
    platform::settings::SettingsFile s(file.string());
    std::string err;
    EXPECT_EQ(s.load(err), -1);
    EXPECT_NE(err.find("64 KiB"), std::string::npos);
}

TEST(SettingsFile, ConfigPathFollowsXdgThenHome) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* old_home = std::getenv("HOME");
    const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(platform::settings::config_path("ports.conf"), "/x/cfg/Corvane/ports.conf");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(platform::settings::config_path("ports.conf"), "/home/u/.config/Corvane/ports.conf");
    old_xdg ? ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

} // namespace
