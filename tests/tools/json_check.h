// A strict little JSON checker for the dump tests: one value per line, ASCII only (the dump
// escapes every other byte), numbers as the grammar has them.
#pragma once

#include <cctype>
#include <string_view>

namespace korb::test {

// Checks one line by recursive descent. line() demands an object, then value() looks at the next
// character and hands over to the parser for that kind, which calls value() again for nested
// members. They all share the cursor i_, which moves only forward: a false result leaves it
// wherever the failure was found, so it must be passed straight up and the object dropped. Nothing
// is decoded or stored; the only result is whether the whole text fits.
class JsonCheck {
public:
    // True when line is exactly one JSON object.
    static bool line(std::string_view s) {
        JsonCheck c{s};
        c.ws();
        if (c.peek() != '{' || !c.value())
            return false;
        c.ws();
        // Trailing text fails here: "{} x" parses as an object but leaves i_ short of the end.
        return c.i_ == s.size();
    }

private:
    explicit JsonCheck(std::string_view s) : s_(s) {}

    // Gives '\0' at the end of the input, so callers can look ahead without a bounds check; no
    // token starts with it.
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    bool eat(char c) {
        if (peek() != c)
            return false;
        ++i_;
        return true;
    }
    void ws() {
        while (peek() == ' ' || peek() == '\t')
            ++i_;
    }
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w)
            return false;
        i_ += w.size();
        return true;
    }
    bool value() {
        // Bounds the recursion. The outermost object counts as 1, so 32 levels pass and the 33rd
        // fails. A failing return may leave depth_ raised, since the whole check ends with it.
        if (++depth_ > 32)
            return false;
        ws();
        bool ok = false;
        switch (peek()) {
        case '{': ok = object(); break;
        case '[': ok = array(); break;
        case '"': ok = string(); break;
        case 't': ok = word("true"); break;
        case 'f': ok = word("false"); break;
        case 'n': ok = word("null"); break;
        default: ok = number();
        }
        --depth_;
        return ok;
    }
    bool object() {
        eat('{');
        ws();
        if (eat('}'))
            return true;
        for (;;) {
            // A name is required after each comma, so {"a":1,} fails here.
            ws();
            if (!string())
                return false;
            ws();
            if (!eat(':') || !value())
                return false;
            ws();
            if (eat('}'))
                return true;
            if (!eat(','))
                return false;
        }
    }
    bool array() {
        eat('[');
        ws();
        if (eat(']'))
            return true;
        for (;;) {
            if (!value())
                return false;
            ws();
            if (eat(']'))
                return true;
            if (!eat(','))
                return false;
        }
    }
    bool string() {
        if (!eat('"'))
            return false;
        for (;;) {
            // Tested against the size, because peek() could not tell the end from a NUL byte in
            // the text.
            if (i_ >= s_.size())
                return false;
            const auto c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"')
                return true;
            if (c < 0x20 || c >= 0x80)
                return false;
            if (c != '\\')
                continue;
            const char e = peek();
            // May step past the end after a lone final backslash; e is then '\0', which matches no
            // escape, so the check fails before i_ is used again.
            ++i_;
            if (e == 'u') {
                for (int k = 0; k < 4; ++k, ++i_)
                    if (!std::isxdigit(static_cast<unsigned char>(peek())))
                        return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
    }
    bool digits() {
        const std::size_t start = i_;
        while (std::isdigit(static_cast<unsigned char>(peek())))
            ++i_;
        return i_ > start;
    }
    bool number() {
        eat('-');
        if (eat('0')) {
            // No leading zeros: 0 and 0.5 pass, 01 does not.
            if (std::isdigit(static_cast<unsigned char>(peek())))
                return false;
        } else if (!digits()) {
            return false;
        }
        if (eat('.') && !digits())
            return false;
        if (eat('e') || eat('E')) {
            if (!eat('+'))
                eat('-');
            if (!digits())
                return false;
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
};

} // namespace korb::test
