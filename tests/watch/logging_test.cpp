// The data log, its format card and raw capture, driven by packets handed to the dispatcher as
// the tick would, with lines and frames read back from the files.
#include "korb/k_gps_time.h"
#include "watch/LogFormat.h"
#include "watch/LogKorb.h"
#include "watch/Logging.h"
#include "watch/Track_reports.h"
#include "watch/m3watch.h"
#include "watch/quit_signals.h"

#include "full_disk.h"
#include "korb/k_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace watch;
using Bytes = std::vector<std::uint8_t>;

// Builds a packet byte by byte: the constructor takes the identifier and each call appends a field
// and returns the object, so a packet reads as one chain ending in .b.
struct P {
    Bytes b;
    explicit P(std::initializer_list<std::uint8_t> head) : b(head) {}
    P& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    P& sgl(float v) {
        std::array<std::uint8_t, 4> f{};
        // The program's own encoder sets the byte order, so the test does not have to spell it out
        // a second time.
        korb::monitor::bPutFloat(v, f.data());
        b.insert(b.end(), f.begin(), f.end());
        return *this;
    }
    P& dbl(double v) {
        std::array<std::uint8_t, 8> f{};
        korb::monitor::bPutDouble(v, f.data());
        b.insert(b.end(), f.begin(), f.end());
        return *this;
    }
};

constexpr float kRad = 0.01745329277777778f;

// Takes degrees and sends radians, 47.5 becoming about 0.829. After the altitude come a zero and
// the time of fix: five floats, 21 bytes with the identifier.
Bytes lla_4A(float t, float lat = 47.5f, float lon = 8.25f, float alt = 430.0f) {
    return P({0x4A}).sgl(lat * kRad).sgl(lon * kRad).sgl(alt).sgl(0).sgl(t).b;
}
Bytes lla_84(float t) {
    return P({0x84}).dbl(0.8).dbl(0.15).dbl(430.0).dbl(0).sgl(t).b;
}
Bytes xyz_42(float t) {
    return P({0x42}).sgl(1).sgl(2).sgl(3).sgl(t).b;
}
Bytes status_46(std::uint8_t code) {
    return P({0x46}).u8(code).u8(0).b;
}
Bytes track_5C(std::uint8_t prn, std::uint8_t channel, float level) {
    P p({0x5C});
    // The channel sits in the upper five bits of its byte, so channel 1 goes out as 0x08.
    p.u8(prn).u8(static_cast<std::uint8_t>(channel << 3)).u8(1).u8(1).sgl(level);
    p.sgl(12.5f).sgl(0.5f).sgl(1.0f).u8(0).u8(0).u8(0).u8(0);
    return p.b;
}

// A missing file reads as an empty string, just like an empty one.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// getline drops the newline but not the blank that ends each field, so expected lines keep a
// trailing space.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/korb_log_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Runs the main form, both logs and the format card without a device. deliver puts a packet into a
// port's collector and dispatches it; the main form passes it to the log and the capture as its
// listeners, and the tests look at captions and files afterwards.
struct Logging : testing::Test {
    // Declared first and so destroyed last, after the forms that may still hold files in the
    // directory.
    TempDir dir;
    std::unique_ptr<PortTable> ports = std::make_unique<PortTable>();
    EnabledPorts enabled;
    Application app;
    ui::ScriptedMessageBox box;
    ui::ScriptedFileDialog files;
    // The 1 makes COM1 the displayed port. The two log forms below take *f, so it must exist
    // before them.
    std::unique_ptr<TForm_Main> f = std::make_unique<TForm_Main>(*ports, enabled, 1, app, box);
    TForm_Log log{*f, &files};
    TForm_LogKorb korb{*f, &files};
    TForm_LogFormat format;

    void SetUp() override {
        attach_logging(*f, log, korb, format);
        f->add_report_listener(log);
        f->add_report_listener(korb);
        for (int i = 0; i < 3; ++i)
            rec(i).open = 1; // no device: the dispatcher only reads the record
        log.Edit_FileRoot.user_edit(dir.path + "/data");
    }
    PortRecord& rec(int i) { return ports->port[static_cast<std::size_t>(i)]; }
    // The collector holds the data without its identifier, so {0x46, 3, 0} gives code 0x46, data 3
    // 0 and a length of 2. Bytes past that length are left from earlier packets.
    void deliver(const Bytes& packet, int i = 0) {
        PortRecord& r = rec(i);
        r.collector.code = packet[0];
        std::copy(packet.begin() + 1, packet.end(), r.collector.buf.begin());
        r.collector.last_length = static_cast<std::int32_t>(packet.size() - 1);
        dispatch_report(*f, r);
    }
    std::string file(int com) { return dir.path + "/data" + std::to_string(com) + ".dat"; }
    std::vector<std::string> lines(int com = 1) { return lines_of(file(com)); }
};

