// Test helpers for report decoders: packet bytes built field by field, and a FieldSink that
// records every decoded value under its path ("KorbxBB.elev_mask", "status_code[4]").
#pragma once

#include "korb/k_report_table.h"
#include "tests/common/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korb_test {

using test_bytes::Bytes;
using test_bytes::packet;

// Nine significant digits tell any two different floats apart, so equal text means equal values.
// Expected strings must be written the same way: 12.5f gives "12.5", but 0.1f gives "0.100000001".
inline std::string fmt_single(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
}
// Doubles need 17 digits for the same guarantee, so 0.1 becomes "0.10000000000000001".
inline std::string fmt_real(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Begin and end calls must balance, since each end pops the scope that its begin pushed.
class Recorder : public korb::FieldSink {
public:
    std::map<std::string, std::string> values;
    // Keeps repeats, whereas the map holds just the last value put under a path.
    std::vector<std::string> order; // paths in emission order

    void begin_object(std::string_view name) override { scopes_.push_back({path(name), -1}); }
    void end_object() override { scopes_.pop_back(); }
    void begin_array(std::string_view name) override { scopes_.push_back({path(name), 0}); }
    void end_array() override { scopes_.pop_back(); }
    void integer(std::string_view name, std::int64_t v) override { put(name, std::to_string(v)); }
    void single(std::string_view name, float v) override { put(name, fmt_single(v)); }
    void real(std::string_view name, double v) override { put(name, fmt_real(v)); }
    void text(std::string_view name, std::string_view v) override { put(name, std::string(v)); }

private:
    struct Scope {
        std::string prefix;
        int index; // -1 in a record, else the next array position
    };
    // Innermost scope last; empty while top-level fields are being emitted.
    std::vector<Scope> scopes_;

    // Call it once per emitted value or opened scope, because inside an array it also advances the
    // position. Records in an array "a" open as "a[0]", then "a[1]", and a field x of the second
    // becomes "a[1].x".
    std::string path(std::string_view name) {
        if (scopes_.empty())
            return name.empty() ? "?" : std::string(name);
        Scope& s = scopes_.back();
        // Array elements are numbered and any name passed for them is ignored.
        if (s.index >= 0)
            return s.prefix + "[" + std::to_string(s.index++) + "]";
        return s.prefix + "." + (name.empty() ? "?" : std::string(name));
    }
    void put(std::string_view name, std::string v) {
        const std::string p = path(name);
        order.push_back(p);
        values[p] = std::move(v);
    }
};

// One decoding case: a packet, the row the table picks for it, its result and some of the
// decoded values (path, text).
struct DecodeCase {
    const char* what;
    std::uint8_t code;
    std::vector<std::uint8_t> data;
    const char* op;
    int result;
    // Need not be complete: decoded fields left out here go unchecked. Values are the Recorder's
    // text, so an integer is written in decimal.
    std::vector<std::pair<std::string, std::string>> fields;
};

inline void run_decode_cases(const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const korb::KORBPKT pkt = packet(c.code, c.data);
        const korb::ReportRow* row = korb::find_report(pkt);
        // Ends the whole run, not just this case, as the row is dereferenced next.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.op);
        Recorder r;
        EXPECT_EQ(row->decode(pkt, r), c.result);
        // A rejecting case must therefore list no fields, or each would be reported as missing.
        if (c.result != 0) {
            EXPECT_TRUE(r.values.empty());
        }
        for (const auto& [path, value] : c.fields) {
            // Looked up with find, since operator[] would insert an empty value and hide a missing
            // field.
            const auto it = r.values.find(path);
            if (it == r.values.end())
                ADD_FAILURE() << "no field " << path;
            else
                EXPECT_EQ(it->second, value) << path;
        }
    }
}

// A row with an exact length rejects every other length and emits nothing.
inline void expect_other_lengths_rejected(std::span<const korb::ReportRow> rows) {
    for (const auto& row : rows) {
        if (row.length.kind != korb::LengthRule::Exact)
            continue;
        korb::KORBPKT pkt;
        pkt.code = row.code;
        pkt.buf.fill(0);
        // The subcode is the first data byte; with it in place, the length is what remains to be
        // rejected.
        if (row.subcode != korb::kNoSubcode)
            pkt.buf[0] = static_cast<std::uint8_t>(row.subcode);
        // Starts at -1 so that a negative length is covered too.
        for (int len = -1; len <= 256; ++len) {
            if (len == row.length.min)
                continue;
            pkt.len = static_cast<std::int16_t>(len);
            // Fresh for each length, so fields emitted at one are not blamed on the next.
            Recorder r;
            EXPECT_EQ(row.decode(pkt, r), 1) << row.name << " len " << len;
            EXPECT_TRUE(r.values.empty()) << row.name << " len " << len;
        }
    }
}

} // namespace korb_test
