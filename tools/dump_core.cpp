// korb_dump's decoding core: packet and text lines in JSON or compact text.
#include "tools/dump_core.h"

#include "korb/k_frame.h"
#include "korb/k_report_table.h"
#include "json/json_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace korb::dump {
namespace {

using json::append_hex_byte;
using json::append_int;
using json::append_quoted;
using json::Out;

// Text runs are cut at line ends and at this size, so a line never grows without bound.
constexpr std::size_t kMaxTextRun = 1024;

// A text formed at compile time by Maker::make(), held in an array of its exact size.
struct Builder {
    char c[160]{};
    std::size_t n = 0;
    constexpr Builder& operator<<(std::string_view s) {
        for (const char ch : s)
            c[n++] = ch; // a text that overruns c fails to compile
        return *this;
    }
    constexpr Builder& hex(unsigned b) {
        constexpr std::string_view kDigits = "0123456789ABCDEF";
        c[n++] = kDigits[(b >> 4) & 0x0F];
        c[n++] = kDigits[b & 0x0F];
        return *this;
    }
};
template <typename Maker>
inline constexpr auto kFixed = [] {
    constexpr Builder b = Maker::make();
    std::array<char, b.n> a{};
    for (std::size_t i = 0; i < b.n; ++i)
        a[i] = b.c[i];
    return a;
}();

// The room a value needs at the cursor: its characters and what the writer may change beyond.
constexpr std::size_t kIntRoom = 20;
constexpr std::size_t kSingleRoom = json::kShortestFloatRoom;
constexpr std::size_t kRealRoom = json::kShortestDoubleRoom;
static_assert(kSingleRoom >= 11 && kRealRoom >= 11); // "-Infinity" quoted

// The most room a record's fields take in a line, each with a separator, its key and its
// value's whole room, in either form; kUnbounded when a text of any length is among them.
constexpr std::size_t kUnbounded = std::size_t{1} << 40;
template <typename T> constexpr std::size_t value_bound();
template <typename R, typename M> constexpr std::size_t field_bound(const record::Member<R, M>& f) {
    return f.name.size() + 4 + value_bound<M>();
}
template <typename R, typename M, typename C>
constexpr std::size_t field_bound(const record::Counted<R, M, C>& f) {
    return f.name.size() + 4 + value_bound<M>(); // never more entries than the array holds
}
template <typename R> constexpr std::size_t field_bound(const record::Letter<R>& f) {
    return f.name.size() + 4 + 8; // "\u00XX"
}
template <typename T> struct IsArray : std::false_type {};
template <typename T, std::size_t N> struct IsArray<std::array<T, N>> : std::true_type {};
template <typename T> constexpr std::size_t value_bound() {
    if constexpr (record::Record<T>) {
        return std::apply([](const auto&... f) { return 2 + (field_bound(f) + ... + 0); },
                          record::kFieldsOf<T>);
    } else if constexpr (std::is_same_v<T, float>) {
        return kSingleRoom;
    } else if constexpr (std::is_same_v<T, double>) {
        return kRealRoom;
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char>) {
        return kIntRoom;
    } else if constexpr (IsArray<T>::value) {
        constexpr std::size_t n = std::tuple_size_v<T>;
        if constexpr (std::is_same_v<typename T::value_type, char>)
            return 6 * n + 2; // every character escaped, in quotes
        else
            return 2 + n * (1 + value_bound<typename T::value_type>());
    } else {
        return kUnbounded;
    }
}
template <typename R> inline constexpr std::size_t kRecordBound = value_bound<R>();
// Records up to this bound are checked for room once, before their first field.
constexpr std::size_t kBoundedRecord = Out::kCapacity / 4;

// The fields of one report. JSON: members of the "fields" object, records as objects, arrays
// as arrays. Text: name=value pairs separated by blanks, arrays in [], records in {}. One
// class for each form, so that a field costs no test of the form.
//
// The sink writes at its own cursor in the Out's buffer, with room for a field checked once.
// record::write_fields called with this class as its sink passes each name as a type: the
// separator and the key are then one constant copied in one piece. The FieldSink members
// serve the decoders written for FieldSink, with names known at run time.
template <bool Json> class LineSink final : public FieldSink {
public:
    explicit LineSink(Out& out) : out_(out), p_(out.room()) {}
    LineSink(const LineSink&) = delete;
    LineSink& operator=(const LineSink&) = delete;
    // The text so far goes into the Out.
    ~LineSink() override { out_.advance_to(p_); }

    void begin_object(std::string_view name) override { open(name, '{'); }
    void end_object() override { close('}'); }
    void begin_array(std::string_view name) override { open(name, '['); }
    void end_array() override { close(']'); }
    void integer(std::string_view name, std::int64_t v) override { put_integer(name, v); }
    void single(std::string_view name, float v) override { put_single(name, v); }
    void real(std::string_view name, double v) override { put_real(name, v); }
    void text(std::string_view name, std::string_view v) override { put_text(name, v); }

    template <typename Name> [[gnu::always_inline]] void begin_object(Name name) {
        open(name, '{');
    }
    template <typename Name> [[gnu::always_inline]] void begin_array(Name name) { open(name, '['); }
    template <typename Name> [[gnu::always_inline]] void integer(Name name, std::int64_t v) {
        put_integer(name, v);
    }
    template <typename Name> [[gnu::always_inline]] void single(Name name, float v) {
        put_single(name, v);
    }
    template <typename Name> [[gnu::always_inline]] void real(Name name, double v) {
        put_real(name, v);
    }
    template <typename Name> void text(Name name, std::string_view v) { put_text(name, v); }

    // A constant piece of the line; Checked false: in room that make_room() gave.
    template <bool Checked = true, std::size_t N>
    [[gnu::always_inline]] void raw(const std::array<char, N>& piece) {
        char* p = Checked ? reserve(N) : p_;
        std::memcpy(p, piece.data(), N);
        p_ = p + N;
    }
    // The packet's length, in room that make_room() gave; out of line, as each row's writer
    // has one.
    void raw_length(std::int16_t len) { p_ = write_length(p_, len); }
    [[gnu::always_inline]] void make_room(std::size_t k) { reserve(k); }
    // The length of the output so far (a mark for Out::truncate).
    [[gnu::always_inline]] std::size_t mark() const { return out_.size_at(p_); }

private:
    static constexpr json::NonFinite kNonFinite =
        Json ? json::NonFinite::Quoted : json::NonFinite::Bare;
    // Names longer than this are no identifiers of a record: written in pieces.
    static constexpr std::size_t kLongName = 256;
    // Texts whose escaped form may be longer than this are written in pieces.
    static constexpr std::size_t kLongText = Out::kCapacity / 2;
    static_assert(kBoundedRecord <= kLongText); // so a text in such a record is never long

    // The separator and the key of a field named in its record's list.
    template <typename Name> struct Key {
        static constexpr Builder make() {
            Builder b;
            if (!Name::first)
                b << (Json ? "," : " ");
            if (Json)
                b << "\"" << Name::value << "\":";
            else
                b << Name::value << "=";
            return b;
        }
    };

    // Space for k characters at the cursor. The sink's members stay in registers while its
    // address is not taken: refill takes the Out, not the sink.
    [[gnu::always_inline]] char* reserve(std::size_t k) {
        if (static_cast<std::size_t>(out_.limit() - p_) < k) [[unlikely]]
            p_ = refill(out_, p_, k);
        return p_;
    }
    [[gnu::noinline]] static char* write_length(char* p, std::int16_t len) {
        return json::write_int(p, len);
    }
    [[gnu::noinline]] static char* refill(Out& out, char* p, std::size_t k) {
        out.advance_to(p);
        return out.room(k);
    }

    // The separator and the key at the cursor, with room behind for a value of `room`
    // characters; returns where the value goes.
    template <typename R, std::size_t I>
    [[gnu::always_inline]] char* key(record::FieldName<R, I>, std::size_t room) {
        constexpr auto& k = kFixed<Key<record::FieldName<R, I>>>;
        char* p;
        if constexpr (kRecordBound<R> <= kBoundedRecord) {
            // Room for the whole record before its first field; none to check at the others.
            p = I == 0 ? reserve(kRecordBound<R>) : p_;
        } else {
            p = reserve(k.size() + room);
        }
        std::memcpy(p, k.data(), k.size());
        return p + k.size();
    }
    [[gnu::always_inline]] char* key(record::Element e, std::size_t room) {
        char* p = reserve(1 + room);
        *p = Json ? ',' : ' ';
        return p + (e.index != 0);
    }
    // Output names are plain identifiers: nothing to escape.
    char* key(std::string_view name, std::size_t room) {
        const std::size_t n = name.size() < kLongName ? name.size() : 0;
        char* p = reserve(n + 4 + room);
        if (!fresh_)
            *p++ = Json ? ',' : ' ';
        fresh_ = false;
        if (n != name.size()) { // a long name in pieces
            out_.advance_to(p);
            out_ += Json ? "\"" : "";
            out_ += name;
            out_ += Json ? "\":" : "=";
            p_ = out_.room(room);
            return p_;
        }
        if (n == 0)
            return p;
        if constexpr (Json)
            *p++ = '"';
        std::memcpy(p, name.data(), n);
        p += n;
        if constexpr (Json)
            *p++ = '"';
        *p++ = Json ? ':' : '=';
        return p;
    }

    template <typename Name> [[gnu::always_inline]] void put_integer(Name name, std::int64_t v) {
        p_ = json::write_int(key(name, kIntRoom), v);
    }
    template <typename Name> [[gnu::always_inline]] void put_single(Name name, float v) {
        char* p = key(name, kSingleRoom);
        p_ = std::isfinite(v) ? json::write_shortest_finite(p, v)
                              : json::write_non_finite(p, static_cast<double>(v), kNonFinite);
    }
    template <typename Name> [[gnu::always_inline]] void put_real(Name name, double v) {
        char* p = key(name, kRealRoom);
        p_ = std::isfinite(v) ? json::write_shortest_finite(p, v)
                              : json::write_non_finite(p, v, kNonFinite);
    }
    template <typename Name> void put_text(Name name, std::string_view v) {
        const std::size_t room = 6 * v.size() + 2;
        if (room > kLongText) {
            out_.advance_to(key(name, 0));
            json::append_quoted(out_, v);
            p_ = out_.room();
            return;
        }
        char* p = key(name, room);
        *p++ = '"';
        p = json::write_escaped(p, v);
        *p++ = '"';
        p_ = p;
    }
    template <typename Name> [[gnu::always_inline]] void open(Name name, char bracket) {
        char* p = key(name, 1);
        *p++ = bracket;
        p_ = p;
        fresh_ = true;
    }
    [[gnu::always_inline]] void close(char bracket) {
        *reserve(1) = bracket;
        ++p_;
        fresh_ = false;
    }

    Out& out_;
    char* p_;           // the cursor in the Out's buffer
    bool fresh_ = true; // FieldSink members: nothing written yet at this level
};

void append_data_hex(Out& out, const KORBPKT& pkt, bool spaced) {
    const std::size_t n = static_cast<std::size_t>(pkt.len);
    // Stops at the end of the buffer as well as at len.
    for (std::size_t i = 0; i < n && i < pkt.buf.size(); ++i) {
        if (spaced && i > 0)
            out.push_back(' ');
        append_hex_byte(out, pkt.buf[i]);
    }
}

// The report table once more, with decoders that write to the line sinks themselves.
template <bool Json> inline constexpr auto& kLineRows = kReportTableOf<LineSink<Json>>;

constexpr bool same_rows(std::span<const ReportRow> a, auto const& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::string_view(a[i].name) != b[i].name || a[i].id != b[i].id)
            return false;
    return a.size() == b.size();
}
static_assert(same_rows(kReportTable, kLineRows<true>) &&
              same_rows(kReportTable, kLineRows<false>));

