// The initial position dialog and the position download.
#include "watch/IniPos.h"
#include "watch/file_error.h"

#include "platform/files/safe_open.h"
#include "platform/unique_file.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>

namespace watch {

namespace {

// Sends an initial position that is typed or read from a file, and saves a received position to a
// file. The chosen mode decides which box is visible, which three fields Button_ApplyClick reads
// and which packet it sends. Button_FileClick only fills the fields, so the user still has to
// apply them. download_position works without the form and writes the layout that
// read_position_line expects: a code, 0 for LLA or 1 for ECEF, then three numbers.
constexpr const char* kDataFilter = "Data Files (*.dat)|*.dat|All Files (*.*)|*.*";

// The values are the row numbers of RadioGroup_PosMode, so their order must match its items.
enum Mode { ApproxLLA, ApproxECEF, ExactLLA, ExactECEF };

// An index of -1 also gives false, so a caller must test for no choice itself before taking false
// as ECEF.
bool lla_mode(int index) {
    return index == ApproxLLA || index == ExactLLA;
}

void row(ui::Label& name, ui::Edit& edit, ui::Label& unit, int top, const char* caption,
         const char* unit_text) {
    name.set_bounds(8, top + 3, 60, 16);
    name.set_caption(caption);
    edit.set_bounds(72, top, 110, 22);
    unit.set_bounds(188, top + 3, 50, 16);
    unit.set_caption(unit_text);
}

// The values passed in come from floats: at most 39 digits before the point, which with a sign and
// three decimals fits in 64 characters.
std::string f2(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

} // namespace

namespace {

// The next whitespace-separated word; false at the end of the file or for a word too long.
bool read_word(std::FILE* f, std::array<char, kPositionWordMax>& word, std::string_view& out) {
    // Kept as int so that EOF stays distinct from a byte of 0xFF and isspace gets a value in its
    // range.
    int c = std::fgetc(f);
    while (c != EOF && std::isspace(c))
        c = std::fgetc(f);
    std::size_t n = 0;
    for (; c != EOF && !std::isspace(c); c = std::fgetc(f)) {
        // A word that exactly fills the array is accepted, and one more character fails. No
        // terminator is stored; the length travels in the view.
        if (n == word.size())
            return false;
        word[n++] = static_cast<char>(c);
    }
    // The view points into word, so it is good only until the next read into the same array.
    // read_position_line converts each word before it reads another.
    out = {word.data(), n};
    return n > 0;
}

} // namespace

// Reads four words, an integer code and three numbers, across line ends if need be. line is
// assigned only when all four are good.
bool read_position_line(std::FILE* f, PositionLine& line) {
    std::array<char, kPositionWordMax> word{};
    std::string_view text;
    std::int32_t code = 0;
    if (!read_word(f, word, text) || !text_to_int(text, code))
        return false;
    float values[3] = {};
    for (float& v : values) {
        double d = 0;
        // Written as a negated comparison so that NaN fails as well as infinity. Values beyond the
        // float range must stop here, since casting them to float is undefined.
        if (!read_word(f, word, text) || !text_to_float(text, d) ||
            !(std::fabs(d) <= std::numeric_limits<float>::max()))
            return false;
        v = static_cast<float>(d);
    }
    line = {code, values[0], values[1], values[2]};
    return true;
}

TForm_InitialPos::TForm_InitialPos(Sender& sender, ui::MessageBoxService& msg,
                                   ui::FileDialogService& files)
    : ui::Form("Form_InitialPos"), sender_(sender), msg_(msg), files_(files) {
    set_caption("Initial Position");
    set_client_size(440, 230);
    const char* hint = "Set Initial Position: packets 23, 2B, 31, 33.";
    RadioGroup_PosMode.set_bounds(8, 8, 160, 130);
    RadioGroup_PosMode.set_caption("Upload Options");
    RadioGroup_PosMode.set_items(
        {"Approximate LLA", "Approximate ECEF", "Exact LLA", "Exact ECEF"});
    RadioGroup_PosMode.set_hint(hint);
    RadioGroup_PosMode.on_click_item = [this] { RadioGroup_PosModeClick(); };

    // Both boxes take the same place because only one is visible at a time. They stay disabled
    // until a mode is chosen, and ECEF starts hidden.
    for (ui::GroupBox* g : {&GroupBox_LLA, &GroupBox_ECEF}) {
        g->set_bounds(176, 8, 256, 150);
        g->set_hint(hint);
        g->set_enabled(false);
    }
    GroupBox_LLA.set_caption("Initial LLA ");
    row(Label_Lat, Edit_Lat, Label_LatUnit, 20, "Latitude", "degrees");
    row(Label_Lon, Edit_Lon, Label_LonUnit, 50, "Longitude", "degrees");
    row(Label_Alt, Edit_Alt, Label_AltUnit, 80, "Altitude", "meters");
    GroupBox_ECEF.set_caption("Initial ECEF Position");
    GroupBox_ECEF.set_visible(false);
    row(Label_X, Edit_X, Label_XUnit, 20, "X", "meters");
    row(Label_Y, Edit_Y, Label_YUnit, 50, "Y", "meters");
    row(Label_Z, Edit_Z, Label_ZUnit, 80, "Z", "meters");
    for (ui::Button* b : {&Button_File1, &Button_File2}) {
        b->set_bounds(72, 112, 110, 25);
        b->set_caption("&From File");
        b->on_click = [this] { Button_FileClick(); };
    }

    Button_OK.set_bounds(176, 190, 80, 25);
    Button_OK.set_caption("&OK");
    Button_OK.is_default = true;
    Button_OK.on_click = [this] { Button_OKClick(); };
    Button_Apply.set_bounds(264, 190, 80, 25);
    Button_Apply.set_caption("&Apply");
    Button_Apply.on_click = [this] { Button_ApplyClick(); };
    Button_Cancel.set_bounds(352, 190, 80, 25);
    Button_Cancel.set_caption("&Close");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { Button_CancelClick(); };
}

void TForm_InitialPos::RadioGroup_PosModeClick() {
    const bool lla = lla_mode(RadioGroup_PosMode.item_index());
    GroupBox_LLA.set_visible(lla);
    GroupBox_LLA.set_enabled(lla);
    GroupBox_ECEF.set_visible(!lla);
    GroupBox_ECEF.set_enabled(!lla);
    (lla ? GroupBox_LLA : GroupBox_ECEF).set_font_color(ui::kWindowText);
    Button_File1.set_enabled(true);
    Button_File2.set_enabled(true);
}

// Returns false only when a field is not a number, which keeps the dialog open on OK so the text
// can be corrected. With no mode chosen nothing is sent, yet the result is true and OK closes.
bool TForm_InitialPos::Button_ApplyClick() {
    const int mode = RadioGroup_PosMode.item_index();
    if (mode < 0 || mode > ExactECEF)
        return true;
    const bool lla = lla_mode(mode);
    ui::Edit* edits[3] = {&Edit_X, &Edit_Y, &Edit_Z};
    if (lla) {
        edits[0] = &Edit_Lat;
        edits[1] = &Edit_Lon;
        edits[2] = &Edit_Alt;
    }
    double v[3] = {};
    // All three fields are converted before anything is sent, so a bad third field does not leave
    // a partial position behind.
    for (int i = 0; i < 3; ++i) {
        if (!text_to_float(edits[i]->text(), v[i])) {
            // The whole text, however long and whatever it holds.
            msg_.show(float_error(edits[i]->text(), "Error"));
            return false;
        }
    }
    // Angles are typed in degrees and sent in radians, so 45 becomes about 0.7854. The third value
    // is in meters in both modes and is never scaled.
    const auto a = static_cast<float>(lla ? v[0] * kDegToRad : v[0]);
    const auto b = static_cast<float>(lla ? v[1] * kDegToRad : v[1]);
    const auto c = static_cast<float>(v[2]);
    switch (mode) {
    case ApproxLLA: send_0x2B(sender_, PortSelectDisplay, a, b, c); break;
    case ApproxECEF: send_0x23(sender_, PortSelectDisplay, a, b, c); break;
    case ExactLLA: send_0x32(sender_, PortSelectDisplay, a, b, c); break;
    case ExactECEF: send_0x31(sender_, PortSelectDisplay, a, b, c); break;
    default: break;
    }
    return true;
}

void TForm_InitialPos::Button_OKClick() {
    if (Button_ApplyClick())
        user_close();
}

void TForm_InitialPos::Button_FileClick() {
    std::string path;
    platform::UniqueFile f;
    std::array<char, 160> why{};
    // f stays empty both when no file is chosen and when the open fails, so the one test below
    // covers both cases.
    if (files_.choose(OpenDialog_Position, path))
        f.reset(platform::open_input_file(path.c_str(), why));
    if (!f) {
        msg_.show(path.empty() ? std::string("Couldn't open position data file.")
                               : "Couldn't open position data file.\n" + path + ": " + why.data(),
                  "Error");
        return;
    }
    PositionLine line;
    if (!read_position_line(f.get(), line)) {
        msg_.show("Position data file format incorrect", "Error");
        return;
    }
    const bool lla = lla_mode(RadioGroup_PosMode.item_index());
    if (line.code == 1) {
        // lla is false with no mode chosen too, so the index test keeps that case from passing as
        // ECEF. On a mismatch the fields stay as they are and the mode is not switched.
        if (RadioGroup_PosMode.item_index() >= 0 && !lla) {
            Edit_X.set_text(f2("%.2f", line.a));
            Edit_Y.set_text(f2("%.2f", line.b));
            Edit_Z.set_text(f2("%.2f", line.c));
        } else {
            msg_.show("Position data is in ECEF.", "Error", ui::MsgButtons::OK,
                      ui::MsgIcon::Warning);
        }
    } else if (line.code == 0) {
        if (lla) {
            // Apply later reads this text, not the file, so the rounding here also limits what is
            // sent: 52.51634 becomes 52.516.
            Edit_Lat.set_text(f2("%.3f", line.a));
            Edit_Lon.set_text(f2("%.3f", line.b));
            Edit_Alt.set_text(f2("%.1f", line.c));
        } else {
            msg_.show("Position data is in LLA.", "Error", ui::MsgButtons::OK,
                      ui::MsgIcon::Warning);
        }
    } else {
        msg_.show("Position data file format incorrect", "Error");
    }
}

void download_position(std::uint8_t code, const PortFix& fix, ui::MessageBoxService& msg,
                       ui::FileDialogService& files) {
    const char* line_format = nullptr;
    const char* shown = nullptr;
    // The defaults suit the two ECEF codes; the LLA codes set 0, and the values are then replaced
    // below.
    int format_code = 1;
    double v[3] = {fix.x, fix.y, fix.z};
    // 0x83 and 0x84 keep more decimals than 0x42 and 0x4A. Another code returns before the user is
    // asked for a file.
    switch (code) {
    case 0x42:
        // line_format must take an int and three doubles, and shown just three doubles. A new case
        // has to keep to that, because both are used through one shared call each.
        line_format = "%d %.2f %.2f %.2f";
        shown = "Position successfully downloaded.\n\nX: %.2f\nY: %.2f\nZ: %.2f";
        break;
    case 0x4A:
        line_format = "%d %.3f %.3f %.1f";
        shown = "Position successfully downloaded.\n\nLat: %.3f\nLon: %.3f\nAlt: %.1f";
        format_code = 0;
        break;
    case 0x83:
        line_format = "%d %.5f %.5f %.5f";
        shown = "Position successfully downloaded.\n\nX: %.5f\nY: %.5f\nZ: %.5f";
        break;
    case 0x84:
        line_format = "%d %.5f %.5f %.3f";
        shown = "Position successfully downloaded.\n\nLat: %.5f\nLon: %.5f\nAlt: %.3f";
        format_code = 0;
        break;
    default: return;
    }
    if (format_code == 0) {
        v[0] = fix.lat;
        v[1] = fix.lon;
        v[2] = fix.alt;
    }
    std::string path;
    // A cancelled choice ends quietly, with nothing written and no message.
    if (!files.choose(ui::FileRequest{"", kDataFilter, "", " ", false}, path))
        return;
    std::array<char, 160> why{};
    platform::UniqueFile f(platform::open_output_file(path.c_str(), false, false, why));
    if (!f) {
        msg.show("Unable to open data file.\n" + path + ": " + why.data(), "Error",
                 ui::MsgButtons::OK, ui::MsgIcon::Warning);
        return;
    }
    std::fprintf(f.get(), line_format, format_code, v[0], v[1], v[2]);
    // Released before the message box, so the file is not held open while the box waits for the
    // user.
    f.reset();
    char text[256];
    std::snprintf(text, sizeof text, shown, v[0], v[1], v[2]);
    msg.show(text, "Success");
}

} // namespace watch
