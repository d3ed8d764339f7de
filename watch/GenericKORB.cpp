// The generic command dialog.
#include "watch/GenericKORB.h"

#include "korb/k_hex.h"

#include "watch/form_layout.h"
#include "watch/main.h"

namespace watch {

namespace {

// Turns a line of typed hexadecimal into bytes and sends them as one packet. Button_SendClick
// hands the text to parse_generic_command, which cuts it at separators and has token_byte read
// each piece. The result either selects an error message or lets the bytes go to send_generic.
// Parsing ends at the first bad token, so a command goes out whole or not at all.
bool separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

using korb::hex_digit;

// The token's leading hexadecimal number, or -1 when it has none or it is above 0xFF.
int token_byte(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // "0x" counts as a prefix only before a digit; otherwise its 0 is the number.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && hex_digit(t[2]) >= 0)
        t.remove_prefix(2);
    if (t.empty() || hex_digit(t.front()) < 0)
        return -1;
    unsigned v = 0;
    for (char c : t) {
        const int d = hex_digit(c);
        if (d < 0)
            break;
        v = v * 16 + static_cast<unsigned>(d);
        // Tested after each digit, so v cannot overflow however long the token is: 1FF goes 1,
        // 0x1F, 0x1FF and fails. Leading zeros do no harm, and 0010 is 0x10.
        if (v > 0xFF)
            return -1;
    }
    if (negative && v != 0)
        return -1; // wraps to a value far above 0xFF
    return static_cast<int>(v);
}

} // namespace

// Collects into a local command and copies it to out only on Ok, so a failure leaves the caller's
// value as it was.
GenericParse parse_generic_command(std::string_view text, GenericCommand& out) {
    text = text.substr(0, kGenericTextChars);
    GenericCommand cmd;
    bool any = false;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separator(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !separator(text[i]))
            ++i;
        // No token follows the last separators; this is the normal end for text with trailing
        // blanks.
        if (start == i)
            break;
        any = true;
        // Checked before the token is read, so one token too many gives TooLong even when it is
        // not hexadecimal.
        if (cmd.count == cmd.bytes.size())
            return GenericParse::TooLong;
        const int b = token_byte(text.substr(start, i - start));
        if (b < 0)
            return GenericParse::BadData;
        cmd.bytes[cmd.count++] = static_cast<std::uint8_t>(b);
    }
    if (!any)
        return GenericParse::NoData;
    out = cmd;
    return GenericParse::Ok;
}

TForm_GenKORB::TForm_GenKORB(TForm_Main& main) : ui::Form("Form_GenKORB"), main_(main) {
    set_caption("Send Generic KORB Command");
    set_client_size(420, 96);
    place(Label_Command, 12, 10, 120, 13, "KORB Command:");
    place(Label_DLE, 12, 34, 20, 13, "10");
    place(Edit_KORB, 36, 30, 320, 21);
    place(Label_DLEETX, 362, 34, 40, 13, "10 03");
    place(Button_Send, 124, 62, 75, 24, "&Send");
    Button_Send.is_default = true;
    Button_Send.on_click = [this] { Button_SendClick(); };
    place(Button_Close, 220, 62, 75, 24, "&Close");
    Button_Close.is_cancel = true;
    Button_Close.on_click = [this] { hide(); };
}

void TForm_GenKORB::Button_SendClick() {
    GenericCommand cmd;
    const char* error = nullptr;
    switch (parse_generic_command(Edit_KORB.text(), cmd)) {
    case GenericParse::Ok: break;
    case GenericParse::NoData: error = "No data to send."; break;
    case GenericParse::TooLong: error = "Size of data is greater than 128 bytes."; break;
    case GenericParse::BadData: error = "Error in data"; break;
    }
    if (error != nullptr) {
        main_.message({error, "Error", ui::MsgButtons::OK, ui::MsgIcon::Error, 1});
        return;
    }
    // Only the typed bytes are passed on, without the 10 and 10 03 that the labels show around the
    // field.
    send_generic(main_.sender, PortSelectDisplay, {cmd.bytes.data(), cmd.count});
}

} // namespace watch