TEST_F(Logging, DialogStartsAsGivenAndTheBoxesExcludeEachOther) {
    EXPECT_EQ(log.caption(), "Data Logging Setup and Status");
    // Time of week starts out checked, which is why the lines in the tests below begin with the
    // time unless the boxes are cleared first.
    EXPECT_TRUE(log.CheckBox_TOW.checked());
    EXPECT_EQ(log.CheckBox_Bias.caption(), "Bias (ns) ");
    EXPECT_EQ(log.CheckBox_Levels.caption(), "Signal Levels ");
    EXPECT_EQ(log.Edit_Interval.text(), "1");
    EXPECT_EQ(log.Label_OnOff.caption(), "Off");
    EXPECT_TRUE(log.Timer_System.timer_enabled());
    EXPECT_EQ(log.Timer_System.interval(), 1000);

    // In each pair the box toggled last wins and unchecks the other.
    log.CheckBox_PosXYZ.user_toggle();
    log.CheckBox_PosLLA.user_toggle();
    EXPECT_FALSE(log.CheckBox_PosXYZ.checked());
    log.CheckBox_VelENU.user_toggle();
    log.CheckBox_VelXYZ.user_toggle();
    EXPECT_FALSE(log.CheckBox_VelENU.checked());

    // Select All cannot check both boxes of an excluding pair; it takes the XYZ one for position
    // and velocity alike.
    log.Button_SelectAll.user_click();
    for (const ui::CheckBox* b :
         {&log.CheckBox_TOW, &log.CheckBox_Bias, &log.CheckBox_BiasRate, &log.CheckBox_Levels,
          &log.CheckBox_PosXYZ, &log.CheckBox_VelXYZ, &log.CheckBox_Mode, &log.CheckBox_Health,
          &log.CheckBox_DGPS, &log.CheckBox_DOPs})
        EXPECT_TRUE(b->checked()) << b->name();
    EXPECT_FALSE(log.CheckBox_PosLLA.checked());
    EXPECT_FALSE(log.CheckBox_VelENU.checked());
    log.Button_SelectClear.user_click();
    EXPECT_FALSE(log.CheckBox_TOW.checked());
    EXPECT_FALSE(log.CheckBox_PosXYZ.checked());
}

TEST_F(Logging, EachDataSetsFormat) {
    const auto i = std::size_t{0};
    PortData& d = f->data;
    // The values differ so that a swapped field would show. The fix holds the time, X Y Z,
    // latitude, longitude, altitude and bias; the velocity holds the bias rate, X Y Z, then east,
    // north and up.
    d.fix[i] = PortFix{166117.25f, 1.5, -2.25, 3.125, 47.5, 8.25, 430.5, 1234.5};
    d.velocity[i] = PortVelocity{-0.75f, 1.0f, 2.0f, 3.0f, 0.25f, -0.5f, 0.125f};
    d.status[i] = PortStatus{4, 1, 16, 8, 2};
    // DOPs print with one decimal, so 2.34 becomes 2.3 and 1.44 becomes 1.4.
    d.dops[i] = PortDops{2.34f, 1.2f, 2.0f, 1.44f};
    struct Case {
        ui::CheckBox* box;
        const char* line;
    } cases[] = {
        {&log.CheckBox_TOW, "166117.25 \n"},
        {&log.CheckBox_Bias, "1234.500000 \n"},
        {&log.CheckBox_BiasRate, "-0.750000 \n"},
        {&log.CheckBox_PosLLA, "47.500000 8.250000 430.500000 \n"},
        {&log.CheckBox_PosXYZ, "1.500000 -2.250000 3.125000 \n"},
        {&log.CheckBox_VelENU, "0.250000 -0.500000 0.125000 \n"},
        {&log.CheckBox_VelXYZ, "1.000000 2.000000 3.000000 \n"},
        {&log.CheckBox_Mode, "4 \n"},
        {&log.CheckBox_Health, "1 16 8 \n"},
        {&log.CheckBox_DGPS, "2 \n"},
        {&log.CheckBox_DOPs, "2.3 1.2 2.0 1.4 \n"},
    };
    for (const Case& c : cases) {
        // Clearing first leaves one box checked, so the line is this set with its closing blank
        // and nothing else.
        log.Button_SelectClear.user_click();
        c.box->set_checked(true);
        EXPECT_EQ(log.build_line(0), c.line) << c.box->name();
    }
    log.Button_SelectAll.user_click(); // every set, in the order of the card
    // rfind at position 0 tests for a prefix. The levels follow the bias rate, and a channel
    // without a report prints as 0 0.0.
    EXPECT_EQ(log.build_line(0).rfind("166117.25 1234.500000 -0.750000 0 0.0 ", 0), 0u);
    EXPECT_NE(log.build_line(0).find(" 0.0 1.500000 -2.250000 3.125000 1.000000 2.000000 "
                                     "3.000000 4 1 16 8 2 2.3 1.2 2.0 1.4 \n"),
              std::string::npos);
}

