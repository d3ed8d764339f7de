// A fast JSON writer appending to a std::string: value appenders for hot paths, and a Writer
// that places the commas of nested objects and arrays for everything else.
#pragma once

#include "json/digit_pairs.h"
#include "json/shortest_float.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace korb::json {

// Appends to a string through a small buffer: one string append per line instead of one per
// character. The text reaches the string at flush() or at the end of the Out's life.
class Out {
public:
    explicit Out(std::string& s) : s_(s) {}
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out() { flush(); }

    void push_back(char c) {
        if (n_ == buf_.size())
            flush();
        buf_[n_++] = c;
    }
    void append(const char* p, std::size_t k) {
        if (k > buf_.size() || n_ + k > buf_.size()) {
            append_long(p, k);
            return;
        }
        std::memcpy(buf_.data() + n_, p, k);
        n_ += k;
    }
    Out& operator+=(std::string_view v) {
        append(v.data(), v.size());
        return *this;
    }
    // Space for k <= kRoom characters, filled by the caller and then kept with advance().
    static constexpr std::size_t kRoom = 64;
    static_assert(kShortestFloatRoom <= kRoom);
    char* room() { return room(kRoom); }
    // Space for k <= kCapacity characters; limit() is the end of the space.
    static constexpr std::size_t kCapacity = 4096;
    char* room(std::size_t k) {
        if (buf_.size() - n_ < k)
            flush();
        return buf_.data() + n_;
    }
    char* limit() { return buf_.data() + buf_.size(); }
    void advance(std::size_t k) { n_ += k; }
    // Keeps what was written at room() up to end.
    void advance_to(const char* end) { n_ = static_cast<std::size_t>(end - buf_.data()); }
    std::size_t size() const { return s_.size() + n_; }
    // size() as it would be with the buffer filled up to p (a place in room()).
    std::size_t size_at(const char* p) const {
        return s_.size() + static_cast<std::size_t>(p - buf_.data());
    }
    // Drops everything written after the mark (a size() taken earlier).
    void truncate(std::size_t mark) {
        if (mark >= s_.size()) { // still in the buffer
            n_ = mark - s_.size();
            return;
        }
        flush();
        s_.resize(mark);
    }
    // Out of line: the hot appenders stay small.
    void flush();

private:
    void append_long(const char* p, std::size_t k);

    std::string& s_;
    std::array<char, kCapacity> buf_;
    std::size_t n_ = 0;
};

// What a non-finite real becomes: JSON has no number for it.
enum class NonFinite : std::uint8_t {
    Null,   // null
    Quoted, // "NaN", "Infinity", "-Infinity"
    Bare,   // the same texts unquoted, for output that is not JSON
};

// Two upper-case hex digits.
void append_hex_byte(Out& out, std::uint8_t b);
// JSON string body: printable ASCII kept, everything else escaped. Bytes above 0x7F are taken
// as code points U+0080..U+00FF so that any byte string yields valid JSON.
void append_escaped(Out& out, std::string_view s);
void append_quoted(Out& out, std::string_view s);
inline void append_int(Out& out, std::int64_t v);
void append_uint(Out& out, std::uint64_t v);
// `digits` significant digits (9 read a float back exactly, 17 a double); whole numbers below
// 10^digits print as integers.
void append_real(Out& out, double v, int digits, NonFinite nf);
void append_real(Out& out, float v, int digits, NonFinite nf);
// The shortest text that reads back as the same value (std::to_chars without a precision):
// a float's own shortest digits for a float.
void append_shortest(Out& out, double v, NonFinite nf);
inline void append_shortest(Out& out, float v, NonFinite nf);
// A fixed number of decimals, as "%.*f" would print it.
void append_fixed(Out& out, double v, int decimals, NonFinite nf);

