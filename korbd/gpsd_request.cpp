// The gpsd request parser.
#include "korbd/gpsd_request.h"

namespace korbd {
namespace {

// Blanks and '\r' end a name just as ';' and '\n' do, and all five are passed over between
// requests. So "?VERSION\r\n" gives one request: '\r' ends it and '\n' is ignored.
bool is_separator(char c) {
    return c == ';' || c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Names must match in full and in upper case. "?watch;" is still a well-formed request, so it
// comes out as Unknown with its name kept, not as Invalid.
Command command_of(const std::string& name) {
    if (name == "WATCH")
        return Command::Watch;
    if (name == "VERSION")
        return Command::Version;
    if (name == "DEVICES")
        return Command::Devices;
    if (name == "POLL")
        return Command::Poll;
    if (name == "DEVICE")
        return Command::Device;
    return Command::Unknown;
}

} // namespace

// Reports the bad request as one Invalid entry, the default command of a Request, and drops all
// parsing state so that nothing leaks into the next one. The at argument is the character that
// broke the request; callers leave it out where that character cannot be a terminator.
void RequestParser::refuse(std::string why, std::vector<Request>& out, char at) {
    Request r;
    r.error = std::move(why);
    out.push_back(std::move(r));
    text_.clear();
    depth_ = 0;
    in_string_ = escaped_ = false;
    // A terminator that ends a bad request also ends the skipping: "?\n?VERSION;" still
    // gets its VERSION.
    state_ = at == ';' || at == '\n' ? State::Between : State::Skip;
}

void RequestParser::finish(std::vector<Request>& out) {
    Request r;
    const auto eq = text_.find('=');
    // Leaves out both '?' and '='. In "?WATCH={}" eq is 6, so the five characters from index 1
    // give "WATCH".
    r.name = text_.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
    r.command = command_of(r.name);
    if (eq != std::string::npos) {
        // The last argument turns exceptions off: malformed or empty text comes back as a
        // discarded value, which the check below turns into an Invalid request.
        r.args = nlohmann::json::parse(text_.begin() + static_cast<long>(eq) + 1, text_.end(),
                                       nullptr, false);
        if (r.args.is_discarded() || !r.args.is_object()) {
            r.command = Command::Invalid;
            r.args = nullptr;
            r.error = "invalid JSON object after ?" + r.name + "=";
        }
    }
    out.push_back(std::move(r));
    text_.clear();
    depth_ = 0;
    in_string_ = escaped_ = false;
    state_ = State::Between;
}

// State, text and depth live in members, so an object split over two reads continues where it
// stopped. Inside the loop, continue skips the length check at the foot while break reaches it; a
// new branch that adds to text_ must end in break or check the length itself.
void RequestParser::feed(std::span<const char> chunk, std::vector<Request>& out) {
    for (const char c : chunk) {
        const auto u = static_cast<unsigned char>(c);
        if (state_ == State::Skip) {
            // After a refused request: resynchronise at the next terminator.
            if (c == ';' || c == '\n')
                state_ = State::Between;
            continue;
        }
        // Tested as unsigned, because where char is signed a byte such as 0xC3 is negative and
        // would fail the first comparison.
        if (u >= 0x80 || (u < 0x20 && c != '\n' && c != '\r' && c != '\t')) {
            refuse("request is not US-ASCII text", out);
            continue;
        }
        switch (state_) {
        case State::Between:
            if (is_separator(c))
                continue;
            if (c != '?') {
                refuse("request does not start with '?'", out);
                continue;
            }
            text_.clear();
            text_.push_back('?');
            state_ = State::Name;
            continue;
        case State::Name:
            if (is_name_char(c)) {
                text_ += c;
            } else if (c == '=' && text_.size() > 1) {
                text_ += c;
                state_ = State::Object;
            } else if (is_separator(c) && text_.size() > 1) {
                finish(out);
                continue;
            } else {
                refuse("malformed request name", out, c);
                continue;
            }
            break;
        case State::Object:
            text_ += c;
            // Braces inside a string must not count, nor may an escaped quote end it:
            // {"device":"a}b"} closes at its second '}'.
            if (in_string_) {
                if (escaped_)
                    escaped_ = false;
                else if (c == '\\')
                    escaped_ = true;
                else if (c == '"')
                    in_string_ = false;
            } else if (c == '"') {
                in_string_ = true;
            } else if (c == '{') {
                ++depth_;
            } else if (c == '}') {
                // Zero or less, since a '}' may come before any '{': "?WATCH=}" takes the depth to
                // -1 and finish reports it as invalid.
                if (--depth_ <= 0) {
                    // The continue below bypasses the general length check, so the limit is
                    // applied here too, for a closing brace that is character 81. The request is
                    // over at that point, so the state goes back to Between and the text behind it
                    // is read as a new request.
                    if (text_.size() > kMaxRequestChars) {
                        refuse("request longer than 80 characters", out);
                        state_ = State::Between;
                        continue;
                    }
                    finish(out);
                    continue;
                }
            } else if (depth_ == 0 && !is_separator(c)) {
                refuse("expected a JSON object after '='", out);
                continue;
            } else if (depth_ == 0 && (c == ';' || c == '\n')) {
                finish(out); // "?WATCH=;" : empty object text, refused by finish as invalid
                continue;
            }
            break;
        case State::Skip: break;
        }
        if (text_.size() > kMaxRequestChars)
            refuse("request longer than 80 characters", out, c);
    }
    // The chunk ends: a bare name ends with it; garbage is forgotten.
    if (state_ == State::Name && text_.size() > 1)
        finish(out);
    else if (state_ == State::Name)
        refuse("malformed request name", out);
    // Skipping never outlasts one read: the next chunk is again expected to start with a request.
    if (state_ == State::Skip)
        state_ = State::Between;
}

} // namespace korbd