TEST_F(Logging, LevelsCarryTheSelectedMarkAndTheLowestLevelSinceTheLastLine) {
    log.Button_SelectClear.user_click();
    log.CheckBox_Levels.set_checked(true);
    log.Button_StartClick();
    rec(0).monitored = 1;
    // SV 14 counts as in the fix although it is listed as -14, so it prints as 14 + 128 = 142; SV
    // 5 is not listed and stays 5.
    f->data.sv_list[0] = {-14, 3};
    deliver(track_5C(14, 0, 12.5f));
    deliver(track_5C(14, 0, 11.8f)); // lowest since the last line
    deliver(track_5C(14, 0, 13.0f));
    deliver(track_5C(5, 1, 9.0f)); // not in the fix
    deliver(lla_4A(100));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].rfind("142 11.8 5 9.0 0 0.0 ", 0), 0u) << lines()[0];
    // The next line starts afresh from the next report of each channel, and holds the rest.
    deliver(track_5C(14, 0, 13.0f));
    deliver(lla_4A(101));
    ASSERT_EQ(lines().size(), 2u);
    // SV 5 sent nothing new, so its 9.0 stands, while SV 14 drops the old 11.8 for 13.0.
    EXPECT_EQ(lines()[1].rfind("142 13.0 5 9.0 ", 0), 0u);
}

TEST_F(Logging, StartNamesFilesEmptiesThemAndShowsTheState) {
    const std::string old = file(1);
    // Append is not checked yet, so Start must cut this file to nothing before a fix arrives.
    std::ofstream(old) << "old line\n";
    log.Button_StartClick();
    EXPECT_EQ(rec(0).monitored, 1);
    EXPECT_EQ(slurp(old), "");
    EXPECT_EQ(log.Panel_Filename.caption(), " " + old);
    EXPECT_EQ(log.Label_OnOff.caption(), "On");
    EXPECT_EQ(log.Shape_OnOff.color(), ui::kLime);
    EXPECT_EQ(f->Panel_LogStatus.caption(), "Logging On");
    EXPECT_EQ(f->Panel_LogStatus.color(), ui::kLime);
    EXPECT_EQ(f->Panel_Record.caption(), "Data");
    EXPECT_EQ(f->Panel_LogStatus.hint(), kLogStatusHint);
    EXPECT_EQ(log.Panel_DataSets.caption(), "0");
    for (const ui::Control* c : std::initializer_list<const ui::Control*>{
             &log.Panel_DataSelection, &log.Panel_Setup, &log.Button_Browse, &log.Button_Clear,
             &log.Button_Start, &log.Button_SelectAll, &log.Button_SelectClear})
        EXPECT_FALSE(c->enabled()) << c->name();

    // The caption shows time zero until a fix supplies the real start.
    EXPECT_EQ(log.Panel_StartTime.caption(), time_of_week_text(0, true));
    deliver(lla_4A(166117.0f)); // no fix before Start: the first one starts the run
    EXPECT_EQ(log.Panel_StartTime.caption(), time_of_week_text(166117.0, true));
    // The DOPs are put straight into the port's data, and the box is read again for each line, so
    // the second line has them and the first does not.
    f->data.dops[0] = PortDops{2.3f, 1.2f, 2.0f, 1.4f};
    log.CheckBox_DOPs.set_checked(true);
    deliver(lla_4A(166118.0f));
    EXPECT_EQ(lines(), (std::vector<std::string>{"166117.00 ", "166118.00 2.3 1.2 2.0 1.4 "}));
    // The panel shows the last line with slashes in place of the blanks between fields and without
    // the closing one.
    EXPECT_EQ(log.Panel_Data.caption(), " 166118.00/2.3/1.2/2.0/1.4");
    EXPECT_EQ(log.Panel_DataSets.caption(), "2");
    EXPECT_EQ(f->Panel_LogStatus.color(), ui::kYellow);
    // 166118 - 166117 = 1 second, counted from the first fix and not from Start.
    EXPECT_EQ(log.Panel_Duration.caption(), " 0 00:00:01");
    EXPECT_EQ(f->Panel_LogStatus.caption(), " 0 00:00:01");

    log.Button_StopClick();
    EXPECT_EQ(log.Label_OnOff.caption(), "Off");
    EXPECT_EQ(log.Shape_OnOff.color(), ui::kGrey);
    EXPECT_EQ(f->Panel_LogStatus.caption(), "Logging Off");
    EXPECT_EQ(f->Panel_LogStatus.color(), ui::kButtonFace);
    EXPECT_EQ(f->Panel_Record.caption(), "Off");
    EXPECT_TRUE(log.Button_Start.enabled());

    // Appending keeps what was there; a chosen file replaces the displayed port's name.
    log.CheckBox_Append.set_checked(true);
    files.answers.push_back(dir.path + "/mine.log");
    log.Button_BrowseClick();
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_FALSE(files.asked[0].must_exist);
    EXPECT_EQ(files.asked[0].preset_name, " ");
    log.Button_StartClick();
    deliver(lla_4A(166200.0f));
    // The new fix went to the chosen file, so the old data1.dat still has its two lines.
    EXPECT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines_of(dir.path + "/mine.log").size(), 1u);
    log.Button_StopClick();
    log.Button_ClearClick();
    EXPECT_EQ(log.Panel_Filename.caption(), " ");
}

