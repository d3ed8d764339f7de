// A scratch folder for the targets whose reader takes a file by name, and the input written
// there once per run.
#pragma once

#include "fuzz_util.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>

namespace fuzz {

class ScratchFile {
public:
    // In memory (/dev/shm) where it can be: a run writes the file once per input.
    ScratchFile(const char* tag, const char* name) {
        std::array<char, 96> tmpl{};
        std::snprintf(tmpl.data(), tmpl.size(), "%s/korb-fuzz-%s-XXXXXX",
                      ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", tag);
        require(::mkdtemp(tmpl.data()) != nullptr, "no temporary folder");
        root_ = tmpl.data();
        path_ = root_ + "/" + name;
    }
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }
    void write(std::span<const std::uint8_t> bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        require(out.good(), "cannot write the input file");
    }

private:
    std::string root_, path_;
};

} // namespace fuzz
