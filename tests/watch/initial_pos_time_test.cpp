// Position and time between the PC and the receiver: the two dialogs, the position file and
// the clock, against the simulated receiver where it answers.
#include "transfer_rig.h"

#include "korb/k_codec.h"
#include "watch/IniTime.h"

#include <cmath>
#include <limits>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::file_text;
using watch_test::frame;
using watch_test::write_text;
namespace pc = platform::clock;

// Builds the 13 bytes of an upload before framing: the id at offset 0, then three 4-byte floats at
// offsets 1, 5 and 9. The tests compare these bytes with what the port sent, so an offset changed
// here shifts the expected packet and not the sent one.
Bytes floats(std::uint8_t id, float a, float b, float c) {
    Bytes p(13);
    p[0] = id;
    korb::monitor::bPutFloat(a, &p[1]);
    korb::monitor::bPutFloat(b, &p[5]);
    korb::monitor::bPutFloat(c, &p[9]);
    return p;
}

// Shares the rig's simulated receiver, scripted message box and file answers between the dialog,
// download and clock tests. The time conversion tests need none of these and use plain TEST.
struct PositionTime : watch_test::TransferRig {
    TForm_InitialPos& dlg() { return t().initial_pos; }
    // The whole request the dialog should raise, so comparing against it also checks caption,
    // buttons and icon. The icon tells two failures apart: the wrong coordinate type gives a
    // Warning, an unreadable file none.
    ui::MessageRequest error(const std::string& text, ui::MsgIcon icon = ui::MsgIcon::None) {
        return {text, "Error", ui::MsgButtons::OK, icon, 1};
    }
};

// ---- The initial position dialog ------------------------------------------------------------

TEST_F(PositionTime, UploadOptionsShowOneGroupAndEnableTheFileButtons) {
    boot();
    main().InitializePosition.user_click();
    EXPECT_TRUE(dlg().visible());
    // With no option chosen (-1) the LLA group is on view but disabled, and the ECEF group is
    // hidden.
    EXPECT_EQ(dlg().RadioGroup_PosMode.item_index(), -1);
    EXPECT_FALSE(dlg().GroupBox_LLA.enabled());
    EXPECT_TRUE(dlg().GroupBox_LLA.visible());
    EXPECT_FALSE(dlg().GroupBox_ECEF.enabled());
    EXPECT_FALSE(dlg().GroupBox_ECEF.visible());
    // The order alternates ECEF, LLA, ECEF, LLA, so each selection has to hide the group the
    // previous one showed.
    for (int mode : {1, 2, 3, 0}) {
        dlg().RadioGroup_PosMode.user_select(mode);
        // Options 0 and 2 take latitude, longitude and altitude; 1 and 3 take X, Y and Z. The
        // tests below split the modes the same way.
        const bool lla = mode == 0 || mode == 2;
        EXPECT_EQ(dlg().GroupBox_LLA.visible(), lla) << mode;
        EXPECT_EQ(dlg().GroupBox_LLA.enabled(), lla) << mode;
        EXPECT_EQ(dlg().GroupBox_ECEF.visible(), !lla) << mode;
        EXPECT_EQ(dlg().GroupBox_ECEF.enabled(), !lla) << mode;
        EXPECT_TRUE(dlg().Button_File1.enabled() && dlg().Button_File2.enabled());
    }
}