TEST_F(Logging, IntervalsCountSecondsOfTheTimeOfFix) {
    log.Edit_Interval.user_edit("5");
    log.Button_StartClick();
    for (int t = 1000; t < 1020; ++t)
        deliver(lla_4A(static_cast<float>(t)));
    EXPECT_EQ(lines(), (std::vector<std::string>{"1000.00 ", "1005.00 ", "1010.00 ", "1015.00 "}));
    log.Button_StopClick();
    log.Edit_Interval.user_edit("none");
    log.Button_StartClick(); // reads as 1
    deliver(lla_4A(2000));
    deliver(lla_4A(2001));
    // Start without Append emptied the file again, so the first run's lines are gone.
    EXPECT_EQ(lines(), (std::vector<std::string>{"2000.00 ", "2001.00 "}));
}

TEST_F(Logging, ATimeOfFixThatIsNoNumberLeavesTheIntervalsAlone) {
    log.Edit_Interval.user_edit("5");
    log.Button_StartClick();
    // If this NaN counted as the first fix, no later time could be measured from it, as a
    // difference with NaN is NaN again.
    deliver(lla_4A(std::numeric_limits<float>::quiet_NaN())); // before the first fix
    for (int t = 1000; t < 1012; ++t) {
        deliver(lla_4A(static_cast<float>(t)));
        // A bad time follows each good one, which would upset an interval counted in reports
        // rather than in seconds of good fixes.
        deliver(lla_4A(t == 1003 ? std::numeric_limits<float>::infinity()
                                 : std::numeric_limits<float>::quiet_NaN()));
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"1000.00 ", "1005.00 ", "1010.00 "}));
    EXPECT_EQ(log.Panel_Duration.caption(), " 0 00:00:11");
    EXPECT_EQ(duration_text(std::numeric_limits<double>::quiet_NaN()), "<Bad time>");
    // This one is finite, yet far beyond a count of days that fits an integer, so the text refuses
    // it as well.
    EXPECT_EQ(duration_text(1e300), "<Bad time>");
}

TEST_F(Logging, FirstPositionTypeClaimsTheLogUntilAnIOOptionsSetting) {
    log.Button_StartClick();
    // 0x84 comes first and claims the port, so the 0x4A reports at 10.5 and 12 write nothing and
    // no fix is logged twice.
    deliver(lla_84(10));
    deliver(lla_4A(10.5f));
    deliver(lla_84(11));
    deliver(lla_4A(12));
    deliver(lla_84(12));
    EXPECT_EQ(lines(), (std::vector<std::string>{"10.00 ", "11.00 ", "12.00 "}));
    EXPECT_EQ(log.claim(0), 0x84);

    // Setting the I/O options re-arms: the next report writes, the one after it claims.
    send_0x35s(f->sender, PortSelectDisplay, 0, 0, 0, 0);
    // 1 stands for armed: the report at 20 writes without claiming, the one at 21 writes and
    // claims, and the 0x84 at 22 is shut out. With the three lines before, that makes 5.
    EXPECT_EQ(log.claim(0), 1);
    deliver(lla_4A(20));
    deliver(lla_4A(21));
    deliver(lla_84(22));
    EXPECT_EQ(lines().size(), 5u);
    EXPECT_EQ(lines()[4], "21.00 ");
    EXPECT_EQ(log.claim(0), 0x4A);
    // A port that is not monitored writes nothing.
    deliver(lla_4A(30), 2);
    EXPECT_FALSE(std::filesystem::exists(file(3)));
}

