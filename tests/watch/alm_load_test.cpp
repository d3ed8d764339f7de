// Almanac and ephemeris transfers against the simulated receiver, and by hand where the
// receiver has to misbehave.
#include "transfer_rig.h"

#include "full_disk.h"
#include "sim/sim_encode.h"

#include <sys/stat.h>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::file_bytes;
using watch_test::frame;
using watch_test::write_file;

// Drives almanac and ephemeris transfers through the program's own menus and windows and checks
// what they leave behind: files, lamps, memo lines and the bytes on the port. A test boots the
// rig, queues a file name in files.answers and clicks a menu item, which starts the transfer. Then
// either run_transfer() plays it out against the simulated receiver, or sim_on is cleared and the
// test sends each answer itself and calls pass() to let the program handle it. The name must be
// queued before the click, because the click itself asks for the file. Lamps and memo lines last
// from one transfer to the next until their window is closed, so several tests close it in
// between.
constexpr const char* kLimeName = "(0,255,0)";
constexpr const char* kRedName = "(255,0,0)";
constexpr const char* kYellowName = "(255,255,0)";
constexpr const char* kGreyName = "(128,128,128)";

// Adds to the rig the expected file and the lamp readout. The block contents come from the rig's
// own simulated receiver, so the tests fix the file's framing and order, not the almanac values.
struct AlmanacTransfer : watch_test::TransferRig {
    // The file a download of the receiver's whole almanac set must give, block by block.
    Bytes expected_almanac_file(int last_prn) {
        // An almanac file opens with two zero bytes before its first block; ephemeris files,
        // checked further down, have no such header.
        Bytes f{0x00, 0x00};
        std::array<std::uint8_t, 255> data{};
        auto block = [&](std::uint8_t type, int prn) {
            const std::size_t n = sim::make_block(rx, type, prn, data);
            f.push_back(0x82);
            f.push_back(type);
            // Only satellite blocks carry a PRN byte. Their framing is therefore 5 bytes (0x82,
            // type, PRN, count, 0x83), against 4 for the other types.
            if (type == 2)
                f.push_back(static_cast<std::uint8_t>(prn));
            f.push_back(static_cast<std::uint8_t>(n));
            f.insert(f.end(), data.begin(), data.begin() + static_cast<long>(n));
            f.push_back(0x83);
            return n;
        };
        for (int prn = 1; prn <= last_prn; ++prn)
            block(2, prn);
        // The blocks for the whole system come after PRN 32, in the order 4, 5, 3. A download that
        // stops at an earlier satellite never reaches them, so a shorter file ends with its last
        // PRN.
        if (last_prn == 32)
            for (std::uint8_t type : {4, 5, 3})
                block(type, 0);
        return f;
    }
    std::size_t block_size(std::uint8_t type, int prn) {
        std::array<std::uint8_t, 255> data{};
        return sim::make_block(rx, type, prn, data);
    }
    // Names instead of colour values, so a failed comparison prints something readable. Each name
    // is copied into a string before buf is used for the next lamp.
    std::vector<std::string> lamp_colours() {
        std::vector<std::string> out;
        char buf[24];
        for (std::size_t i = 0; i < 32; ++i)
            out.push_back(ui::color_name(t().alm.Shape_SV[i].color(), buf));
        return out;
    }
};

