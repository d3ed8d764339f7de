// The self-survey dialog.
#include "watch/SelfSurvey.h"

#include "korb/k_rpt_config.h"
#include "watch/form_layout.h"
#include "watch/main.h"

#include <cstdio>
#include <limits>

namespace watch {

// Reads a survey limit from text and carries it, with two switches, between the form and the
// packets. show_parameters fills the controls from a report; Button_OKClick parses the limit with
// scan_survey_limit and sends the three values only if that succeeds. The parser stops at the
// first character after the digits, so "12abc" gives 12, and it leaves its output untouched on
// failure.
bool scan_survey_limit(std::string_view text, std::int32_t& out) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Empty text, blanks alone and a sign without digits all end here.
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // One more than the maximum is let through because the sign is applied later: -2147483648
        // needs the digits 2147483648. Testing after each digit also keeps v from overflowing on a
        // long run of digits.
        if (v > kMax + 1)
            return false;
    }
    if (negative)
        v = -v;
    // Catches 2147483648 without a minus, the one value the loop lets through that does not fit.
    if (v > kMax)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

TForm_SelfSurvey::TForm_SelfSurvey(TForm_Main& main) : ui::Form("Form_SelfSurvey"), main_(main) {
    set_caption("Self Survey");
    set_client_size(230, 130);
    hint_backdrop(Panel_Back, 230, 130, "Self Survey Parameters: Packet 8E/8F-A9");
    place(CheckBox_EnableSurvey, 16, 12, 200, 17, "Enable Self Survey");
    place(CheckBox_Flag, 16, 34, 200, 17, "Auto Save Position");
    place(Label_Limit, 16, 64, 100, 13, "Self Survey Limit");
    place(Edit_Limit, 120, 60, 90, 21);
    place(Button_OK, 30, 96, 75, 24, "&OK");
    Button_OK.is_default = true;
    Button_OK.on_click = [this] { Button_OKClick(); };
    place(Button_Close, 125, 96, 75, 24, "&Close");
    Button_Close.is_cancel = true;
    Button_Close.on_click = [this] { hide(); };
}

void TForm_SelfSurvey::show_parameters(const korb::KORBPKT& pkt) {
    std::uint8_t enable = 0, save = 0;
    std::int32_t limit = 0;
    // A report that does not decode leaves the user's entries in place.
    if (korb::rpt_0x8FA9(pkt, enable, save, limit) != 0)
        return;
    CheckBox_EnableSurvey.set_checked(enable != 0);
    CheckBox_Flag.set_checked(save != 0);
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(limit));
    Edit_Limit.set_text(text);
}

void TForm_SelfSurvey::Button_OKClick() {
    std::int32_t limit = 0;
    if (!scan_survey_limit(Edit_Limit.text(), limit)) {
        // A limit the receiver never asked for would be sent otherwise.
        main_.message({"Self Survey Limit: enter a whole number from -2147483648 to 2147483647. "
                       "Nothing was sent.",
                       caption(), ui::MsgButtons::OK, ui::MsgIcon::Warning, 1});
        return;
    }
    // The cast keeps the bit pattern of a negative limit: -1 goes out as 0xFFFFFFFF.
    send_0x8EA9s(main_.sender, PortSelectDisplay, CheckBox_EnableSurvey.checked() ? 1 : 0,
                 CheckBox_Flag.checked() ? 1 : 0, static_cast<std::uint32_t>(limit));
}

} // namespace watch