// A literal as an array of its characters, without the terminator.
template <std::size_t N> constexpr std::array<char, N - 1> lit(const char (&s)[N]) {
    std::array<char, N - 1> a{};
    for (std::size_t i = 0; i + 1 < N; ++i)
        a[i] = s[i];
    return a;
}

// The constant pieces of a row's lines. A packet that has a row has its identifier and, for
// the identifiers with subcodes, the row's subcode in buf[0]: the id is the row's own.
template <bool Json, std::size_t I> struct RowPieces {
    static constexpr const auto& row = kLineRows<Json>[I];
    static_assert(row.subcode != kNoSubcode || row.code != 0x8F);
    // {"id":"0x8F-AB","len":    0x8F-AB len=
    struct Head {
        static constexpr Builder make() {
            Builder b;
            b << (Json ? "{\"id\":\"0x" : "0x");
            b.hex(row.code);
            if (row.subcode != kNoSubcode)
                b << "-", b.hex(static_cast<unsigned>(row.subcode));
            return b << (Json ? "\",\"len\":" : " len=");
        }
    };
    // ,"op":"rpt_0x8FAB"    " rpt_0x8FAB: "; report names are identifiers: nothing to escape.
    struct Op {
        static constexpr Builder make() {
            Builder b;
            return b << (Json ? ",\"op\":\"" : " ") << row.name << (Json ? "\"" : ": ");
        }
    };
};

