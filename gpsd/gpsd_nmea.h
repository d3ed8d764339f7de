// Pseudo-NMEA 0183 sentences (GGA, RMC, GSA, GSV) built from a receiver state, for gpsd
// clients that watch with "nmea":true.
#pragma once

#include "rx/receiver_state.h"

#include <string>
#include <string_view>

namespace gpsd {

// "$" + body + "*" + checksum + CR LF.
void append_sentence(std::string& out, std::string_view body);

void write_gga(std::string& out, const rx::ReceiverState& s, rx::MonoTime now);
void write_rmc(std::string& out, const rx::ReceiverState& s, rx::MonoTime now);
void write_gsa(std::string& out, const rx::ReceiverState& s, rx::MonoTime now);
// As many GSV sentences as the satellites need, four per sentence.
void write_gsv(std::string& out, const rx::ReceiverState& s, rx::MonoTime now);

} // namespace gpsd
