// Factory settings of the two personalities. A scenario changes only what it needs.
#include "sim_settings.h"

namespace sim {

Settings factory_settings(Personality p) {
    Settings s;
    if (p == Personality::Timing) {
        // Timing firmware: position held after a self-survey, timing packets every second.
        s.pos_code = 0x12; // LLA, double precision
        s.vel_code = 0x02;
        s.operating_mode = 7;
        s.dyn_code = 4;
        s.bcast_mask1 = 0x00E0;
        s.survey_enable = 1;
        s.survey_save = 1;
        s.pps_output = 3;
    }
    return s;
}

} // namespace sim
