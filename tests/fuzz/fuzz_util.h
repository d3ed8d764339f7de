// Helpers shared by the fuzz targets: a loud failure and a field sink that checks its calls.
#pragma once

#include "korb/k_report_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

// A broken property is a finding like a crash: libFuzzer saves the input on the abort.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline void require(bool ok, const char* what) {
    if (!ok)
        fail(what);
}

// Checks that a decoder nests its objects and arrays properly, names every field outside an
// array and hands over readable text.
class CheckingSink : public korb::FieldSink {
public:
    void begin_object(std::string_view name) override { open(name, 'o'); }
    void end_object() override { close('o'); }
    void begin_array(std::string_view name) override { open(name, 'a'); }
    void end_array() override { close('a'); }
    void integer(std::string_view name, std::int64_t) override { field(name); }
    void single(std::string_view name, float) override { field(name); }
    void real(std::string_view name, double) override { field(name); }
    void text(std::string_view name, std::string_view v) override {
        field(name);
        for (const char c : v) // every byte read, so the address sanitizer sees a bad view
            sum_ += static_cast<unsigned char>(c);
    }
    bool balanced() const { return depth_ == 0; }
    unsigned sum() const { return sum_; }

private:
    void field(std::string_view name) { require(in_array() || !name.empty(), "unnamed field"); }
    void open(std::string_view name, char kind) {
        field(name);
        require(depth_ < kMaxDepth, "nesting too deep");
        kinds_[depth_++] = kind;
    }
    void close(char kind) {
        require(depth_ > 0 && kinds_[depth_ - 1] == kind, "unbalanced end");
        --depth_;
    }
    bool in_array() const { return depth_ > 0 && kinds_[depth_ - 1] == 'a'; }

    static constexpr int kMaxDepth = 16;
    char kinds_[kMaxDepth] = {};
    int depth_ = 0;
    unsigned sum_ = 0;
};

} // namespace fuzz
