// The monitor's windows besides the main one, in one list for the program and its tests.
#pragma once

#include "ui/form.h"

#include <vector>

namespace watch {
class M3Watch;
}

namespace qtui {

// Every window the started monitor can show other than the main window and the modal port
// prompt, in a fixed order.
std::vector<ui::Form*> m3watch_windows(watch::M3Watch& m3);

} // namespace qtui
