// Shared by the K7_TALK file and transfer tests: a fresh temporary directory as the current
// one, the console on a memory screen whose keys can also arrive later, and file helpers.
#pragma once

#include "talk/korb_utl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace talk_test {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A memory screen on which the user can also press a key some time from now, while a loop
// under test waits for the receiver.
class Screen : public platform::conio::MemoryConsole {
public:
    void press_later(int key, std::chrono::milliseconds delay) {
        late_key_ = key;
        due_ = std::chrono::steady_clock::now() + delay;
    }
    bool kbhit() override {
        release();
        return MemoryConsole::kbhit();
    }
    int getch() override {
        release();
        return MemoryConsole::getch();
    }

private:
    void release() {
        if (late_key_ >= 0 && std::chrono::steady_clock::now() >= due_) {
            push_key(late_key_);
            late_key_ = -1;
        }
    }
    int late_key_ = -1;
    std::chrono::steady_clock::time_point due_{};
};

// Runs the test inside a fresh temporary directory, the console on the memory screen.
class InTempDir : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/k7talk_test_XXXXXX";
        dir = ::mkdtemp(tmpl);
        old = fs::current_path();
        fs::current_path(dir);
        talk::set_console(screen);
        talk::set_key_wait(nullptr);
        talk::reset_talk_state();
        talk::initialize_screen();
        talk::new_cmd_window();
    }
    void TearDown() override {
        talk::close_storage_at_exit();
        fs::current_path(old);
        fs::remove_all(dir);
    }
    // The screen rows that show the text.
    int rows_with(const std::string& text) const {
        int n = 0;
        for (int row = 1; row <= platform::conio::kScreenHeight; ++row)
            n += screen.row_text(row).find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    bool screen_has(const std::string& text) const { return rows_with(text) > 0; }
    fs::path dir, old;
    Screen screen;
};

} // namespace talk_test
