// Numbers typed into the dialogs' edit fields, and the message for a text that is none.
#pragma once

#include <string>
#include <string_view>

namespace watch {

// A decimal number with optional sign, fraction and exponent, blanks around it allowed; the
// decimal point is '.'. False for anything else, and for values beyond double range.
bool text_to_float(std::string_view text, double& out);

// "'%s' is not a valid floating point value" with the text in place of %s.
std::string not_a_float_message(std::string_view text);

} // namespace watch
