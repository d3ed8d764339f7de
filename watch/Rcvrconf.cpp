// The receiver configuration dialog.
#include "watch/Rcvrconf.h"

#include "korb/k_codec.h"
#include "watch/Track_time.h"
#include "watch/convert.h"
#include "watch/main.h"

#include <cmath>
#include <cstdio>

namespace watch {

namespace {

// Converts list positions and typed numbers into one receiver configuration packet, and a report
// back into them. apply checks the three lists, then the five numbers, and builds the packet only
// when all have passed, so one bad entry stops the whole send. OK closes the form after a
// successful apply, while Apply leaves it open. The elevation mask is in degrees on screen and in
// radians in the packet.
constexpr const char* kCaption = "Receiver Configuration";

// Lays out one label and its control. An empty hint is not final: the constructor replaces it
// after the rows are set up.
void row(ui::Label& l, ui::Control& c, int top, const char* caption, const char* hint) {
    l.set_bounds(8, top + 3, 150, 13);
    l.set_caption(caption);
    c.set_bounds(164, top, 150, 21);
    c.set_hint(hint);
}

// The largest single, about 3.4e38, has 41 digits before the point once turned into degrees, so 64
// bytes are enough for any finite value shown here.
std::string one_decimal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.1f", v);
    return text;
}

// The low byte of the number truncated towards zero, as two's complement (-1 gives 0xFF).
std::uint8_t low_byte(double v) {
    // fmod works on numbers too large for an integer cast and keeps the sign of v: 300.7 gives 44,
    // while -1 stays -1 and needs the added 256 to become 255.
    double r = std::fmod(std::trunc(v), 256.0);
    if (r < 0)
        r += 256.0;
    return static_cast<std::uint8_t>(r);
}

} // namespace

TForm_GPS::TForm_GPS(TForm_Main& main) : ui::Form("Form_GPS"), main_(main) {
    set_caption(kCaption);
    set_client_size(324, 236);
    row(Label_RMode, ComboBox_RMode, 8, "Receiver Mode", "");
    // The position in each of these lists is the code that is sent, so unused codes need entries
    // of their own: "Horizontal (2D)" must stay at position 3.
    ComboBox_RMode.set_items({"Automatic (2D/3D)", "--Not Used--", "--Not Used--",
                              "Horizontal (2D)", "Full Position (3D)", "--Not Used--",
                              "--Not Used--", "Overdetermined Clock", ""});
    row(Label_DifMode, ComboBox_DifMode, 34, "DGPS Mode", "Differential GPS Mode");
    // Codes 2 and 3 share a text; both entries are needed so that either one can be shown and sent
    // back unchanged.
    ComboBox_DifMode.set_items({"DGPS off", "DGPS only", "DGPS auto", "DGPS auto"});
    row(Label_DCode, ComboBox_DCode, 60, "Dynamics Code", "");
    ComboBox_DCode.set_items({"--Not Used--", "Land", "Sea", "Air", "Stationary"});
    row(Label_EMask, Edit_EMask, 86, "Elevation Mask (degrees)",
        "Lowest satellite elevation for fixes.");
    row(Label_SMask, Edit_SMask, 112, "Signal Level Mask (AMU)", "Minimum signal level for fixes.");
    row(Label_PMask, Edit_PMask, 138, "PDOP Mask", "Maximum DOP for fixes.");
    row(Label_PSwitch, Edit_PSwitch, 164, "PDOP Switch", "Selects 2D/3D mode.");
    row(Label_DGPSAge, Edit_DGPSAge, 190, "DGPS Age Limit (seconds)",
        "Maximum time to use a DGPS correction.");
    for (ui::Edit* e : {&Edit_EMask, &Edit_SMask, &Edit_PMask, &Edit_PSwitch, &Edit_DGPSAge})
        e->set_text("-1");
    // Comes after the rows, so that hints given there are kept and only the empty ones are filled.
    for (ui::Control* c : controls())
        if (c->hint().empty())
            c->set_hint("Receiver Configuration: Packet BB.");

    Button_OK.set_bounds(74, 214, 75, 20);
    Button_OK.set_caption("&OK");
    Button_OK.is_default = true;
    Button_OK.on_click = [this] { Button_OKClick(); };
    Button_Apply.set_bounds(157, 214, 75, 20);
    Button_Apply.set_caption("&Apply");
    Button_Apply.on_click = [this] { Button_ApplyClick(); };
    Button_Cancel.set_bounds(240, 214, 75, 20);
    Button_Cancel.set_caption("&Close");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { Button_CancelClick(); };
}