TEST_F(PositionTime, ApplySendsTheSelectedUploadOrNamesTheBadText) {
    boot();
    // With the simulated receiver off, the test itself reads the upload back through pty.take().
    sim_on = false;
    // An empty `sent` means nothing may reach the port, and a null `message` means no box. Mode -1
    // has both: nothing chosen, so OK sends nothing, raises no complaint and still closes the
    // dialog. Its texts go into the X, Y and Z edits, since the mode is neither 0 nor 2.
    struct Case {
        int mode;
        const char *a, *b, *c;
        Bytes sent;
        const char* message;
    } cases[] = {
        {0, "45", "-90", "100",
         floats(0x2B, static_cast<float>(45 * kDegToRad), static_cast<float>(-90 * kDegToRad), 100),
         nullptr},
        {2, " 10.5", "+20 ", "-3",
         floats(0x32, static_cast<float>(10.5 * kDegToRad), static_cast<float>(20 * kDegToRad), -3),
         nullptr},
        {1, "1.5", "-2", "3e3", floats(0x23, 1.5f, -2, 3000), nullptr},
        {3, "4", "5", "6", floats(0x31, 4, 5, 6), nullptr},
        {-1, "1", "2", "3", {}, nullptr},
        {0, "45", "9O", "1", {}, "'9O' is not a valid floating point value"},
        {3, "", "5", "6", {}, "'' is not a valid floating point value"},
        {1, "1", "nan", "6", {}, "'nan' is not a valid floating point value"},
        {1, "1,5", "5", "6", {}, "'1,5' is not a valid floating point value"},
    };
    // The table works out its radians with kDegToRad, so the constant is pinned to a literal here:
    // 45 degrees is 0.785398 rad. Without this line a wrong constant could agree with itself.
    EXPECT_FLOAT_EQ(static_cast<float>(45 * kDegToRad), 0.785398f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.a + " " + c.b);
        dlg().RadioGroup_PosMode.set_item_index(c.mode);
        const bool lla = c.mode == 0 || c.mode == 2;
        (lla ? dlg().Edit_Lat : dlg().Edit_X).user_edit(c.a);
        (lla ? dlg().Edit_Lon : dlg().Edit_Y).user_edit(c.b);
        (lla ? dlg().Edit_Alt : dlg().Edit_Z).user_edit(c.c);
        box.asked.clear();
        // OK closed the dialog if the previous case was sent, so it is shown again before the
        // click.
        dlg().show();
        dlg().Button_OK.user_click();
        EXPECT_EQ(pty.take(c.sent.empty() ? 30 : 500), c.sent.empty() ? Bytes{} : frame(c.sent));
        if (c.message) {
            ASSERT_EQ(box.asked.size(), 1u);
            EXPECT_EQ(box.asked[0].text, c.message);
            EXPECT_TRUE(dlg().visible()); // OK closes only after sending
        } else {
            EXPECT_TRUE(box.asked.empty());
            EXPECT_FALSE(dlg().visible());
        }
    }
    // Y and Z still hold "5" and "6" from the last table case, which was ECEF too. Only X is
    // edited, so the frame expected below is 7, 5, 6.
    dlg().RadioGroup_PosMode.set_item_index(1);
    dlg().Edit_X.user_edit("7");
    dlg().Button_Apply.user_click();
    EXPECT_EQ(pty.take(), frame(floats(0x23, 7, 5, 6)));
    dlg().Edit_Y.user_edit("-1e400"); // beyond any number
    dlg().Button_Apply.user_click();
    EXPECT_EQ(pty.take(30), Bytes{});
    EXPECT_TRUE(dlg().visible());
    // The box quotes the whole text, however long and whatever it holds.
    for (const std::string& text : {std::string(400, '7') + "x", std::string("47.\0x", 5)}) {
        // The second text is built with an explicit length of 5 to keep its NUL. Code that stopped
        // at the NUL would see "47.", which reads as a number, and would send it instead of
        // complaining.
        dlg().Edit_Y.user_edit(text);
        box.asked.clear();
        dlg().Button_Apply.user_click();
        ASSERT_EQ(box.asked.size(), 1u);
        EXPECT_EQ(box.asked[0].text, "'" + text + "' is not a valid floating point value");
    }
}

