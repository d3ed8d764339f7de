// The typed fields of the monitor's dialogs: the generic command's hex text, the numbers of
// the PPS, initial position, receiver configuration, LEXO and self-survey dialogs, and the
// LEXO vehicle ID. Each text goes to its parser on its own (from a buffer exactly its size,
// so a read past the text trips the address sanitizer) and, typed into the dialog, through
// the button that sends it. Properties: the parsers agree with the C library's conversions,
// what they accept reads back to the same value from its shortest text, and a dialog either
// sends (the generic command exactly the typed bytes) with no box, or shows exactly the
// conversion's message and sends nothing.
//
// Input: [selector] [text...]; selector % 5 picks the surface, selector / 5 the edit where
// the surface has several.
#include "fuzz_util.h"

#include "korb/k_frame.h"
#include "tests/watch/pty.h"
#include "watch/convert.h"
#include "watch/m3watch.h"

#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kNotAFloat = "' is not a valid floating point value";
constexpr const char* kNotAnInt = "' is not a valid integer value";

// The text in a heap block of exactly its size.
struct ExactText {
    std::unique_ptr<char[]> buf;
    std::string_view view;
    explicit ExactText(std::string_view s) : buf(std::make_unique<char[]>(s.size())) {
        if (!s.empty())
            std::memcpy(buf.get(), s.data(), s.size());
        view = {buf.get(), s.size()};
    }
};

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool only_of(std::string_view s, std::string_view chars) {
    return s.find_first_not_of(chars) == std::string_view::npos;
}

// ---- Parsers on their own -----------------------------------------------------------------

// Decimal reals: what strtod reads from the whole text, leaving out what it reads beyond the
// decimal form (hexadecimal, inf, nan, leading \v and \f).
void check_float(std::string_view text) {
    const ExactText exact(text);
    double v = 0;
    const bool ok = watch::text_to_float(exact.view, v);
    const std::string t(trimmed(text));
    errno = 0;
    char* end = nullptr;
    const double ref = std::strtod(t.c_str(), &end);
    const bool whole = !t.empty() && end == t.c_str() + t.size();
    const bool decimal = only_of(t, "0123456789+-.eE");
    if (ok) {
        fuzz::require(std::isfinite(v), "accepted a value that is not finite");
        fuzz::require(whole && decimal, "accepted what is no decimal number");
        fuzz::require(std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(ref),
                      "accepted value differs from strtod's");
        std::array<char, 64> shortest{};
        const auto r = std::to_chars(shortest.data(), shortest.data() + shortest.size(), v);
        double back = 0;
        fuzz::require(watch::text_to_float({shortest.data(), r.ptr}, back) &&
                          std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(v),
                      "shortest text of an accepted value does not read back");
        const std::uint16_t low = watch::low16_of_truncated(v);
        if (std::fabs(v) < 9.2e18)
            fuzz::require(low == static_cast<std::uint16_t>(static_cast<std::int64_t>(v) & 0xFFFF),
                          "low 16 bits wrong");
    } else if (whole && decimal && errno != ERANGE) {
        fuzz::fail("refused a decimal number strtod reads");
    }
}

// Decimal 32-bit integers, against strtoll on the whole text.
void check_int(std::string_view text) {
    const ExactText exact(text);
    std::int32_t v = 0;
    const bool ok = watch::text_to_int(exact.view, v);
    const std::string t(trimmed(text));
    errno = 0;
    char* end = nullptr;
    const long long ref = std::strtoll(t.c_str(), &end, 10);
    const bool fits = errno != ERANGE && ref >= INT32_MIN && ref <= INT32_MAX;
    const bool whole = !t.empty() && end == t.c_str() + t.size() &&
                       !std::isspace(static_cast<unsigned char>(t[0]));
    fuzz::require(ok == (whole && fits), "integer accepted or refused unlike strtoll");
    if (!ok)
        return;
    fuzz::require(v == ref, "accepted integer differs from strtoll's");
    const std::string back_text = std::to_string(v);
    std::int32_t back = 0;
    fuzz::require(watch::text_to_int(back_text, back) && back == v, "integer does not read back");
}

