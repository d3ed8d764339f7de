// Test helpers for the report decoders: the shared packet bytes (tests/common/bytes.h), and a
// sink that records the emitted fields as one compact line.
#pragma once

#include "korb/k_report_table.h"
#include "tests/common/bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace korb::test {

using test_bytes::Bytes;
using test_bytes::packet;

// "name=value" separated by blanks, arrays as [a b], records as {...}; singles with 9 and
// doubles with 17 significant digits, so equal text means equal values.
class RecordingSink final : public FieldSink {
public:
    std::string out;

    void begin_object(std::string_view n) override { open(n, '{'); }
    void end_object() override { close('}'); }
    void begin_array(std::string_view n) override { open(n, '['); }
    void end_array() override { close(']'); }
    void integer(std::string_view n, std::int64_t v) override {
        key(n);
        out += std::to_string(v);
    }
    void single(std::string_view n, float v) override { number(n, "%.9g", static_cast<double>(v)); }
    void real(std::string_view n, double v) override { number(n, "%.17g", v); }
    void text(std::string_view n, std::string_view v) override {
        key(n);
        out += '"';
        out.append(v.data(), v.size());
        out += '"';
    }

private:
    void key(std::string_view n) {
        if (!fresh_)
            out += ' ';
        fresh_ = false;
        if (!n.empty()) {
            out += n;
            out += '=';
        }
    }
    void open(std::string_view n, char c) {
        key(n);
        out += c;
        fresh_ = true;
    }
    void close(char c) {
        out += c;
        fresh_ = false;
    }
    void number(std::string_view n, const char* fmt, double v) {
        key(n);
        char buf[40];
        std::snprintf(buf, sizeof buf, fmt, v);
        out += buf;
    }
    bool fresh_ = true;
};

struct Decoded {
    const ReportRow* row = nullptr;
    int result = -1;
    std::string fields;
};

// Decodes through the report table, as every program does.
inline Decoded decode(const KORBPKT& p) {
    Decoded d;
    d.row = find_report(p);
    if (!d.row)
        return d;
    RecordingSink sink;
    d.result = d.row->decode(p, sink);
    d.fields = sink.out;
    return d;
}

// One row of a decode table: packet bytes, the form the table picks, its result and fields.
struct DecodeCase {
    const char* label;
    std::uint8_t code;
    std::vector<std::uint8_t> data;
    const char* op; // nullptr: no row for the packet
    int result;
    const char* fields;
};

inline void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.label;
}

inline void check_decode(const DecodeCase& c) {
    const auto d = decode(packet(c.code, c.data));
    if (!c.op) {
        EXPECT_EQ(d.row, nullptr);
        return;
    }
    ASSERT_NE(d.row, nullptr);
    EXPECT_STREQ(d.row->name, c.op);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.fields, c.fields);
}

inline const ReportRow* row_named(const char* name) {
    for (const auto& r : report_table())
        if (std::strcmp(r.name, name) == 0)
            return &r;
    return nullptr;
}

// With zeroed data the form decodes exactly at the given lengths and emits nothing at the
// others. With exact_rule its table length rule says the same.
inline void check_accepted_lengths(const char* name, const std::set<int>& lengths,
                                   bool exact_rule) {
    const ReportRow* row = row_named(name);
    ASSERT_NE(row, nullptr) << name;
    for (int len = 0; len <= 256; ++len) {
        KORBPKT p;
        p.code = row->code;
        p.len = static_cast<std::int16_t>(len);
        if (row->subcode != kNoSubcode)
            p.buf[0] = static_cast<std::uint8_t>(row->subcode);
        RecordingSink sink;
        const bool accepted = lengths.count(len) > 0;
        EXPECT_EQ(row->decode(p, sink), accepted ? 0 : 1) << name << " len " << len;
        if (exact_rule || accepted) {
            EXPECT_EQ(row->length.matches(len), accepted) << name << " len " << len;
        }
        if (!accepted) {
            EXPECT_EQ(sink.out, "") << name << " len " << len;
        }
    }
}

} // namespace korb::test
