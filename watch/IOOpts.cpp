// The I/O options dialog.
#include "watch/IOOpts.h"

#include "korb/k_codec.h"
#include "watch/datums.h"
#include "watch/main.h"

#include <cstdio>

namespace watch {

namespace {

// Shows a receiver's input/output settings and sends the ones the user picks. Reports fill the
// radio groups through show_io_options and the datum list through show_datum. apply goes the other
// way: it packs the groups into the bytes of one 0x35 set, then sends the datum separately. Both
// directions must use the same bits, so a change in one needs its match in the other. OK and Apply
// share apply, and OK closes the form only when it returns true.
constexpr const char* kCaption = "I/O Options";

void heading(ui::Label& l, const char* caption) {
    l.set_bounds(8, 4, 80, 13);
    l.set_caption(caption);
    l.set_bold(true);
}

void group(ui::RadioGroup& g, int left, int top, int width, const char* caption,
           std::vector<std::string> items) {
    // The height is 18 plus 18 for each item, so two items give 54 and three give 72. It has to be
    // worked out before the items are moved into the group.
    g.set_bounds(left, top, width, 18 + 18 * static_cast<int>(items.size()));
    g.set_caption(caption);
    g.set_items(std::move(items));
}

} // namespace

TForm_IOOptions::TForm_IOOptions(TForm_Main& main) : ui::Form("Form_IOOptions"), main_(main) {
    set_caption(kCaption);
    set_client_size(484, 300);
    const char* hint = "Input/Output Options: Packets 35, 8E-15, 55, 8F-15.";
    Panel_Position.set_bounds(4, 4, 476, 126);
    Panel_Position.set_hint(hint);
    heading(Label_Position, "Position:");
    group(RadioGroup_Format, 8, 22, 104, "Output Format", {"XYZ ECEF", "LLA"});
    group(RadioGroup_AltOut, 118, 22, 120, "LLA Altitude output", {"HAE (datum)", "MSL geoid"});
    group(RadioGroup_AltIn, 244, 22, 106, "Altitude Input", {"HAE (datum)", "MSL geoid"});
    group(RadioGroup_Precision, 356, 22, 114, "Precision of Output", {"single", "double"});
    Label_Datum.set_bounds(8, 101, 40, 13);
    Label_Datum.set_caption("Datum:");
    Label_Datum.set_enabled(false);
    ComboBox_Datum.set_bounds(52, 98, 200, 21);
    // The row number is itself the datum index that apply sends and show_datum selects, so the
    // order of kDatumNames must not change on its own.
    std::vector<std::string> datums(kDatumNames.begin(), kDatumNames.end());
    ComboBox_Datum.set_items(std::move(datums));
    ComboBox_Datum.set_hint("Set datum: packets 8E-15, 8F-15.");
    ComboBox_Datum.set_enabled(false);
    ComboBox_Datum.set_color(ui::kButtonFace);

    Panel_Velocity.set_bounds(4, 134, 150, 84);
    Panel_Velocity.set_hint(hint);
    heading(Label_Velocity, "Velocity:");
    group(RadioGroup_Velocity, 8, 22, 134, "Output", {"XYZ ECEF", "ENU"});

    Panel_Timing.set_bounds(158, 134, 302, 120);
    Panel_Timing.set_hint(hint);
    heading(Label_Timing, "Timing:");
    group(RadioGroup_Timing, 8, 22, 134, "Output", {"GPS time", "UTC time"});
    group(RadioGroup_PPSOutput, 150, 22, 144, "PPS Output",
          {"Always ON", "Fix Based", "Always OFF"});

    Button_OK.set_bounds(210, 268, 75, 25);
    Button_OK.set_caption("&OK");
    Button_OK.is_default = true;
    Button_OK.on_click = [this] { Button_OKClick(); };
    Button_Apply.set_bounds(295, 268, 75, 25);
    Button_Apply.set_caption("&Apply");
    Button_Apply.on_click = [this] { Button_ApplyClick(); };
    Button_Cancel.set_bounds(380, 268, 75, 25);
    Button_Cancel.set_caption("&Close");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { Button_CancelClick(); };
}

void TForm_IOOptions::Button_OKClick() {
    if (apply())
        user_close();
}

void TForm_IOOptions::Button_ApplyClick() {
    apply();
}

void TForm_IOOptions::Button_CancelClick() {
    user_close();
}

bool TForm_IOOptions::apply() {
    struct Need {
        const ui::RadioGroup& group;
        const char* name;
    };
    const Need needs[] = {
        {RadioGroup_Format, "Output Format"},     {RadioGroup_AltOut, "LLA Altitude output"},
        {RadioGroup_AltIn, "Altitude Input"},     {RadioGroup_Precision, "Precision of Output"},
        {RadioGroup_Velocity, "Velocity Output"}, {RadioGroup_Timing, "Timing Output"},
        {RadioGroup_PPSOutput, "PPS Output"}};
    // An index below 0 means nothing is chosen. In the sums below it would subtract from the other
    // bits, so all the groups are checked before the first send, and the first one without a
    // choice is named.
    for (const Need& n : needs) {
        if (n.group.item_index() >= 0)
            continue;
        char text[96];
        std::snprintf(text, sizeof text, "Choose the %s first; nothing was sent.", n.name);
        main_.message({text, kCaption, ui::MsgButtons::OK, ui::MsgIcon::Warning, 1});
        return false;
    }
    const int format = RadioGroup_Format.item_index();
    // Bit 0 is XYZ, bit 1 LLA, bit 2 MSL output, bit 3 MSL input and bit 4 double precision. LLA
    // with HAE output, MSL input and double gives 2 + 8 + 16 = 26, or 0x1A.
    const int pos = (format == 0 ? 1 : 0) + 2 * format + 4 * RadioGroup_AltOut.item_index() +
                    8 * RadioGroup_AltIn.item_index() + 16 * RadioGroup_Precision.item_index();
    const int velocity = RadioGroup_Velocity.item_index();
    // Each choice has a bit of its own: XYZ gives 1 and ENU gives 2.
    const int vel = (velocity == 0 ? 1 : 0) + 2 * velocity;
    const int pps = RadioGroup_PPSOutput.item_index();
    // Bit 0 selects UTC. Fix Based adds 0x20, Always OFF adds 0x40 and Always ON adds nothing, so
    // UTC with Fix Based is 0x21.
    const int time = RadioGroup_Timing.item_index() + (pps == 1 ? 0x20 : pps == 2 ? 0x40 : 0);
    send_0x35s(main_.sender, PortSelectDisplay, static_cast<std::uint8_t>(pos),
               static_cast<std::uint8_t>(vel), static_cast<std::uint8_t>(time), 0);
    // The next position report is logged whatever its kind, on every port that got the set.
    if (log_arm) {
        // With sending to all ports on, each open port is armed; otherwise only the displayed one,
        // if open. displayed_port counts from 1, hence the - 1 for the index.
        if (tx_all_on(main_.sender)) {
            for (PortRecord& rec : main_.ports.port)
                if (rec.open)
                    log_arm(rec);
        } else if (PortRecord& rec =
                       main_.ports.port[static_cast<std::size_t>(main_.displayed_port - 1)];
                   rec.open) {
            log_arm(rec);
        }
    }
    // Without a datum answer (older firmware never gives one) there is no index to send.
    if (ComboBox_Datum.item_index() >= 0)
        send_0x8E15s(main_.sender, PortSelectDisplay,
                     static_cast<std::uint16_t>(ComboBox_Datum.item_index()));
    return true;
}

void TForm_IOOptions::show_io_options(const korb::KORBPKT& pkt) {
    const auto* b = pkt.buf.data();
    // Only bit 1 decides between LLA and XYZ here; bit 0, which apply also sets, is not looked at.
    // The velocity byte is read the same way.
    RadioGroup_Format.set_item_index(b[0] & 0x02 ? 1 : 0);
    RadioGroup_AltOut.set_item_index(b[0] & 0x04 ? 1 : 0);
    RadioGroup_AltIn.set_item_index(b[0] & 0x08 ? 1 : 0);
    RadioGroup_Precision.set_item_index(b[0] & 0x10 ? 1 : 0);
    RadioGroup_Velocity.set_item_index(b[1] & 0x02 ? 1 : 0);
    RadioGroup_Timing.set_item_index(b[2] & 0x01);
    const std::uint8_t t = b[2];
    // 0x20 is tested first and wins if 0x40 is set too. Always ON needs the whole upper half
    // clear; a value such as 0x80 selects nothing, and apply then refuses to send until the user
    // picks an entry.
    RadioGroup_PPSOutput.set_item_index(t & 0x20 ? 1 : t & 0x40 ? 2 : (t & 0xF0) == 0 ? 0 : -1);
}

void TForm_IOOptions::show_datum(const korb::KORBPKT& pkt) {
    // The two-byte datum index starts after the first byte of the report.
    ComboBox_Datum.set_item_index(korb::monitor::bGetShort(pkt.buf.data() + 1));
}

// Reverses the disabled state and grey colour set in the constructor; no method here switches them
// back.
void TForm_IOOptions::enable_datum() {
    Label_Datum.set_enabled(true);
    ComboBox_Datum.set_enabled(true);
    ComboBox_Datum.set_color(ui::kWindow);
}

} // namespace watch