TEST_F(PositionTime, FromFileFillsTheEditsOfTheMatchingOption) {
    boot();
    // The first word of the file is the coordinate type, 1 for ECEF and 0 for LLA, and must fit
    // the selected option. The type is judged before the edits are touched, so a refused file
    // leaves them as they were. In the first case 3870000.004 becomes "3870000.00": near that size
    // neighbouring floats are 0.25 apart. ECEF edits show two decimals, latitude and longitude
    // three, altitude one, so 12.34 shows as "12.3".
    struct Case {
        const char* content;
        int mode;
        std::array<const char*, 3> edits; // X/Lat, Y/Lon, Z/Alt; null: untouched
        const char* message;
        ui::MsgIcon icon;
    } cases[] = {
        // Read as single precision, as the file's reader always did.
        {"1 -2700000.25 4290000.5\n3870000.004\n",
         1,
         {"-2700000.25", "4290000.50", "3870000.00"},
         nullptr,
         ui::MsgIcon::None},
        {"1 100 200 300", 2, {}, "Position data is in ECEF.", ui::MsgIcon::Warning},
        {"0\t-37.5  -122.25 12.34", 0, {"-37.500", "-122.250", "12.3"}, nullptr, ui::MsgIcon::None},
        {"0 1 2 3", 3, {}, "Position data is in LLA.", ui::MsgIcon::Warning},
        {"0 1 2 3", -1, {}, "Position data is in LLA.", ui::MsgIcon::Warning},
        {"2 1 2 3", 0, {}, "Position data file format incorrect", ui::MsgIcon::None},
        {"1 12.5 north", 1, {}, "Position data file format incorrect", ui::MsgIcon::None},
        {"", 1, {}, "Position data file format incorrect", ui::MsgIcon::None},
        // Each word whole: no code cut from "1.5", no number cut from "3x", nothing that only
        // fails at Apply ("nan", beyond single precision) and no code wrapped round from 2^32 + 1.
        {"1.5 2 3 4", 1, {}, "Position data file format incorrect", ui::MsgIcon::None},
        {"0 1 2 3x", 0, {}, "Position data file format incorrect", ui::MsgIcon::None},
        {"0 nan 2 3", 0, {}, "Position data file format incorrect", ui::MsgIcon::None},
        {"1 1e39 2 3", 1, {}, "Position data file format incorrect", ui::MsgIcon::None},
        {"4294967297 1 2 3", 1, {}, "Position data file format incorrect", ui::MsgIcon::None},
        // What follows the fourth word is not read.
        {"0 1 2 3 trailing words", 0, {"1.000", "2.000", "3.0"}, nullptr, ui::MsgIcon::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        dlg().RadioGroup_PosMode.set_item_index(c.mode);
        // Each edit starts from a known text, so a refused file that had filled some of them
        // before failing would show up.
        for (ui::Edit* e : {&dlg().Edit_X, &dlg().Edit_Y, &dlg().Edit_Z, &dlg().Edit_Lat,
                            &dlg().Edit_Lon, &dlg().Edit_Alt})
            e->set_text("old");
        write_text(path("pos.dat"), c.content);
        files.answers = {path("pos.dat")};
        box.asked.clear();
        (c.mode == 1 || c.mode == 3 ? dlg().Button_File2 : dlg().Button_File1).user_click();
        EXPECT_EQ(files.asked.back(),
                  (ui::FileRequest{"", "Data Files (*.dat)|*.dat|All Files (*.*)|*.*", ".dat", " ",
                                   true}));
        if (c.message) {
            ASSERT_EQ(box.asked.size(), 1u);
            EXPECT_EQ(box.asked[0], error(c.message, c.icon));
        } else {
            EXPECT_TRUE(box.asked.empty());
        }
        // Mode -1 falls on the ECEF side here, while its click above goes to Button_File1. Its
        // expected texts are null, so the edits looked at must still read "old".
        const bool lla = c.mode == 0 || c.mode == 2;
        ui::Edit* edits[3] = {lla ? &dlg().Edit_Lat : &dlg().Edit_X,
                              lla ? &dlg().Edit_Lon : &dlg().Edit_Y,
                              lla ? &dlg().Edit_Alt : &dlg().Edit_Z};
        // A null entry stands for the "old" set above and covers the refused files.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(edits[i]->text(), c.edits[static_cast<std::size_t>(i)]
                                            ? c.edits[static_cast<std::size_t>(i)]
                                            : "old");
    }
    EXPECT_EQ(pty.take(30), Bytes{}); // loading sends nothing
    // No file chosen: the text alone; a file that cannot be opened: its path and why.
    for (const char* answer : {"", "/no/such/file.dat"}) {
        // The empty answer stands for a file dialog closed without a choice. Loading reports that
        // as an error, unlike the download, which then stays silent.
        files.answers = {answer};
        box.asked.clear();
        dlg().Button_File1.user_click();
        ASSERT_EQ(box.asked.size(), 1u);
        EXPECT_EQ(box.asked[0],
                  error(*answer == '\0' ? std::string("Couldn't open position data file.")
                                        : "Couldn't open position data file.\n" +
                                              std::string(answer) + ": No such file or directory"));
    }
}

