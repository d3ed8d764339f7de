// korb_dump's decoding core: packet and text lines in JSON or compact text.
#include "tools/dump_core.h"

#include "korb/k_frame.h"
#include "korb/k_report_table.h"
#include "json/json_writer.h"

#include <cstddef>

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
        json::append_real(out_, v, 9, json_ ? json::NonFinite::Quoted : json::NonFinite::Bare);
    }
    void real(const char* name, double v) override {
        key(name);
        json::append_real(out_, v, 17, json_ ? json::NonFinite::Quoted : json::NonFinite::Bare);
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
    fed_ += bytes.size();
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

void StreamDecoder::finish(std::string& out) {
    flush_text(out);
    if (rpt_.status == ParseLeadDle || rpt_.status == ParseData || rpt_.status == ParseDataDle)
        write_cut_frame(out);
    rpt_ = KORBPKT{};
    fed_ = 0;
}

} // namespace korb::dump
