// K7_TALK's capture files and almanac file: the dialogues on a temporary directory, and the
// transfers against the simulator on a pseudo-terminal.
#include "talk/k_serial.h"
#include "talk/korb_alm.h"
#include "talk/korb_utl.h"
#include "talk/korbtalk.h"
#include "talk_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using talk_test::InTempDir;
using talk_test::read_file;
using talk_test::write_file;

using Storage = InTempDir;

TEST_F(Storage, NamedFileDialogues) {
    // No previous name: asked for one; the capture holds exactly the bytes stored.
    screen.push_keys("cap.krb\r");
    // The stream and the name are the globals that store_byte and the later dialogues use as well,
    // so every step below starts from the state the previous one left.
    talk::open_file_storage(talk::korbstream, talk::korbfilename);
    ASSERT_NE(talk::korbstream, nullptr);
    EXPECT_TRUE(screen_has("No previous storage file."));
    EXPECT_TRUE(screen_has("Saving to 'cap.krb'."));
    // The repeated 0x10 and the 0x03 must reach the file as they are: the capture stores raw bytes
    // and neither interprets nor removes framing.
    for (std::uint8_t b : {0x10, 0x41, 0x10, 0x10, 0x10, 0x03})
        talk::store_byte(b);
    screen.push_keys("y");
    talk::close_file_storage(talk::korbstream, talk::korbfilename);
    EXPECT_EQ(talk::korbstream, nullptr);
    EXPECT_TRUE(screen_has("Closing 'cap.krb'."));
    EXPECT_EQ(read_file("cap.krb"),
              (std::vector<std::uint8_t>{0x10, 0x41, 0x10, 0x10, 0x10, 0x03}));

    // The same name again: append.
    screen.push_keys("y");
    // The name is still set from the first capture, so one "y" is enough to append. Closing at
    // exit asks nothing, and the size becomes 6 + 1 = 7.
    talk::open_file_storage(talk::korbstream, talk::korbfilename);
    ASSERT_NE(talk::korbstream, nullptr);
    talk::store_byte(0x55);
    talk::close_storage_at_exit();
    EXPECT_EQ(read_file("cap.krb").size(), 7u);

    // Append? No. Overwrite? No. Then a new name is asked for; an empty one leaves it off.
    talk::new_cmd_window();
    // The two refusals answer the append and overwrite questions, and the bare Enter is the empty
    // name. The old name survives this, as the next step relies on it.
    screen.push_keys("nn\r");
    talk::open_file_storage(talk::korbstream, talk::korbfilename);
    EXPECT_EQ(talk::korbstream, nullptr);
    EXPECT_TRUE(screen_has("Overwrite existing file 'cap.krb'?"));
    EXPECT_TRUE(screen_has("Enter new output file name ('^Z' to abort):"));

    // Overwrite empties it.
    screen.push_keys("ny");
    // No to append and Yes to overwrite: the 7 bytes are gone as soon as the file is opened,
    // although nothing is stored.
    talk::open_file_storage(talk::korbstream, talk::korbfilename);
    talk::close_storage_at_exit();
    EXPECT_EQ(read_file("cap.krb").size(), 0u);

    // Keeping the file open: No at the close question.
    screen.push_keys("ny");
    talk::open_file_storage(talk::korbstream, talk::korbfilename);
    screen.push_keys("n");
    talk::close_file_storage(talk::korbstream, talk::korbfilename);
    // Refusing to close keeps the capture running and is reported through the same flag as an
    // abort.
    EXPECT_NE(talk::korbstream, nullptr);
    EXPECT_EQ(talk::cmd_esc(), 1);
}

TEST_F(Storage, AFileThatCannotBeOpenedAsksAgain) {
    fs::create_directory("ro");
    // The directory of the first name does not exist, so that open fails. The second name is
    // already queued for the repeated question, and it is the one that stays in korbfilename.
    screen.push_keys("nodir/x.krb\rok.krb\r");
    talk::open_file_storage(talk::korbstream, talk::korbfilename);
    EXPECT_TRUE(screen_has("Could not open 'nodir/x.krb'."));
    EXPECT_NE(talk::korbstream, nullptr);
    EXPECT_STREQ(talk::korbfilename, "ok.krb");
}

