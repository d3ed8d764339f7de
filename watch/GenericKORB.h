// The generic command dialog: any packet typed in hexadecimal, identifier first.
#pragma once

#include "korb/k_send_forms.h"
#include "ui/form.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace watch {

class TForm_Main;

// Only this much of the typed text is read.
inline constexpr std::size_t kGenericTextChars = 499;

enum class GenericParse : std::uint8_t { Ok, NoData, TooLong, BadData };

struct GenericCommand {
    std::array<std::uint8_t, korb::monitor::kMaxGenericBytes> bytes{};
    std::size_t count = 0;
};

// Splits the first kGenericTextChars characters at blanks, tabs, CR and LF and reads each
// token as a hexadecimal byte (an optional 0x prefix; reading stops at the first character
// that is not a hexadecimal digit).
GenericParse parse_generic_command(std::string_view text, GenericCommand& out);

class TForm_GenKORB : public ui::Form {
public:
    explicit TForm_GenKORB(TForm_Main& main);

    ui::Label Label_Command{*this, "Label_Command"};
    ui::Label Label_DLE{*this, "Label_DLE"};
    ui::Edit Edit_KORB{*this, "Edit_KORB"};
    ui::Label Label_DLEETX{*this, "Label_DLEETX"};
    ui::Button Button_Send{*this, "Button_Send"};
    ui::Button Button_Close{*this, "Button_Close"};

    void Button_SendClick();

private:
    TForm_Main& main_;
};

} // namespace watch
