// The second line of a file error message: the path and the system's cause.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace watch {

// "<path>: <strerror(err)>"; err is the errno of the failed call, read right after it.
inline std::string path_error(std::string_view path, int err) {
    std::string s(path);
    s += ": ";
    s += err != 0 ? std::strerror(err) : "unknown error";
    return s;
}

} // namespace watch
