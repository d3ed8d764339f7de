// The JSON writer: commas and brackets of nested values, escaping, numbers at their limits, and
// random documents that an independent parser reads back to the same values.
#include "json/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace {

using korb::json::Writer;

// Runs f on a fresh Writer and returns the text. The Writer sits in an inner scope so that it is
// destroyed before s is returned, and anything it does to the string at its end is part of the
// result.
std::string write(const std::function<void(Writer&)>& f) {
    std::string s;
    {
        Writer w(s);
        f(w);
    }
    return s;
}

// Each case is compared as whole text, so a stray comma or space fails as surely as a wrong value.
TEST(JsonWriter, FormsEachKindOfValue) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::function<void(Writer&)> f;
        const char* want;
    } cases[] = {
        {[](Writer& w) { w.begin_object().end_object(); }, "{}"},
        {[](Writer& w) { w.begin_array().end_array(); }, "[]"},
        {[](Writer& w) {
             // Commas depend on the nesting level: after the empty object closes inside "sats",
             // null still needs one, and after the array closes, so does "o".
             w.begin_object().member("class", "TPV").member("mode", 3).member("ok", true);
             w.key("sats").begin_array().integer(5).begin_object().end_object().null();
             w.end_array().key("o").begin_object().member("x", false).end_object().end_object();
         },
         R"({"class":"TPV","mode":3,"ok":true,"sats":[5,{},null],"o":{"x":false}})"},
        {[](Writer& w) { w.begin_array().begin_array().end_array().begin_array().end_array(); },
         "[[],[]"}, // the caller pairs brackets; the writer only places commas
        {[](Writer& w) { w.string("a\"b\\c\n\t\r\b\f\x01\x7F\xFF/"); },
         R"("a\"b\\c\n\t\r\b\f\u0001\u007F\u00FF/")"},
        {[](Writer& w) { w.begin_object().member("k\"ey", 1).end_object(); }, R"({"k\"ey":1})"},
        {[](Writer& w) {
             // The smallest int64 has no positive counterpart, and the largest uint64 doesn't fit
             // an int64, hence its own call.
             w.begin_array().integer(std::numeric_limits<std::int64_t>::min()).integer(-1);
             w.uinteger(std::numeric_limits<std::uint64_t>::max()).integer(7).end_array();
         },
         "[-9223372036854775808,-1,18446744073709551615,7]"},
        {[](Writer& w) {
             // JSON has no infinity or NaN, so both come out as null. The negative zero keeps its
             // sign, and 5e-324 is the smallest subnormal.
             w.begin_array().real(0.1).real(-0.0).real(1e300).real(5e-324).real(2.0);
             w.real(inf).real(std::nan("")).end_array();
         },
         "[0.1,-0,1e+300,5e-324,2,null,null]"},
        {[](Writer& w) {
             // The second argument is the number of decimals: 2.5 with 3 is padded to 2.500, and
             // -0.5 with 0 rounds to -0. 1e300 leaves the fixed form and appears in scientific
             // form with 17 significant digits.
             w.begin_array().fixed(48.1234567891, 9).fixed(-0.5, 0).fixed(2.5, 3).fixed(-inf, 2);
             w.fixed(1e300, 2).end_array();
         },
         "[48.123456789,-0,2.500,null,1.0000000000000001e+300]"},
        {[](Writer& w) { w.begin_object().key("v").raw("[1,2]").member("n", 0.25).end_object(); },
         R"({"v":[1,2],"n":0.25})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write(c.f), c.want);
}

TEST(JsonWriter, AppendersKeepWhatWasWrittenBefore) {
    std::string s = "head ";
    {
        korb::json::Out out(s);
        // The float 0.3f widens to about 0.3000000119, which nine significant digits show as
        // 0.300000012.
        korb::json::append_real(out, 0.3f, 9, korb::json::NonFinite::Quoted);
        out.push_back(' ');
        korb::json::append_real(out, std::nan(""), 17, korb::json::NonFinite::Quoted);
        out.push_back(' ');
        korb::json::append_real(out, -std::numeric_limits<double>::infinity(), 17,
                                korb::json::NonFinite::Bare);
        // The mark is taken right after -Infinity, so truncating to it removes " dropped" whole
        // and the run of x follows without a space.
        const std::size_t mark = out.size();
        out += " dropped";
        out.truncate(mark);
        out += std::string(5000, 'x'); // longer than the buffer
    }
    EXPECT_EQ(s, "head 0.300000012 \"NaN\" -Infinity" + std::string(5000, 'x'));
}

// Random nested documents: every string byte, every double and integer comes back unchanged.
TEST(JsonWriter, IndependentParserReadsBackRandomDocuments) {
    // The fixed seed gives the same documents on each run, so a failure can be repeated.
    std::mt19937_64 rng(99);
    // Up to 40 characters, so that runs of plain ones reach past 16 with escapes among them.
    auto random_string = [&] {
        std::string s;
        for (auto n = rng() % 41; n > 0; --n)
            s.push_back(static_cast<char>(rng() % 4 == 0 ? rng() % 0x80 : 'a' + rng() % 26));
        return s; // the parser takes UTF-8; keep ASCII
    };
    // Writes one random value to w and records the same value in j. It is a std::function because
    // the lambda has to call itself by name for nested values.
    std::function<void(Writer&, nlohmann::json&, int)> value = [&](Writer& w, nlohmann::json& j,
                                                                   int depth) {
        // Past depth 3 only the five scalar cases can be drawn, which ends the recursion: a
        // container at depth 3 holds scalars at depth 4.
        switch (depth > 3 ? rng() % 5 : rng() % 7) {
        case 0: {
            // Every number of digits, of either sign.
            auto v = static_cast<std::int64_t>(rng() >> (rng() % 64));
            if (rng() % 2)
                v = -v;
            w.integer(v);
            j = v;
            break;
        }
        case 1: {
            // Random bits reach subnormals and huge exponents alike. Infinities and NaN are
            // replaced because they would be written as null and not match j.
            double v;
            const std::uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v))
                v = 1.5;
            w.real(v);
            j = v;
            break;
        }
        case 2: {
            const auto s = random_string();
            w.string(s);
            j = s;
            break;
        }
        case 3: {
            const bool v = rng() % 2;
            w.boolean(v);
            j = v;
            break;
        }
        case 4:
            w.null();
            j = nullptr;
            break;
        case 5: {
            w.begin_array();
            j = nlohmann::json::array();
            // emplace_back returns the new element, which the nested call fills in place.
            for (auto n = rng() % 4; n > 0; --n)
                value(w, j.emplace_back(), depth + 1);
            w.end_array();
            break;
        }
        default: {
            w.begin_object();
            j = nlohmann::json::object();
            for (auto n = rng() % 4; n > 0; --n) {
                // n is at most 3, so the keys of one object differ in their last character. A
                // repeated key would be written twice but kept once in j.
                const auto k = random_string() + std::to_string(n); // distinct keys
                w.key(k);
                value(w, j[k], depth + 1);
            }
            w.end_object();
        }
        }
    };
    for (int i = 0; i < 300; ++i) {
        nlohmann::json want;
        std::string s;
        {
            Writer w(s);
            w.begin_object();
            want = nlohmann::json::object();
            w.key("doc");
            value(w, want["doc"], 0);
            w.end_object();
        }
        // Its comparison takes 2 and 2.0 as equal: whole doubles are written without a point.
        EXPECT_EQ(nlohmann::json::parse(s), want) << s;
    }
}

} // namespace
