// The initial position dialog's "From File" on any text, with no upload option, an LLA one
// and an ECEF one selected. A file whose first four words are not an integer and three
// numbers is refused as badly formatted with the edits left alone; a good one fills the edits
// of its kind with texts that Apply takes (finite numbers), or names the kind it holds.
#include "fuzz_util.h"
#include "scratch_file.h"

#include "watch/IniPos.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What the file says, worked out with the C library on whitespace-separated words.
enum class Verdict : std::uint8_t { Bad, Good, Either };
struct Reading {
    Verdict verdict = Verdict::Bad;
    int code = 0;
    double v[3] = {};
    std::string word[3];
};

bool digits(const std::string& s, std::size_t& i) {
    const std::size_t from = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    return i > from;
}

// [+-]digits
bool integer_word(const std::string& s) {
    std::size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
    return digits(s, i) && i == s.size();
}

// [+-](digits[.digits] | .digits)[(e|E)[+-]digits]
bool decimal_word(const std::string& s) {
    std::size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
    bool mantissa = digits(s, i);
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa = digits(s, i) || mantissa;
    }
    if (!mantissa)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits(s, i))
            return false;
    }
    return i == s.size();
}

Reading read_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (words.size() < 4) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == text.size())
            break;
        const std::size_t from = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        words.emplace_back(text.substr(from, i - from));
    }
    Reading r;
    // Longer words are not numbers a position file holds; a zero byte ends what C reads.
    for (const std::string& w : words)
        if (w.size() > watch::kPositionWordMax || w.find('\0') != std::string::npos)
            return r;
    if (words.size() < 4 || !integer_word(words[0]))
        return r;
    errno = 0;
    const long code = std::strtol(words[0].c_str(), nullptr, 10);
    if (errno != 0 || code < INT32_MIN || code > INT32_MAX)
        return r;
    r.code = static_cast<int>(code);
    r.verdict = Verdict::Good;
    for (int k = 0; k < 3; ++k) {
        const std::string& w = words[static_cast<std::size_t>(k) + 1];
        if (!decimal_word(w))
            return Reading{};
        errno = 0;
        r.v[k] = std::strtod(w.c_str(), nullptr);
        r.word[k] = w;
        if (!std::isfinite(r.v[k]) || std::fabs(r.v[k]) > FLT_MAX)
            return Reading{};
        if (errno == ERANGE) // below what a double holds: taking it as 0 or refusing are both fair
            r.verdict = Verdict::Either;
    }
    return r;
}

std::string formatted(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// The edit text for one number: the single-precision value in the dialog's format (rounded
// once from the word or through the double, whichever the reader took).
bool shows(const std::string& edit, const char* format, const std::string& word, double v) {
    return edit == formatted(format, static_cast<float>(v)) ||
           edit == formatted(format, std::strtof(word.c_str(), nullptr));
}

constexpr const char* kUntouched = "untouched";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFile scratch("posfile", "position.dat");
    static ui::Form host("Form_Host");
    static ui::Shape tx_all(host, "Shape_TxAll"), tx_led(host, "Shape_TxLED");
    static watch::PortTable ports;
    static int displayed = 1;
    static watch::Sender sender{ports, displayed, tx_all, tx_led};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    scratch.write({data, size});
    const Reading want = read_words(text);

    for (const int mode : {-1, 0, 1}) { // none, Approximate LLA, Approximate ECEF
        ui::ScriptedMessageBox box;
        ui::ScriptedFileDialog files;
        files.answers = {scratch.path()};
        watch::TForm_InitialPos form(sender, box, files);
        form.RadioGroup_PosMode.set_item_index(mode);
        ui::Edit* edits[6] = {&form.Edit_Lat, &form.Edit_Lon, &form.Edit_Alt,
                              &form.Edit_X,   &form.Edit_Y,   &form.Edit_Z};
        for (ui::Edit* e : edits)
            e->set_text(kUntouched);
        form.Button_FileClick();

        fuzz::require(box.asked.size() <= 1, "more than one message");
        const std::string message = box.asked.empty() ? "" : box.asked[0].text;
        int filled = -1; // 0: the LLA edits, 3: the ECEF edits
        for (int first : {0, 3}) {
            bool all = true, none = true;
            for (int k = 0; k < 3; ++k) {
                const bool touched = edits[first + k]->text() != kUntouched;
                all = all && touched;
                none = none && !touched;
            }
            fuzz::require(all || none, "only some edits of a kind were filled");
            if (all) {
                fuzz::require(filled == -1, "both kinds of edits were filled");
                filled = first;
            }
        }
        fuzz::require((filled == -1) != message.empty(), "edits filled and a message, or neither");
        if (filled != -1)
            for (int k = 0; k < 3; ++k) {
                double v = 0;
                fuzz::require(watch::text_to_float(edits[filled + k]->text(), v) &&
                                  std::isfinite(v),
                              "an edit filled with a text that Apply refuses");
            }

        const bool refused = message == "Position data file format incorrect";
        if (refused)
            fuzz::require(box.asked[0].caption == "Error", "the format message without its title");
        if (want.verdict == Verdict::Bad) {
            fuzz::require(refused, "a file that is not an integer and three numbers was taken");
            continue;
        }
        if (want.verdict == Verdict::Either && refused)
            continue;
        if (want.code == 1) {
            if (mode == 1) {
                fuzz::require(filled == 3, "an ECEF file did not fill the ECEF edits");
                for (int k = 0; k < 3; ++k)
                    fuzz::require(shows(edits[3 + k]->text(), "%.2f", want.word[k], want.v[k]),
                                  "an ECEF edit does not show the file's number");
            } else {
                fuzz::require(message == "Position data is in ECEF.", "ECEF data not named");
            }
        } else if (want.code == 0) {
            if (mode == 0) {
                fuzz::require(filled == 0, "an LLA file did not fill the LLA edits");
                const char* formats[3] = {"%.3f", "%.3f", "%.1f"};
                for (int k = 0; k < 3; ++k)
                    fuzz::require(shows(edits[k]->text(), formats[k], want.word[k], want.v[k]),
                                  "an LLA edit does not show the file's number");
            } else {
                fuzz::require(message == "Position data is in LLA.", "LLA data not named");
            }
        } else {
            fuzz::require(refused, "a format code other than 0 and 1 was taken");
        }
    }
    return 0;
}
