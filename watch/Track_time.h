// GPS time texts of the monitor's windows, and its degree constants.
#pragma once

#include "korb/k_gps_time.h"
#include "ui/control.h"

#include <string>

namespace watch {

inline constexpr double kRadToDeg = 57.29577866666166;
inline constexpr double kDegToRad = 0.01745329277777778;

// A time of week a receiver can mean. Before it has time a receiver answers -1, and a date
// built from that (or from any value outside the week) lies days off.
using korb::gps_time::tow_valid;

// " Mon 02:03:04.75" (day names) or " 1 02:03:05"; "<No time yet>" for exactly -1, and
// "<Bad time>" outside one week after adding a week to a negative time.
std::string time_of_week_text(double t, bool day_names);
void show_time_of_week(double t, ui::Control& c, bool day_names);
// " Aug 31, 2003" for GPS seconds since the epoch (0 is " Jan 6, 1980"); "<Bad time>" for a
// negative value or one past the year table.
std::string gps_date_text(double gps_seconds);
void show_gps_date(double gps_seconds, ui::Control& c);
// "Jan".."Dec" for 1..12, "???" otherwise.
const char* month_name(long month);

} // namespace watch
