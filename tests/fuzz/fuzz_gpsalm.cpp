// The console's GPSALM.DAT upload (read_and_load_data, block after block) on any file, the
// serial driver on a pseudo-terminal and this target as the receiver behind it. The receiver
// sits in the console's key check, which the wait runs before each byte it takes: there it
// reads the load, checks it against the file's next block and answers at once (acknowledged,
// rejected, after a wrong answer) or not at all, which the user's key then ends. So no wait
// ever sleeps. Every load must be the file's next block and fit a load command; the reader
// must stop, sending nothing more, where the file stops being a block file.
#include "block_file.h"
#include "fuzz_util.h"
#include "scratch_file.h"

#include "talk/k_serial.h"
#include "talk/korb_alm.h"
#include "talk/korb_utl.h"
#include "talk/korbtalk.h"
#include "tests/watch/pty.h"

#include <chrono>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using watch_test::Bytes;

enum class Answer : std::uint8_t { Ack, Reject, WrongFirst, Silent };

Bytes frame_58(std::uint8_t op, std::uint8_t type, std::uint8_t prn) {
    Bytes f{0x10, 0x58};
    for (const std::uint8_t b : {op, type, prn, std::uint8_t{0}}) {
        if (b == 0x10)
            f.push_back(0x10);
        f.push_back(b);
    }
    f.push_back(0x10);
    f.push_back(0x03);
    return f;
}

// The receiver, woken by the console's key check.
class Receiver : public platform::conio::MemoryConsole {
public:
    explicit Receiver(const watch_test::Pty& pty) : pty_(pty) {}

    // Before each call of the reader: the block it must send next (null: none) and how to
    // answer it.
    void expect(const fuzz::Load* load, Answer answer) {
        load_ = load;
        answer_ = answer;
        sent_ = false;
    }
    bool sent() const { return sent_; }

    // Blanks the whole screen, leaving the console program's window and cursor as they were.
    void blank() {
        platform::conio::text_info t;
        gettextinfo(t);
        window(1, 1, platform::conio::kScreenWidth, platform::conio::kScreenHeight);
        clrscr();
        window(t.winleft, t.wintop, t.winright, t.winbottom);
        gotoxy(t.curx, t.cury);
    }

    bool kbhit() override {
        if (sent_)
            return false;
        sent_ = true;
        Bytes packet;
        fuzz::Unframer unframer;
        std::array<std::uint8_t, 1024> buf{};
        for (int tries = 0; packet.empty() || !unframer.idle(); ++tries) {
            fuzz::require(tries < 100, "the reader waits for an answer with no load sent");
            pollfd p{pty_.master.get(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(pty_.master.get(), buf.data(), buf.size());
            if (n > 0)
                unframer.feed(
                    std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)),
                    [&](const Bytes& b) {
                        fuzz::require(packet.empty(), "more than one packet for one block");
                        packet = b;
                    });
        }
        fuzz::Load got;
        fuzz::require(fuzz::parse_load(packet, got), "a malformed or oversized load");
        fuzz::require(load_ != nullptr, "a load the file does not hold");
        fuzz::require(got == *load_, "a load that is not the file's next block");

        Bytes reply;
        switch (answer_) {
        case Answer::Silent: return true; // the user gives up instead
        case Answer::WrongFirst:
            reply = frame_58(1, got.type, static_cast<std::uint8_t>(got.prn + 1));
            [[fallthrough]];
        case Answer::Ack: {
            const Bytes right = frame_58(1, got.type, got.prn);
            reply.insert(reply.end(), right.begin(), right.end());
            break;
        }
        case Answer::Reject: reply = frame_58(0, got.type, got.prn); break;
        }
        pty_.send(reply);
        // Held until the driver's reader has the whole answer, so the wait never sleeps.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (talk::ring_count() < static_cast<int>(reply.size())) {
            fuzz::require(std::chrono::steady_clock::now() < until, "the answer never arrived");
            std::this_thread::yield();
        }
        return false;
    }

private:
    const watch_test::Pty& pty_;
    const fuzz::Load* load_ = nullptr;
    Answer answer_ = Answer::Ack;
    bool sent_ = false;
};

class Rig {
public:
    Rig() : receiver_(pty_) {
        fuzz::require(pty_.master.valid(), "no pseudo-terminal");
        ::setenv("KORB_PORTS", (std::string("COM1=") + pty_.path()).c_str(), 1);
        talk::pdef = talk::PORT_DEF{1, 7, 3, 0, 8};
        talk::initsio(&talk::pdef);
        talk::set_console(receiver_);
        talk::set_key_wait(nullptr);
        talk::curr_win = talk::kCmdWindow;
        talk::initialize_screen();
    }
    ~Rig() { talk::closeserial(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void run(std::span<const std::uint8_t> file) {
        scratch_.write(file);
        const fuzz::Plan plan = fuzz::plan_upload(file, fuzz::BlockKinds::Almanac);
        const std::size_t silent = file.empty() ? 0 : file[file.size() / 2] % 16;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(scratch_.path().c_str(), "rb"),
                                                          std::fclose);
        fuzz::require(f != nullptr, "cannot open the input file");

        for (std::size_t i = 0;; ++i) {
            const fuzz::Load* load = i < plan.loads.size() ? &plan.loads[i] : nullptr;
            const Answer a = i == silent                  ? Answer::Silent
                             : (i + file.size()) % 5 == 3 ? Answer::Reject
                             : (i + file.size()) % 5 == 4 ? Answer::WrongFirst
                                                          : Answer::Ack;
            receiver_.expect(load, a);
            talk::new_cmd_window();
            receiver_.blank();
            talk::set_cmd_esc(0);
            const int r = talk::read_and_load_data(f.get());
            const std::string screen = screen_text();
            fuzz::require(talk::ring_count() == 0, "answer bytes left unread");
            if (load == nullptr) {
                fuzz::require(r == 0 && !receiver_.sent(), "the reader went on past the blocks");
                const char* why = plan.stop == fuzz::Stop::BadType   ? "Unknown data block type!"
                                  : plan.stop == fuzz::Stop::BadEnd  ? "End of block format error!"
                                  : plan.stop == fuzz::Stop::TooLong ? "too long to load"
                                                                     : nullptr;
                if (why != nullptr)
                    fuzz::require(screen.find(why) != std::string::npos, "a stop not explained");
                return;
            }
            fuzz::require(receiver_.sent(), "a block of the file was not sent");
            if (a == Answer::Silent) {
                fuzz::require(r == 0 && talk::cmd_esc() == 1, "the key did not end the wait");
                return;
            }
            fuzz::require(r == 1, "an answered block stopped the upload");
            fuzz::require(std::ftell(f.get()) == static_cast<long>(load->end),
                          "the reader took bytes past its block");
            fuzz::require(screen.find(a == Answer::Reject
                                          ? "Data block rejected"
                                          : "Data block acknowledged") != std::string::npos,
                          "the answer not shown");
        }
    }

private:
    // What this call wrote, as one text: rows joined so that a wrapped message reads whole.
    std::string screen_text() const {
        std::string s;
        for (int row = 1; row <= platform::conio::kScreenHeight; ++row)
            s += receiver_.row_text(row);
        return s;
    }

    fuzz::ScratchFile scratch_{"gpsalm", "GPSALM.DAT"};
    watch_test::Pty pty_;
    Receiver receiver_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    rig.run({data, size});
    return 0;
}
