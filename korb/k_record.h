// Typed records of the report outputs. One field list per record names its members in output
// order (KORB_FIELDS); the report table's adapter, a text printer and nesting follow from it.
#pragma once

#include "k_report_row.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace korb::record {

// A member written under its name.
template <typename R, typename M> struct Member {
    std::string_view name;
    M R::*ptr;
};
// An array member of which only the first *count entries go out (never more than it holds).
template <typename R, typename M, typename C> struct Counted {
    std::string_view name;
    M R::*ptr;
    C R::*count;
};
// A byte that the output shows as a one-character text.
template <typename R> struct Letter {
    std::string_view name;
    std::uint8_t R::*ptr;
};

template <typename R, typename M> constexpr Member<R, M> member(std::string_view name, M R::*p) {
    return {name, p};
}
template <typename R, typename M, typename C>
constexpr Counted<R, M, C> counted(std::string_view name, M R::*p, C R::*count) {
    return {name, p, count};
}
template <typename R> constexpr Letter<R> letter(std::string_view name, std::uint8_t R::*p) {
    return {name, p};
}

// A record: korb_fields(const R*) found beside it, giving the tuple of its fields.
template <typename R>
concept Record = requires {
    korb_fields(static_cast<const R*>(nullptr));
};

// The field list of R, a constant: each field's member is known where it is written out.
template <Record R> inline constexpr auto kFieldsOf = korb_fields(static_cast<const R*>(nullptr));

// The name of field I of R's list as a type, so that a sink given as a template parameter has
// it as a constant (and knows whether a separator goes before it); it converts to the
// string_view a FieldSink takes.
template <Record R, std::size_t I> struct FieldName {
    static constexpr std::string_view value = std::get<I>(kFieldsOf<R>).name;
    static constexpr bool first = I == 0;
    constexpr operator std::string_view() const { return value; }
};
// An array entry: no name; the index tells the first entry.
struct Element {
    std::size_t index;
    constexpr operator std::string_view() const { return {}; }
};

// The walk below is written for any Sink with FieldSink's members: FieldSink itself, or a
// final sink class whose overloads take FieldName and Element as they are.

template <typename Sink, Record R> void write_fields(Sink& s, const R& r);

template <typename Sink, typename Name, typename T> void put_value(Sink& s, Name name, const T& v);

template <typename Sink, typename Name, typename T, std::size_t N>
void put_array(Sink& s, Name name, const std::array<T, N>& a, std::size_t count) {
    s.begin_array(name);
    for (std::size_t i = 0; i < count && i < N; ++i)
        put_value(s, Element{i}, a[i]);
    s.end_array();
}

template <typename Sink, typename Name, typename T> void put_value(Sink& s, Name name, const T& v) {
    if constexpr (Record<T>) {
        s.begin_object(name);
        write_fields(s, v);
        s.end_object();
    } else if constexpr (std::is_same_v<T, float>) {
        s.single(name, v);
    } else if constexpr (std::is_same_v<T, double>) {
        s.real(name, v);
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char>) {
        s.integer(name, static_cast<std::int64_t>(v));
    } else {
        // Characters as the receiver sent them, zero bytes included.
        static_assert(std::is_same_v<typename T::value_type, char>, "no output form for this type");
        s.text(name, std::string_view(v.data(), v.size()));
    }
}

template <typename Sink, typename Name, typename T, std::size_t N>
requires(!std::is_same_v<T, char>) void put_value(Sink& s, Name name, const std::array<T, N>& a) {
    put_array(s, name, a, N);
}

template <typename Sink, typename Name, typename R, typename M>
void put_field(Sink& s, Name name, const R& r, const Member<R, M>& f) {
    put_value(s, name, r.*f.ptr);
}
template <typename Sink, typename Name, typename R, typename M, typename C>
void put_field(Sink& s, Name name, const R& r, const Counted<R, M, C>& f) {
    put_array(s, name, r.*f.ptr, static_cast<std::size_t>(r.*f.count));
}
template <typename Sink, typename Name, typename R>
void put_field(Sink& s, Name name, const R& r, const Letter<R>& f) {
    const char c = static_cast<char>(r.*f.ptr);
    s.text(name, std::string_view(&c, 1));
}