// ---- The position download ---------------------------------------------------------------------

TEST_F(PositionTime, DownloadedPositionRoundTripsIntoTheDialog) {
    sim::Config cfg = quiet_config();
    cfg.lat_deg = -37.5;
    cfg.lon_deg = -122.25;
    cfg.alt_m = 12.0;
    boot(cfg);
    rx.cur.pos_code = 0x02; // single-precision LLA: 0x4A
    files.answers = {path("pos.dat")};
    main().InitializeDownloadPos.user_click();
    // Stops at the first message box, and gives up after 60 ticks so that a download that never
    // completes fails the assertion below instead of hanging.
    for (int i = 0; i < 60 && box.asked.empty(); ++i)
        ticks(1);
    ASSERT_EQ(box.asked.size(), 1u);
    // The request must be cleared once served, or later position packets would ask for a file
    // again.
    EXPECT_FALSE(main().download_request);
    const std::string line = file_text(path("pos.dat"));
    EXPECT_EQ(line.rfind("0 -37.500 -122.250 ", 0), 0u) << line;
    // The prefix checked above is 19 characters long: "0 " is 2, "-37.500 " is 8 and "-122.250 "
    // is 9. The altitude therefore starts at index 19.
    const double alt = std::stod(line.substr(19));
    EXPECT_NEAR(alt, 12.0, 1.0);
    char shown[128];
    // The expected text takes its altitude from the file, because the receiver's own value is only
    // known to within a metre. File and message must still agree to the decimal.
    std::snprintf(shown, sizeof shown,
                  "Position successfully downloaded.\n\nLat: -37.500\nLon: -122.250\nAlt: %.1f",
                  alt);
    EXPECT_EQ(box.asked[0],
              (ui::MessageRequest{shown, "Success", ui::MsgButtons::OK, ui::MsgIcon::None, 1}));
    ticks(10); // offered once only
    EXPECT_EQ(files.asked.size(), 1u);

    main().InitializePosition.user_click();
    dlg().RadioGroup_PosMode.user_select(2); // Exact LLA
    // The file just written is now the one to load, so the download's format must be one the
    // dialog can read.
    files.answers = {path("pos.dat")};
    dlg().Button_File1.user_click();
    EXPECT_EQ(dlg().Edit_Lat.text(), "-37.500");
    EXPECT_EQ(dlg().Edit_Lon.text(), "-122.250");
    // An exact comparison holds because both the file and the edit carry one decimal.
    EXPECT_EQ(std::stod(dlg().Edit_Alt.text()), alt);
}

TEST_F(PositionTime, DownloadFormatsByReport) {
    boot();
    // Each value has more decimals than any report prints, so the rounding shows: latitude
    // 37.123456789 becomes 37.123 for 0x4A and 37.12346 for 0x84.
    PortFix fix;
    fix.x = -2700000.123456;
    fix.y = 4290000.5;
    fix.z = 3870000.0049;
    fix.lat = 37.123456789;
    fix.lon = -122.987654321;
    fix.alt = 15.4567;
    // The report code picks both the layout and the precision. 0x42 and 0x83 write type 1 with X,
    // Y and Z to two or five decimals. 0x4A and 0x84 write type 0, with angles to three or five
    // decimals and altitude to one or three: 15.4567 gives 15.5 or 15.457.
    struct Case {
        std::uint8_t code;
        const char* line;
        const char* shown;
    } cases[] = {
        {0x42, "1 -2700000.12 4290000.50 3870000.00",
         "Position successfully downloaded.\n\nX: -2700000.12\nY: 4290000.50\nZ: 3870000.00"},
        {0x4A, "0 37.123 -122.988 15.5",
         "Position successfully downloaded.\n\nLat: 37.123\nLon: -122.988\nAlt: 15.5"},
        {0x83, "1 -2700000.12346 4290000.50000 3870000.00490",
         "Position successfully downloaded.\n\nX: -2700000.12346\nY: 4290000.50000\nZ: "
         "3870000.00490"},
        {0x84, "0 37.12346 -122.98765 15.457",
         "Position successfully downloaded.\n\nLat: 37.12346\nLon: -122.98765\nAlt: 15.457"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The old content is longer than the new line, so a file that was overwritten without
        // being truncated would keep a tail and fail the comparison.
        write_text(path("pos.dat"), "previous content, longer than any line written here......");
        files.answers = {path("pos.dat")};
        box.asked.clear();
        // Called directly with a prepared fix, so the formats are checked without waiting for the
        // receiver to send each kind of report.
        download_position(c.code, fix, box, files);
        EXPECT_EQ(file_text(path("pos.dat")), c.line);
        ASSERT_EQ(box.asked.size(), 1u);
        EXPECT_EQ(box.asked[0].text, c.shown);
        EXPECT_EQ(box.asked[0].caption, "Success");
    }
    EXPECT_EQ(
        files.asked.back(),
        (ui::FileRequest{"", "Data Files (*.dat)|*.dat|All Files (*.*)|*.*", "", " ", false}));
    box.asked.clear();
    // No file chosen ends the download without a message.
    files.answers = {""};
    download_position(0x42, fix, box, files);
    EXPECT_TRUE(box.asked.empty());
    files.answers = {path("no/dir/pos.dat")};
    download_position(0x42, fix, box, files);
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0], error("Unable to open data file.\n" + path("no/dir/pos.dat") +
                                      ": No such file or directory",
                                  ui::MsgIcon::Warning));
}

