// korb_dump's decoding core: packet and text lines in JSON or compact text.
#include "tools/dump_core.h"

#include "korb/k_frame.h"
#include "korb/k_report_table.h"
#include "json/json_writer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace korb::dump {
namespace {

using json::append_hex_byte;
using json::append_int;
using json::append_quoted;
using json::Out;

// Text runs are cut at line ends and at this size, so a line never grows without bound.
constexpr std::size_t kMaxTextRun = 1024;

// "0x4A"; superpackets and other forms told apart by their first byte carry it: "0x8F-AB".
void append_packet_id(Out& out, const KORBPKT& pkt, const ReportRow* row) {
    out += "0x";
    append_hex_byte(out, pkt.code);
    if (pkt.len >= 1 && ((row && row->subcode != kNoSubcode) || pkt.code == 0x8F)) {
        out.push_back('-');
        append_hex_byte(out, pkt.buf[0]);
    }
}

// A short name copied without a library call: two overlapping pieces cover 4 to 32 bytes.
[[gnu::always_inline]] inline void copy_name(char* d, const char* s, std::size_t n) {
    if (n >= 16) {
        std::memcpy(d, s, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            d[i] = s[i];
    }
}

// The fields of one report. JSON: members of the "fields" object, records as objects, arrays
// as arrays. Text: name=value pairs separated by blanks, arrays in [], records in {}. One
// class for each form, so that a field costs no test of the form.
template <bool Json> class LineSink final : public FieldSink {
public:
    explicit LineSink(Out& out) : out_(out) {}

    void begin_object(std::string_view name) override { open(name, '{'); }
    void end_object() override { close('}'); }
    void begin_array(std::string_view name) override { open(name, '['); }
    void end_array() override { close(']'); }
    void integer(std::string_view name, std::int64_t v) override {
        field(name, [v](char* p) { return json::write_int(p, v); });
    }
    void single(std::string_view name, float v) override {
        if (!std::isfinite(v)) {
            key(name);
            json::append_shortest(out_, v, kNonFinite);
            return;
        }
        field(name, [v](char* p) { return json::write_shortest_finite(p, v); });
    }
    void real(std::string_view name, double v) override {
        key(name);
        json::append_shortest(out_, v, kNonFinite);
    }
    void text(std::string_view name, std::string_view v) override {
        key(name);
        append_quoted(out_, v);
    }

private:
    static constexpr json::NonFinite kNonFinite =
        Json ? json::NonFinite::Quoted : json::NonFinite::Bare;
    // Names up to this long go with their value in one piece into the buffer's room; the
    // value (a number) has at most 20 characters.
    static constexpr std::size_t kShortName = 24;
    static_assert(kShortName + 4 + 20 <= Out::kRoom);

    // The separator and a short name at p; returns where the value goes. Output names are
    // plain identifiers: nothing to escape.
    [[gnu::always_inline]] char* put_key(char* p, std::string_view name) {
        if (!fresh_)
            *p++ = Json ? ',' : ' ';
        fresh_ = false;
        const std::size_t n = name.size();
        if (n == 0)
            return p;
        if constexpr (Json) {
            p[0] = '"';
            copy_name(p + 1, name.data(), n);
            p[n + 1] = '"';
            p[n + 2] = ':';
            return p + n + 3;
        } else {
            copy_name(p, name.data(), n);
            p[n] = '=';
            return p + n + 1;
        }
    }
    // The key and the value written by put(p) in one room.
    template <typename Put> [[gnu::always_inline]] void field(std::string_view name, Put put) {
        if (name.size() > kShortName) {
            long_key(name);
            out_.advance_to(put(out_.room()));
            return;
        }
        out_.advance_to(put(put_key(out_.room(), name)));
    }
    void key(std::string_view name) {
        if (name.size() > kShortName)
            long_key(name);
        else
            out_.advance_to(put_key(out_.room(), name));
    }
    // Rare, and kept out of the hot paths.
    [[gnu::noinline]] void long_key(std::string_view name) {
        if (!fresh_)
            out_.push_back(Json ? ',' : ' ');
        fresh_ = false;
        out_ += Json ? "\"" : "";
        out_ += name;
        out_ += Json ? "\":" : "=";
    }
    void open(std::string_view name, char bracket) {
        key(name);
        out_.push_back(bracket);
        fresh_ = true;
    }
    void close(char bracket) {
        out_.push_back(bracket);
        fresh_ = false;
    }

    Out& out_;
    bool fresh_ = true;
};

void append_data_hex(Out& out, const KORBPKT& pkt, bool spaced) {
    const std::size_t n = static_cast<std::size_t>(pkt.len);
    for (std::size_t i = 0; i < n && i < pkt.buf.size(); ++i) {
        if (spaced && i > 0)
            out.push_back(' ');
        append_hex_byte(out, pkt.buf[i]);
    }
}

void write_json(const KORBPKT& pkt, const ReportRow* row, Out& out) {
    out += "{\"id\":\"";
    append_packet_id(out, pkt, row);
    out += "\",\"len\":";
    append_int(out, pkt.len);
    if (!row) {
        out += ",\"op\":null,\"hex\":\"";
        append_data_hex(out, pkt, false);
        out += "\"}\n";
        return;
    }
    // Report names are identifiers: nothing to escape.
    out += ",\"op\":\"";
    out += row->name;
    out.push_back('"');
    const std::size_t mark = out.size();
    out += ",\"result\":0,\"fields\":{";
    LineSink<true> sink(out);
    if (row->decode(pkt, sink) != 0) {
        out.truncate(mark);
        out += ",\"result\":1,\"hex\":\"";
        append_data_hex(out, pkt, false);
        out += "\"}\n";
        return;
    }
    out += "}}\n";
}

void write_text_form(const KORBPKT& pkt, const ReportRow* row, Out& out) {
    append_packet_id(out, pkt, row);
    out += " len=";
    append_int(out, pkt.len);
    if (!row) {
        out += ": no decoder:";
        if (pkt.len > 0)
            out.push_back(' ');
        append_data_hex(out, pkt, true);
        out.push_back('\n');
        return;
    }
    out.push_back(' ');
    out += row->name;
    out += ": ";
    const std::size_t mark = out.size();
    LineSink<false> sink(out);
    if (row->decode(pkt, sink) != 0) {
        out.truncate(mark);
        out += "rejected:";
        if (pkt.len > 0)
            out.push_back(' ');
        append_data_hex(out, pkt, true);
    }
    out.push_back('\n');
}

void put_packet(const KORBPKT& pkt, Format format, Out& out) {
    const ReportRow* row = find_report(pkt);
    if (format == Format::Json)
        write_json(pkt, row, out);
    else
        write_text_form(pkt, row, out);
}

void put_text(std::string_view bytes, Format format, Out& out) {
    if (format == Format::Json) {
        out += "{\"text\":";
        append_quoted(out, bytes);
        out += "}\n";
    } else {
        out += "text ";
        append_quoted(out, bytes);
        out.push_back('\n');
    }
}

} // namespace

void write_packet(const KORBPKT& pkt, Format format, std::string& s) {
    Out out(s);
    put_packet(pkt, format, out);
}

void write_text(std::string_view bytes, Format format, std::string& s) {
    Out out(s);
    put_text(bytes, format, out);
}

void StreamDecoder::flush_text(Out& out) {
    if (text_.empty())
        return;
    put_text(text_, format_, out);
    text_.clear();
}

void StreamDecoder::take_text(std::span<const std::uint8_t> bytes, Out& out) {
    // Runs end at each line end and at kMaxTextRun bytes.
    while (!bytes.empty()) {
        const std::size_t room = kMaxTextRun - text_.size();
        const std::size_t look = bytes.size() < room ? bytes.size() : room;
        const auto* nl = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), '\n', look));
        const std::size_t take = nl ? static_cast<std::size_t>(nl - bytes.data()) + 1 : look;
        text_.append(reinterpret_cast<const char*>(bytes.data()), take);
        if (nl || text_.size() >= kMaxTextRun)
            flush_text(out);
        bytes = bytes.subspan(take);
    }
}

