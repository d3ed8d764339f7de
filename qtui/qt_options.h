// Qt's own command-line options, told apart from the monitor's switches before Qt starts.
#pragma once

#include <span>
#include <vector>

namespace qtui {

// The parameters that are not Qt's options (-platform NAME, -style=NAME, -reverse, X11's
// -display NAME, ...), in order. Qt takes those itself; the rest are the program's.
std::vector<const char*> without_qt_options(std::span<const char* const> args);

} // namespace qtui
