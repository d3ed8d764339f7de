// The JSON writer's value appenders and the Writer's values.
#include "json/json_writer.h"

#include <bit>
#include <charconv>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korb::json {
namespace {

const char* non_finite_text(double v) {
    if (std::isnan(v))
        return "NaN";
    return v > 0 ? "Infinity" : "-Infinity";
}

template <typename Real> void put_real(Out& out, Real v, int digits, NonFinite nf) {
    if (detail::put_non_finite(out, static_cast<double>(v), nf))
        return;
    // Whole numbers of at most `digits` digits print as the integer (times, weeks, zeros are
    // common), and integer conversion is several times cheaper.
    const Real limit = digits <= 9 ? Real(1e9) : Real(1e17);
    if (v == std::trunc(v) && std::fabs(v) < limit) {
        if (v == 0 && std::signbit(v))
            out += "-0";
        else
            append_int(out, static_cast<std::int64_t>(v));
        return;
    }
    char* p = out.room();
    const auto r = std::to_chars(p, p + Out::kRoom, v, std::chars_format::general, digits);
    out.advance(static_cast<std::size_t>(r.ptr - p));
}

void put_shortest(Out& out, double v, NonFinite nf) {
    if (detail::put_non_finite(out, v, nf))
        return;
    static_assert(kShortestDoubleRoom <= Out::kRoom);
    out.advance_to(write_shortest_finite(out.room(), v));
}

} // namespace

namespace detail {

bool put_non_finite(Out& out, double v, NonFinite nf) {
    if (std::isfinite(v))
        return false;
    out.advance_to(write_non_finite(out.room(), v, nf));
    return true;
}

} // namespace detail

// Whole numbers below 2^53, whose digits are exact, print as the integer: that is what the
// shortest form gives unless five or more trailing zeros make the exponent form shorter, and
// integer conversion is several times cheaper. (Floats: write_shortest_finite in the header.)
char* write_shortest_finite(char* p, double v) {
    if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0 && !(v == 0 && std::signbit(v))) {
        const auto i = static_cast<std::int64_t>(v);
        if (i % 100000 != 0 || (i < 100000 && i > -100000))
            return write_int(p, i);
    }
    return write_shortest(p, v);
}

char* write_non_finite(char* p, double v, NonFinite nf) {
    const std::string_view text = nf == NonFinite::Null ? "null" : non_finite_text(v);
    const bool quoted = nf == NonFinite::Quoted;
    if (quoted)
        *p++ = '"';
    std::memcpy(p, text.data(), text.size());
    p += text.size();
    if (quoted)
        *p++ = '"';
    return p;
}

void append_shortest(Out& out, double v, NonFinite nf) {
    put_shortest(out, v, nf);
}

void Out::flush() {
    s_.append(buf_.data(), n_);
    n_ = 0;
}

void Out::append_long(const char* p, std::size_t k) {
    flush();
    if (k > buf_.size()) {
        s_.append(p, k);
        return;
    }
    std::memcpy(buf_.data(), p, k);
    n_ = k;
}

void append_hex_byte(Out& out, std::uint8_t b) {
    out.advance_to(write_hex_byte(out.room(), b));
}

namespace {

// The length of the run of plain characters (printable ASCII but '"' and '\\') at the start of
// s, sixteen at a time where SSE2 is there; the caller looks at the rest one by one.
std::size_t plain_run(std::string_view s) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        // Signed: bytes from 0x80 count as below the blank.
        const __m128i bad =
            _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del)),
                         _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
        if (const int m = _mm_movemask_epi8(bad))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(m)));
    }
#endif
    return i;
}

} // namespace

char* write_escaped(char* p, std::string_view s) {
    std::size_t run = 0; // start of the pending run of plain characters
    std::size_t i = plain_run(s);
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (i > run) {
            std::memcpy(p, s.data() + run, i - run);
            p += i - run;
        }
        run = i + 1;
        *p++ = '\\';
        switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default: std::memcpy(p, "u00", 3); p = write_hex_byte(p + 3, c);
        }
        i = run + plain_run(s.substr(run));
    }
    if (s.size() > run) {
        std::memcpy(p, s.data() + run, s.size() - run);
        p += s.size() - run;
    }
    return p;
}

void append_escaped(Out& out, std::string_view s) {
    // In pieces whose escaped text always fits the buffer.
    constexpr std::size_t kPiece = Out::kCapacity / 8;
    while (!s.empty()) {
        const std::string_view piece = s.substr(0, kPiece);
        out.advance_to(write_escaped(out.room(6 * piece.size()), piece));
        s.remove_prefix(piece.size());
    }
}

void append_quoted(Out& out, std::string_view s) {
    out.push_back('"');
    append_escaped(out, s);
    out.push_back('"');
}

void append_uint(Out& out, std::uint64_t v) {
    char* p = out.room();
    const auto r = std::to_chars(p, p + Out::kRoom, v);
    out.advance(static_cast<std::size_t>(r.ptr - p));
}

void append_real(Out& out, double v, int digits, NonFinite nf) {
    put_real(out, v, digits, nf);
}

void append_real(Out& out, float v, int digits, NonFinite nf) {
    put_real(out, v, digits, nf);
}

void append_fixed(Out& out, double v, int decimals, NonFinite nf) {
    if (detail::put_non_finite(out, v, nf))
        return;
    // Above 1e40 the digits would not fit the room; such values are no measurement anyway.
    if (std::fabs(v) >= 1e40) {
        append_real(out, v, 17, nf);
        return;
    }
    decimals = decimals < 0 ? 0 : (decimals > 17 ? 17 : decimals);
    char* p = out.room();
    const auto r = std::to_chars(p, p + Out::kRoom, v, std::chars_format::fixed, decimals);
    out.advance(static_cast<std::size_t>(r.ptr - p));
}

Writer& Writer::key(std::string_view k) {
    before_value();
    append_quoted(out_, k);
    out_.push_back(':');
    after_key_ = true;
    return *this;
}

Writer& Writer::string(std::string_view v) {
    before_value();
    append_quoted(out_, v);
    return *this;
}

Writer& Writer::integer(std::int64_t v) {
    before_value();
    append_int(out_, v);
    return *this;
}

Writer& Writer::uinteger(std::uint64_t v) {
    before_value();
    append_uint(out_, v);
    return *this;
}

Writer& Writer::real(double v) {
    before_value();
    put_shortest(out_, v, NonFinite::Null);
    return *this;
}

Writer& Writer::fixed(double v, int decimals) {
    before_value();
    append_fixed(out_, v, decimals, NonFinite::Null);
    return *this;
}

Writer& Writer::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

Writer& Writer::raw(std::string_view json) {
    before_value();
    out_ += json;
    return *this;
}

} // namespace korb::json
