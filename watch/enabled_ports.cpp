// The enabled-port list.
#include "watch/enabled_ports.h"

#include <algorithm>

namespace watch {

// Keeps the first count entries of com sorted and free of duplicates when ports are added.
bool EnabledPorts::contains(int c) const {
    return count > 0 && std::find(com.begin(), com.begin() + count, c) != com.begin() + count;
}

void EnabledPorts::add_sorted(int c) {
    if (count < 0 || count >= static_cast<int>(com.size()) || contains(c))
        return;
    com[static_cast<std::size_t>(count++)] = c;
    // Adding 3 to 2, 5 gives 2, 5, 3, then 2, 3, 5.
    std::sort(com.begin(), com.begin() + count);
}

void EnabledPorts::enable_all() {
    for (int i = 0; i < 16; ++i)
        com[static_cast<std::size_t>(i)] = i + 1;
    count = 16;
}

} // namespace watch
