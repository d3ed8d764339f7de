// Packet bytes for tests, written big-endian field by field by hand (not with the library's
// codecs, so a codec fault cannot hide in both sides), and the packet that carries them.
#pragma once

#include "korb/k_struct.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace test_bytes {

struct Bytes {
    std::vector<std::uint8_t> v;

    Bytes& u8(unsigned x) {
        v.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Bytes& raw(std::initializer_list<unsigned> xs) {
        for (unsigned x : xs)
            u8(x);
        return *this;
    }
    Bytes& fill(std::size_t n, unsigned x) {
        v.insert(v.end(), n, static_cast<std::uint8_t>(x));
        return *this;
    }
    Bytes& zeros(std::size_t n) { return fill(n, 0); }
    Bytes& be(std::uint64_t x, int width) {
        for (int i = width - 1; i >= 0; --i)
            u8(static_cast<unsigned>((x >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& i16(int x) { return be(static_cast<std::uint16_t>(x), 2); }
    Bytes& i32(std::int64_t x) { return be(static_cast<std::uint32_t>(x), 4); }
    Bytes& f32(float x) { return be(std::bit_cast<std::uint32_t>(x), 4); }
    Bytes& f64(double x) { return be(std::bit_cast<std::uint64_t>(x), 8); }
    Bytes& str(const char* s) {
        while (*s)
            u8(static_cast<unsigned char>(*s++));
        return *this;
    }
};

// A whole report as the parser hands it on; data beyond the buffer is cut, never written past.
inline korb::KORBPKT packet(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    korb::KORBPKT p;
    p.code = code;
    p.len = static_cast<std::int16_t>(data.size());
    std::copy_n(data.begin(), std::min(data.size(), p.buf.size()), p.buf.begin());
    p.status = korb::ParseComplete;
    return p;
}

} // namespace test_bytes