TEST_F(AlmanacTransfer, FullDownloadWritesEveryBlockInOrderAndHandsThePortBack) {
    boot();
    // The dialog takes its answer from this list during the click, so it has to be filled first.
    files.answers = {path("alm.dat")};
    main().InitializeDownload.user_click();
    EXPECT_EQ(
        files.asked.at(0),
        (ui::FileRequest{"", "Data Files (*.dat)|*.dat|All Files (*.*)|*.*", "", " ", false}));
    EXPECT_TRUE(t().alm.visible());
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Downloading...");
    // While it runs nothing may pull the port away or send other commands.
    EXPECT_FALSE(main().Timer_KORB.timer_enabled());
    // One control from each group that could disturb the transfer, such as port selection, resets,
    // configuration and the monitor panels.
    for (ui::Control* c : std::initializer_list<ui::Control*>{
             &main().ComboBox_DisplayCom, &main().Button_TxAll, &main().InitializeDownload,
             &main().InitializeCold, &main().ConfigureIO, &main().MenuCOM_CloseAll,
             &main().GenericKORBCommand1, &main().Panel_MonCom[0]})
        EXPECT_FALSE(c->enabled()) << c->name();
    main().InitializeUpload.user_click(); // refused: no second dialog
    EXPECT_EQ(files.asked.size(), 1u);

    run_transfer();
    const Bytes got = file_bytes(path("alm.dat"));
    // The size is worked out apart from the content: 2 header bytes, 32 satellite blocks with 5
    // bytes of framing each, then three blocks with 4 each. A wrong length thus shows as a number
    // before the long byte comparison below.
    EXPECT_EQ(got.size(), 2 + 32 * (block_size(2, 1) + 5) + (block_size(4, 0) + 4) +
                              (block_size(5, 0) + 4) + (block_size(3, 0) + 4));
    EXPECT_EQ(got, expected_almanac_file(32));
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Download Complete");
    EXPECT_EQ(t().alm.Shape_LoadStatus.color(), ui::kLime);
    for (const ui::Shape* s : {&t().alm.Shape_Alm, &t().alm.Shape_Iono, &t().alm.Shape_UTC})
        EXPECT_EQ(s->color(), ui::kLime) << s->name();
    EXPECT_EQ(lamp_colours(), std::vector<std::string>(32, kLimeName));
    EXPECT_TRUE(main().Timer_KORB.timer_enabled());
    EXPECT_TRUE(main().ComboBox_DisplayCom.enabled());
    EXPECT_TRUE(main().InitializeCold.enabled());
    EXPECT_FALSE(main().DiagnosticsMenu.visible()); // visibility is not the transfer's
}

TEST_F(AlmanacTransfer, DownloadStopsAtTheFirstMissingAlmanacAndItsFileUploadsBack) {
    sim::Config cfg = quiet_config();
    // One bit per satellite, with bit 0 for PRN 1, so bit 4 withholds PRN 5.
    cfg.faults.no_almanac = 1u << 4; // PRN 5
    boot(cfg);
    files.answers = {path("alm.dat")};
    main().InitializeDownload.user_click();
    // Written after the click, with the download already under way. If the transfer wrote to the
    // chosen path itself, this content would not survive the failure.
    write_file(path("alm.dat"), expected_almanac_file(4)); // an earlier, shorter download
    run_transfer();
    // A download that fails leaves the chosen file as it was, and nothing beside it.
    EXPECT_EQ(file_bytes(path("alm.dat")), expected_almanac_file(4));
    // One directory entry, the chosen file itself, shows that the partial download was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Download Failure");
    // The lamps record how far it got: PRN 1 to 4 received, PRN 5 failed, and 6 to 32 never asked
    // for.
    std::vector<std::string> want(32, kGreyName);
    for (int i = 0; i < 4; ++i)
        want[static_cast<std::size_t>(i)] = kLimeName;
    want[4] = kRedName;
    EXPECT_EQ(lamp_colours(), want);

    // Without closing the status window the red lamp of PRN 5 spoils the upload.
    files.answers = {path("alm.dat")};
    // The file holds four good blocks, yet the result is a failure: the final status takes in all
    // the lamps, including those lit by an earlier transfer. Closing the window is what clears
    // them.
    main().InitializeUpload.user_click();
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Uploading...");
    run_transfer();
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Upload Failure");
    EXPECT_EQ(pty.take(), frame({0x26})); // the health request once the upload ended

    // Closed in between: four loads, all acknowledged, the other lamps stay grey.
    rx.alm_loaded = {};
    // With no transfer running, closing hides the window at once and resets the lamps and the
    // status text.
    t().alm.Button_Close.user_click();
    EXPECT_FALSE(t().alm.visible());
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Off");
    files.answers = {path("alm.dat")};
    main().InitializeUpload.user_click();
    run_transfer();
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Upload Complete");
    EXPECT_EQ(t().alm.Shape_LoadStatus.color(), ui::kLime);
    // PRN 5 goes from red to grey: the close cleared it, and the file has no block that would
    // light it again.
    want[4] = kGreyName;
    EXPECT_EQ(lamp_colours(), want);
    // The index is PRN - 1, so i < 4 means exactly the four satellites in the file were loaded.
    // The records were cleared before this upload, so the loads of the failed one cannot count.
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(rx.alm_loaded[i].present, i < 4) << i;
    EXPECT_EQ(pty.take(), frame({0x26}));
}