// The hot appenders, inline: a capture's export formats millions of values.
namespace detail {
// Writes a non-finite value as nf says; false for a finite one.
bool put_non_finite(Out& out, double v, NonFinite nf);

// v < 100 with no leading zero.
[[gnu::always_inline]] inline char* put_lead(char* p, std::uint32_t v) {
    if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    std::memcpy(p, kDigitPairs + 2 * v, 2);
    return p + 2;
}
// Exactly 2 * Pairs digits of v < 100^Pairs, leading zeros included.
template <int Pairs> [[gnu::always_inline]] inline char* put_pairs(char* p, std::uint32_t v) {
    for (int i = Pairs - 1; i >= 0; --i) {
        std::memcpy(p + 2 * i, kDigitPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    return p + 2 * Pairs;
}
} // namespace detail

// The decimal text of v at p (room: 10 characters); returns its end. Two digits at a time
// from a table, with the length found by at most four tests: the values of a capture are
// mostly small (flags, counts, PRNs, weeks, seconds of the week).
[[gnu::always_inline]] inline char* write_uint32(char* p, std::uint32_t v) {
    using detail::put_lead;
    using detail::put_pairs;
    if (v < 100)
        return put_lead(p, v);
    if (v < 10000)
        return put_pairs<1>(put_lead(p, v / 100), v % 100);
    if (v < 1000000)
        return put_pairs<2>(put_lead(p, v / 10000), v % 10000);
    if (v < 100000000)
        return put_pairs<3>(put_lead(p, v / 1000000), v % 1000000);
    return put_pairs<4>(put_lead(p, v / 100000000), v % 100000000);
}

// The decimal text of v at p (room: 20 characters); returns its end.
[[gnu::always_inline]] inline char* write_int(char* p, std::int64_t v) {
    if (v >= 0 && v <= 0xFFFFFFFF)
        return write_uint32(p, static_cast<std::uint32_t>(v));
    if (v < 0 && v >= -0xFFFFFFFFLL) {
        *p = '-';
        return write_uint32(p + 1, static_cast<std::uint32_t>(-v));
    }
    return std::to_chars(p, p + 20, v).ptr;
}

inline void append_int(Out& out, std::int64_t v) {
    out.advance_to(write_int(out.room(), v));
}

// append_shortest's text of a finite v at p (room: kShortestDoubleRoom); returns its end.
char* write_shortest_finite(char* p, double v);
// put_non_finite's text of a non-finite v at p (room: 11); returns its end.
char* write_non_finite(char* p, double v, NonFinite nf);
// append_escaped's text at p (room: 6 characters for each of s); returns its end.
char* write_escaped(char* p, std::string_view s);
// Two upper-case hex digits at p; returns their end.
inline char* write_hex_byte(char* p, std::uint8_t b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    p[0] = kHex[b >> 4];
    p[1] = kHex[b & 0x0F];
    return p + 2;
}

// append_shortest's text of a finite v at p (room: kShortestFloatRoom); returns its end.
inline char* write_shortest_finite(char* p, float v) {
    return write_shortest(p, v);
}

inline void append_shortest(Out& out, float v, NonFinite nf) {
    if (!std::isfinite(v)) {
        detail::put_non_finite(out, static_cast<double>(v), nf);
        return;
    }
    out.advance_to(write_shortest_finite(out.room(), v));
}

// Writes one JSON value of nested objects and arrays; the caller pairs begin and end. Inside an
// object every value follows a key(). The text reaches the string when the Writer ends, or at
// out().flush().
//
//     Writer w(line);
//     w.begin_object();
//     w.member("class", "TPV");
//     w.member("mode", 3);
//     w.key("sats").begin_array().integer(5).integer(12).end_array();
//     w.end_object();
class Writer {
public:
    explicit Writer(std::string& s) : out_(s) {}

    Writer& begin_object() { return open('{'); }
    Writer& end_object() { return close('}'); }
    Writer& begin_array() { return open('['); }
    Writer& end_array() { return close(']'); }

    // A member name; escaped like any string.
    Writer& key(std::string_view k);

    Writer& string(std::string_view v);
    Writer& integer(std::int64_t v);
    Writer& uinteger(std::uint64_t v);
    // Shortest text that reads back as the same double; non-finite values are null.
    Writer& real(double v);
    // `decimals` digits after the point; non-finite values are null.
    Writer& fixed(double v, int decimals);
    Writer& boolean(bool v);
    Writer& null();
    // An already formed JSON value, written as it is.
    Writer& raw(std::string_view json);

    // key() and the value in one call.
    Writer& member(std::string_view k, std::string_view v) { return key(k).string(v); }
    Writer& member(std::string_view k, const char* v) { return key(k).string(v); }
    Writer& member(std::string_view k, bool v) { return key(k).boolean(v); }
    Writer& member(std::string_view k, int v) { return key(k).integer(v); }
    Writer& member(std::string_view k, long v) { return key(k).integer(v); }
    Writer& member(std::string_view k, long long v) { return key(k).integer(v); }
    Writer& member(std::string_view k, unsigned v) { return key(k).uinteger(v); }
    Writer& member(std::string_view k, unsigned long v) { return key(k).uinteger(v); }
    Writer& member(std::string_view k, unsigned long long v) { return key(k).uinteger(v); }
    Writer& member(std::string_view k, double v) { return key(k).real(v); }

    // The buffered output, for callers that append with the functions above.
    Out& out() { return out_; }

private:
    void before_value() {
        if (!fresh_ && !after_key_)
            out_.push_back(',');
        fresh_ = false;
        after_key_ = false;
    }
    Writer& open(char bracket) {
        before_value();
        out_.push_back(bracket);
        fresh_ = true;
        return *this;
    }
    Writer& close(char bracket) {
        out_.push_back(bracket);
        fresh_ = false;
        after_key_ = false;
        return *this;
    }

    Out out_;
    bool fresh_ = true; // nothing written yet at this level: no comma before the next value
    bool after_key_ = false;
};

} // namespace korb::json
