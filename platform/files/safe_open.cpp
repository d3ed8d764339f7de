// Non-blocking, fstat-checked opens of files that outside input names.
#include "platform/files/safe_open.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

void say(std::span<char> why, const char* text) {
    if (!why.empty())
        std::snprintf(why.data(), why.size(), "%s", text);
}

std::FILE* fail(int fd, std::span<char> why, const char* text) {
    say(why, text);
    if (fd >= 0)
        ::close(fd);
    return nullptr;
}

const char* open_error_text(int err) {
    // O_NONBLOCK on a FIFO nobody reads gives ENXIO; the system's text for it misleads.
    return err == ENXIO ? "a FIFO that nobody reads" : std::strerror(err);
}

// The descriptor was opened non-blocking only so that the open could not hang.
std::FILE* to_stream(int fd, const char* mode, std::span<char> why) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(fd, why, std::strerror(errno));
    std::FILE* f = ::fdopen(fd, mode);
    if (f == nullptr)
        return fail(fd, why, std::strerror(errno));
    return f;
}

} // namespace

std::FILE* open_output_file(const char* path, bool append, bool fifo_ok, std::span<char> why) {
    const int flags =
        O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0);
    const int fd = ::open(path, flags, 0666);
    if (fd < 0)
        return fail(-1, why, open_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(fd, why, std::strerror(errno));
    if (S_ISFIFO(st.st_mode) && !fifo_ok)
        return fail(fd, why, "a FIFO, not a regular file");
    if (!S_ISFIFO(st.st_mode) && !S_ISREG(st.st_mode))
        return fail(fd, why, "not a regular file");
    // Emptied only now that it is known to be a regular file.
    if (S_ISREG(st.st_mode) && !append && ::ftruncate(fd, 0) != 0)
        return fail(fd, why, std::strerror(errno));
    return to_stream(fd, append ? "ab" : "wb", why);
}

std::FILE* open_input_file(const char* path, std::span<char> why) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(-1, why, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(fd, why, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail(fd, why, "not a regular file");
    return to_stream(fd, "rb", why);
}

std::FILE* create_side_file(const char* path, std::span<char> why) {
    struct stat st {};
    if (::lstat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return fail(-1, why, "exists and is not a regular file; remove it");
        if (::unlink(path) != 0 && errno != ENOENT)
            return fail(-1, why, std::strerror(errno));
    }
    const int fd =
        ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(-1, why, std::strerror(errno));
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr)
        return fail(fd, why, std::strerror(errno));
    return f;
}

std::FILE* create_temp_beside(const char* path, std::string& temp, std::string& final,
                              std::span<char> why) {
    final = path;
    struct stat st {};
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path, resolved) == nullptr) {
            if (errno != ENOENT)
                return fail(-1, why, std::strerror(errno));
            // A link to a file yet to be made: it is replaced by the file itself.
        } else {
            final = resolved;
        }
    }
    if (::stat(final.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(-1, why,
                    S_ISFIFO(st.st_mode) ? "a FIFO, not a regular file" : "not a regular file");
    const std::size_t slash = final.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : final.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final : final.substr(slash + 1);
    temp = folder + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        temp.clear();
        return fail(-1, why, std::strerror(errno));
    }
    // mkstemp's 0600 would make a private file of what the user saves: the old file's mode,
    // or the usual one for a new file.
    if (::fchmod(fd, ::stat(final.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644) != 0) {
        // 0600 stays: narrower, never wider
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        ::unlink(temp.c_str());
        temp.clear();
        return fail(fd, why, std::strerror(errno));
    }
    return f;
}

bool replace_file(const std::string& temp, const std::string& final, std::span<char> why) {
    if (::rename(temp.c_str(), final.c_str()) == 0)
        return true;
    say(why, std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
}

} // namespace platform