TEST_F(AlmanacTransfer, UploadReaderSkipsGarbageAndStopsAtABrokenBlock) {
    boot();
    std::array<std::uint8_t, 255> data{};
    const std::size_t n = sim::make_block(rx, 2, 1, data);
    // count serves both as the count byte and as the number of data bytes copied, so the block is
    // consistent even when the count is too large to send. It must stay within the 255 bytes of
    // data.
    auto block = [&](std::uint8_t prn, std::uint8_t count, std::uint8_t end) {
        Bytes b{0x82, 0x02, prn, count};
        b.insert(b.end(), data.begin(), data.begin() + count);
        b.push_back(end);
        return b;
    };
    const auto good = block(1, static_cast<std::uint8_t>(n), 0x83);
    // Each case puts a different second block behind the same good first one; sv2 is the colour
    // the lamp of PRN 2 must end with.
    struct Case {
        const char* what;
        Bytes second;
        const char* sv2;
    } cases[] = {
        {"second block ends wrongly", block(2, static_cast<std::uint8_t>(n), 0x00), kRedName},
        // A count a load command cannot carry is a broken block, never sent.
        {"count beyond a load", block(2, 253, 0x83), kRedName},
        {"file ends inside the block", Bytes{0x82, 0x02, 0x02, 0x40, 0x01}, kYellowName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rx.alm_loaded = {};
        t().alm.Button_Close.user_click();
        // Four bytes that start no block. The reader must pass over them to the first 0x82 and
        // still load PRN 1.
        Bytes file{0x00, 0x00, 0x55, 0x10};
        file.insert(file.end(), good.begin(), good.end());
        file.insert(file.end(), c.second.begin(), c.second.end());
        write_file(path("up.dat"), file);
        files.answers = {path("up.dat")};
        main().InitializeUpload.user_click();
        run_transfer();
        char buf[24];
        EXPECT_EQ(t().alm.Shape_SV[0].color(), ui::kLime);
        EXPECT_STREQ(ui::color_name(t().alm.Shape_SV[1].color(), buf), c.sv2);
        EXPECT_TRUE(rx.alm_loaded[0].present);
        EXPECT_FALSE(rx.alm_loaded[1].present); // one load only
        // The final text follows the red lamps: a broken block makes the upload a failure, while a
        // file that just runs out inside a block leaves none red and counts as complete.
        EXPECT_EQ(t().alm.Label_LoadStatus.caption(),
                  std::string(c.sv2) == kRedName ? "Upload Failure" : "Upload Complete");
        EXPECT_EQ(pty.take(), frame({0x26}));
    }
}

TEST_F(AlmanacTransfer, FileFailuresAndACancelledDialog) {
    boot();
    files.answers = {""};
    main().InitializeUpload.user_click();
    EXPECT_FALSE(t().alm.visible());
    EXPECT_EQ(pty.take(), frame({0x26})); // the menu's health request all the same
    // The status text has already changed by the time the dialog is cancelled, though the window
    // was never shown.
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Uploading...");

    files.answers = {path("missing.dat")};
    main().InitializeUpload.user_click();
    EXPECT_TRUE(t().alm.visible());
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "File Failure");
    EXPECT_EQ(t().alm.Shape_LoadStatus.color(), ui::kRed);
    EXPECT_TRUE(main().Timer_KORB.timer_enabled());
    EXPECT_EQ(pty.take(), frame({0x26}));

    // The directory does not exist, so no file can be created there. The transfer must end at once
    // and give the timer back.
    files.answers = {path("no/such/dir/alm.dat")};
    main().InitializeDownload.user_click();
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "File Failure");
    EXPECT_FALSE(t().transfer.running());
    EXPECT_TRUE(main().Timer_KORB.timer_enabled());

    // What is no regular file (a device, a FIFO nobody reads) is refused before anything is
    // asked of the receiver, and without blocking.
    ASSERT_EQ(::mkfifo(path("fifo.dat").c_str(), 0600), 0);
    // On Linux /dev/full is a character device whose writes fail for lack of space. Opening a FIFO
    // for writing normally blocks until a reader appears, so without the check the program would
    // hang in the click.
    for (const std::string& bad : {std::string("/dev/full"), path("fifo.dat")}) {
        files.answers = {bad};
        main().InitializeDownload.user_click();
        EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "File Failure") << bad;
        EXPECT_EQ(t().alm.Shape_LoadStatus.color(), ui::kRed);
        EXPECT_NE(main().Panel_Hint.caption().find("not a regular file"), std::string::npos)
            << main().Panel_Hint.caption();
        EXPECT_FALSE(t().transfer.running());
        EXPECT_TRUE(main().Timer_KORB.timer_enabled());
    }
    // Nothing was sent for either refused file: the file is checked before the first request.
    EXPECT_EQ(pty.take(30), Bytes{});

    // A file that takes nothing (a full disk) is a failure, never "Download Complete", and
    // the chosen file stays as it was.
    write_file(path("full.dat"), Bytes{7});
    {
        // Lives only for the click, so the full disk does not affect the checks below. The failure
        // shows within the click itself, which is why no run_transfer() is needed.
        watch_test::FullDisk full;
        files.answers = {path("full.dat")};
        main().InitializeDownload.user_click();
    }
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Download Failure");
    EXPECT_EQ(t().alm.Shape_LoadStatus.color(), ui::kRed);
    EXPECT_FALSE(t().transfer.running());
    EXPECT_TRUE(main().Timer_KORB.timer_enabled());
    // The single byte written before is still there, so the chosen file was neither truncated nor
    // replaced.
    EXPECT_EQ(file_bytes(path("full.dat")), Bytes{7});
    EXPECT_EQ(side_file("full.dat"), "");
}