// The self-survey limit reads like scanf's %ld: blanks, a sign, digits, anything after.
bool check_survey_limit(std::string_view text) {
    const ExactText exact(text);
    std::int32_t v = 0;
    const bool ok = watch::scan_survey_limit(exact.view, v);
    const std::string t(text);
    errno = 0;
    char* end = nullptr;
    const long long ref = std::strtoll(t.c_str(), &end, 10);
    const bool read = end != t.c_str() && errno != ERANGE && ref >= INT32_MIN && ref <= INT32_MAX;
    fuzz::require(ok == read, "survey limit accepted or refused unlike strtoll");
    if (ok) {
        fuzz::require(v == ref, "survey limit differs from strtoll's");
        std::int32_t back = 0;
        fuzz::require(watch::scan_survey_limit(std::to_string(v), back) && back == v,
                      "survey limit does not read back");
    }
    return ok;
}

// The generic command: tokens at blanks, tabs, CR and LF in the first 499 characters, each a
// hexadecimal byte as strtoul reads it (sign and 0x prefix included), at most 128.
watch::GenericParse reference_generic(std::string_view text, std::vector<std::uint8_t>& bytes) {
    text = text.substr(0, watch::kGenericTextChars);
    bool any = false;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !blank(text[i]))
            ++i;
        if (start == i)
            break;
        any = true;
        if (bytes.size() == korb::monitor::kMaxGenericBytes)
            return watch::GenericParse::TooLong;
        const std::string token(text.substr(start, i - start));
        errno = 0;
        char* end = nullptr;
        const unsigned long v = std::strtoul(token.c_str(), &end, 16);
        // strtoul negates a '-' number modulo 2^64: only -0 is a byte.
        if (std::isspace(static_cast<unsigned char>(token[0])) || end == token.c_str() ||
            errno == ERANGE || v > 0xFF || (token[0] == '-' && v != 0))
            return watch::GenericParse::BadData;
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return any ? watch::GenericParse::Ok : watch::GenericParse::NoData;
}

watch::GenericParse check_generic(std::string_view text, watch::GenericCommand& cmd) {
    const ExactText exact(text);
    const watch::GenericParse got = watch::parse_generic_command(exact.view, cmd);
    std::vector<std::uint8_t> want;
    fuzz::require(got == reference_generic(text, want), "generic command parsed unlike strtoul");
    if (got != watch::GenericParse::Ok)
        return got;
    fuzz::require(
        std::equal(want.begin(), want.end(), cmd.bytes.begin(), cmd.bytes.begin() + cmd.count) &&
            want.size() == cmd.count,
        "generic command bytes differ");
    std::string hex;
    for (std::size_t k = 0; k < cmd.count; ++k) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", cmd.bytes[k]);
        hex += b;
    }
    watch::GenericCommand back;
    fuzz::require(
        watch::parse_generic_command(hex, back) == watch::GenericParse::Ok &&
            back.count == cmd.count &&
            std::equal(back.bytes.begin(), back.bytes.begin() + back.count, cmd.bytes.begin()),
        "generic command does not read back from its hex text");
    return got;
}

// The LEXO vehicle ID: four characters, each its Latin-1 byte or '?' when it has none.
void check_vehicle_id(std::string_view text) {
    const ExactText exact(text);
    const std::array<char, 4> id = watch::vehicle_id_bytes(exact.view);
    // What the front end hands over is valid UTF-8: then each character is its own byte.
    std::array<char, 4> want{};
    std::size_t i = 0, n = 0;
    bool valid = true;
    while (valid && i < text.size() && n < want.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = b < 0x80                ? 1
                                : b >= 0xC2 && b < 0xE0 ? 2
                                : b >= 0xE0 && b < 0xF0 ? 3
                                : b >= 0xF0 && b < 0xF5 ? 4
                                                        : 0;
        valid = len != 0 && i + len <= text.size();
        char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
        valid = valid && !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) &&
                !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
        want[n++] = cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += len;
    }
    if (valid)
        fuzz::require(id == want, "vehicle ID is not the typed characters");
    // Shown and typed again, an ID of printable bytes stays the same.
    bool printable = true;
    for (char c : id) {
        const auto b = static_cast<unsigned char>(c);
        printable = printable && (b == 0 || (b >= 0x20 && b != 0x7F && !(b >= 0x80 && b < 0xA0)));
    }
    if (printable) {
        std::array<char, 4> shown = id;
        std::size_t len = 0;
        while (len < 4 && shown[len] != '\0')
            ++len;
        for (std::size_t k = len; k < 4; ++k)
            shown[k] = '\0';
        fuzz::require(watch::vehicle_id_bytes(watch::vehicle_id_text(shown)) == shown,
                      "vehicle ID does not read back from its text");
    }
}

// ---- The dialogs ------------------------------------------------------------------------------

