// The text printer of records.
#include "k_record.h"

#include <iomanip>

namespace korb::record {

void TextSink::next(std::string_view name) {
    if (!first_)
        os_ << ", ";
    first_ = false;
    if (!name.empty())
        os_ << name << ": ";
}

void TextSink::begin_object(std::string_view name) {
    next(name);
    os_ << '{';
    first_ = true;
}

void TextSink::end_object() {
    os_ << '}';
    // The closed object is an element of its parent, so a following sibling needs a comma.
    first_ = false;
}

void TextSink::begin_array(std::string_view name) {
    next(name);
    os_ << '[';
    first_ = true;
}

void TextSink::end_array() {
    os_ << ']';
    first_ = false;
}

void TextSink::integer(std::string_view name, std::int64_t v) {
    next(name);
    os_ << v;
}

void TextSink::single(std::string_view name, float v) {
    next(name);
    os_ << std::setprecision(9) << v;
}

void TextSink::real(std::string_view name, double v) {
    next(name);
    os_ << std::setprecision(17) << v;
}

void TextSink::text(std::string_view name, std::string_view v) {
    next(name);
    os_ << '"';
    for (const char c : v) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\')
            os_ << "\\x" << std::hex << std::setw(2) << std::setfill('0') << unsigned{u} << std::dec
                << std::setfill(' ');
        else
            os_ << c;
    }
    os_ << '"';
}

} // namespace korb::record
