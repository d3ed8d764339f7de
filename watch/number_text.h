// Numbers typed into the dialogs' edit fields, and the message for a text that is none.
#pragma once

#include "watch/convert.h" // text_to_float

#include <string>
#include <string_view>

namespace watch {

// "'%s' is not a valid floating point value" with the text in place of %s.
std::string not_a_float_message(std::string_view text);

} // namespace watch
