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

constexpr std::size_t kMaxFileSize = 64 * 1024;

bool valid_key(std::string_view k) {
    if (k.empty())
        return false;
    for (char c : k)
        if (c == '=' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
            return false;
    return true;
}

bool valid_value(std::string_view v) {
    return v.find_first_of("\r\n") == std::string_view::npos;
}

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

int make_dirs(const std::string& dir) {
    if (dir.empty())
        return 0;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : -1;
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && make_dirs(dir.substr(0, slash)) != 0)
        return -1;
    return (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) ? 0 : -1;
}

} // namespace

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
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) {
        if (errno == ENOENT)
            return 0;
        error = path_ + ": " + std::strerror(errno);
        return -1;
    }
    std::string text;
    char buf[4096];
    std::size_t n;
    bool too_big = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        if (text.size() > kMaxFileSize) {
            too_big = true;
            break;
        }
    }
    std::fclose(f);
    if (too_big) {
        error = path_ + ": larger than 64 KiB, not a settings file";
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
        entries_[key] = std::move(value);
    }
    return result;
}

int SettingsFile::save(std::string& error) const {
    const auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && make_dirs(path_.substr(0, slash)) != 0) {
        error = path_.substr(0, slash) + ": cannot create folder: " + std::strerror(errno);
        return -1;
    }
    const std::string tmp = path_ + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = tmp + ": " + std::strerror(errno);
        return -1;
    }
    std::string text;
    for (const auto& [k, v] : entries_)
        text += k + "=" + v + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            error = tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return -1;
        }
        done += static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path_.c_str()) != 0) {
        error = path_ + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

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
