// Almanac and ephemeris transfers on the displayed port.
#include "watch/sysdata_transfer.h"
#include "watch/file_error.h"

#include "korb/k_format.h"
#include "platform/files/safe_open.h"
#include "watch/main.h"

#include <unistd.h>

namespace watch {

namespace {

constexpr const char* kDataFilter = "Data Files (*.dat)|*.dat|All Files (*.*)|*.*";
// With 32 satellites this makes 35 items: index 0 is PRN 1, index 31 is PRN 32, and 32, 33 and 34
// are the types 4, 5 and 3, which have no PRN and carry 0.
constexpr int kDownloadItems = kAlmanacSats + 3;

struct Item {
    std::uint8_t type, prn;
};

// Almanacs of PRN 1..32, then ionosphere, UTC and the health page.
Item download_item(int i) {
    if (i < kAlmanacSats)
        return {2, static_cast<std::uint8_t>(i + 1)};
    constexpr std::uint8_t tail[3] = {4, 5, 3};
    return {tail[i - kAlmanacSats], 0};
}

// Skips every byte before a block start; false at the end of the file.
bool seek_block(std::FILE* f) {
    // Only bytes between blocks are searched. read_body() takes the data by its count, so a data
    // byte equal to the start byte is not mistaken for a new block. This also steps over the two
    // zero bytes that open a downloaded almanac file.
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
        if (c == kBlockStart)
            return true;
    return false;
}

// End means the file ran out in the count or the data; Broken means the bytes were there but do
// not form a loadable block.
enum class Body : std::uint8_t { End, Broken, Ok };

// n, the n data bytes and the end byte. A count beyond what a load command carries is a
// broken block, as is a missing end byte.
Body read_body(std::FILE* f, std::uint8_t& n, std::array<std::uint8_t, 255>& data) {
    // The count is one byte, so at most 255 data bytes are read and the array cannot overflow,
    // even though the check against the load limit comes later. A file cut off just before its end
    // byte gives Broken, not End, because EOF differs from the end byte.
    const int count = std::fgetc(f);
    if (count == EOF)
        return Body::End;
    n = static_cast<std::uint8_t>(count);
    if (std::fread(data.data(), 1, n, f) != n)
        return Body::End;
    const int end = std::fgetc(f);
    if (end != kBlockEnd || n > korb::kMaxLoadBlock)
        return Body::Broken;
    return Body::Ok;
}

} // namespace

// Both status windows share this one state machine: either timer drives pass(), and begin() starts
// only the timer of the window whose job runs. The callbacks capture this, so the object must live
// as long as the forms can call them.
SystemDataTransfer::SystemDataTransfer(TForm_Main& main, TForm_Alm& alm, TForm_Eph& eph,
                                       ui::FileDialogService& files)
    : main_(main), alm_(alm), eph_(eph), files_(files) {
    for (ui::Timer* t : {&alm_.Timer_Load, &eph_.Timer_Load}) {
        t->set_interval(kPassMs);
        t->on_timer = [this] { pass(); };
    }
    alm_.busy = eph_.busy = [this] { return running(); };
    alm_.cancel = eph_.cancel = [this] { cancel(); };
}

bool SystemDataTransfer::open_file(const std::string& path, bool for_reading, ui::Form& status,
                                   bool replace) {
    // Never blocking on a FIFO or a device someone put at the chosen name.
    std::array<char, 160> why{};
    // finish() takes a non-empty temp_path_ as the sign of a download that must be renamed into
    // place, so a path from an earlier job must not survive here.
    temp_path_.clear();
    if (for_reading)
        file_.reset(platform::open_input_file(path.c_str(), why));
    else if (replace)
        file_.reset(platform::create_temp_beside(path.c_str(), temp_path_, final_path_, why));
    else
        file_.reset(platform::open_output_file(path.c_str(), false, false, why));
    // On success the poll timer stays stopped until finish() starts it again; the transfer reads
    // the port itself in pass().
    main_.Timer_KORB.set_timer_enabled(false);
    status.show();
    if (file_)
        return true;
    main_.Timer_KORB.set_timer_enabled(true);
    open_error_ = path + ": " + why.data();
    main_.Panel_Hint.set_caption(open_error_);
    return false;
}

bool SystemDataTransfer::choose_file(bool for_reading, std::string& path) {
    return files_.choose(ui::FileRequest{"", kDataFilter, "", " ", for_reading}, path);
}

// Needs an open file_ and no running job. From here on every exit must go through finish(), which
// alone restarts the poll timer and gives the controls back.
void SystemDataTransfer::begin(Job job, ui::Timer& timer) {
    job_ = job;
    timer_ = &timer;
    cancel_ = false;
    item_ = 0;
    waiting_ = false;
    main_.Timer_KORB.set_timer_enabled(false);
    hold_controls();
    timer.set_timer_enabled(true);
}

// The single end of every job. The state is copied and reset first, so running() is already false
// while the rest is carried out. ok is the caller's verdict, which a failed close or rename, or a
// red lamp after an almanac upload, can still turn to false.
void SystemDataTransfer::finish(bool ok) {
    const Job job = job_;
    const bool cancelled = cancel_;
    job_ = Job::None;
    waiting_ = false;
    cancel_ = false;
    if (timer_)
        timer_->set_timer_enabled(false);
    timer_ = nullptr;
    // release() hands the file to fclose() here, so that the result of the last flush is known
    // before the rename. Leaving it to file_.reset() would let a late write error replace a good
    // file with a short one.
    if (!temp_path_.empty()) {
        // The chosen file is replaced only by a complete download; else it stays as it was.
        const bool closed = std::fclose(file_.release()) == 0;
        std::array<char, 160> why{};
        if (!ok || cancelled || !closed) {
            ok = false;
            ::unlink(temp_path_.c_str());
        } else if (!platform::replace_file(temp_path_, final_path_, why)) {
            ok = false;
            main_.Panel_Hint.set_caption(final_path_ + ": " + why.data());
        }
        temp_path_.clear();
    }
    file_.reset();
    release_controls();
    switch (job) {
    case Job::AlmanacDown:
        alm_.Label_LoadStatus.set_caption(ok ? "Download Complete" : "Download Failure");
        alm_.Shape_LoadStatus.set_color(ok ? ui::kLime : ui::kRed);
        break;
    case Job::AlmanacUp:
        // An upload goes on after a rejected block, so its result is read from the lamps: one red
        // lamp makes the whole upload a failure, even when the file was read to its end.
        ok = ok && !alm_.any_item_red();
        alm_.Label_LoadStatus.set_caption(ok ? "Upload Complete" : "Upload Failure");
        alm_.Shape_LoadStatus.set_color(ok ? ui::kLime : ui::kRed);
        break;
    case Job::EphemerisDown:
        if (cancelled)
            eph_line("Transfer cancelled.\r\n");
        eph_line("Ephemeris download complete.\r\n");
        break;
    case Job::EphemerisUp:
        if (cancelled)
            eph_line("Transfer cancelled.\r\n");
        eph_line("Ephemeris data load complete.\r\n");
        break;
    case Job::None: break;
    }
    main_.Timer_KORB.set_timer_enabled(true);
    // Sent last, when the job is closed and polling runs again, so the reply is handled as an
    // ordinary report and not swallowed by the transfer's own drain.
    if (job == Job::AlmanacUp)
        send_0x26(main_.sender, PortSelectDisplay);
}

void SystemDataTransfer::abort() {
    if (running()) {
        // Set before finish() so that the ephemeris log says the transfer was cancelled. A
        // half-done almanac download loses its temporary file and the chosen file stays untouched.
        cancel_ = true;
        finish(false);
    }
}

// Takes one trailing CR LF off, as the memo is filled line by line; other text, such as
// open_error_, goes in unchanged.
void SystemDataTransfer::eph_line(const char* text) {
    std::string line(text);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        line.resize(line.size() - 2);
    eph_.Memo_Eph.add_line(line);
}

// ---- The wait ---------------------------------------------------------------------------------

void SystemDataTransfer::request(std::uint8_t type, std::uint8_t prn) {
    // Only arms the wait; the caller has sent the command itself. Clearing the answer length keeps
    // the previous answer from counting for this request, and the pass count starts over.
    want_type_ = type;
    want_prn_ = prn;
    passes_ = 0;
    answer_len_ = 0;
    waiting_ = true;
}

void SystemDataTransfer::pass() {
    if (!running() || !waiting_)
        return;
    PortRecord& rec = main_.ports.port[static_cast<std::size_t>(main_.displayed_port - 1)];
    // A signal left from before this pass must not be taken for an answer, so it is lowered before
    // the port is drained.
    lower_stop_signal();
    if (rec.open) {
        link_drain(
            rec,
            [this](PortRecord& r) {
                main_.Shape_RxLED.set_color(ui::kLime);
                if (r.collector.code != 0x58)
                    return; // consumed unprocessed while the transfer owns the port
                // The answer is kept in answer_ because it is compared and used only after the
                // drain. The copy is cut to the buffer's size, and a further 0x58 packet given to
                // this callback overwrites it.
                const auto pkt = r.collector.packet();
                answer_len_ = std::min(pkt.size(), answer_.size());
                std::copy_n(pkt.begin(), answer_len_, answer_.begin());
                raise_stop_signal();
            },
            true);
    }
    if (stop_signal_raised()) {
        // An answer to another request, such as a late one, is dropped and the wait goes on.
        lower_stop_signal();
        // Operation, type and PRN must all be there to compare.
        if (answer_len_ >= 3 && answer_[1] == want_type_ && answer_[2] == want_prn_) {
            // Cleared before answered(), which may send the next request and set waiting_ again;
            // clearing it afterwards would stall the transfer after its first block.
            waiting_ = false;
            answered(true);
            return;
        }
    }
    // Passes with the port closed or with a wrong answer count too, so a wait cannot last for
    // ever.
    if (++passes_ >= kWaitPasses) {
        waiting_ = false;
        answered(false);
    }
}

// The answer is operation, type, PRN and count, then the data: a 36-byte answer must have 32 in
// its fourth byte. The span points into answer_, so it must be used before the next pass can
// overwrite it.
bool SystemDataTransfer::answer_block(std::span<const std::uint8_t>& block) const {
    if (answer_len_ < 4 || answer_[0] != 2 || answer_[3] != answer_len_ - 4)
        return false;
    block = {answer_.data() + 4, answer_[3]};
    return true;
}

bool SystemDataTransfer::write_block(std::uint8_t type, std::uint8_t prn,
                                     std::span<const std::uint8_t> block) {
    // Room for the largest block: start, type, PRN and count, 255 data bytes and the end byte.
    // Type 2 for PRN 5 with 3 data bytes comes to 8 bytes.
    std::array<std::uint8_t, 4 + 255 + 1> out{};
    std::size_t n = 0;
    out[n++] = kBlockStart;
    out[n++] = type;
    // Only these types have a PRN byte in the file. The upload functions read by the same rule, so
    // a change here must be made there as well, or the count is read from the wrong place.
    if (type == 1 || type == 2 || type == 6)
        out[n++] = prn;
    out[n++] = static_cast<std::uint8_t>(block.size());
    for (std::uint8_t b : block)
        out[n++] = b;
    out[n++] = kBlockEnd;
    // Flushed block by block: a full disk shows at the block it cut short.
    return std::fwrite(out.data(), 1, n, file_.get()) == n && std::fflush(file_.get()) == 0;
}

// Takes the job one step on after a wait: matched is false when it timed out, and then no byte of
// answer_ may be used. Each branch either finishes the job or arms the next wait. A cancel is
// looked at only after the answer in hand is dealt with.
void SystemDataTransfer::answered(bool matched) {
    std::span<const std::uint8_t> block;
    const bool has_block = matched && answer_block(block);
    const std::uint8_t op = matched ? answer_[0] : 0;
    switch (job_) {
    case Job::AlmanacDown: {
        ui::Shape* lamp = alm_.lamp_for(want_type_, want_prn_);
        // A timeout, another operation or a wrong count all end an almanac download, since an
        // incomplete file must not replace the chosen one.
        if (!has_block) {
            lamp->set_color(ui::kRed);
            finish(false);
            return;
        }
        if (!write_block(want_type_, want_prn_, block)) {
            lamp->set_color(ui::kRed);
            finish(false);
            return;
        }
        lamp->set_color(ui::kLime);
        if (cancel_) {
            finish(false);
            return;
        }
        ++item_;
        next_almanac_download();
        return;
    }
    case Job::AlmanacUp:
        // Operation 1 acknowledges a load. A rejected or unanswered block turns its lamp red, but
        // the next block is still sent.
        lamp_->set_color(matched && op == 1 ? ui::kLime : ui::kRed);
        if (cancel_) {
            finish(false);
            return;
        }
        next_almanac_upload();
        return;
    case Job::EphemerisDown: {
        if (!has_block) {
            eph_line("Data not available!\r\n");
            finish(true);
            return;
        }
        char text[48];
        std::snprintf(text, sizeof text, "   received, length = %d\r\n",
                      static_cast<int>(block.size()));
        eph_line(text);
        if (!write_block(6, want_prn_, block)) {
            eph_line("Couldn't write ephemeris data file!\r\n");
            finish(false);
            return;
        }
        // PRN 32 is the last one. The cancel test comes after the write, so the block just
        // received is still in the file.
        if (cancel_ || want_prn_ == kAlmanacSats) {
            finish(!cancel_);
            return;
        }
        const auto prn = static_cast<std::uint8_t>(want_prn_ + 1);
        send_0x38q(main_.sender, PortSelectDisplay, 6, prn);
        std::snprintf(text, sizeof text, "SV %d ephemeris requested...\r\n", prn);
        eph_line(text);
        request(6, prn);
        return;
    }
    case Job::EphemerisUp:
        eph_line(matched && op == 1 ? "   Data block acknowledged\r\n"
                                    : "   Data block rejected\r\n");
        if (cancel_) {
            finish(false);
            return;
        }
        next_ephemeris_upload();
        return;
    case Job::None: return;
    }
}

// ---- Almanac ------------------------------------------------------------------------------------

void SystemDataTransfer::download_almanac() {
    if (running())
        return;
    alm_.Label_LoadStatus.set_caption("Downloading...");
    alm_.Shape_LoadStatus.set_color(ui::kYellow);
    std::string path;
    if (!choose_file(false, path))
        return;
    if (!open_file(path, false, alm_, true)) {
        alm_.Label_LoadStatus.set_caption("File Failure");
        alm_.Shape_LoadStatus.set_color(ui::kRed);
        return;
    }
    constexpr std::uint8_t header[2] = {0, 0};
    // begin() comes before the header is written, so that finish(false) can remove the temporary
    // file, restore the controls and show the failure.
    begin(Job::AlmanacDown, alm_.Timer_Load);
    if (std::fwrite(header, 1, sizeof header, file_.get()) != sizeof header ||
        std::fflush(file_.get()) != 0) {
        finish(false);
        return;
    }
    next_almanac_download();
}

void SystemDataTransfer::next_almanac_download() {
    if (item_ >= kDownloadItems) {
        finish(true);
        return;
    }
    const Item it = download_item(item_);
    send_0x38q(main_.sender, PortSelectDisplay, it.type, it.prn);
    alm_.lamp_for(it.type, it.prn)->set_color(ui::kYellow);
    request(it.type, it.prn);
}

void SystemDataTransfer::upload_almanac() {
    if (running())
        return;
    alm_.Label_LoadStatus.set_caption("Uploading...");
    alm_.Shape_LoadStatus.set_color(ui::kYellow);
    std::string path;
    if (!choose_file(true, path)) {
        // Both early exits send the health request themselves, because finish(), which sends it
        // for a started upload, is not reached.
        send_0x26(main_.sender, PortSelectDisplay);
        return;
    }
    if (!open_file(path, true, alm_)) {
        alm_.Label_LoadStatus.set_caption("File Failure");
        alm_.Shape_LoadStatus.set_color(ui::kRed);
        send_0x26(main_.sender, PortSelectDisplay);
        return;
    }
    begin(Job::AlmanacUp, alm_.Timer_Load);
    next_almanac_upload();
}

void SystemDataTransfer::next_almanac_upload() {
    std::FILE* f = file_.get();
    if (!seek_block(f)) {
        // Running out of blocks is the normal end; whether the upload succeeded is then decided by
        // the lamps.
        finish(true);
        return;
    }
    const int type = std::fgetc(f);
    int prn = 0;
    // Types 1 and 2 are followed by a PRN, types 3, 4 and 5 directly by the count. The PRN is
    // checked before it picks a lamp.
    if (type == 1 || type == 2) {
        prn = std::fgetc(f);
        if (prn < 1 || prn > kAlmanacSats) {
            finish(true);
            return;
        }
    } else if (type != 3 && type != 4 && type != 5) {
        finish(true);
        return;
    }
    // Raw almanacs (type 1) show on their satellite's lamp, as the almanacs do.
    lamp_ = alm_.lamp_for(static_cast<std::uint8_t>(type), prn);
    // Yellow while the block is in flight. lamp_ is kept because the result arrives in a later
    // pass, in answered().
    lamp_->set_color(ui::kYellow);
    std::uint8_t n = 0;
    std::array<std::uint8_t, 255> data{};
    switch (read_body(f, n, data)) {
    case Body::End: finish(true); return;
    case Body::Broken:
        // The red lamp is what makes finish(true) report a failure here.
        lamp_->set_color(ui::kRed);
        finish(true);
        return;
    case Body::Ok: break;
    }
    const auto t = static_cast<std::uint8_t>(type), p = static_cast<std::uint8_t>(prn);
    send_0x38s(main_.sender, PortSelectDisplay, t, p, {data.data(), n});
    request(t, p);
}

// ---- Ephemeris ----------------------------------------------------------------------------------

void SystemDataTransfer::download_ephemeris() {
    if (running())
        return;
    std::string path;
    if (!choose_file(false, path))
        return;
    if (!open_file(path, false, eph_)) {
        eph_line("Couldn't open ephemeris data file!\r\n");
        eph_line(open_error_.c_str());
        return;
    }
    begin(Job::EphemerisDown, eph_.Timer_Load);
    // Satellite 1 starts the chain; answered() asks for each following PRN once a block has been
    // written.
    send_0x38q(main_.sender, PortSelectDisplay, 6, 1);
    eph_line("SV 1 ephemeris requested...\r\n");
    request(6, 1);
}

void SystemDataTransfer::upload_ephemeris() {
    if (running())
        return;
    std::string path;
    if (!choose_file(true, path))
        return;
    if (!open_file(path, true, eph_)) {
        eph_line("Couldn't open ephemeris data file!\r\n");
        eph_line(open_error_.c_str());
        return;
    }
    begin(Job::EphemerisUp, eph_.Timer_Load);
    next_ephemeris_upload();
}

void SystemDataTransfer::next_ephemeris_upload() {
    std::FILE* f = file_.get();
    if (!seek_block(f)) {
        finish(true);
        return;
    }
    const int type = std::fgetc(f);
    // An ephemeris file may hold type 6 blocks only. EOF right after a start byte ends the upload
    // without the message.
    if (type != 6) {
        if (type != EOF)
            eph_line("Unknown data block type! \r\n");
        finish(true);
        return;
    }
    const int prn = std::fgetc(f);
    if (prn < 1 || prn > kAlmanacSats) {
        finish(true);
        return;
    }
    char text[48];
    std::snprintf(text, sizeof text, "Ephemeris data for SV %02d...\r\n", prn);
    eph_line(text);
    std::uint8_t n = 0;
    std::array<std::uint8_t, 255> data{};
    switch (read_body(f, n, data)) {
    case Body::End: finish(true); return;
    case Body::Broken:
        eph_line("End of block format error! \r\n");
        finish(true);
        return;
    case Body::Ok: break;
    }
    const auto p = static_cast<std::uint8_t>(prn);
    // The data is sent before this function returns, so the local buffer is enough; request() then
    // makes pass() wait for an answer with the same type and PRN.
    send_0x38s(main_.sender, PortSelectDisplay, 6, p, {data.data(), n});
    request(6, p);
}

// ---- What would pull the port from under a transfer -------------------------------------------

void SystemDataTransfer::hold_controls() {
    // The former state is stored with each control, so one that was already disabled stays so
    // after the transfer. A control must be held only once: a second entry would record it as
    // disabled and, restored last, leave it that way.
    held_.clear();
    auto hold = [this](ui::Control& c) {
        held_.emplace_back(&c, c.enabled());
        c.set_enabled(false);
    };
    hold(main_.ComboBox_DisplayCom);
    hold(main_.Button_TxAll);
    for (std::size_t i = 0; i < main_.Panel_MonCom.size(); ++i)
        hold(main_.Panel_MonCom[i]);
    hold(main_.WindowProductInfo);
    // Every command and port action of the menus.
    for (ui::MenuItem* m : {&main_.InitializeMenu, &main_.ConfigureMenu, &main_.DiagnosticsMenu,
                            static_cast<ui::MenuItem*>(&main_.PopupMenu_COM)}) {
        // Walks the whole menu tree with a stack instead of recursion, holding each item before
        // its children are added. The top menu itself is not held, only what lies below it.
        std::vector<ui::MenuItem*> todo(m->children().begin(), m->children().end());
        while (!todo.empty()) {
            ui::MenuItem* item = todo.back();
            todo.pop_back();
            hold(*item);
            todo.insert(todo.end(), item->children().begin(), item->children().end());
        }
    }
}

void SystemDataTransfer::release_controls() {
    for (auto& [c, was] : held_)
        c->set_enabled(was);
    held_.clear();
}

} // namespace watch