TEST_F(Logging, SystemTimerKeepsTheLogGoingWithoutFixes) {
    log.CheckBox_Health.set_checked(true);
    log.Edit_Interval.user_edit("2");
    log.Button_StartClick();
    deliver(lla_4A(500));
    deliver(status_46(3)); // no fixes
    // Five timer seconds at an interval of 2 give lines after the second and the fourth. They
    // repeat 500.00, since no fix moves the printed time, while the duration goes on to 5 seconds.
    for (int s = 0; s < 5; ++s)
        log.Timer_System.fire();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"500.00 0 0 0 ", "500.00 3 0 0 ", "500.00 3 0 0 "}));
    EXPECT_EQ(log.Panel_Duration.caption(), " 0 00:00:05");
    // A fix takes the time back from the receiver.
    deliver(status_46(0));
    deliver(lla_4A(506));
    EXPECT_EQ(lines().size(), 4u);
    EXPECT_EQ(lines().back(), "506.00 0 0 0 ");
    // One second after the line at 506 is short of the interval of 2, so nothing is written.
    deliver(lla_4A(507));
    EXPECT_EQ(lines().size(), 4u);

    // With "Use System Timer", lines come from the timer only.
    log.Button_StopClick();
    log.CheckBox_SystemTimer.set_checked(true);
    log.Edit_Interval.user_edit("1");
    log.Button_StartClick();
    // A fix now just updates the data; the next timer tick writes it, which gives one line for 600
    // and one for 601.
    deliver(lla_4A(600));
    EXPECT_TRUE(lines().empty());
    log.Timer_System.fire();
    deliver(lla_4A(601));
    log.Timer_System.fire();
    EXPECT_EQ(lines(), (std::vector<std::string>{"600.00 0 0 0 ", "601.00 0 0 0 "}));
}

TEST_F(Logging, WeekRolloverCountsTheSecondsActuallyElapsed) {
    log.Edit_Interval.user_edit("2");
    log.Button_StartClick();
    rec(1).monitored = 1; // never displayed, so it has no week number
    // The week ends at 604800, so 604799 to 0 is one second. The reports lie 0 to 5 seconds from
    // the start, and the lines fall at 0, 2 and 4: 604797, 604799 and 1.
    for (float t : {604797.0f, 604798.0f, 604799.0f, 0.0f, 1.0f, 2.0f}) {
        deliver(lla_4A(t));
        deliver(lla_4A(t), 1);
    }
    const std::vector<std::string> want{"604797.00 ", "604799.00 ", "1.00 "};
    EXPECT_EQ(lines(1), want);
    EXPECT_EQ(lines(2), want);
    EXPECT_EQ(log.Panel_Duration.caption(), " 0 00:00:05");

    struct Case {
        double a, b, step;
    } steps[] = {{604799, 0, 1}, {0, 604799, -1}, {100, 400, 300}, {604000, 1000, 1800}};
    // The difference is folded to the nearer side of the week: 1000 - 604000 = -603000, and 604800
    // added gives 1800.
    for (const Case& c : steps)
        EXPECT_DOUBLE_EQ(korb::gps_time::unwrap_tow(c.a, c.b), c.step) << c.a << " " << c.b;
    EXPECT_EQ(duration_text(3723), " 0 01:02:03");
    EXPECT_EQ(duration_text(604800 + 86400 + 61), " 8 00:01:01");
    EXPECT_EQ(duration_text(30 * 86400.0), " 30 00:00:00");
}

TEST_F(Logging, RunsLongerThanAWeekKeepTheirDuration) {
    log.Edit_Interval.user_edit("3600");
    log.Button_StartClick();
    float t = 302400.0f;
    // Nine days from the middle of a week cross its end, and start and end times alone would give
    // 9 - 7 = 2 days. The duration has to be summed from step to step.
    for (int hour = 0; hour <= 24 * 9; ++hour) {
        deliver(lla_4A(t));
        t = static_cast<float>(std::fmod(t + 3600.0, 604800.0));
    }
    EXPECT_EQ(lines().size(), 24u * 9 + 1);
    EXPECT_EQ(log.Panel_Duration.caption(), " 9 00:00:00");
}