ui::MessageRequest error_box(std::string text, std::string caption,
                             ui::MsgIcon icon = ui::MsgIcon::Error) {
    return {std::move(text), std::move(caption), ui::MsgButtons::OK, icon, 1};
}

std::string quoted(std::string_view text, const char* tail) {
    return "'" + std::string(text) + tail;
}

struct Dialogs {
    watch_test::Pty com;
    ui::ScriptedMessageBox box;
    ui::ScriptedModalForm modal;
    ui::ScriptedFileDialog files;
    platform::clock::FixedClock clock{1'300'000'000'000};
    watch::M3Watch w{box, modal};

    Dialogs() {
        fuzz::require(com.master.valid(), "no pseudo-terminal");
        const std::string env = std::string("COM1=") + com.path();
        platform::PortSources sources;
        sources.ports_env = env.c_str();
        w.file_dialogs = &files;
        w.clock = &clock;
        const char* args[] = {"-c1", "-d"};
        fuzz::require(w.start(args, sources), "monitor did not start");
        w.ports->port[0].detection_countdown = 0;
        w.main->LoggingAutoQuery.user_click(); // no query cycle on the wire
        watch::TForm_GPS& gps = w.config_dialogs->receiver_config;
        for (ui::ComboBox* c : {&gps.ComboBox_RMode, &gps.ComboBox_DifMode, &gps.ComboBox_DCode})
            c->set_item_index(0);
        // Every field starts with a number each dialog takes, so only the typed one can fail.
        for (ui::Edit* e : w.config_dialogs->lexo.period_edits())
            e->user_edit("1");
        w.config_dialogs->self_survey.Edit_Limit.user_edit("1");
        for (std::size_t k = 0; k < float_edits(); ++k)
            float_edit(k).edit->user_edit("1");
        for (std::size_t k = 0; k < float_edits(); ++k)
            fuzz::require(sends(float_edit(k).apply), "a dialog refused its start values");
        drain();
    }

    void drain() {
        std::array<std::uint8_t, 4096> buf{};
        while (::read(com.master.get(), buf.data(), buf.size()) > 0) {
        }
    }

    // Runs the button; true when it sent something. The box list starts empty.
    bool sends(const std::function<void()>& click) {
        box.asked.clear();
        const unsigned long before = w.main->sender.pauses;
        click();
        return w.main->sender.pauses != before;
    }

    struct FloatEdit {
        ui::Edit* edit;
        std::function<void()> apply;
        ui::MessageRequest (*refusal)(std::string_view text, const Dialogs& d);
        bool single = false; // the value must also fit a single-precision real
        bool degrees = false;
    };
    static std::size_t float_edits() { return 14; }
    FloatEdit float_edit(std::size_t k) {
        const auto titled = [](std::string_view t, const Dialogs& d) {
            return error_box(quoted(t, kNotAFloat), d.w.app.title);
        };
        const auto plain = [](std::string_view t, const Dialogs&) {
            return error_box(quoted(t, kNotAFloat), "Error");
        };
        watch::TForm_PPSOutput& pps = w.config_dialogs->pps;
        watch::TForm_InitialPos& pos = w.transfers->initial_pos;
        watch::TForm_GPS& gps = w.config_dialogs->receiver_config;
        watch::TForm_LEXO& lexo = w.config_dialogs->lexo;
        const auto pps_set = [&pps] { pps.Button_SetCharClick(); };
        const auto pos_apply = [&pos](int mode) {
            return [&pos, mode] {
                pos.RadioGroup_PosMode.set_item_index(mode);
                pos.Button_ApplyClick();
            };
        };
        const auto gps_apply = [&gps] { gps.Button_ApplyClick(); };
        switch (k) {
        case 0: return {&pps.Edit_Offset, pps_set, titled};
        case 1: return {&pps.Edit_Bias, pps_set, titled};
        case 2: return {&pos.Edit_Lat, pos_apply(0), plain};
        case 3: return {&pos.Edit_Lon, pos_apply(2), plain};
        case 4: return {&pos.Edit_Alt, pos_apply(0), plain};
        case 5: return {&pos.Edit_X, pos_apply(1), plain};
        case 6: return {&pos.Edit_Y, pos_apply(3), plain};
        case 7: return {&pos.Edit_Z, pos_apply(1), plain};
        case 8: return {&gps.Edit_EMask, gps_apply, titled, true, true};
        case 9: return {&gps.Edit_SMask, gps_apply, titled, true};
        case 10: return {&gps.Edit_PMask, gps_apply, titled, true};
        case 11: return {&gps.Edit_PSwitch, gps_apply, titled, true};
        case 12: return {&gps.Edit_DGPSAge, gps_apply, titled};
        default: return {&lexo.Edit_TOH, [&lexo] { lexo.Button_ApplyClick(); }, titled};
        }
    }