// The download goes to a file of its own beside the chosen one, and replaces it only once
// complete: the old file stays whole meanwhile, a link's target is replaced (the link stays),
// and a link planted at a guessable side name is never followed.
TEST_F(AlmanacTransfer, DownloadReplacesTheChosenFileOnlyWhenComplete) {
    boot();
    write_file(path("target.dat"), Bytes{1, 2, 3});
    // The dialog is given the link, not the file, so the download has to find the real target and
    // replace that.
    std::filesystem::create_symlink(path("target.dat"), path("link.dat"));
    ::chmod(path("target.dat").c_str(), 0640);
    // Both planted links point to a file that does not exist. Opening either for writing would
    // create victim, which is how the check at the end notices a followed link.
    std::filesystem::create_symlink(path("victim"), path("link.dat.partial"));
    std::filesystem::create_symlink(path("victim"), path("link.dat.tmp"));
    files.answers = {path("link.dat")};
    main().InitializeDownload.user_click();
    // Runs only part of the transfer, so the old content can be checked in the middle of it.
    for (int i = 0; i < 20; ++i) {
        exchange(10);
        pass();
    }
    // Fatal on purpose: had the download already finished, the next check would say nothing about
    // the time before completion.
    ASSERT_TRUE(t().transfer.running());
    EXPECT_EQ(file_bytes(path("target.dat")), (Bytes{1, 2, 3}));
    run_transfer();
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Download Complete");
    EXPECT_EQ(file_bytes(path("target.dat")), expected_almanac_file(32));
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.dat")));
    EXPECT_FALSE(std::filesystem::exists(path("victim")));
    struct stat st {};
    ASSERT_EQ(::stat(path("target.dat").c_str(), &st), 0);
    // The replacement is a new file, so it must be given the mode of the old one; 0640 was set
    // above to differ from common defaults.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              4); // target, its link and the two planted links: no side file left
}

