// The monitor's report dispatcher on the form model: packets of any identifier and any length
// the frame collector completes (0..511 data bytes) on the displayed port (COM1), a monitored
// port (COM2) and an open port that is neither (COM3), framed into the port's read buffer and
// parsed by the link as a tick's drain does. One monitor per process, with every window and
// dialog that fills from reports open, the data log (every column) and raw capture running;
// the ports are pseudo-terminals opened once. Properties: no crash or sanitizer report; every
// text on every form is valid UTF-8 and bounded; reports of other ports leave the main
// window's texts alone.
//
// Input: records of [flags] [identifier] [length high] [length low] [data...]; the length is
// taken modulo 512 and cut to what is left. Flags: bits 0-1 the port (0 and 3: COM1, 1: COM2,
// 2: COM3); bit 2 a position download is pending, bit 3 a PC clock download; bit 4 a tick of
// the main timer after the packet, bit 5 one of the data log's system timer; bit 6 the reset
// of the change-of-position reference before the packet.
#include "fuzz_util.h"

#include "tests/watch/pty.h"
#include "watch/m3watch.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The longest caption the main window builds is the hint line with a device path and an
// error text; the SV selection list of the Track window holds one "%4d" per list byte.
constexpr std::size_t kMainTextMax = 400;
constexpr std::size_t kTextMax = 1024;

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80             ? 1
                              : (b & 0xE0) == 0xC0 ? 2
                              : (b & 0xF0) == 0xE0 ? 3
                              : (b & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (n == 0 || (n == 2 && b < 0xC2) || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

void check_text(const ui::Control& c, const std::string& s, std::size_t max) {
    if (s.size() <= max && valid_utf8(s))
        return;
    std::fprintf(stderr, "%s.%s: %zu bytes \"%.80s\"\n", c.form().name().c_str(), c.name().c_str(),
                 s.size(), s.c_str());
    fuzz::fail(s.size() > max ? "text too long" : "text not UTF-8");
}

// Sees every change of every form, as the front end does, and checks each new text at once.
class TextCheck : public ui::FormObserver {
public:
    const ui::Form* main = nullptr;
    bool main_frozen = false; // a report of another port is being handled

    void control_changed(ui::Control& c, std::uint32_t props) override {
        const std::size_t max = &c.form() == main ? kMainTextMax : kTextMax;
        if (props & ui::PropCaption) {
            fuzz::require(!(main_frozen && &c.form() == main),
                          "another port's report changed the main window");
            check_text(c, c.caption(), max);
        }
        if (props & ui::PropHint)
            check_text(c, c.hint(), max);
        if (const auto* list = dynamic_cast<const ui::ListControl*>(&c);
            list && (props & ui::PropItems))
            for (const std::string& item : list->items())
                check_text(c, item, max);
        if (const auto* memo = dynamic_cast<const ui::Memo*>(&c); memo && (props & ui::PropLines))
            for (const std::string& line : memo->lines())
                check_text(c, line, max);
    }
    void form_changed(ui::Form& f, std::uint32_t) override {
        fuzz::require(f.caption().size() <= kTextMax && valid_utf8(f.caption()),
                      "form caption not UTF-8 or too long");
    }
};

struct Monitor {
    std::array<watch_test::Pty, 3> com;
    std::string dir;
    TextCheck texts; // outlives the monitor, which changes texts as it ends
    ui::ScriptedMessageBox box;
    ui::ScriptedModalForm modal;
    ui::ScriptedFileDialog files;
    platform::clock::FixedClock clock{1'300'000'000'000};
    watch::M3Watch w{box, modal};

    Monitor() {
        char tmpl[] = "/tmp/fuzz_dispatch.XXXXXX";
        fuzz::require(::mkdtemp(tmpl) != nullptr, "no scratch directory");
        dir = tmpl;
        std::string env;
        for (std::size_t i = 0; i < com.size(); ++i) {
            fuzz::require(com[i].master.valid(), "no pseudo-terminal");
            env += (i ? ",COM" : "COM") + std::to_string(i + 1) + "=" + com[i].path();
        }
        platform::PortSources sources;
        sources.ports_env = env.c_str();
        w.file_dialogs = &files;
        w.clock = &clock; // the PC clock download sets this one
        const char* args[] = {"-c1", "-d"};
        fuzz::require(w.start(args, sources), "monitor did not start");
        watch::TForm_Main& f = *w.main;
        fuzz::require(watch::open_port(*w.ports, 1) == 0 && watch::open_port(*w.ports, 2) == 0,
                      "COM2 or COM3 did not open");
        for (watch::PortRecord& rec : w.ports->port)
            rec.detection_countdown = 0;
        w.ports->port[1].monitored = 1;
        f.LoggingAutoQuery.user_click(); // no query cycle on the wire

        // Every window and dialog that reports fill, shown as the user opens them.
        for (ui::MenuItem* m :
             {&f.ConfigureIO, &f.ConfigureSensivityMode, &f.ConfigureLEXO, &f.ConfigureGPS,
              &f.ConfigureSerial, &f.ConfigureFilters, &f.ConfigurePPSChar, &f.ConfigurePacketMasks,
              &f.ConfigureSelfSurvey, &f.InitializeTime, &f.InitializePosition, &f.WindowTrack,
              &f.WindowBias, &f.WindowProductInfo, &f.WindowTimingPackets, &f.GenericKORBCommand1,
              &f.LoggingData, &f.LoggingKORB})
            m->user_click();
        files.answers.push_back("/dev/null"); // capture keeps running without filling a disk
        w.korb_log->Button_Open.user_click();
        w.korb_log->Button_Start.user_click();
        w.data_log->Edit_FileRoot.set_text(dir + "/data");
        w.data_log->Button_SelectAll.user_click();
        w.data_log->Button_Start.user_click();
        fuzz::require(w.data_log->logging_on(), "data log did not start");
        box.asked.clear();
        files.asked.clear();
        drain();
        // Texts as they stand now, then every change as it happens.
        texts.main = w.main.get();
        for (ui::Form* form : forms()) {
            for (ui::Control* c : form->controls())
                texts.control_changed(*c, ui::PropCaption | ui::PropHint | ui::PropItems |
                                              ui::PropLines);
            form->set_observer(&texts);
        }
    }
    ~Monitor() {
        w.finish();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // What the monitor wrote goes nowhere; reading keeps the terminals from filling up.
    void drain() {
        std::array<std::uint8_t, 4096> buf{};
        for (const watch_test::Pty& p : com)
            while (::read(p.master.get(), buf.data(), buf.size()) > 0) {
            }
    }

    // The state one input starts from, so that a saved input replays the same way: no stored
    // values, no reference position, no requests, a new log run (its files written anew).
    void reset() {
        watch::TForm_Main& f = *w.main;
        f.data = watch::PortData{};
        f.reference_position = {};
        f.gps_seconds = 0;
        f.download_request = false;
        f.pc_time_request = false;
        f.channel_age = {};
        for (watch::PortRecord& rec : w.ports->port)
            rec.collector = korb::FrameCollector{};
        w.data_log->Button_Stop.user_click();
        w.data_log->Button_Start.user_click();
        box.asked.clear();
        files.asked.clear();
        files.answers.clear();
    }

    void packet(std::uint8_t flags, std::uint8_t code, std::span<const std::uint8_t> data) {
        watch::TForm_Main& f = *w.main;
        const std::size_t port = (flags & 3) == 3 ? 0 : flags & 3;
        if (flags & 0x04) {
            f.download_request = true;
            files.answers.push_back("/dev/null");
        }
        if (flags & 0x08)
            f.pc_time_request = true;
        if (flags & 0x40)
            f.Button_ResetLLA.user_click();
        watch::PortRecord& rec = w.ports->port[port];
        // The frame as the receiver sends it; the identifier is never doubled.
        std::size_t n = 0;
        rec.read_buf[n++] = korb::DLE;
        rec.read_buf[n++] = code;
        for (const std::uint8_t b : data) {
            if (b == korb::DLE)
                rec.read_buf[n++] = korb::DLE;
            rec.read_buf[n++] = b;
        }
        rec.read_buf[n++] = korb::DLE;
        rec.read_buf[n++] = korb::ETX;
        texts.main_frozen = port != 0;
        watch::link_parse(rec, static_cast<std::uint32_t>(n), f.packet_handler, false);
        texts.main_frozen = false;
        if (flags & 0x10)
            f.Timer_KORB.fire();
        if (flags & 0x20)
            w.data_log->Timer_System.fire();
    }

    std::vector<ui::Form*> forms() { return w.forms(); }

    void check_boxes() {
        for (const ui::MessageRequest& r : box.asked)
            fuzz::require(valid_utf8(r.text) && r.text.size() <= kTextMax,
                          "message text not UTF-8 or too long");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Monitor m; // one per process: start-up, dialogs and terminals once
    m.reset();
    std::size_t i = 0;
    while (i + 4 <= size) {
        const std::uint8_t flags = data[i];
        const std::uint8_t code = data[i + 1];
        const std::size_t want = ((std::size_t{data[i + 2]} << 8) | data[i + 3]) % 512;
        i += 4;
        const std::size_t len = std::min(want, size - i);
        m.packet(flags, code, {data + i, len});
        i += len;
    }
    m.check_boxes();
    m.drain();
    return 0;
}