void StreamDecoder::feed(std::span<const std::uint8_t> bytes, std::string& s) {
    fed_ += bytes.size();
    Out out(s);
    while (!bytes.empty()) {
        const std::size_t used = korb_input_span(
            rpt_, bytes, [&](std::span<const std::uint8_t> outside) { take_text(outside, out); });
        if (rpt_.status == ParseComplete) {
            flush_text(out);
            put_packet(rpt_, format_, out);
        }
        bytes = bytes.subspan(used);
    }
}

// The parser holds an unfinished frame exactly as it was received: the leading DLE, the
// identifier, the data with its DLEs doubled again, and a DLE still waiting for its partner.
void StreamDecoder::write_cut_frame(std::string& s) {
    std::string raw(1, static_cast<char>(DLE));
    if (rpt_.status == ParseData || rpt_.status == ParseDataDle) {
        raw.push_back(static_cast<char>(rpt_.code));
        for (std::size_t i = 0; i < static_cast<std::size_t>(rpt_.len); ++i) {
            if (rpt_.buf[i] == DLE)
                raw.push_back(static_cast<char>(DLE));
            raw.push_back(static_cast<char>(rpt_.buf[i]));
        }
        if (rpt_.status == ParseDataDle)
            raw.push_back(static_cast<char>(DLE));
    }
    Out out(s);
    const bool json = format_ == Format::Json;
    out += json ? "{\"truncated\":" : "truncated at ";
    json::append_uint(out, fed_ - raw.size());
    out += json ? ",\"hex\":\"" : ":";
    for (const char c : raw) {
        if (!json)
            out.push_back(' ');
        append_hex_byte(out, static_cast<std::uint8_t>(c));
    }
    out += json ? "\"}\n" : "\n";
}

void StreamDecoder::finish(std::string& s) {
    {
        Out out(s);
        flush_text(out);
    }
    if (rpt_.status == ParseLeadDle || rpt_.status == ParseData || rpt_.status == ParseDataDle)
        write_cut_frame(s);
    rpt_ = KORBPKT{};
    fed_ = 0;
}

} // namespace korb::dump