// A rejected packet's line from the mark on (where "result" goes): its data in hex. Out of
// line: rare, and the same for every row.
template <bool Json>
[[gnu::noinline]] void put_rejected(const KORBPKT& pkt, std::size_t mark, Out& out) {
    out.truncate(mark);
    if constexpr (Json) {
        out += ",\"result\":1,\"hex\":\"";
        append_data_hex(out, pkt, false);
        out += "\"}\n";
    } else {
        out += "rejected:";
        if (pkt.len > 0)
            out.push_back(' ');
        append_data_hex(out, pkt, true);
        out.push_back('\n');
    }
}

// One packet's line through its row: decoded fields, or the data in hex when rejected.
// Virtual: through the row's FieldSink decoder, as decoders written for FieldSink reach the
// sink (for the tests that compare both).
template <bool Json, std::size_t I, bool Virtual = false>
void put_row(const KORBPKT& pkt, Out& out) {
    using Pieces = RowPieces<Json, I>;
    constexpr auto& head = kFixed<typename Pieces::Head>;
    constexpr auto& op = kFixed<typename Pieces::Op>;
    constexpr auto fields = lit(",\"result\":0,\"fields\":{");
    std::size_t mark;
    {
        LineSink<Json> sink(out);
        // The line's start in one piece of room.
        sink.make_room(head.size() + kIntRoom + op.size() + fields.size());
        sink.template raw<false>(head);
        sink.raw_length(pkt.len);
        sink.template raw<false>(op);
        mark = sink.mark();
        if constexpr (Json)
            sink.template raw<false>(fields);
        int rejected;
        if constexpr (Virtual)
            rejected = kReportTable[I].decode(pkt, static_cast<FieldSink&>(sink));
        else
            rejected = Pieces::row.decode(pkt, sink);
        if (rejected == 0) {
            if constexpr (Json)
                sink.raw(lit("}}\n"));
            else
                sink.raw(lit("\n"));
            return;
        }
    }
    put_rejected<Json>(pkt, mark, out);
}