// The file name is built from the GPS week modulo 1000 and the hour of the week, so week 2000 at
// 3599 s gives T000-000.
TEST_F(Storage, HourlyFilesRollOverAtTheHourAndAppendWithinIt) {
    talk::korbfiletype = talk::kHourlyFiles;
    const double week = 2000 * 604800.0;
    talk::open_auto_file(week + 3599);
    EXPECT_TRUE(fs::exists("T000-000.KRB"));
    talk::store_byte(1);
    // Exactly 3600 s after the start of the hour does not yet roll over; one second later does.
    // That puts byte 2 in the first file along with byte 1.
    talk::open_auto_file(week + 3600); // still this hour's file
    talk::store_byte(2);
    talk::open_auto_file(week + 3601);
    EXPECT_TRUE(screen_has("Opened 'T000-001.KRB'"));
    EXPECT_EQ(read_file("T000-000.KRB"), (std::vector<std::uint8_t>{1, 2}));

    // A restart within the hour keeps what was captured.
    talk::close_storage_at_exit();
    // Clearing the start time imitates a fresh run. The file for that hour already exists and must
    // be appended to, not emptied.
    talk::file_start_time = 0;
    talk::open_auto_file(week + 3599);
    talk::store_byte(3);
    talk::close_storage_at_exit();
    EXPECT_EQ(read_file("T000-000.KRB"), (std::vector<std::uint8_t>{1, 2, 3}));

    // Week 1288 at 200000 s: hour 55.
    talk::file_start_time = 0;
    // 200000 / 3600 is 55.6, cut to hour 55, and 1288 modulo 1000 is 288.
    talk::open_auto_file(1288 * 604800.0 + 200000);
    EXPECT_TRUE(fs::exists("T288-055.KRB"));

    // A named-file mode ignores GPS time; so does a time that is no GPS time.
    talk::close_storage_at_exit();
    talk::file_start_time = 0;
    talk::open_auto_file(-5.0);
    // NaN compares false with every number, so a plain test for negative times would let it
    // through.
    talk::open_auto_file(std::nan(""));
    EXPECT_EQ(talk::korbstream, nullptr);
    talk::korbfiletype = talk::kNamedFile;
    talk::open_auto_file(week + 7300);
    EXPECT_EQ(talk::korbstream, nullptr);
}

TEST_F(Storage, AWriteErrorIsShownOnce) {
    // This Linux device opens normally but fails every write as if the disk were full.
    talk::korbstream = std::fopen("/dev/full", "wb");
    ASSERT_NE(talk::korbstream, nullptr);
    // Without buffering, the error appears in store_byte itself and not at a later flush.
    std::setvbuf(talk::korbstream, nullptr, _IONBF, 0);
    std::snprintf(talk::korbfilename, sizeof talk::korbfilename, "/dev/full");
    talk::store_byte(1);
    talk::store_byte(2);
    const char* w = talk::take_storage_warning();
    ASSERT_NE(w, nullptr);
    EXPECT_NE(std::string(w).find("/dev/full"), std::string::npos);
    // Taking the warning clears it, and the two failed bytes produced only one.
    EXPECT_EQ(talk::take_storage_warning(), nullptr);
}

// ---- Almanac transfers against the simulator -------------------------------------------