// Answers by hand: what satisfies a wait, and what may reach the file.
TEST_F(AlmanacTransfer, OnlyAWellFormedMatchingAnswerEndsAWaitWithItsBlock) {
    boot();
    // Silences the simulated receiver before the first request, so the test's own packets are the
    // only answers.
    sim_on = false;
    const Bytes header{0x00, 0x00};
    struct Case {
        const char* what;
        Bytes answer;
        bool waits_on; // the answer does not end the wait (or the next one began)
        Bytes file;
    } cases[] = {
        {"other satellite", {0x58, 2, 2, 7, 3, 0xAA, 0xBB, 0xCC}, true, header},
        {"other type", {0x58, 2, 6, 1, 3, 0xAA, 0xBB, 0xCC}, true, header},
        {"too short to compare", {0x58, 2, 2}, true, header},
        {"count longer than the packet", {0x58, 2, 2, 1, 9, 0xAA, 0xBB}, false, header},
        {"no data", {0x58, 3, 2, 1}, false, header},
        {"good",
         {0x58, 2, 2, 1, 3, 0xAA, 0x10, 0xCC},
         true,
         {0x00, 0x00, 0x82, 0x02, 0x01, 0x03, 0xAA, 0x10, 0xCC, 0x83}},
    };
    const Bytes old{9, 9}; // an earlier download: no failed one may touch it
    write_file(path("alm.dat"), old);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.answers = {path("alm.dat")};
        main().InitializeDownload.user_click();
        EXPECT_EQ(pty.take(), frame({0x38, 1, 2, 1}));
        // A packet of another kind goes first in the same burst, so every case also shows that
        // unrelated traffic does not end the wait or hide the answer behind it.
        pty.send(watch_test::cat({frame({0x46, 0, 0}), frame(c.answer)}));
        watch_test::settle();
        pass();
        EXPECT_EQ(main().Shape_RxLED.color(), ui::kLime);
        EXPECT_EQ(t().transfer.running(), c.waits_on);
        // Read while the transfer still runs, because the side file is gone once it fails.
        if (c.waits_on) { // what reached the download's own file beside the chosen one
            EXPECT_EQ(file_bytes(side_file("alm.dat")), c.file);
        }
        // Only the good answer puts more than the 2-byte header in the file. The transfer has then
        // moved on to PRN 2, so it is aborted by hand to let the next case start afresh.
        if (c.file.size() > 2) {
            EXPECT_EQ(t().alm.Shape_SV[0].color(), ui::kLime);
            EXPECT_EQ(pty.take(), frame({0x38, 1, 2, 2}));
            t().transfer.abort();
        } else if (c.waits_on) {
            // Nobody answers: the wait gives up after its passes.
            for (int i = 0; i < SystemDataTransfer::kWaitPasses; ++i)
                pass();
            EXPECT_FALSE(t().transfer.running());
            EXPECT_EQ(t().alm.Shape_SV[0].color(), ui::kRed);
        } else {
            EXPECT_EQ(t().alm.Shape_SV[0].color(), ui::kRed);
        }
        EXPECT_EQ(file_bytes(path("alm.dat")), old);
        EXPECT_EQ(side_file("alm.dat"), "");
        EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Download Failure");
        // Clears the lamps, so a red or lime one cannot carry over to the next case.
        t().alm.Button_Close.user_click();
        // Throws away whatever was still sent, so that the next turn's first take() sees only its
        // own request.
        pty.take(30);
    }
}

TEST_F(AlmanacTransfer, CloseDuringADownloadCancelsAfterTheCurrentWait) {
    boot();
    sim_on = false;
    files.answers = {path("alm.dat")};
    main().InitializeDownload.user_click();
    EXPECT_EQ(pty.take(), frame({0x38, 1, 2, 1}));
    // Closing during a transfer only asks it to stop: the window stays and the request already
    // sent keeps its wait, as the next two checks show.
    t().alm.user_close(); // the close box
    EXPECT_TRUE(t().alm.visible());
    EXPECT_TRUE(t().transfer.running());
    // A proper answer to the pending request, with one data byte. It is still taken in, and only
    // then does the cancel take effect.
    pty.send(frame({0x58, 2, 2, 1, 1, 0x42}));
    watch_test::settle();
    pass();
    EXPECT_FALSE(t().transfer.running());
    EXPECT_EQ(pty.take(30), Bytes{});                       // no further request
    EXPECT_FALSE(std::filesystem::exists(path("alm.dat"))); // a cancelled download is none
    EXPECT_EQ(side_file("alm.dat"), "");
    EXPECT_EQ(t().alm.Label_LoadStatus.caption(), "Download Failure");
    // The lamp tells of the one block, which did arrive; the status text tells of the download,
    // which did not finish. The two may disagree.
    EXPECT_EQ(t().alm.Shape_SV[0].color(), ui::kLime);
    EXPECT_TRUE(main().Timer_KORB.timer_enabled());
    EXPECT_TRUE(main().InitializeDownload.enabled());
    t().alm.Button_Close.user_click(); // ended: now the lamps go grey
    EXPECT_FALSE(t().alm.visible());
    EXPECT_EQ(t().alm.Shape_SV[0].color(), ui::kGrey);
    EXPECT_EQ(t().alm.Shape_LoadStatus.color(), ui::kGrey);
}

