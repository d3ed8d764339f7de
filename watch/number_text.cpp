// Edit-field numbers.
#include "watch/number_text.h"

namespace watch {

// Builds the message for rejected number text, quoting the text unchanged.
std::string not_a_float_message(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid floating point value";
}

} // namespace watch
