// A small persistent key-value store: one "key=value" line per entry, '#' comments, written
// atomically (a temporary file, then rename) so a crash never leaves half a file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::settings {

// $XDG_CONFIG_HOME/Corvane/<file> (default ~/.config/Corvane/<file>); empty when neither
// XDG_CONFIG_HOME nor HOME is set.
std::string config_path(std::string_view file);

class SettingsFile {
public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}

    // Reads the file. A missing file is an empty store (0). A file that cannot be read, is
    // larger than 64 KiB, is no regular file, or has malformed lines gives -1 with a message
    // naming the file and the line; well-formed lines are still taken. A file refused for
    // its size or kind is then never saved over.
    int load(std::string& error);
    // Writes every entry through a fresh temporary file beside it; creates the folder. -1
    // with a message when it cannot, or when load() refused the file as it stands.
    int save(std::string& error) const;

    std::optional<std::string> get(std::string_view key) const;
    // Keys are non-empty without '=', '#', blanks or control bytes; values have no line
    // breaks. Returns false (and stores nothing) otherwise.
    bool set(std::string_view key, std::string_view value);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::map<std::string, std::string, std::less<>> entries_;
    std::string keep_file_; // why save() must leave the file alone; empty when it may write
};

} // namespace platform::settings