class Almanac : public InTempDir {
protected:
    // Starts the simulator as a child process, waits up to about 2 seconds (100 tries of 20 ms)
    // for its COM1 link to appear, and then opens the port. KORB_PORTS must be set before initsio
    // so that COM1 leads to that link. Options in extra, such as a fault to inject, go at the end
    // of the command line.
    void start_sim(std::vector<std::string> extra = {}) {
        link_dir = dir / "links";
        fs::create_directory(link_dir);
        std::vector<std::string> args = {KORB_SIM_PATH, "--link", link_dir.string(), "--speed",
                                         "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = ::fork();
        if (sim == 0) {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            // The array only points into the strings of args, and execv needs the closing null
            // pointer to find its end.
            argv.push_back(nullptr);
            std::freopen("/dev/null", "w", stdout);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(link_dir / "COM1"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(link_dir / "COM1"));
        ::setenv("KORB_PORTS", ("COM1=" + (link_dir / "COM1").string()).c_str(), 1);
        talk::pdef = talk::PORT_DEF{1, 7, 3, 0, 8};
        talk::initsio(&talk::pdef);
    }
    // The port is closed while the simulator is still alive. The check on sim matters: after a
    // failed start it is -1, and kill with -1 would signal every process the user may signal.
    void TearDown() override {
        talk::closeserial();
        if (sim > 0) {
            ::kill(sim, SIGTERM);
            ::waitpid(sim, nullptr, 0);
        }
        ::unsetenv("KORB_PORTS");
        InTempDir::TearDown();
    }
    fs::path link_dir;
    pid_t sim = -1;
};

TEST_F(Almanac, DownloadThenUploadTheFullSet) {
    start_sim();
    ASSERT_EQ(talk::almgetb(), 1);
    const auto file = read_file("GPSALM.DAT");
    ASSERT_GT(file.size(), 2u);
    EXPECT_EQ(file[0], 0);
    EXPECT_EQ(file[1], 0);
    // Health page first, then satellites 1..32, ionosphere and UTC: 35 blocks in order.
    std::vector<int> types;
    std::size_t i = 2;
    // Walks the file block by block: 0x82, the type, a length, the data and a closing 0x83. Type 2
    // has one more byte before its length, so its header is 4 bytes instead of 3. A type 4 block
    // with length 2 moves the index by 3 + 2 to reach the 0x83.
    while (i < file.size()) {
        ASSERT_EQ(file[i], 0x82) << i;
        const int type = file[i + 1];
        const std::size_t len = file[i + (type == 2 ? 3 : 2)];
        i += (type == 2 ? 4 : 3) + len;
        // A wrong length would carry the index past the end, so it is checked before the end mark
        // is read.
        ASSERT_LT(i, file.size());
        ASSERT_EQ(file[i], 0x83);
        ++i;
        types.push_back(type);
    }
    ASSERT_EQ(types.size(), 35u);
    EXPECT_EQ(types.front(), 3);
    EXPECT_EQ(types[34], 5);
    // The partial file must be gone after a full download; the next test shows that it stays
    // behind after a failed one.
    EXPECT_FALSE(fs::exists(talk::kPartialAlmanacFile));
    EXPECT_TRUE(screen_has("System data load into GPSALM.DAT ended."));

    talk::new_cmd_window();
    // Sends the GPSALM.DAT that the download above has just written.
    ASSERT_EQ(talk::almputb(), 1);
    EXPECT_TRUE(screen_has("Data block acknowledged"));
    EXPECT_TRUE(screen_has("System data load function ended"));
}

TEST_F(Almanac, AMissingAlmanacStopsTheDownloadAndKeepsTheOldFile) {
    write_file("GPSALM.DAT", {0, 0, 0x82, 4, 1, 9, 0x83});
    start_sim({"--fault", "no-almanac=7"});
    EXPECT_EQ(talk::almgetb(), 0);
    EXPECT_TRUE(screen_has("Data not available!"));
    // The download stops at the first satellite without data and does not go on to the next one.
    EXPECT_FALSE(screen_has("SV 8 almanac requested"));
    EXPECT_EQ(read_file("GPSALM.DAT"), (std::vector<std::uint8_t>{0, 0, 0x82, 4, 1, 9, 0x83}));
    EXPECT_TRUE(fs::exists(talk::kPartialAlmanacFile));
}

TEST_F(Almanac, UploadStopsAtAMalformedOrOversizedBlock) {
    // First block good, the second ends in 0x00 where 0x83 belongs.
    std::vector<std::uint8_t> f = {0, 0, 0x82, 4, 2, 0xAA, 0xBB, 0x83, 0x82, 4, 1, 0x01, 0x00};
    write_file("GPSALM.DAT", f);
    start_sim();
    // The result is 1 even though the upload stops at the second block, so only the screen text
    // tells a complete upload from one that was cut short.
    EXPECT_EQ(talk::almputb(), 1);
    EXPECT_TRUE(screen_has("Ionosphere data"));
    EXPECT_TRUE(screen_has("End of block format error!"));

    // A block claiming 253 bytes is not sent.
    std::vector<std::uint8_t> big = {0, 0, 0x82, 4, 253};
    // The data and the end mark match the claimed length, so the size alone is the reason for the
    // refusal.
    big.insert(big.end(), 253, 0x11);
    big.push_back(0x83);
    write_file("GPSALM.DAT", big);
    talk::new_cmd_window();
    EXPECT_EQ(talk::almputb(), 1);
    EXPECT_TRUE(screen_has("too long to load"));

    // Only the two zero bytes: ends at once.
    write_file("GPSALM.DAT", {0, 0});
    // Clears the command text of the previous upload, so that the checks below cannot match old
    // messages.
    talk::new_cmd_window();
    EXPECT_EQ(talk::almputb(), 1);
    EXPECT_TRUE(screen_has("System data load function ended"));
    EXPECT_FALSE(screen_has("Data block"));
}

TEST_F(Almanac, AKeyEndsTheWaitAndIsLeftForTheMainLoop) {
    start_sim({"--fault", "silence=0/100"});
    // The key is queued before the call, so the wait for the silent simulator ends at once instead
    // of running into a timeout.
    screen.push_key('t');
    EXPECT_EQ(talk::almgetb(), 0);
    EXPECT_EQ(talk::cmd_esc(), 1);
    EXPECT_TRUE(screen.kbhit()); // not consumed
}

} // namespace
