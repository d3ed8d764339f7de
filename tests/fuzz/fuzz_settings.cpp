// The settings file loader on any file: whatever it takes in, it writes out a file that loads
// again without complaint and into the same entries.
#include "fuzz_util.h"

#include "platform/settings/settings_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct Folder {
    std::string root;
    Folder() {
        std::array<char, 64> tmpl{};
        std::snprintf(tmpl.data(), tmpl.size(), "%s/korb-fuzz-settings-XXXXXX",
                      ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        fuzz::require(::mkdtemp(tmpl.data()) != nullptr, "no temporary folder");
        root = tmpl.data();
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

const std::string& folder() {
    static const Folder f;
    return f.root;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = folder() + "/fuzz.conf";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        fuzz::require(out.good(), "cannot write the input file");
    }
    platform::settings::SettingsFile f(path);
    std::string error;
    const int r = f.load(error);
    fuzz::require(r == 0 || r == -1, "load result neither 0 nor -1");
    fuzz::require((r == 0) == error.empty(), "a failed load without its message, or the reverse");
    // The entries written back over the input...
    fuzz::require(f.save(error) == 0, "cannot save what was loaded");
    const std::string saved = slurp(path);
    // Every entry taken in is one that set() would store.
    std::string_view rest(saved);
    platform::settings::SettingsFile check(path);
    while (!rest.empty()) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        const std::size_t eq = line.find('=');
        fuzz::require(eq != std::string_view::npos, "saved line without '='");
        fuzz::require(check.set(line.substr(0, eq), line.substr(eq + 1)),
                      "loaded an entry that set() refuses");
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    }

    // ... load without complaint, and the same entries are written again.
    platform::settings::SettingsFile g(path);
    std::string again;
    if (g.load(again) != 0) {
        std::fprintf(stderr, "%s\n", again.c_str());
        fuzz::fail("a saved file does not load cleanly");
    }
    fuzz::require(g.save(again) == 0, "cannot save the reloaded entries");
    fuzz::require(slurp(path) == saved, "entries changed on the way through the file");
    return 0;
}
