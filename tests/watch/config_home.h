// The monitor's settings in a fresh config folder for the life of a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace watch_test {

// Gives a test its own settings directory by pointing XDG_CONFIG_HOME at a new folder under /tmp,
// and removes both when it goes out of scope. Create it before any code that reads the settings.
struct TempConfigHome {
    std::string dir;
    TempConfigHome() {
        char tmpl[] = "/tmp/watch_cfg_XXXXXX";
        if (mkdtemp(tmpl) != nullptr)
            dir = tmpl;
        EXPECT_FALSE(dir.empty()) << "no temporary config folder";
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~TempConfigHome() {
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
        unsetenv("XDG_CONFIG_HOME");
    }
    // A copy would delete the same folder a second time.
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;
    // Gives an empty string when no settings file exists yet.
    std::string file_text() const {
        std::ifstream in(dir + "/Corvane/M3_Watch.conf");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace watch_test