using RowWriter = void (*)(const KORBPKT&, Out&);
template <bool Json, bool Virtual = false>
constexpr auto kRowWriters = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<RowWriter, sizeof...(I)>{&put_row<Json, I, Virtual>...};
}
(std::make_index_sequence<kReportCount>{});

// The id and length of a packet that no row decodes: "0x99", or "0x8F-C3" for a superpacket
// of unknown form.
void append_unknown_packet(Out& out, const KORBPKT& pkt, std::string_view between) {
    out += "0x";
    append_hex_byte(out, pkt.code);
    if (pkt.len >= 1 && pkt.code == 0x8F) {
        out.push_back('-');
        append_hex_byte(out, pkt.buf[0]);
    }
    out += between;
    append_int(out, pkt.len);
}

void write_json(const KORBPKT& pkt, const ReportRow* row, Out& out) {
    if (row) {
        kRowWriters<true>[index_of(row->id)](pkt, out);
        return;
    }
    out += "{\"id\":\"";
    append_unknown_packet(out, pkt, "\",\"len\":");
    out += ",\"op\":null,\"hex\":\"";
    append_data_hex(out, pkt, false);
    out += "\"}\n";
}

void write_text_form(const KORBPKT& pkt, const ReportRow* row, Out& out) {
    if (row) {
        kRowWriters<false>[index_of(row->id)](pkt, out);
        return;
    }
    append_unknown_packet(out, pkt, " len=");
    out += ": no decoder:";
    if (pkt.len > 0)
        out.push_back(' ');
    append_data_hex(out, pkt, true);
    out.push_back('\n');
}

