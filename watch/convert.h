// Numbers typed into edit fields, read as the monitor reads them, and the messages shown when
// a text is not a number. Independent of the locale: the decimal point is always '.'.
#pragma once

#include "ui/services.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace watch {

// A decimal real with blanks allowed around it: optional sign, digits with an optional point
// and exponent. Hexadecimal, "inf" and "nan" are not numbers here. False when the text is not
// such a number or lies beyond the range of a double.
bool text_to_float(std::string_view text, double& out);

// A decimal 32-bit integer with blanks allowed around it and an optional sign.
bool text_to_int(std::string_view text, std::int32_t& out);

// The conversion failures as message boxes, the text quoted in place of %s.
ui::MessageRequest float_error(std::string_view text, std::string_view caption);
ui::MessageRequest int_error(std::string_view text, std::string_view caption);

// The low 16 bits of a number truncated towards zero; defined for every finite value.
std::uint16_t low16_of_truncated(double v);

} // namespace watch
