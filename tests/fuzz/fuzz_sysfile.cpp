// The monitor's almanac and ephemeris uploads on any file: the main window on one
// pseudo-terminal, and this target as the receiver behind it, answering each load at once
// (acknowledged, rejected, after a wrong answer, or once not at all). Every load on the wire
// must be a block the file holds, in the file's order, no longer than a load command carries;
// the upload must stop where the file stops being a block file, with the lamps and lines that
// say so.
#include "block_file.h"
#include "fuzz_util.h"
#include "scratch_file.h"

#include "tests/watch/pty.h"
#include "watch/main.h"
#include "watch/sysdata_transfer.h"

#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using watch_test::Bytes;

enum class Answer : std::uint8_t { Ack, Reject, WrongFirst, Silent };

class Rig {
public:
    Rig() {
        fuzz::require(pty_.master.valid(), "no pseudo-terminal");
        watch_test::map_ptys(ports_->map, {&pty_});
        enabled_.count = 1;
        enabled_.com = {1};
        main_ = std::make_unique<watch::TForm_Main>(*ports_, enabled_, 1, app_, box_);
        fuzz::require(main_->FormCreate(), "the displayed port does not open");
        rec().detection_countdown = 0;
        main_->LoggingAutoQuery.user_click();
        transfer_ = std::make_unique<watch::SystemDataTransfer>(*main_, alm_, eph_, files_);
    }
    ~Rig() { main_->FormDestroy(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void run(std::span<const std::uint8_t> file) {
        scratch_.write(file);
        files_.asked.clear(); // the dialog keeps every request it saw
        box_.asked.clear();
        // One block of the file is left unanswered; which one depends on the input.
        silent_ = file.empty() ? 0 : file[file.size() / 2] % 16;
        salt_ = file.size();
        almanac(fuzz::plan_upload(file, fuzz::BlockKinds::Almanac));
        ephemeris(fuzz::plan_upload(file, fuzz::BlockKinds::Ephemeris));
    }

private:
    watch::PortRecord& rec() { return ports_->port[0]; }

    Answer answer_for(std::size_t i) const {
        if (i == silent_)
            return Answer::Silent;
        switch ((i + salt_) % 5) {
        case 3: return Answer::Reject;
        case 4: return Answer::WrongFirst;
        default: return Answer::Ack;
        }
    }

    // Whatever the monitor wrote, as packets; waits for the first one when one is due.
    std::vector<Bytes> wire(bool expect_one) {
        std::vector<Bytes> got;
        std::array<std::uint8_t, 4096> buf{};
        for (int tries = 0; tries < 100; ++tries) {
            const bool more = (expect_one && got.empty()) || !unframer_.idle();
            pollfd p{pty_.master.get(), POLLIN, 0};
            if (::poll(&p, 1, more ? 20 : 0) <= 0) {
                if (more)
                    continue;
                return got;
            }
            const ssize_t n = ::read(pty_.master.get(), buf.data(), buf.size());
            if (n > 0)
                unframer_.feed(
                    std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)),
                    [&](const Bytes& b) { got.push_back(b); });
        }
        fuzz::fail("the monitor's packet never finished on the wire");
    }

    // Writes one 0x58 answer and runs passes of the wait until it was taken.
    void answer(std::uint8_t op, std::uint8_t type, std::uint8_t prn) {
        const Bytes packet{0x10, 0x58, op, type, prn, 0x00, 0x10, 0x03};
        Bytes framed;
        for (std::size_t i = 0; i < packet.size(); ++i) { // DLE doubled inside the packet
            framed.push_back(packet[i]);
            if (i >= 1 && i + 2 < packet.size() && packet[i] == 0x10)
                framed.push_back(0x10);
        }
        pty_.send(framed);
        for (int tries = 0; tries < 100; ++tries) {
            main_->Shape_RxLED.set_color(ui::kGrey);
            rec().device.wait_readable(50);
            transfer_->pass();
            if (main_->Shape_RxLED.color() == ui::kLime)
                return;
        }
        fuzz::fail("the answer was never taken");
    }

    // Answers the load in flight as block i is to be answered; false when it went unanswered.
    bool respond(std::size_t i, const fuzz::Load& load) {
        const Answer a = answer_for(i);
        switch (a) {
        case Answer::Silent:
            for (int p = 0; p < watch::SystemDataTransfer::kWaitPasses; ++p)
                transfer_->pass();
            return false;
        case Answer::WrongFirst:
            answer(1, load.type, static_cast<std::uint8_t>(load.prn + 1));
            fuzz::require(wire(false).empty(), "a wrong answer ended the wait");
            answer(1, load.type, load.prn);
            return true;
        case Answer::Reject: answer(0, load.type, load.prn); return false;
        case Answer::Ack: answer(1, load.type, load.prn); return true;
        }
        return false;
    }