void put_packet(const KORBPKT& pkt, Format format, Out& out) {
    // Null when the table has no report for this packet; both writers handle that case.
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

void write_packet_through_field_sink(const KORBPKT& pkt, Format format, std::string& s) {
    Out out(s);
    if (const ReportRow* row = find_report(pkt)) {
        const auto& writers =
            format == Format::Json ? kRowWriters<true, true> : kRowWriters<false, true>;
        writers[index_of(row->id)](pkt, out);
    } else {
        put_packet(pkt, format, out);
    }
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
        // At least 1, because a run that reaches the limit is flushed at once. The loop therefore
        // always moves on.
        const std::size_t room = kMaxTextRun - text_.size();
        const std::size_t look = bytes.size() < room ? bytes.size() : room;
        const auto* nl = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), '\n', look));
        // The line end belongs to the run it closes. Without one, 3000 bytes give two runs of
        // 1024, and 952 bytes stay pending for the next call.
        const std::size_t take = nl ? static_cast<std::size_t>(nl - bytes.data()) + 1 : look;
        text_.append(reinterpret_cast<const char*>(bytes.data()), take);
        if (nl || text_.size() >= kMaxTextRun)
            flush_text(out);
        bytes = bytes.subspan(take);
    }
}

void StreamDecoder::feed(std::span<const std::uint8_t> bytes, std::string& s) {
    // Counted before parsing; write_cut_frame works back from this total to the start of an open
    // frame.
    fed_ += bytes.size();
    Out out(s);
    while (!bytes.empty()) {
        // The parser reports how many bytes it used. Its state stays in rpt_, so a frame may be
        // spread over several calls.
        const std::size_t used = korb_input_span(
            rpt_, bytes, [&](std::span<const std::uint8_t> outside) { take_text(outside, out); });
        if (rpt_.status == ParseComplete) {
            // The pending text arrived before this packet, so it is written first, even without a
            // line end.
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
    // In the remaining state, ParseLeadDle, the DLE above is all that has arrived.
    if (rpt_.status == ParseData || rpt_.status == ParseDataDle) {
        raw.push_back(static_cast<char>(rpt_.code));
        for (std::size_t i = 0; i < static_cast<std::size_t>(rpt_.len); ++i) {
            // The parser stored a doubled DLE once. Both bytes are needed here, for the hex and
            // for the offset computed from the length.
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
    // An open frame is the last thing in the stream, so its start is the total minus its length:
    // 100 bytes fed and 7 held give offset 93.
    json::append_uint(out, fed_ - raw.size());
    out += json ? ",\"hex\":\"" : ":";
    for (const char c : raw) {
        if (!json)
            out.push_back(' ');
        // char may be signed, so the cast keeps bytes from 0x80 up as they are.
        append_hex_byte(out, static_cast<std::uint8_t>(c));
    }
    out += json ? "\"}\n" : "\n";
}

void StreamDecoder::finish(std::string& s) {
    {
        // The inner scope ends this writer before write_cut_frame opens its own on the same
        // string.
        Out out(s);
        flush_text(out);
    }
    if (rpt_.status == ParseLeadDle || rpt_.status == ParseData || rpt_.status == ParseDataDle)
        write_cut_frame(s);
    // Clears the parser state and the count, so offsets in the next stream start at 0 again.
    rpt_ = KORBPKT{};
    fed_ = 0;
}

} // namespace korb::dump