void TForm_GPS::Button_OKClick() {
    if (apply())
        user_close();
}

void TForm_GPS::Button_ApplyClick() {
    apply();
}

void TForm_GPS::Button_CancelClick() {
    user_close();
}

bool TForm_GPS::apply() {
    const std::pair<const ui::ComboBox*, const char*> combos[] = {
        {&ComboBox_RMode, "Receiver Mode"},
        {&ComboBox_DifMode, "DGPS Mode"},
        {&ComboBox_DCode, "Dynamics Code"}};
    // An index of -1 would turn into 255 in the cast to a byte below.
    for (const auto& [combo, name] : combos) {
        if (combo->item_index() >= 0)
            continue;
        char text[96];
        std::snprintf(text, sizeof text, "Choose the %s first; nothing was sent.", name);
        main_.message({text, kCaption, ui::MsgButtons::OK, ui::MsgIcon::Warning, 1});
        return false;
    }
    double v[5] = {};
    const ui::Edit* edits[5] = {&Edit_EMask, &Edit_SMask, &Edit_PMask, &Edit_PSwitch,
                                &Edit_DGPSAge};
    // The first four values are sent as singles, so they are tested after narrowing, and the
    // elevation after its conversion to radians as well. The age limit becomes a byte through
    // low_byte and skips that test.
    for (int i = 0; i < 5; ++i) {
        // A value beyond single range would reach the receiver as infinity.
        if (!text_to_float(edits[i]->text(), v[i]) ||
            (i < 4 && !std::isfinite(static_cast<float>(i == 0 ? v[i] * kDegToRad : v[i])))) {
            main_.message(float_error(edits[i]->text(), main_.app.title));
            return false;
        }
    }
    korb::KORB_RCVR_CFG cfg;
    cfg.bSubcode = 3;
    cfg.operating_mode = static_cast<std::uint8_t>(ComboBox_RMode.item_index());
    cfg.dgps_mode = static_cast<std::uint8_t>(ComboBox_DifMode.item_index());
    cfg.dyn_code = static_cast<std::uint8_t>(ComboBox_DCode.item_index());
    // 10 degrees goes out as about 0.1745 radians.
    cfg.elev_mask = static_cast<float>(v[0] * kDegToRad);
    cfg.cno_mask = static_cast<float>(v[1]);
    cfg.dop_mask = static_cast<float>(v[2]);
    cfg.dop_switch = static_cast<float>(v[3]);
    cfg.dgps_age_limit = low_byte(v[4]);
    send_0xBBs(main_.sender, PortSelectDisplay, cfg);
    return true;
}

// Replaces whatever stands in the controls, including entries not yet applied. It reads at fixed
// offsets up to byte 35, so the caller must pass a report with this layout and at least 36 bytes.
void TForm_GPS::show_config(const korb::KORBPKT& pkt) {
    const auto* b = pkt.buf.data();
    namespace km = korb::monitor;
    ComboBox_RMode.set_item_index(b[1]);
    ComboBox_DifMode.set_item_index(b[2]);
    ComboBox_DCode.set_item_index(b[3]);
    // Rounding to one decimal also affects what is sent next: 0.18 radians is shown as 10.3
    // degrees, and apply would send the value of 10.3.
    Edit_EMask.set_text(one_decimal(km::bGetSingle(b + 15) * kRadToDeg));
    Edit_SMask.set_text(one_decimal(km::bGetSingle(b + 19)));
    Edit_PMask.set_text(one_decimal(km::bGetSingle(b + 23)));
    Edit_PSwitch.set_text(one_decimal(km::bGetSingle(b + 27)));
    // The age limit comes back as an unsigned byte, so an entered -1, sent as 0xFF, reads 255
    // here.
    Edit_DGPSAge.set_text(std::to_string(b[35]));
}

} // namespace watch
