// Appends big-endian fields to a command record; the builders' one way of writing data.
#pragma once

#include "k_codec.h"
#include "k_struct.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace korb::detail {

// Sets code and starts len at 0; every field written advances len, so the record never
// holds a length that disagrees with its data. Writes nothing past the last field.
class Fill {
public:
    Fill(KORBPKT& cmd, std::uint8_t code) : cmd_(cmd) {
        cmd_.code = code;
        cmd_.len = 0;
    }
    Fill& u8(std::uint8_t v) {
        *next(1) = v;
        return *this;
    }
    Fill& i16(std::int16_t v) {
        console::bPutShort(&v, next(2));
        return *this;
    }
    Fill& u16(std::uint16_t v) {
        console::bPutShort(&v, next(2));
        return *this;
    }
    Fill& u32(std::uint32_t v) {
        console::bPutULong(&v, next(4));
        return *this;
    }
    Fill& sgl(float v) {
        console::bPutFloat(&v, next(4));
        return *this;
    }
    Fill& dbl(double v) {
        console::bPutDouble(&v, next(8));
        return *this;
    }
    Fill& bytes(const std::uint8_t* p, std::size_t n) {
        if (n > 0)
            std::copy_n(p, n, next(n));
        return *this;
    }
    Fill& chars(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            u8(static_cast<std::uint8_t>(p[i]));
        return *this;
    }
    Fill& repeat(std::uint8_t v, std::size_t n) {
        std::fill_n(next(n), n, v);
        return *this;
    }

private:
    // Callers size their fields within buf: the longest fixed command has 41 data bytes and
    // the variable ones are bounded by their own checks.
    std::uint8_t* next(std::size_t n) {
        std::uint8_t* p = cmd_.buf.data() + cmd_.len;
        cmd_.len = static_cast<std::int16_t>(cmd_.len + static_cast<std::int16_t>(n));
        return p;
    }

    KORBPKT& cmd_;
};

} // namespace korb::detail