TEST_F(Logging, BiasWarningOncePerPortPerStart) {
    log.CheckBox_Bias.set_checked(true);
    log.Button_StartClick();
    rec(1).monitored = 1;
    // 0x42 brings a position and a time but no bias. The first report raises the warning and the
    // second stays quiet.
    deliver(xyz_42(1), 1);
    deliver(xyz_42(2), 1);
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0],
              (ui::MessageRequest{"Port 2 monitored but not outputting bias.", "Log Warning",
                                  ui::MsgButtons::OK, ui::MsgIcon::Warning, 1}));
    log.Button_StartClick(); // while on: only the warnings start over
    deliver(xyz_42(3), 1);
    EXPECT_EQ(box.asked.size(), 2u);
    // The displayed port's 0x42 disables the box, and unchecks it only when logging is off.
    deliver(xyz_42(4));
    EXPECT_FALSE(log.CheckBox_Bias.enabled());
    EXPECT_TRUE(log.CheckBox_Bias.checked());
    log.Button_StopClick();
    deliver(xyz_42(5));
    EXPECT_FALSE(log.CheckBox_Bias.checked());
    deliver(lla_4A(6));
    EXPECT_TRUE(log.CheckBox_Bias.enabled());
}

TEST_F(Logging, UnusableFileNamesAreRefusedAndLostLinesAreShown) {
    log.Edit_FileRoot.user_edit(dir.path + "/missing/data");
    // The directory does not exist, so the file cannot be created and Start must leave logging
    // off.
    log.Button_StartClick();
    EXPECT_FALSE(log.logging_on());
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_NE(box.asked[0].text.find(dir.path + "/missing/data1.dat"), std::string::npos);
    EXPECT_EQ(f->Panel_LogStatus.caption(), "Logging Off");

    // A long path is kept whole.
    const std::string deep = dir.path + "/" + std::string(150, 'd');
    std::filesystem::create_directory(deep);
    log.Edit_FileRoot.user_edit(deep + "/data");
    log.Button_StartClick();
    ASSERT_TRUE(log.logging_on());
    deliver(lla_4A(1));
    EXPECT_EQ(lines_of(deep + "/data1.dat").size(), 1u);

    // The directory goes away: the line is lost, and the panel says so until the next Start.
    std::filesystem::remove_all(deep);
    deliver(lla_4A(2));
    EXPECT_EQ(f->Panel_LogStatus.color(), ui::kRed);
    EXPECT_NE(f->Panel_LogStatus.hint().find(deep + "/data1.dat"), std::string::npos);
    deliver(lla_4A(3));
    EXPECT_EQ(f->Panel_LogStatus.color(), ui::kRed);
    EXPECT_EQ(log.Panel_DataSets.caption(), "1"); // only the line that reached the file
    EXPECT_EQ(log.Panel_Data.caption(), " 1.00");
}

TEST_F(Logging, FormatCardWordForWord) {
    EXPECT_EQ(format.caption(), "Data Logging Formats");
    EXPECT_EQ(format.heading[2]->caption(), "Data Meaning");
    EXPECT_EQ(format.heading[4]->caption(), "KORB Packet");
    EXPECT_EQ(format.cell(0, 0).caption(), "Time of Week (s)");
    EXPECT_EQ(format.cell(0, 4).caption(), "0x42, 0x4A, 0x83, or 0x84");
    EXPECT_EQ(format.cell(3, 1).caption(), "142");
    EXPECT_EQ(format.cell(3, 2).caption(), "SV number (+128 if selected)**");
    EXPECT_EQ(format.cell(20, 2).caption(), "error code 2");
    EXPECT_EQ(format.cell(20, 4).caption(), "0x4B (byte 1)");
    EXPECT_EQ(format.cell(25, 2).caption(), "TDOP");
    EXPECT_EQ(format.notes[3]->caption(),
              "** The SV shown above is SV 14.  The number 128 is added to show that the SV is "
              "currently being used in the fix.");
    log.Button_LogFormat.user_click();
    EXPECT_TRUE(format.visible());
}

// ---- Raw capture ----------------------------------------------------------------------------

