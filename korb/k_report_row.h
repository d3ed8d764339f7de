// One row of the report table, the length rule that picks it and the sink its decoder writes to.
// The report families declare their rows with these; the table itself (k_report_table.h) sits
// above the families.
#pragma once

#include "k_struct.h"

#include <cstdint>
#include <string_view>

namespace korb {

// Receives the decoded fields of one report, under their output names (literals, so their
// lengths are known where they are written). Arrays and records nest; inside an array the
// name is empty.
class FieldSink {
public:
    virtual ~FieldSink() = default;
    virtual void begin_object(std::string_view name) = 0;
    virtual void end_object() = 0;
    virtual void begin_array(std::string_view name) = 0;
    virtual void end_array() = 0;
    virtual void integer(std::string_view name, std::int64_t v) = 0;
    virtual void single(std::string_view name, float v) = 0;
    virtual void real(std::string_view name, double v) = 0;
    virtual void text(std::string_view name, std::string_view v) = 0; // bytes from the receiver
};

// Which data lengths select a form. The parse operation still makes its own tests; the rule
// only picks between forms of one identifier (0x4A, 0x8F-4A) and documents the length.
struct LengthRule {
    enum Kind : std::uint8_t { Exact, Range, Any, Either } kind = Any;
    std::int16_t min = 0; // Exact: the length; Range: min..max inclusive; Either: min or max
    std::int16_t max = 0;

    static constexpr LengthRule exact(int n) {
        return {Exact, static_cast<std::int16_t>(n), static_cast<std::int16_t>(n)};
    }
    static constexpr LengthRule range(int lo, int hi) {
        return {Range, static_cast<std::int16_t>(lo), static_cast<std::int16_t>(hi)};
    }
    static constexpr LengthRule either(int a, int b) {
        return {Either, static_cast<std::int16_t>(a), static_cast<std::int16_t>(b)};
    }
    static constexpr LengthRule any() { return {Any, 0, 256}; }
    constexpr bool matches(int len) const {
        if (kind == Either)
            return len == min || len == max;
        return kind == Any || (len >= min && len <= max);
    }
};

inline constexpr std::int16_t kNoSubcode = -1;

// A row's place in the sorted table. Programs name rows with korb::row_id("rpt_0x41")
// (k_report_table.h), which a misspelt name fails to compile; switch and compare on the id.
enum class ReportId : std::uint8_t {};

// Sink is FieldSink in the report table; kReportTableOf (k_report_table.h) builds the same rows
// for a program's own sink class, whose decoders then write to it without virtual calls.
template <typename Sink> struct BasicReportRow {
    std::uint8_t code;
    std::int16_t subcode; // kNoSubcode, or buf[0] of a superpacket
    LengthRule length;
    // Runs the parse operation on pkt and, when it returns 0, emits every output to sink.
    // Returns the parse operation's result (0 decoded, 1 rejected).
    int (*decode)(const KORBPKT& pkt, Sink& sink);
    const char* name; // "rpt_0x4A"
    bool monitor_only = false;
    ReportId id{}; // set when the table is merged
};

using ReportRow = BasicReportRow<FieldSink>;

} // namespace korb
