// K7_TALK's almanac file: the receiver's system data into GPSALM.DAT and back.
#pragma once

#include "korb/k_struct.h"

#include <cstdio>

namespace talk {

inline constexpr const char* kAlmanacFile = "GPSALM.DAT";
// Where an unfinished download is kept, so that it never replaces a good file.
inline constexpr const char* kPartialAlmanacFile = "GPSALM.DAT.partial";

int almgetb();
int almputb();
int fetchall(std::FILE* f);
int get_and_store_health(std::FILE* f);
int get_and_store_alm(std::FILE* f, int sv);
int get_and_store_iono(std::FILE* f);
int get_and_store_utc(std::FILE* f);
int read_and_load_data(std::FILE* f);
// Feeds received bytes to this transfer's own parser until a report of the code arrives (1);
// a pressed key ends the wait with the abort flag set and is left for the main loop (0).
int wait_for_report(korb::KORBPKT& report, int code);
int wait_for_58(korb::KORBPKT& report, int type, int prn);

} // namespace talk
