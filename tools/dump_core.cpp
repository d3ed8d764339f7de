// korb_dump's decoding core: packet and text lines in JSON or compact text.
#include "tools/dump_core.h"

#include "korb/k_frame.h"
#include "korb/k_report_table.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace korb::dump {
namespace {

// Appends to a string through a small buffer: one string append per packet line instead of one
// per character.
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
        if (k > buf_.size() - n_) {
            flush();
            if (k > buf_.size()) {
                s_.append(p, k);
                return;
            }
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
    char* room() {
        if (buf_.size() - n_ < kRoom)
            flush();
        return buf_.data() + n_;
    }
    void advance(std::size_t k) { n_ += k; }
    std::size_t size() const { return s_.size() + n_; }
    // Drops everything written after the mark.
    void truncate(std::size_t mark) {
        flush();
        s_.resize(mark);
    }

private:
    void flush() {
        s_.append(buf_.data(), n_);
        n_ = 0;
    }

    std::string& s_;
    std::array<char, 4096> buf_;
    std::size_t n_ = 0;
};

// Text runs are cut at line ends and at this size, so a line never grows without bound.
constexpr std::size_t kMaxTextRun = 1024;

const char kHex[] = "0123456789ABCDEF";

void append_hex_byte(Out& out, std::uint8_t b) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
}

// JSON string body: printable ASCII kept, everything else escaped. Bytes above 0x7F are taken
// as code points U+0080..U+00FF so that any receiver byte yields valid JSON.
void append_escaped(Out& out, std::string_view s) {
    std::size_t run = 0; // start of the pending run of plain characters
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += "\\u00"; append_hex_byte(out, c);
        }
    }
    out.append(s.data() + run, s.size() - run);
}

void append_quoted(Out& out, std::string_view s) {
    out.push_back('"');
    append_escaped(out, s);
    out.push_back('"');
}

void append_int(Out& out, std::int64_t v) {
    if (v >= 0 && v < 10) { // flags and small codes are the common case
        out.push_back(static_cast<char>('0' + v));
        return;
    }
    char* p = out.room();
    const auto r = std::to_chars(p, p + Out::kRoom, v);
    out.advance(static_cast<std::size_t>(r.ptr - p));
}

// Non-finite values have no JSON number; they are written as the texts below, quoted in JSON.
const char* non_finite_text(double v) {
    if (std::isnan(v))
        return "NaN";
    return v > 0 ? "Infinity" : "-Infinity";
}

// 9 significant digits for singles and 17 for doubles: enough for the value to read back
// exactly.
template <typename Real> void append_real(Out& out, Real v, int digits, bool quote) {
    if (!std::isfinite(v)) {
        if (quote)
            append_quoted(out, non_finite_text(static_cast<double>(v)));
        else
            out += non_finite_text(static_cast<double>(v));
        return;
    }
    // Whole numbers of at most `digits` digits print as the integer (times, weeks, zeros are
    // common), and integer conversion is several times cheaper.
    const Real limit = digits == 9 ? Real(1e9) : Real(1e17);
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

// "0x4A"; superpackets and other forms told apart by their first byte carry it: "0x8F-AB".
void append_packet_id(Out& out, const KORBPKT& pkt, const ReportRow* row) {
    out += "0x";
    append_hex_byte(out, pkt.code);
    if (pkt.len >= 1 && ((row && row->subcode != kNoSubcode) || pkt.code == 0x8F)) {
        out.push_back('-');
        append_hex_byte(out, pkt.buf[0]);
    }
}

// The fields of one report. JSON: members of the "fields" object, records as objects, arrays
// as arrays. Text: name=value pairs separated by blanks, arrays in [], records in {}.
class LineSink final : public FieldSink {
public:
    LineSink(Out& out, bool json) : out_(out), json_(json) {}

    void begin_object(const char* name) override { open(name, '{'); }
    void end_object() override { close('}'); }
    void begin_array(const char* name) override { open(name, '['); }
    void end_array() override { close(']'); }
    void integer(const char* name, std::int64_t v) override {
        key(name);
        append_int(out_, v);
    }
    void single(const char* name, float v) override {
        key(name);
        append_real(out_, v, 9, json_);
    }
    void real(const char* name, double v) override {
        key(name);
        append_real(out_, v, 17, json_);
    }
    void text(const char* name, std::string_view v) override {
        key(name);
        append_quoted(out_, v);
    }

private:
    // Output names are plain identifiers: nothing to escape.
    void key(const char* name) {
        if (!fresh_)
            out_.push_back(json_ ? ',' : ' ');
        fresh_ = false;
        if (!name)
            return;
        if (json_) {
            out_.push_back('"');
            out_ += name;
            out_ += "\":";
        } else {
            out_ += name;
            out_.push_back('=');
        }
    }
    void open(const char* name, char bracket) {
        key(name);
        out_.push_back(bracket);
        fresh_ = true;
    }
    void close(char bracket) {
        out_.push_back(bracket);
        fresh_ = false;
    }

    Out& out_;
    bool json_;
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
    out += ",\"op\":";
    append_quoted(out, row->name);
    const std::size_t mark = out.size();
    out += ",\"result\":0,\"fields\":{";
    LineSink sink(out, true);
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
    LineSink sink(out, false);
    if (row->decode(pkt, sink) != 0) {
        out.truncate(mark);
        out += "rejected:";
        if (pkt.len > 0)
            out.push_back(' ');
        append_data_hex(out, pkt, true);
    }
    out.push_back('\n');
}

} // namespace

void write_packet(const KORBPKT& pkt, Format format, std::string& s) {
    Out out(s);
    const ReportRow* row = find_report(pkt);
    if (format == Format::Json)
        write_json(pkt, row, out);
    else
        write_text_form(pkt, row, out);
}

void write_text(std::string_view bytes, Format format, std::string& s) {
    Out out(s);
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

void StreamDecoder::flush_text(std::string& out) {
    if (text_.empty())
        return;
    write_text(text_, format_, out);
    text_.clear();
}

void StreamDecoder::feed(std::span<const std::uint8_t> bytes, std::string& out) {
    for (const std::uint8_t b : bytes) {
        korb_input_proc(rpt_, b);
        if (rpt_.status == ParseComplete) {
            flush_text(out);
            write_packet(rpt_, format_, out);
        } else if (rpt_.status == ParseIdle) {
            // The parser left this byte outside any packet.
            text_.push_back(static_cast<char>(b));
            if (b == '\n' || text_.size() >= kMaxTextRun)
                flush_text(out);
        }
    }
}

void StreamDecoder::finish(std::string& out) {
    flush_text(out);
}

} // namespace korb::dump
