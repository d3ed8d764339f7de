// Numbered controls of one kind ("Panel_SV1" .. "Panel_SV12") held so that a channel or port
// index selects its control directly.
#pragma once

#include "ui/form.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace watch {

template <typename T, std::size_t N> class ControlArray {
public:
    ControlArray(ui::Form& f, const char* prefix, ui::Control* parent = nullptr) {
        for (std::size_t i = 0; i < N; ++i)
            items_[i].emplace(f, std::string(prefix) + std::to_string(i + 1), parent);
    }
    T& operator[](std::size_t i) { return *items_[i]; }
    const T& operator[](std::size_t i) const { return *items_[i]; }
    static constexpr std::size_t size() { return N; }

private:
    std::array<std::optional<T>, N> items_;
};

} // namespace watch
