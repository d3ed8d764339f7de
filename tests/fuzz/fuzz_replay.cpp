// The replay pacer on any capture: the pieces cover the file once, in order, at finite times
// that never go back and fit in the loop's period.
#include "fuzz_util.h"

#include "sim/run_replay.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const sim::ReplayPlan plan = sim::plan_replay(std::vector<std::uint8_t>(data, data + size));
    fuzz::require(plan.bytes.size() == size, "bytes lost");
    std::size_t at = 0;
    double t = 0;
    for (const auto& p : plan.pieces) {
        fuzz::require(p.begin == at && p.end > p.begin && p.end <= size, "pieces do not tile");
        fuzz::require(std::isfinite(p.t), "a time that is not finite");
        fuzz::require(p.t >= t, "time went back");
        at = p.end;
        t = p.t;
    }
    fuzz::require(at == size, "bytes left out of every piece");
    fuzz::require(std::isfinite(plan.period) &&
                      (plan.pieces.empty() || plan.period == 0 || plan.period > t),
                  "a period that does not hold the pieces");
    fuzz::require(plan.timed <= plan.frames, "more seconds than frames");
    fuzz::require(!plan.first_damage || *plan.first_damage < size, "damage outside the file");
    return 0;
}
