// Colours of the monitor's windows: plain RGB values and the named system colours, which the
// front end resolves from its palette.
#pragma once

#include <cstdint>

namespace ui {

struct Color {
    enum System : std::uint8_t { Rgb, ButtonFace, Window, WindowText, InactiveCaption };
    System system = Rgb;
    std::uint8_t r = 0, g = 0, b = 0;

    static constexpr Color rgb(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_) {
        return Color{Rgb, r_, g_, b_};
    }
    static constexpr Color sys(System s) { return Color{s, 0, 0, 0}; }
    constexpr bool operator==(const Color&) const = default;
};

inline constexpr Color kLime = Color::rgb(0, 255, 0);
inline constexpr Color kYellow = Color::rgb(255, 255, 0);
inline constexpr Color kRed = Color::rgb(255, 0, 0);
inline constexpr Color kAqua = Color::rgb(0, 255, 255);
inline constexpr Color kGrey = Color::rgb(128, 128, 128);
inline constexpr Color kGreen = Color::rgb(0, 128, 0);
inline constexpr Color kBlue = Color::rgb(0, 0, 255);
inline constexpr Color kBlack = Color::rgb(0, 0, 0);
inline constexpr Color kWhite = Color::rgb(255, 255, 255);
inline constexpr Color kButtonFace = Color::sys(Color::ButtonFace);
inline constexpr Color kWindow = Color::sys(Color::Window);
inline constexpr Color kWindowText = Color::sys(Color::WindowText);
inline constexpr Color kInactiveCaption = Color::sys(Color::InactiveCaption);

// "clLime", "(128,128,128)", "clBtnFace": for test messages and diagnostics.
const char* color_name(const Color& c, char (&buf)[24]);

} // namespace ui
