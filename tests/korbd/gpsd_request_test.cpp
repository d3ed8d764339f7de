// gpsd requests as clients send them: with and without terminators, split over reads,
// oversized, garbage and binary.
#include "korbd/gpsd_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korbd::Command;
using korbd::Request;

// Feeds the chunks in turn; returns a compact trace: "WATCH{...}" per request, "ERR" per
// refusal, "?NAME" per unknown command.
std::string trace(std::initializer_list<std::string> chunks) {
    // One parser takes all the chunks, since each stands for one read and a request may start in
    // one and end in the next.
    korbd::RequestParser p;
    std::vector<Request> out;
    for (const std::string& c : chunks)
        p.feed({c.data(), c.size()}, out);
    std::string t;
    for (const Request& r : out) {
        if (!t.empty())
            t += ' ';
        switch (r.command) {
        case Command::Invalid: t += "ERR"; break;
        case Command::Unknown: t += "?" + r.name; break;
        default: t += r.name; break;
        }
        // Bare commands have null arguments and print as the name alone. dump() writes the keys in
        // sorted order, so the expected texts may differ from the order sent.
        if (!r.args.is_null())
            t += r.args.dump();
    }
    return t;
}

TEST(GpsdRequest, WhatClientsSend) {
    struct Case {
        const char* name;
        std::initializer_list<std::string> chunks;
        const char* want;
    };
    // A closing brace or the end of a read can finish a request just as a semicolon or newline
    // does. An object still open at the end of a read waits for the next one instead. Most refusal
    // rows add ?VERSION to show that the parser picks up again after one error. The binary row
    // gives its length, 5, because the zero byte would otherwise cut the string short.
    const Case cases[] = {
        {"cgps, gpspipe",
         {"?WATCH={\"enable\":true,\"json\":true};"},
         "WATCH{\"enable\":true,\"json\":true}"},
        {"gps3: no terminator at all",
         {"?WATCH={\"enable\":true,\"json\":true}"},
         "WATCH{\"enable\":true,\"json\":true}"},
        {"newline ended",
         {"?WATCH={\"enable\":true,\"json\":true}\n"},
         "WATCH{\"enable\":true,\"json\":true}"},
        {"OpenCPN: class inside, blank, no terminator",
         {"?WATCH={\"class\":\"WATCH\", \"nmea\":true}"},
         "WATCH{\"class\":\"WATCH\",\"nmea\":true}"},
        {"bare commands, CR LF and ;", {"?VERSION;\r\n?DEVICES;?POLL;"}, "VERSION DEVICES POLL"},
        {"bare command ending with the read", {"?VERSION"}, "VERSION"},
        {"two requests in one read without terminators",
         {"?WATCH={\"enable\":true}?POLL;"},
         "WATCH{\"enable\":true} POLL"},
        {"object split over reads",
         {"?WATCH={\"ena", "ble\":true,\"device\":\"/dev/ttyS0\"}"},
         "WATCH{\"device\":\"/dev/ttyS0\",\"enable\":true}"},
        {"braces and quotes inside strings",
         {"?WATCH={\"device\":\"/a}{\\\"b\"};"},
         "WATCH{\"device\":\"/a}{\\\"b\"}"},
        {"unknown command", {"?FOO;?VERSION;"}, "?FOO VERSION"},
        {"DEVICE with settings",
         {"?DEVICE={\"path\":\"/dev/x\",\"bps\":4800};"},
         "DEVICE{\"bps\":4800,\"path\":\"/dev/x\"}"},
        {"no '?'", {"WATCH;?VERSION;"}, "ERR VERSION"},
        {"a lone '?'", {"?"}, "ERR"},
        {"a lone '?' ended by its newline", {"?\n?VERSION;"}, "ERR VERSION"},
        {"not an object", {"?WATCH=[1,2];?VERSION;"}, "ERR VERSION"},
        {"broken JSON", {"?WATCH={\"enable\":tru};?VERSION;"}, "ERR VERSION"},
        {"empty object text", {"?WATCH=;?VERSION;"}, "ERR VERSION"},
        {"binary", {std::string("\x10\x8f\xff\x00;", 5), "?VERSION;"}, "ERR VERSION"},
        {"non-ASCII inside a string",
         {"?WATCH={\"device\":\"\xc3\xa9\"};\n?VERSION;"},
         "ERR VERSION"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trace(c.chunks), c.want) << c.name;
}

TEST(GpsdRequest, EightyCharactersAtMost) {
    // The fixed text is 20 characters, which leaves 60 for the device name.
    const std::string dev(80 - std::string("?WATCH={\"device\":\"\"}").size(), 'x');
    const std::string at_limit = "?WATCH={\"device\":\"" + dev + "\"}";
    ASSERT_EQ(at_limit.size(), 80u);
    // The terminator is not counted: 80 characters and a semicolon pass, while one more x makes 81
    // and is refused.
    EXPECT_EQ(trace({at_limit + ";"}), "WATCH{\"device\":\"" + dev + "\"}");
    EXPECT_EQ(trace({"?WATCH={\"device\":\"" + dev + "x\"};?VERSION;"}), "ERR VERSION");
    // A 4 KiB line, in one read or in many, gives few errors and the parser recovers.
    const std::string huge = "?WATCH={\"device\":\"" + std::string(4096, 'y') + "\"}\n";
    EXPECT_EQ(trace({huge, "?VERSION;"}), "ERR VERSION");
    // Each read that holds a part of the oversized line gives one error, so two parts give two.
    // The newline at its end lets the next request through.
    EXPECT_EQ(trace({huge.substr(0, 1000), huge.substr(1000), "?VERSION;"}), "ERR ERR VERSION");
    // Ninety characters are refused at once, without waiting for a terminator.
    EXPECT_EQ(trace({std::string(90, 'A')}), "ERR");
}

} // namespace
