// Settings file: round trip, atomic replacement, malformed input, the config path.
#include "platform/settings/settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Runs SettingsFile through load(), set(), get() and save(), then compares the returned codes and
// messages with what is really on disk. Tests that touch the disk create a scratch directory
// first, and its destructor removes the tree even when a failed ASSERT leaves the test early.
// load() and save() return 0 or -1 with the reason in err, while set() tells whether it took the
// pair. The calls are linked: a load() that refused the file also makes a later save() refuse.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp() writes the final name over the X characters, so the template must be a
        // writable array.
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

    // A second object starts with an empty store, so the value can only have come from the file.
    platform::settings::SettingsFile again(file);
    ASSERT_EQ(again.load(err), 0) << err;
    EXPECT_EQ(again.get("Comm"), "3");
}

TEST(SettingsFile, RefusesKeysAndValuesThatWouldBreakTheFormat) {
    // The folder need not exist, because set() is checked here without any load() or save().
    platform::settings::SettingsFile s("/nonexistent/x.conf");
    EXPECT_FALSE(s.set("", "1"));
    EXPECT_FALSE(s.set("a=b", "1"));
    EXPECT_FALSE(s.set("a b", "1"));
    // Written out as it stands, this value would add a second line that reads back as a key of its
    // own.
    EXPECT_FALSE(s.set("Comm", "1\nEvil=2"));
    EXPECT_FALSE(s.set("Co\x1b[2Jmm", "1")); // control bytes would reach the file
    EXPECT_FALSE(s.set("Co\x7fmm", "1"));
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

TEST(SettingsFile, OversizedFileIsRefusedAndNeverSavedOver) {
    TempDir d;
    const auto file = d.path / "big.conf";
    // 70000 bytes is above the limit of 64 KiB, which is 65536.
    std::ofstream(file) << std::string(70000, 'x');
    platform::settings::SettingsFile s(file.string());
    std::string err;
    EXPECT_EQ(s.load(err), -1);
    EXPECT_NE(err.find("64 KiB"), std::string::npos);
    ASSERT_TRUE(s.set("Comm", "1"));
    // Clearing err ensures that the text checked next comes from save() and not from the failed
    // load().
    err.clear();
    EXPECT_EQ(s.save(err), -1);
    EXPECT_NE(err.find("left as it is"), std::string::npos) << err;
    EXPECT_EQ(fs::file_size(file), 70000u);
}

TEST(SettingsFile, AFifoAtThePathNeitherBlocksNorIsReplaced) {
    TempDir d;
    const auto file = d.path / "M3_Watch.conf";
    // Opening a FIFO for reading normally waits for a writer, so a plain open in load() would hang
    // this test.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    platform::settings::SettingsFile s(file.string());
    std::string err;
    EXPECT_EQ(s.load(err), -1); // returns at once: no writer is ever attached
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_EQ(s.save(err), -1);
    EXPECT_TRUE(fs::is_fifo(file));
}

TEST(SettingsFile, SaveNeverWritesThroughALinkPlantedAtTheOldTemporaryName) {
    TempDir d;
    const auto file = d.path / "M3_Watch.conf";
    const auto victim = d.path / "victim";
    std::ofstream(victim) << "precious\n";
    fs::create_symlink(victim, d.path / "M3_Watch.conf.tmp");
    platform::settings::SettingsFile s(file.string());
    std::string err;
    ASSERT_TRUE(s.set("Comm", "2"));
    ASSERT_EQ(s.save(err), 0) << err;
    std::ifstream in(victim);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "precious");
    // symlink_status() does not follow links, so this fails if the saved file is itself a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    for (const auto& e : fs::directory_iterator(d.path)) { // no temporary file left behind
        const std::string name = e.path().filename().string();
        // The planted link is expected to remain; any other name starting with "M3_Watch.conf."
        // would be a leftover temporary file.
        if (name != "M3_Watch.conf.tmp") {
            EXPECT_EQ(name.find("M3_Watch.conf."), std::string::npos) << name;
        }
    }
}

TEST(SettingsFile, ConfigPathFollowsXdgThenHome) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* old_home = std::getenv("HOME");
    // The values are copied because setenv() may invalidate the pointers getenv() returned.
    const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(platform::settings::config_path("ports.conf"), "/x/cfg/Corvane/ports.conf");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(platform::settings::config_path("ports.conf"), "/home/u/.config/Corvane/ports.conf");
    // A variable that was unset before is removed again, not left as an empty string, so later
    // tests in this process see the same environment.
    old_xdg ? ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

} // namespace