TEST(CaptureFrame, DoublesEveryDleAndFitsTheLargestPacket) {
    std::array<std::uint8_t, kCaptureFrameMax> out{};
    const Bytes data{0x01, 0x10, 0x03, 0x10};
    const std::size_t n = capture_frame(0x8F, data, out);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(n)),
              (Bytes{0x10, 0x8F, 0x01, 0x10, 0x10, 0x03, 0x10, 0x10, 0x10, 0x03}));
    // The worst case: each data byte is doubled, and the opening 0x10, the identifier and the
    // closing 10 03 add four, so kCaptureFrameMax is 2 * kCaptureDataMax + 4.
    const Bytes all_dle(kCaptureDataMax, 0x10);
    EXPECT_EQ(capture_frame(0x58, all_dle, out), kCaptureFrameMax);
    EXPECT_EQ(out[kCaptureFrameMax - 1], 0x03);
    // The limit is on the data: these zeros need no doubling and would fit in out, yet one byte
    // too many gives 0 and no frame.
    EXPECT_EQ(capture_frame(0x58, Bytes(kCaptureDataMax + 1, 0), out), 0u);
}

TEST_F(Logging, CaptureStartStopAndAppend) {
    EXPECT_EQ(korb.caption(), "KORB Logging Setup and Status");
    EXPECT_EQ(korb.client_width(), 441);
    EXPECT_EQ(korb.client_height(), 127);
    korb.Button_StartClick();
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "No KORB file selected.");
    EXPECT_EQ(box.asked[0].caption, "Error");
    EXPECT_FALSE(korb.capture_on());

    const std::string krb = dir.path + "/run.krb";
    files.answers.push_back(krb);
    korb.Button_OpenClick();
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].filter, "KORB Files (*.krb)|*.krb|All Files (*.*)|*.*");
    EXPECT_EQ(files.asked[0].default_ext, ".krb");
    EXPECT_FALSE(files.asked[0].must_exist);
    EXPECT_EQ(korb.Panel_Filename.caption(), krb);

    korb.Button_StartClick();
    EXPECT_TRUE(korb.capture_on());
    EXPECT_EQ(f->Panel_Record.caption(), "Korb");
    EXPECT_FALSE(korb.Button_Open.enabled());
    EXPECT_EQ(korb.Label_OnOff.caption(), "On");
    EXPECT_EQ(korb.Shape_OnOff.color(), ui::kLime);
    rec(1).monitored = 1;
    deliver(P({0x46}).u8(0x10).u8(0x03).b);
    deliver(P({0x82}).u8(1).b, 1); // a monitored port that is not displayed
    log.Button_StartClick();
    EXPECT_EQ(f->Panel_Record.caption(), "Korb/Data");
    korb.Button_StopClick();
    EXPECT_EQ(f->Panel_Record.caption(), "Data");
    EXPECT_EQ(korb.Label_OnOff.caption(), "Off");
    EXPECT_EQ(korb.Shape_OnOff.color(), ui::kGrey);
    // Seven bytes: the first data byte is doubled, and the packet of port 2 is absent although
    // that port is monitored, as capture follows the displayed port.
    const std::string first("\x10\x46\x10\x10\x03\x10\x03", 7);
    EXPECT_EQ(slurp(krb), first);

    korb.CheckBox_Append.set_checked(true);
    korb.Button_StartClick();
    deliver(P({0x82}).u8(2).b);
    korb.Button_StopClick();
    EXPECT_EQ(slurp(krb), first + std::string("\x10\x82\x02\x10\x03", 5));
    korb.CheckBox_Append.set_checked(false);
    korb.Button_StartClick();
    deliver(P({0x82}).u8(3).b);
    korb.Button_StopClick();
    EXPECT_EQ(slurp(krb), std::string("\x10\x82\x03\x10\x03", 5));
    korb.Button_StopClick(); // while off: displays only
    EXPECT_EQ(korb.Label_OnOff.caption(), "Off");
    EXPECT_EQ(box.asked.size(), 1u);

    // The name is accepted as given; the missing directory shows up when Start opens the file, and
    // the message adds the system's reason.
    korb.set_file_name(dir.path + "/no/such.krb");
    korb.Button_StartClick();
    ASSERT_EQ(box.asked.size(), 2u);
    EXPECT_EQ(box.asked[1].text, "Unable to open data record file.\n" + dir.path +
                                     "/no/such.krb: No such file or directory");
    EXPECT_FALSE(korb.capture_on());
}

