// Owner of one C stdio stream: closed exactly once, never copied.
#pragma once

#include <cstdio>
#include <memory>

namespace platform {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

// Callers that must see the result of the final flush call close() themselves:
// `std::fclose(file.release())`.
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

} // namespace platform
