// The live page's content: each receiver's state as JSON (for the event stream and the API)
// and the server-rendered first paint, which shows everything without JavaScript.
#pragma once

#include "rx/history.h"
#include "rx/link_health.h"
#include "rx/receiver_state.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korbd {

// Seconds of the timing charts.
inline constexpr std::int64_t kChartSeconds = 3600;

// One receiver as the page shows it.
struct ReceiverView {
    std::string name;   // "COM1"
    std::string device; // its path
    std::string line;   // "9600 8-O-1"
    bool open = false;
    const rx::ReceiverState* state = nullptr;
    const rx::History* history = nullptr; // may be null
    rx::LinkCounters link;
    std::string diagnosis; // empty when healthy
};

struct PageClock {
    rx::MonoTime mono{};
    std::int64_t utc_second = 0; // host clock, the x axis of the charts
};

// The receiver's state as JSON text; with_history adds the charts' last hour.
std::string receiver_json_text(const ReceiverView& r, const PageClock& clock, bool with_history);
// {"version", "time", "receivers": [...]}.
std::string state_json_text(const std::vector<ReceiverView>& rs, const PageClock& clock,
                            std::string_view version, bool with_history);
// The same, parsed.
nlohmann::json receiver_json(const ReceiverView& r, const PageClock& clock, bool with_history);
nlohmann::json state_json(const std::vector<ReceiverView>& rs, const PageClock& clock,
                          std::string_view version, bool with_history);

// The whole page, every card rendered.
std::string render_page(const std::vector<ReceiverView>& rs, const PageClock& clock,
                        std::string_view version);

// The page's static files by path ("/page.js"); null for any other path.
struct StaticFile {
    std::string_view type, body;
};
const StaticFile* static_file(std::string_view path);

} // namespace korbd
