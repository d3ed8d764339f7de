// Decoding core of korb_dump: a received byte stream cut into packets with the console's
// receive parser, each packet decoded through the report table, written as JSON lines or as
// compact text.
#pragma once

#include "korb/k_struct.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korb::json {
class Out;
}

namespace korb::dump {

enum class Format : std::uint8_t { Json, Text };

// Appends one line for a complete packet.
void write_packet(const KORBPKT& pkt, Format format, std::string& out);
// write_packet's line with the fields reaching the line through the FieldSink interface, as
// they do from decoders written for FieldSink; write_packet's own decoders write to the line
// directly. For the tests that compare both.
void write_packet_through_field_sink(const KORBPKT& pkt, Format format, std::string& out);
// Appends one line for bytes that lay outside any packet.
void write_text(std::string_view bytes, Format format, std::string& out);

// Feeds bytes through the console's parser; packets and the text between them go to out in
// the order they end. One decoder per capture file.
class StreamDecoder {
public:
    explicit StreamDecoder(Format format) : format_(format) {}
    void feed(std::span<const std::uint8_t> bytes, std::string& out);
    // Writes any pending text, and a frame the input cut short as one line: JSON
    // {"truncated":OFFSET,"hex":"..."} with the offset of its first byte and its bytes as
    // received; text "truncated at OFFSET: HEX". The decoder is then ready for a new stream.
    void finish(std::string& out);

private:
    void flush_text(json::Out& out);
    void take_text(std::span<const std::uint8_t> bytes, json::Out& out);
    void write_cut_frame(std::string& out);

    Format format_;
    KORBPKT rpt_{};
    std::string text_;
    std::uint64_t fed_ = 0; // bytes of this stream so far
};

} // namespace korb::dump