    // Either sent without a box, or exactly the refusal and nothing sent.
    void expect(bool accepted, bool sent, const ui::MessageRequest& refusal) {
        if (accepted) {
            fuzz::require(sent && box.asked.empty(), "accepted text not sent, or a box shown");
            return;
        }
        fuzz::require(!sent, "refused text sent");
        if (box.asked.size() != 1 || !(box.asked[0] == refusal)) {
            std::fprintf(stderr, "wanted \"%s\" / \"%s\", got %zu boxes: \"%s\"\n",
                         refusal.text.c_str(), refusal.caption.c_str(), box.asked.size(),
                         box.asked.empty() ? "" : box.asked[0].text.c_str());
            fuzz::fail("refusal box differs");
        }
    }

    void float_dialog(std::size_t k, std::string_view text) {
        const FloatEdit e = float_edit(k);
        double v = 0;
        bool accepted = watch::text_to_float(text, v);
        if (accepted && e.single)
            accepted = std::isfinite(static_cast<float>(e.degrees ? v * watch::kDegToRad : v));
        e.edit->user_edit(text);
        expect(accepted, sends(e.apply), e.refusal(text, *this));
        e.edit->user_edit("1");
    }

    void int_dialog(std::size_t k, std::string_view text) {
        watch::TForm_LEXO& lexo = w.config_dialogs->lexo;
        ui::Edit* e = lexo.period_edits()[k % 8];
        std::int32_t v = 0;
        const bool accepted = watch::text_to_int(text, v);
        e->user_edit(text);
        expect(accepted, sends([&lexo] { lexo.Button_ApplyClick(); }),
               error_box(quoted(text, kNotAnInt), w.app.title));
        e->user_edit("1");
    }

    void survey_dialog(std::string_view text, bool accepted) {
        watch::TForm_SelfSurvey& s = w.config_dialogs->self_survey;
        s.Edit_Limit.user_edit(text);
        expect(accepted, sends([&s] { s.Button_OKClick(); }),
               error_box("Self Survey Limit: enter a whole number from -2147483648 to "
                         "2147483647. Nothing was sent.",
                         s.caption(), ui::MsgIcon::Warning));
    }

    void generic_dialog(std::string_view text, watch::GenericParse parsed,
                        const watch::GenericCommand& cmd) {
        watch::TForm_GenKORB& g = w.config_dialogs->generic;
        g.Edit_KORB.user_edit(text);
        drain();
        const char* error = parsed == watch::GenericParse::NoData ? "No data to send."
                            : parsed == watch::GenericParse::TooLong
                                ? "Size of data is greater than 128 bytes."
                                : "Error in data";
        const bool sent = sends([&g] { g.Button_SendClick(); });
        expect(parsed == watch::GenericParse::Ok, sent, error_box(error, "Error"));
        if (!sent)
            return;
        korb::FrameBuffer want{};
        const std::size_t n = korb::frame_packet({cmd.bytes.data(), cmd.count}, want);
        std::vector<std::uint8_t> got;
        std::array<std::uint8_t, 1024> buf{};
        while (got.size() < n) {
            pollfd p{com.master.get(), POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                break;
            const ssize_t r = ::read(com.master.get(), buf.data(), buf.size());
            if (r <= 0)
                break;
            got.insert(got.end(), buf.begin(), buf.begin() + r);
        }
        fuzz::require(got.size() == n && std::equal(got.begin(), got.end(), want.begin()),
                      "the wire did not get the typed command");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static Dialogs d; // one monitor per process, its port a pseudo-terminal
    const std::size_t which = data[0] / 5u;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: {
        watch::GenericCommand cmd;
        const watch::GenericParse parsed = check_generic(text, cmd);
        d.generic_dialog(text, parsed, cmd);
        break;
    }
    case 1:
        check_float(text);
        d.float_dialog(which % Dialogs::float_edits(), text);
        break;
    case 2:
        check_int(text);
        d.int_dialog(which, text);
        break;
    case 3: d.survey_dialog(text, check_survey_limit(text)); break;
    default: check_vehicle_id(text); break;
    }
    d.drain();
    return 0;
}
