// The LEXO configuration dialog.
#include "watch/LEXO.h"

#include "korb/k_rpt_io.h"
#include "ui/text.h"
#include "watch/convert.h"
#include "watch/form_layout.h"
#include "watch/main.h"

#include <algorithm>
#include <cstdio>

namespace watch {

// Translates between the LEXO dialog's controls and two packets. show_parameters unpacks a 0x7F
// into the check boxes, offset, periods and vehicle ID, and Button_ApplyClick gathers the same
// controls into a 0x7E for the displayed port. Both walk flag_boxes and period_edits, so the order
// of those arrays decides which bit or wire slot belongs to which control. The vehicle ID passes
// between UTF-8 text and four Latin-1 bytes through the two helper functions.
std::array<char, 4> vehicle_id_bytes(std::string_view s) {
    std::array<char, 4> id{};
    std::size_t i = 0;
    for (char& out : id) {
        if (i >= s.size())
            break;
        const auto lead = static_cast<unsigned char>(s[i]);
        // Length of this UTF-8 sequence; a stray continuation byte counts as one character.
        std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the text is shortened to what is left, so s[i + 1]
        // below stays in range.
        n = std::min(n, s.size() - i);
        unsigned cp = lead;
        // The bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9, which fits one Latin-1 byte. Longer
        // sequences are not decoded, since they become one '?' anyway.
        if (n == 2)
            cp = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
        out = (n == 1 && lead < 0x80) || (n == 2 && cp <= 0xFF) ? static_cast<char>(cp) : '?';
        i += n;
    }
    return id;
}

std::string vehicle_id_text(const std::array<char, 4>& id) {
    std::size_t n = 0;
    // An ID of four characters has no zero byte, so the size check must come first to end the
    // scan.
    while (n < id.size() && id[n] != '\0')
        ++n;
    return ui::latin1_to_utf8({reinterpret_cast<const std::uint8_t*>(id.data()), n});
}

TForm_LEXO::TForm_LEXO(TForm_Main& main) : ui::Form("Form_LEXO"), main_(main) {
    set_caption("LEXO Configuration");
    set_client_size(400, 290);
    place(GroupBox_Mode, 8, 8, 200, 132, "Reporting Mode");
    // The captions pair with flag_boxes() by index, so both lists must keep the same order.
    const char* flags[] = {"ID Flag (Vehicle ID)", "CS Flag (Checksum)", "EC Flag (Echo)",
                           "FR Flag (Frequency Output)", "CR Flag (Carriage Return)"};
    const auto boxes = flag_boxes();
    for (std::size_t i = 0; i < boxes.size(); ++i)
        place(*boxes[i], 10, 18 + static_cast<int>(i) * 22, 184, 17, flags[i]);
    place(Panel_TOH, 8, 146, 200, 48, "Top Of Hour Offset");
    place(Edit_TOH, 10, 18, 100, 21);
    place(Panel_VehID, 8, 200, 200, 48, "Vehicle ID");
    place(Edit_VehID, 10, 18, 100, 21);

    place(GroupBox_Periods, 216, 8, 176, 222, "Output Periods");
    const char* periods[] = {"AL Message", "CP Message", "ID Message", "LN Message",
                             "PV Message", "ST Message", "TM Message", "VR Message"};
    // Labels, captions and period_edits() share one index; a change of order in one needs the same
    // change in the others.
    ui::Label* labels[] = {&Label_AL, &Label_CP, &Label_ID, &Label_LN,
                           &Label_PV, &Label_ST, &Label_TM, &Label_VR};
    const auto edits = period_edits();
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const int top = 18 + static_cast<int>(i) * 25;
        place(*labels[i], 10, top + 4, 80, 13, periods[i]);
        place(*edits[i], 96, top, 68, 21);
    }

    place(Button_OK, 150, 258, 75, 24, "&OK");
    Button_OK.is_default = true;
    Button_OK.on_click = [this] { Button_OKClick(); };
    place(Button_Apply, 233, 258, 75, 24, "&Apply");
    Button_Apply.on_click = [this] { Button_ApplyClick(); };
    place(Button_Cancel, 316, 258, 75, 24, "&Close");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { hide(); };
}

void TForm_LEXO::show_parameters(const korb::KORBPKT& pkt) {
    std::uint8_t subcode = 0, flags = 0;
    std::uint16_t toh = 0;
    std::array<std::uint16_t, 8> p{};
    std::array<char, 4> id{};
    // The values land in locals first, so a packet that is refused leaves the controls as they
    // were.
    if (korb::rpt_0x7F(pkt, subcode, flags, toh, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                       id) != 0)
        return;
    const auto boxes = flag_boxes();
    // Flags 0x05 check the first and third boxes, ID and EC. Bits above the fifth are not shown,
    // and Apply sends them as zero.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->set_checked((flags >> i) & 1);
    Edit_TOH.set_text(std::to_string(toh));
    const auto edits = period_edits();
    for (std::size_t i = 0; i < edits.size(); ++i)
        edits[i]->set_text(std::to_string(p[i]));
    Edit_VehID.set_text(vehicle_id_text(id));
}

bool TForm_LEXO::Button_ApplyClick() {
    std::uint8_t flags = 0;
    const auto boxes = flag_boxes();
    for (std::size_t i = 0; i < boxes.size(); ++i)
        flags |= static_cast<std::uint8_t>(boxes[i]->checked() ? 1u << i : 0u);
    double toh = 0;
    if (!text_to_float(Edit_TOH.text(), toh)) {
        main_.message(float_error(Edit_TOH.text(), main_.app.title));
        return false;
    }
    std::array<std::uint16_t, 8> p{};
    const auto edits = period_edits();
    for (std::size_t i = 0; i < edits.size(); ++i) {
        std::int32_t v = 0;
        // The send comes after this loop, so one bad period stops the whole packet.
        if (!text_to_int(edits[i]->text(), v)) {
            main_.message(int_error(edits[i]->text(), main_.app.title));
            return false;
        }
        // 65537 is sent as 1 and -1 as 65535.
        p[i] = static_cast<std::uint16_t>(v); // the low 16 bits
    }
    const std::array<char, 4> id = vehicle_id_bytes(Edit_VehID.text());
    send_0x7Es(main_.sender, PortSelectDisplay, flags, low16_of_truncated(toh), p[0], p[1], p[2],
               p[3], p[4], p[5], p[6], p[7], id);
    return true;
}

void TForm_LEXO::Button_OKClick() {
    // After a failed conversion the dialog stays open with the text still there to correct.
    if (Button_ApplyClick())
        hide();
}

} // namespace watch
