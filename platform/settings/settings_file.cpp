// Settings file: load, atomic save.
#include "settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::settings {
namespace {

// Keeps settings in a sorted map that load() fills from a text file and save() writes back as a
// whole. Both load() and set() pass keys and values through the same two checks, so each entry
// fits on one line. When load() finds something that is no regular file or is too large, it
// records the reason, and save() then refuses with that message until another load() clears it.
// Changes made by set() stay in memory until save() is called.
constexpr std::size_t kMaxFileSize = 64 * 1024;

bool valid_key(std::string_view k) {
    if (k.empty())
        return false;
    for (char c : k) {
        // Plain char may be signed: without the cast a byte of a UTF-8 letter would be negative
        // and count as below 0x20.
        const auto u = static_cast<unsigned char>(c);
        // Control bytes would be written back into a file people read and edit by hand.
        if (c == '=' || c == '#' || c == ' ' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

bool valid_value(std::string_view v) {
    return v.find_first_of("\r\n") == std::string_view::npos;
}

// Line feeds are not in the set because load() has already split on them; a carriage return is, so
// files with CRLF endings load too.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Makes the outer folders first: for /a/b/c with only /a present it calls itself for /a/b, which
// finds /a and makes b, and then makes c.
int make_dirs(const std::string& dir) {
    if (dir.empty())
        return 0;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : -1;
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && make_dirs(dir.substr(0, slash)) != 0)
        return -1;
    // EEXIST covers a folder that another process made after the stat above.
    return (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) ? 0 : -1;
}

} // namespace

// A relative XDG_CONFIG_HOME is passed over and HOME is used instead.
std::string config_path(std::string_view file) {
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0')
        base = std::string(h) + "/.config";
    else
        return {};
    return base + "/Corvane/" + std::string(file);
}

int SettingsFile::load(std::string& error) {
    entries_.clear();
    keep_file_.clear();
    // Non-blocking, so a FIFO planted at the path cannot stall the program in open or read.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return 0;
        error = path_ + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path_ + ": not a regular file; settings are neither read from it nor saved over it";
        keep_file_ = error;
        return -1;
    }
    std::string text;
    char buf[4096];
    bool too_big = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        // Checked after each chunk, so at most 4096 bytes beyond the limit are held; exactly 65536
        // bytes still pass.
        if (text.size() > kMaxFileSize) {
            too_big = true;
            break;
        }
    }
    ::close(fd);
    if (too_big) {
        // Saving would replace whatever this file is with a few lines: keep it untouched.
        error = path_ + ": larger than 64 KiB, not a settings file; it is left as it is";
        keep_file_ = error;
        return -1;
    }
    int result = 0;
    int line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        ++line_no;
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        // A line without '=' yields an empty key, which valid_key() refuses. Only the first '='
        // splits: a=b=c is key a with value b=c.
        std::string key = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        // A carriage return left inside the value is a line break of another system: taking
        // it would store a value that set() refuses.
        if (!valid_key(key) || !valid_value(value)) {
            if (result == 0)
                error = path_ + ":" + std::to_string(line_no) + ": expected key=value";
            result = -1;
            continue;
        }
        // A key that occurs twice keeps its last value.
        entries_[key] = std::move(value);
    }
    return result;
}

int SettingsFile::save(std::string& error) const {
    if (!keep_file_.empty()) {
        error = keep_file_;
        return -1;
    }
    const auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && make_dirs(path_.substr(0, slash)) != 0) {
        error = path_.substr(0, slash) + ": cannot create folder: " + std::strerror(errno);
        return -1;
    }
    // A fresh name beside the target (mkstemp creates it exclusively and never follows a
    // link planted there), then rename over the target.
    std::string tmp = path_ + ".XXXXXX";
    // Fills in the X's in tmp itself, so tmp is the real name from here on, for rename and unlink
    // alike.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = path_ + ".XXXXXX: " + std::strerror(errno);
        return -1;
    }
    // The mask can only be read by setting it, so it is put back at once. mkostemp creates the
    // file as 0600; with a mask of 027 the mode becomes 0640.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0644 & ~mask);
    std::string text;
    for (const auto& [k, v] : entries_)
        text += k + "=" + v + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // Built before close and unlink, which may overwrite errno.
            error = tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return -1;
        }
        done += static_cast<std::size_t>(w);
    }
    // The order matters: the data must be on disk before the rename makes it the settings file,
    // and each step runs only if the one before it succeeded.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path_.c_str()) != 0) {
        error = path_ + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// A key stored with an empty value gives an empty string; only an absent key gives nullopt.
std::optional<std::string> SettingsFile::get(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

bool SettingsFile::set(std::string_view key, std::string_view value) {
    if (!valid_key(key) || !valid_value(value))
        return false;
    entries_[std::string(key)] = std::string(value);
    return true;
}

} // namespace platform::settings
