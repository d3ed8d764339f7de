// The gpsd client requests as they arrive: `?NAME;`, `?NAME=` + JSON object, with or without
// `;` or newline, parsed per received chunk (some clients never end a request).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korbd {

// Longest request the protocol allows.
inline constexpr std::size_t kMaxRequestChars = 80;

enum class Command : std::uint8_t { Watch, Version, Devices, Poll, Device, Unknown, Invalid };

struct Request {
    Command command = Command::Invalid;
    std::string name;    // as sent, for the ERROR text of an unknown command
    nlohmann::json args; // the object after '=', or null
    std::string error;   // for Invalid: why it was refused
};

class RequestParser {
public:
    // Parses the bytes of one read. Requests that end inside the chunk go to out; a request
    // without '=' that reaches the chunk's end ends there too, as clients that send no
    // terminator expect. An object cut by the chunk end waits for the next chunk.
    void feed(std::span<const char> chunk, std::vector<Request>& out);
    // True while an object is cut by the end of a read and waits for its rest.
    bool partial() const { return state_ == State::Object; }

private:
    void finish(std::vector<Request>& out);
    void refuse(std::string why, std::vector<Request>& out, char at = '\0');

    enum class State : std::uint8_t { Between, Name, Object, Skip };
    State state_ = State::Between;
    std::string text_; // the request so far, '?' included
    int depth_ = 0;    // brace depth inside the object
    bool in_string_ = false, escaped_ = false;
};

} // namespace korbd