    // The loads of the run, each checked against the plan and answered; the packets that
    // followed the last one are returned.
    std::vector<Bytes> drive(const fuzz::Plan& plan, std::vector<bool>& acked, bool more_after) {
        std::size_t i = 0;
        for (;;) {
            std::vector<Bytes> got = wire(transfer_->running() || more_after);
            if (!transfer_->running())
                return got;
            fuzz::require(got.size() == 1, "not one packet while a load waits for its answer");
            fuzz::Load load;
            fuzz::require(fuzz::parse_load(got[0], load), "a malformed or oversized load");
            fuzz::require(i < plan.loads.size(), "a load the file does not hold");
            fuzz::require(load == plan.loads[i], "a load that is not the file's next block");
            acked.push_back(respond(i, load));
            ++i;
            if (i > plan.loads.size())
                fuzz::fail("more loads than blocks");
        }
    }

    void almanac(const fuzz::Plan& plan) {
        alm_.reset_lamps();
        files_.answers = {scratch_.path()};
        transfer_->upload_almanac();
        std::vector<bool> acked;
        const std::vector<Bytes> after = drive(plan, acked, true);
        fuzz::require(acked.size() == plan.loads.size(), "a block of the file was not sent");
        fuzz::require(after.size() == 1 && after[0] == Bytes{0x26},
                      "the upload did not end with the health request alone");

        // Each lamp shows the last outcome of its item.
        std::array<ui::Color, 35> want{};
        want.fill(ui::kGrey);
        auto lamp = [](std::uint8_t type, std::uint8_t prn) -> std::size_t {
            return type <= 2 ? prn - 1u : 32u + (type - 3u);
        };
        for (std::size_t i = 0; i < plan.loads.size(); ++i)
            want[lamp(plan.loads[i].type, plan.loads[i].prn)] = acked[i] ? ui::kLime : ui::kRed;
        if (plan.in_body)
            want[lamp(plan.stop_type, plan.stop_prn)] =
                plan.stop == fuzz::Stop::End ? ui::kYellow : ui::kRed;
        bool red = false;
        for (std::size_t k = 0; k < want.size(); ++k) {
            const ui::Shape& s = k < 32    ? alm_.Shape_SV[k]
                                 : k == 32 ? alm_.Shape_Alm
                                 : k == 33 ? alm_.Shape_Iono
                                           : alm_.Shape_UTC;
            fuzz::require(s.color() == want[k], "a lamp that does not show its item's outcome");
            red = red || want[k] == ui::kRed;
        }
        fuzz::require(alm_.Label_LoadStatus.caption() ==
                          (red ? "Upload Failure" : "Upload Complete"),
                      "the overall status disagrees with the lamps");
        fuzz::require(main_->Timer_KORB.timer_enabled(), "the poll timer stayed stopped");
    }

    void ephemeris(const fuzz::Plan& plan) {
        eph_.Memo_Eph.clear();
        files_.answers = {scratch_.path()};
        transfer_->upload_ephemeris();
        std::vector<bool> acked;
        fuzz::require(drive(plan, acked, false).empty(), "packets after the ephemeris upload");
        fuzz::require(acked.size() == plan.loads.size(), "an ephemeris block was not sent");

        std::vector<std::string> want;
        char text[48];
        for (std::size_t i = 0; i < plan.loads.size(); ++i) {
            std::snprintf(text, sizeof text, "Ephemeris data for SV %02d...", plan.loads[i].prn);
            want.emplace_back(text);
            want.emplace_back(acked[i] ? "   Data block acknowledged" : "   Data block rejected");
        }
        if (plan.stop == fuzz::Stop::BadType)
            want.emplace_back("Unknown data block type! ");
        if (plan.in_body) {
            std::snprintf(text, sizeof text, "Ephemeris data for SV %02d...", plan.stop_prn);
            want.emplace_back(text);
            if (plan.stop != fuzz::Stop::End)
                want.emplace_back("End of block format error! ");
        }
        want.emplace_back("Ephemeris data load complete.");
        fuzz::require(eph_.Memo_Eph.lines() == want, "the ephemeris lines do not tell the run");
    }

    fuzz::ScratchFile scratch_{"sysfile", "upload.dat"};
    watch_test::Pty pty_;
    std::unique_ptr<watch::PortTable> ports_ = std::make_unique<watch::PortTable>();
    watch::EnabledPorts enabled_;
    watch::Application app_;
    ui::ScriptedMessageBox box_;
    ui::ScriptedFileDialog files_;
    std::unique_ptr<watch::TForm_Main> main_;
    watch::TForm_Alm alm_;
    watch::TForm_Eph eph_;
    std::unique_ptr<watch::SystemDataTransfer> transfer_;
    fuzz::Unframer unframer_;
    std::size_t silent_ = 0, salt_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    rig.run({data, size});
    return 0;
}