TEST_F(Logging, PacketsLongerThanAnyReportAreCapturedWhole) {
    const std::string krb = dir.path + "/long.krb";
    korb.set_file_name(krb);
    korb.Button_StartClick();
    // One byte for the identifier and the largest data, all 0x10, so that the frame also reaches
    // its largest size.
    Bytes packet(1 + kCaptureDataMax, 0x10);
    packet[0] = 0x13;
    deliver(packet);
    korb.Button_StopClick();
    const std::string got = slurp(krb);
    ASSERT_EQ(got.size(), kCaptureFrameMax);
    EXPECT_EQ(got.substr(0, 4), std::string("\x10\x13\x10\x10", 4));
    EXPECT_EQ(got.substr(got.size() - 2), std::string("\x10\x03", 2));
}

TEST_F(Logging, CaptureWriteFailuresAreReportedAndCaptureGoesOn) {
    const std::string krb = dir.path + "/full.krb";
    korb.set_file_name(krb);
    // From here to the end of the test writes fail, although opening the file still succeeds.
    watch_test::FullDisk full;
    korb.Button_StartClick();
    ASSERT_TRUE(korb.capture_on());
    Bytes packet(200, 0x10);
    packet[0] = 0x58;
    // 199 data bytes doubled and 4 around them make 402 bytes a frame, so 200 frames are 80400
    // bytes. That is more than the stream holds back, and the failures still bring up a single
    // message.
    for (int i = 0; i < 200; ++i) // past the stream's buffer
        deliver(packet);
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_NE(box.asked[0].text.find(krb), std::string::npos);
    EXPECT_TRUE(korb.capture_on());
    deliver(packet);
    korb.Button_StopClick(); // the last frames fail at the flush
    ASSERT_EQ(box.asked.size(), 2u);
    EXPECT_EQ(box.asked[1].caption, "Error");
}

TEST_F(Logging, CaptureReachesTheFileOnceASecondAndAtEveryStop) {
    const std::string krb = dir.path + "/live.krb";
    korb.set_file_name(krb);
    EXPECT_FALSE(korb.Timer_Flush.timer_enabled());
    korb.Button_StartClick();
    ASSERT_TRUE(korb.Timer_Flush.timer_enabled());
    EXPECT_EQ(korb.Timer_Flush.interval(), 1000);
    deliver(P({0x82}).u8(7).b);
    EXPECT_EQ(slurp(krb), ""); // buffered for now
    // The timer is fired by hand, so the test need not wait for a real second to pass.
    korb.Timer_Flush.fire();
    const std::string one("\x10\x82\x07\x10\x03", 5);
    EXPECT_EQ(slurp(krb), one); // a live reader sees it while capture goes on
    deliver(P({0x82}).u8(8).b);
    korb.Timer_Flush.fire();
    EXPECT_EQ(slurp(krb), one + std::string("\x10\x82\x08\x10\x03", 5));
    korb.Button_StopClick();
    EXPECT_FALSE(korb.Timer_Flush.timer_enabled());

    // A flush that fails names the file once, and capture goes on.
    const std::string full_krb = dir.path + "/full.krb";
    korb.set_file_name(full_krb);
    watch_test::FullDisk full;
    korb.Button_StartClick();
    deliver(P({0x82}).u8(9).b);
    korb.Timer_Flush.fire();
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_NE(box.asked[0].text.find(full_krb), std::string::npos);
    EXPECT_TRUE(korb.capture_on());
    korb.Button_StopClick();
}

TEST_F(Logging, ProgramEndWritesTheBufferedFrames) {
    const std::string krb = dir.path + "/end.krb";
    korb.set_file_name(krb);
    korb.Button_StartClick();
    deliver(P({0x82}).u8(7).b);
    EXPECT_EQ(slurp(krb), ""); // buffered
    // The main form ends the capture as the program closes, without a click on Stop, and the frame
    // still in the buffer must reach the file.
    f->FormDestroy();
    EXPECT_EQ(slurp(krb), std::string("\x10\x82\x07\x10\x03", 5));
    EXPECT_FALSE(korb.capture_on());
}

TEST(QuitSignals, SignalsBecomeAReadablePipeInsteadOfEndingTheProgram) {
    {
        // Lives in its own block so that its end, which restores the handlers, comes before the
        // check at the bottom.
        watch::QuitSignals quit;
        ASSERT_TRUE(quit.valid());
        EXPECT_FALSE(quit.take());
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            // raise returns after the handler has run, so take can be asked at once. Without the
            // handler the signal would end the test program.
            ASSERT_EQ(std::raise(sig), 0);
            EXPECT_TRUE(quit.take()) << sig;
        }
    }
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL); // the previous handler is back
}

} // namespace