// Every field of r, in its list's order.
template <typename Sink, Record R> void write_fields(Sink& s, const R& r) {
    constexpr auto& fields = kFieldsOf<R>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (put_field(s, FieldName<R, I>{}, r, std::get<I>(fields)), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>>{});
}

// The table adapter of a parse operation's record form: decode, then emit on success. Sink is
// FieldSink in the report table; a program may build the table again for a sink of its own
// (kReportTableOf in k_report_table.h).
template <Record R, std::int16_t (*Parse)(const KORBPKT&, R&), typename Sink = FieldSink>
int decode(const KORBPKT& pkt, Sink& s) {
    R r{};
    if (Parse(pkt, r) != 0)
        return 1;
    write_fields(s, r);
    return 0;
}

// A decoder written for FieldSink, in a table built for a sink derived from it.
template <int (*Decode)(const KORBPKT&, FieldSink&), typename Sink>
int decode_through(const KORBPKT& pkt, Sink& s) {
    return Decode(pkt, s);
}

// Writes the fields as "{name: value, ...}", for test messages.
class TextSink : public FieldSink {
public:
    explicit TextSink(std::ostream& os) : os_(os) {}
    void begin_object(std::string_view name) override;
    void end_object() override;
    void begin_array(std::string_view name) override;
    void end_array() override;
    void integer(std::string_view name, std::int64_t v) override;
    void single(std::string_view name, float v) override;
    void real(std::string_view name, double v) override;
    void text(std::string_view name, std::string_view v) override;

private:
    void next(std::string_view name);
    std::ostream& os_;
    bool first_ = true;
};

} // namespace korb::record

namespace korb {

// The test framework's printer of any record.
template <record::Record R> void PrintTo(const R& r, std::ostream* os) {
    record::TextSink sink(*os);
    sink.begin_object({});
    record::write_fields(sink, r);
    sink.end_object();
}

} // namespace korb

// ---- KORB_FIELDS(Record, member, ...): the field list of a record, in output order --------------

#define KORB_FIELDS_PARENS ()
#define KORB_FIELDS_EXPAND(...)                                                                    \
    KORB_FIELDS_EXPAND3(KORB_FIELDS_EXPAND3(KORB_FIELDS_EXPAND3(KORB_FIELDS_EXPAND3(__VA_ARGS__))))
#define KORB_FIELDS_EXPAND3(...)                                                                   \
    KORB_FIELDS_EXPAND2(KORB_FIELDS_EXPAND2(KORB_FIELDS_EXPAND2(KORB_FIELDS_EXPAND2(__VA_ARGS__))))
#define KORB_FIELDS_EXPAND2(...) KORB_FIELDS_EXPAND1(KORB_FIELDS_EXPAND1(__VA_ARGS__))
#define KORB_FIELDS_EXPAND1(...) __VA_ARGS__
#define KORB_FIELDS_EACH(R, first, ...)                                                            \
    ::korb::record::member(#first, &R::first)                                                      \
        __VA_OPT__(, KORB_FIELDS_AGAIN KORB_FIELDS_PARENS(R, __VA_ARGS__))
#define KORB_FIELDS_AGAIN() KORB_FIELDS_EACH

#define KORB_FIELDS(R, ...)                                                                        \
    [[maybe_unused]] constexpr auto korb_fields(const R*) {                                        \
        return std::make_tuple(KORB_FIELDS_EXPAND(KORB_FIELDS_EACH(R, __VA_ARGS__)));              \
    }

// One member of R under its own name, for field lists written out by hand (with counted or
// letter beside it).
#define KORB_FIELD(R, name) ::korb::record::member(#name, &R::name)