// ---- Time ------------------------------------------------------------------------------------

// The day count of the time upload as first written: common-year month offsets and a leap
// day counted from 1 March of every fourth year.
long formula_days(int y, int m, int d) {
    static constexpr int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The -6 makes 6 January 1980 day 0. The last term counts months from March 1976 in blocks of
    // 48, adding a leap day each fourth March. For 1 March 2000: 1 + 59 + 20 * 365 - 6 + 288 / 48
    // = 7360.
    return d + before[m - 1] + (y - 1980) * 365L - 6 + ((y - 1976) * 12 + m - 3) / 48;
}

// The clock download's calendar as first written: whole years from 1980 (from 6 January),
// every fourth year a leap year, then months.
pc::CalendarTime formula_calendar(long t) {
    // Second 0 is 6 January, five days after the start of 1980, hence the 5. For day 7360, n is
    // 7365; the twenty years 1980 to 1999 take 7305 and leave 60, and January and February 2000
    // take 31 + 29, leaving 0, which is 1 March.
    long n = t / 86400 + 5; // days since 1 January 1980
    int y = 1980;
    for (;;) {
        const long len = y % 4 == 0 ? 366 : 365;
        if (n < len)
            break;
        n -= len;
        ++y;
    }
    // n is now the zero-based day of the year. The loop below takes whole months off it, so both m
    // and n need 1 added to become calendar values.
    int months[12] = {31, y % 4 == 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int m = 0;
    while (n >= months[m])
        n -= months[m++];
    // The weekday is not worked out here, so a caller has to clear it on the other side before
    // comparing.
    pc::CalendarTime c;
    c.year = y;
    c.month = m + 1;
    c.day = static_cast<int>(n) + 1;
    c.hour = static_cast<int>(t % 86400 / 3600);
    c.minute = static_cast<int>(t % 3600 / 60);
    c.second = static_cast<int>(t % 60);
    return c;
}

TEST(TimeConversion, UploadTimesOfTheListedDates) {
    // Weeks run on past 1023 without wrapping: 7 April 2019 is week 2048, not 0. For 12 August
    // 2004 the day count is 8985, which is 1283 weeks and 4 days, and 4 * 86400 = 345600.
    struct Case {
        int y, m, d, h;
        std::int16_t week;
        float tow;
    } cases[] = {
        {1980, 1, 6, 0, 0, 0.0f},
        {2004, 8, 12, 0, 1283, 345600.0f},
        {2000, 3, 1, 12, 1051, 302400.0f},
        {1999, 8, 21, 23, 1023, 604800.0f - 3600}, // the end of the first 1024 weeks
        {2019, 4, 7, 0, 2048, 0.0f},
    };
    for (const Case& c : cases) {
        // The 999 in the seventh field must not change the result, as the time of week is compared
        // exactly.
        pc::CalendarTime cal{c.y, c.m, c.d, c.h, 0, 0, 999, 0};
        const GpsTime g = gps_time_of(cal);
        EXPECT_EQ(g.week, c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(g.time_of_week, c.tow) << c.y << "-" << c.m << "-" << c.d;
    }
    EXPECT_EQ(formula_days(2000, 3, 1), 7360);
}

TEST(TimeConversion, GregorianCodeMatchesTheFirstFormulasUntil2099) {
    const std::int64_t first = pc::from_calendar({1980, 1, 6, 0, 0, 0, 0, 0}) / 1000;
    const std::int64_t last = pc::from_calendar({2099, 12, 31, 0, 0, 0, 0, 0}) / 1000;
    for (std::int64_t unix_s = first; unix_s <= last; unix_s += 86400) {
        // Seconds since the GPS epoch, at 13:14:15 on each day. A time other than midnight makes
        // hours, minutes and seconds part of the comparison.
        const std::int64_t t = unix_s - kGpsEpochUnix + 13 * 3600 + 14 * 60 + 15;
        const pc::CalendarTime cal = pc::to_calendar((t + kGpsEpochUnix) * 1000);
        const GpsTime g = gps_time_of(cal);
        const long days = formula_days(cal.year, cal.month, cal.day);
        // The cast loses nothing: a time of week stays below 604800, and a float holds whole
        // numbers exactly up to 2^24. ASSERT stops at the first wrong day, where EXPECT could
        // print one failure for each of tens of thousands.
        ASSERT_EQ(g.week * 604800L + static_cast<long>(g.time_of_week),
                  days * 86400 + 13 * 3600 + 14 * 60 + 15)
            << cal.year << "-" << cal.month << "-" << cal.day;
        pc::CalendarTime want = formula_calendar(t);
        pc::CalendarTime got = cal;
        // formula_calendar leaves the weekday unset, so it is taken out of the comparison.
        got.weekday = 0;
        ASSERT_EQ(got, want) << cal.year << "-" << cal.month << "-" << cal.day;
    }
    // 2100 is no leap year: the first formulas are a day off from 1 March on.
    const pc::CalendarTime march{2100, 3, 1, 0, 0, 0, 0, 0};
    const long real_days = (pc::from_calendar(march) / 1000 - kGpsEpochUnix) / 86400;
    // On this date the formula's leap term is 124 * 12 / 48 = 31, while only 30 leap days have
    // passed since 1980. The conversions must therefore part from the formulas here.
    EXPECT_EQ(formula_days(2100, 3, 1), real_days + 1);
}

TEST_F(PositionTime, SetTimeSendsThePcClockAndTheLampFollowsTheAnswer) {
    sim::Config cfg = quiet_config();
    boot(cfg);
    // Moves the fake clock by the difference, so it reads exactly this time. The 250 ms must not
    // reach the packet, which carries 345600.0.
    clock.advance_ms(pc::from_calendar({2004, 8, 12, 0, 0, 0, 250, 0}) - clock.now_ms());
    ui::Shape& lamp = t().initial_time.Shape_TimeAccepted;
    // Lit beforehand to show that opening the dialog resets the lamp to grey.
    lamp.set_color(ui::kLime);
    main().InitializeTime.user_click();
    EXPECT_TRUE(t().initial_time.visible());
    EXPECT_EQ(lamp.color(), ui::kGrey);
    sim_on = false;
    t().initial_time.Button_SetTime.user_click();
    // Packet 0x2E holds the time of week as a float at offset 1 and the week as a 16-bit integer
    // at offset 5. The PC's time goes in without a leap second offset, whereas the clock download
    // subtracts one.
    Bytes p{0x2E, 0, 0, 0, 0, 0, 0};
    korb::monitor::bPutFloat(345600.0f, &p[1]);
    korb::monitor::bPutShort(std::uint16_t{1283}, &p[5]);
    const Bytes sent = pty.take();
    EXPECT_EQ(sent, frame(p));
    sim_on = true;
    // The simulation was off while the packet was caught, so the bytes are handed to the receiver
    // here to get its answer.
    sim::feed(rx, sent);
    ticks(2); // the fresh receiver has no time yet and takes the PC's
    EXPECT_EQ(lamp.color(), ui::kLime);
    ticks(60); // now it has its own
    t().initial_time.Button_SetTime.user_click();
    ticks(2);
    EXPECT_EQ(lamp.color(), ui::kRed);
    t().initial_time.Button_Cancel.user_click();
    EXPECT_FALSE(t().initial_time.visible());
}

TEST_F(PositionTime, ClockDownloadSetsThePcClockOrSaysWhyNot) {
    boot();
    ticks(40); // the receiver has time
    const std::int64_t before = clock.now_ms();
    main().InitializeTimeToPC.user_click();
    ticks(2);
    ASSERT_NE(clock.now_ms(), before);
    // The answer to the request was stored first: the clock is its GPS time less the offset.
    const double g = main().gps_seconds;
    // The expected value in Unix seconds: 18 is the offset between GPS time and UTC in seconds,
    // and flooring drops the fraction, as the check on whole seconds below requires.
    const auto want = static_cast<std::int64_t>(std::floor(g - 18)) + kGpsEpochUnix;
    EXPECT_NEAR(static_cast<double>(clock.now_ms() / 1000), static_cast<double>(want), 1.0);
    EXPECT_EQ(clock.now_ms() % 1000, 0);
    EXPECT_TRUE(box.asked.empty());

    // Makes the fake clock reject the setting, which has to give a message and leave the time
    // alone.
    clock.refuse_set = true;
    const std::int64_t kept = clock.now_ms();
    main().InitializeTimeToPC.user_click();
    ticks(2);
    EXPECT_EQ(clock.now_ms(), kept);
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0], (ui::MessageRequest{"Can't set time", "Time set failure.",
                                                ui::MsgButtons::OK, ui::MsgIcon::None, 1}));

    // A receiver reporting week 0 and second 0 has no time to give.
    sim_on = false;
    box.asked.clear();
    main().InitializeTimeToPC.user_click();
    // Takes the request off the line. The answer below is then written by the test in the
    // receiver's place.
    pty.take();
    // Packet 0x41 holds the time of week as a float at offset 1, the week as a 16-bit integer at 5
    // and the offset to UTC as a float at 7.
    Bytes zero{0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    pty.send(frame(zero));
    watch_test::settle();
    // The timer is fired by hand after the bytes have settled, so the answer is read in this one
    // pass.
    main().Timer_KORB.fire();
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Can't set time");
    // The text is the same as for a clock that refuses; only the caption tells the two reasons
    // apart.
    EXPECT_EQ(box.asked[0].caption, "GPS time is not available yet.");
    EXPECT_EQ(clock.now_ms(), kept);

    // Nor does one answering a time of week outside the week (-1 before it has time): the
    // date of week 2345 less a second would set the clock days off.
    for (const float tow : {-1.0f, -2.0f, 604800.0f, std::numeric_limits<float>::quiet_NaN()}) {
        box.asked.clear();
        main().InitializeTimeToPC.user_click();
        pty.take();
        Bytes nothing{0x41, 0, 0, 0, 0, 0x09, 0x29, 0x41, 0x90, 0, 0}; // week 2345, offset 18
        // Replaces the four zero bytes after the id. 604800 is the first value outside the week,
        // so the upper limit itself has to be refused.
        korb::monitor::bPutFloat(tow, &nothing[1]);
        pty.send(frame(nothing));
        watch_test::settle();
        main().Timer_KORB.fire();
        ASSERT_EQ(box.asked.size(), 1u) << tow;
        EXPECT_EQ(box.asked[0].caption, "GPS time is not available yet.") << tow;
        EXPECT_EQ(clock.now_ms(), kept) << tow;
    }

    // A time that is no number, or beyond any clock, is not set.
    clock.refuse_set = false;
    // The clock accepts settings again, so a refusal must come from the value. Converting NaN or a
    // number near 3e38 to a 64-bit integer is undefined in C++, so the check has to come before
    // the conversion.
    for (const float offset : {std::numeric_limits<float>::quiet_NaN(), 3e38f}) {
        box.asked.clear();
        download_time(1e9, offset, clock, box);
        ASSERT_EQ(box.asked.size(), 1u);
        EXPECT_EQ(box.asked[0].caption, "Time set failure.");
        EXPECT_EQ(clock.now_ms(), kept);
    }
}

} // namespace