TEST_F(AlmanacTransfer, ClosingTheEphemerisWindowDuringADownloadCancelsIt) {
    boot();
    sim_on = false;
    files.answers = {path("eph.dat")};
    main().InitializeDownloadEphemeris.user_click();
    EXPECT_EQ(pty.take(), frame({0x38, 1, 6, 1}));
    // The same rule as for the almanac window: the first close only cancels and leaves the window
    // open.
    t().eph.user_close();
    EXPECT_TRUE(t().eph.visible());
    pty.send(frame({0x58, 2, 6, 1, 2, 0x01, 0x02}));
    watch_test::settle();
    pass();
    EXPECT_FALSE(t().transfer.running());
    EXPECT_EQ(pty.take(30), Bytes{});
    // The closing line appears even after a cancel, so it marks the end of the transfer and not
    // its success.
    EXPECT_EQ(t().eph.Memo_Eph.lines(),
              (std::vector<std::string>{"SV 1 ephemeris requested...", "   received, length = 2",
                                        "Transfer cancelled.", "Ephemeris download complete."}));
    // Unlike a cancelled almanac download, this one keeps what it received: one whole block of
    // type 6 for PRN 1, with no header before it.
    EXPECT_EQ(file_bytes(path("eph.dat")), (Bytes{0x82, 6, 1, 2, 0x01, 0x02, 0x83}));
    // With the transfer over, the same action now hides the window and empties the memo.
    t().eph.user_close();
    EXPECT_FALSE(t().eph.visible());
    EXPECT_TRUE(t().eph.Memo_Eph.lines().empty());
}

TEST_F(AlmanacTransfer, ClosingTheProgramEndsARunningTransferFirst) {
    boot();
    sim_on = false;
    files.answers = {path("eph.dat")};
    main().InitializeDownloadEphemeris.user_click();
    EXPECT_TRUE(t().transfer.running());
    // No answer ever comes, so finish() has to end the transfer itself rather than wait for it,
    // and the port must be closed afterwards.
    w->finish();
    EXPECT_FALSE(t().transfer.running());
    EXPECT_EQ(t().eph.Memo_Eph.lines().back(), "Ephemeris download complete.");
    EXPECT_FALSE(main().ports.port[0].open);
    // Destroys the program inside the test, after finish(), so that tearing it down a second time
    // is exercised here too.
    w.reset();
}

// ---- Ephemeris ------------------------------------------------------------------------------

TEST_F(AlmanacTransfer, EphemerisDownloadWithNoneAvailable) {
    boot(); // just powered up: nothing tracked, no ephemeris
    files.answers = {path("eph.dat")};
    main().InitializeDownloadEphemeris.user_click();
    EXPECT_TRUE(t().eph.visible());
    run_transfer();
    // The first satellite without data ends the download: there is no request for SV 2, and the
    // file is left empty.
    EXPECT_EQ(t().eph.Memo_Eph.lines(),
              (std::vector<std::string>{"SV 1 ephemeris requested...", "Data not available!",
                                        "Ephemeris download complete."}));
    EXPECT_EQ(file_bytes(path("eph.dat")), Bytes{});
    EXPECT_TRUE(main().Timer_KORB.timer_enabled());
}

