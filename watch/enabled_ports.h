// The ports the user may display or monitor.
#pragma once

#include <array>

namespace watch {

// The ports the user may display or monitor, ascending; count -1 means no list is known.
struct EnabledPorts {
    std::array<int, 16> com{};
    int count = -1;
    bool contains(int c) const;
    void add_sorted(int c); // no-op when present, full, or count is -1
    void enable_all();      // 1..16
};

} // namespace watch