TEST_F(AlmanacTransfer, EphemerisRoundTripOfTheTrackedSatellites) {
    sim::Config cfg = quiet_config();
    cfg.start_tow = 97200; // a sky with PRN 1 upwards in view
    boot(cfg);
    // 600 steps of 100 ms make 60 seconds of receiver time.
    for (int i = 0; i < 600; ++i)
        sim::advance(rx, 100); // a minute: satellites acquired
    std::array<std::uint8_t, 255> scratch{};
    sim::take_output(rx, scratch);
    // Drops the reports that piled up during that minute, until nothing is left, so the transfer
    // starts with an empty queue.
    while (sim::take_output(rx, scratch) != 0) {
    }
    files.answers = {path("eph.dat")};
    main().InitializeDownloadEphemeris.user_click();
    run_transfer();
    const auto& lines = t().eph.Memo_Eph.lines();
    // Fatal, because the checks below index into the lines and the first satellite alone fills two
    // of them.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "Ephemeris download complete.");
    const Bytes file = file_bytes(path("eph.dat"));
    int blocks = 0;
    // Walks the file block by block. The count n sits at offset 3, the data starts at 4, the end
    // byte is at n + 4 and the next block at n + 5; with n = 2 that is 6 and 7.
    for (std::size_t i = 0; i < file.size(); i += file[i + 3] + 5u, ++blocks) {
        ASSERT_EQ(file[i], 0x82);
        EXPECT_EQ(file[i + 1], 6);
        // The PRNs must run 1, 2, 3 without a gap, because the download stops at the first
        // satellite that has no data.
        EXPECT_EQ(file[i + 2], blocks + 1);
        ASSERT_LT(i + file[i + 3] + 4u, file.size());
        EXPECT_EQ(file[i + file[i + 3] + 4u], 0x83);
        char line[40];
        std::snprintf(line, sizeof line, "   received, length = %d", file[i + 3]);
        EXPECT_EQ(lines[2 * static_cast<std::size_t>(blocks) + 1], line);
    }
    // An empty file would skip the loop and pass unnoticed without this check.
    ASSERT_GT(blocks, 0);

    t().eph.user_close();
    EXPECT_TRUE(t().eph.Memo_Eph.lines().empty());
    files.answers = {path("eph.dat")};
    main().InitializeEphemeris.user_click();
    run_transfer();
    // The upload reports two lines for each block as well, here with the number padded to two
    // digits, followed by one closing line.
    std::vector<std::string> want;
    for (int prn = 1; prn <= blocks; ++prn) {
        char line[40];
        std::snprintf(line, sizeof line, "Ephemeris data for SV %02d...", prn);
        want.emplace_back(line);
        want.emplace_back("   Data block acknowledged");
    }
    want.emplace_back("Ephemeris data load complete.");
    EXPECT_EQ(t().eph.Memo_Eph.lines(), want);
    EXPECT_TRUE(rx.eph_loaded[0].present);
}

TEST_F(AlmanacTransfer, EphemerisFileHoldingAnAlmanacBlockOrABrokenOne) {
    boot();
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> lines;
    } cases[] = {
        {"almanac block",
         {0x00, 0x00, 0x82, 0x02, 0x01, 0x01, 0xAA, 0x83},
         {"Unknown data block type! ", "Ephemeris data load complete."}},
        {"wrong end byte",
         {0x82, 0x06, 0x03, 0x01, 0xAA, 0x84},
         {"Ephemeris data for SV 03...", "End of block format error! ",
          "Ephemeris data load complete."}},
        {"PRN out of range",
         {0x82, 0x06, 0x21, 0x01, 0xAA, 0x83},
         {"Ephemeris data load complete."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the memo, so that each case compares only its own lines.
        t().eph.user_close();
        write_file(path("eph.dat"), c.file);
        files.answers = {path("eph.dat")};
        main().InitializeEphemeris.user_click();
        run_transfer();
        EXPECT_EQ(t().eph.Memo_Eph.lines(), c.lines);
        EXPECT_EQ(pty.take(30), Bytes{}); // nothing loaded
    }
    t().eph.user_close();
    files.answers = {path("none/eph.dat")};
    main().InitializeEphemeris.user_click();
    // The memo gives the path together with the system's reason, and no closing line, since no
    // load was started.
    EXPECT_EQ(t().eph.Memo_Eph.lines(),
              (std::vector<std::string>{"Couldn't open ephemeris data file!",
                                        path("none/eph.dat") + ": No such file or directory"}));
}

} // namespace
