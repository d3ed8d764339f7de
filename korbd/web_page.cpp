// The page's JSON and its server-rendered HTML. The HTML is rendered from the same JSON the
// script renders from (page.js mirrors render_card), so both paints show the same thing.
#include "korbd/web_page.h"

#include "korbd/metrics.h"
#include "json/json_writer.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace korbd {

using nlohmann::json;

namespace {

// Locale-free fixed notation.
std::string fixed(double v, int decimals) {
    char buf[64];
    // to_chars writes no terminating null, so the string is built from the range up to r.ptr. The
    // value is rounded: 66.66 with one decimal gives "66.7", and zero decimals leave no point.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// Unknown and any value outside the enum both fall through to the last return.
const char* fix_text(rx::FixMode m) {
    switch (m) {
    case rx::FixMode::NoFix: return "no fix";
    case rx::FixMode::Fix2D: return "2D fix";
    case rx::FixMode::Fix3D: return "3D fix";
    case rx::FixMode::Unknown: break;
    }
    return "unknown";
}

void write_history(korb::json::Writer& w, const rx::History& h, std::int64_t now) {
    // The + 1 makes the window include `now` itself: with now = 10000 and a window of 3600
    // seconds, it starts at 6401.
    const std::int64_t from = now - kChartSeconds + 1;
    w.key("history").begin_object().member("start", static_cast<long long>(from));
    // These keys are read back by name in render_card() and are the same as in the "sample"
    // object, so a rename has to be made in all of them.
    const std::pair<const char*, rx::Series> series[] = {
        {"bias_ns", rx::Series::BiasNs},
        {"bias_rate_ppb", rx::Series::BiasRatePpb},
        {"pps_quantization_ns", rx::Series::PpsQuantizationNs}};
    for (const auto& [name, s] : series) {
        w.key(name).begin_array();
        for (const double v : h.series(s, from, now))
            w.real(v); // NaN, a second without a sample, is null
        w.end_array();
    }
    w.end_object();
}

} // namespace

// Written with the suite's JSON writer: the events build this for every receiver each second.
std::string receiver_json_text(const ReceiverView& r, const PageClock& clock, bool with_history) {
    // Builds one receiver's object in a fixed shape that render_card() relies on: "fix",
    // "satellites" and "alarms" are present even for a closed port, "utc", "gps", "used",
    // "tracked" and "timing" become null when there is nothing current, and optional numbers
    // inside objects are left out. Changing which of these a field uses breaks the tests made on
    // it there.
    const auto now = clock.mono;
    std::string text;
    text.reserve(2048);
    korb::json::Writer w(text);
    w.begin_object();
    w.member("port", r.name).member("device", r.device).member("line", r.line);
    w.member("open", r.open).member("diagnosis", r.diagnosis);
    w.member("packets", static_cast<unsigned long long>(r.link.packets));
    // A packet must have come since the port was last opened: opened at 5000 ms with the last
    // packet at 4200 ms is "waiting", while one at 5000 ms or later is "receiving".
    const bool receiving =
        r.open && r.link.last_packet_ms != rx::kNever && r.link.last_packet_ms >= r.link.opened_ms;
    w.member("state", !r.open ? "closed" : receiving ? "receiving" : "waiting");
    w.member("state_text", !r.open     ? std::string("Closed, retrying every 2 s")
                           : receiving ? "Receiving at " + r.line
                                       : "Open at " + r.line + ", no packet yet");
    // A closed port is treated as having no state, so old values are not shown as current. The
    // sections below test s before using it.
    const rx::ReceiverState* s = r.open ? r.state : nullptr;
    // The zero is a filler for a null s; each use of fix_age tests s first.
    const auto fix_age = s ? s->settings.fix_max_age : std::chrono::milliseconds(0);
    w.key("fix").begin_object();
    if (s && !rx::stale(s->fix.stamp, now, fix_age)) {
        // Indexed by the enum's numeric value, so the table must keep the enum's order and gain an
        // entry with each new mode. The words also end up in CSS class names.
        static const char* const kModes[] = {"unknown", "none", "2d", "3d"};
        w.member("mode", kModes[static_cast<int>(s->fix.mode)])
            .member("text", fix_text(s->fix.mode));
    } else {
        w.member("mode", "unknown").member("text", "unknown");
    }
    // Tested apart from the mode, so a mode can appear without a position. The three coordinates
    // are written together, which lets render_card() look for "lat" alone.
    if (s && rx::fix_valid(*s, now))
        w.member("lat", s->position.lat_deg)
            .member("lon", s->position.lon_deg)
            .member("alt", s->position.alt_m);
    w.end_object();
    const auto utc = s ? rx::utc_time(*s, now) : std::nullopt;
    if (utc) {
        // Floors instead of rounding, so a second is not shown before it begins: 12:00:00.9 stays
        // 12:00:00.
        const auto sec = std::chrono::floor<std::chrono::seconds>(*utc);
        w.member("utc", rx::iso8601_utc(sec.time_since_epoch().count()));
    } else {
        w.key("utc").null();
    }
    if (s && rx::valid_time(*s, now))
        w.key("gps")
            .begin_object()
            .member("week", s->time.week)
            .member("tow", s->time.tow)
            .end_object();
    else
        w.key("gps").null();
    // Bit 0x08 of the aux code selects dB-Hz; with no I/O report yet the unit is AMU.
    // signal_bars() and sky_svg() compare this exact text to choose the scale.
    w.member("level_unit", s && s->io.stamp.set && (s->io.aux_code & 0x08) != 0 ? "dB-Hz" : "AMU");
    w.key("satellites").begin_array();
    int used = 0, tracked = 0;
    // Stale reports give an empty array with null counts, while a fresh report without satellites
    // gives an empty array with counts of 0. The page shows a dash for the first and "0 used / 0
    // tracked" for the second.
    const bool sats = s && !rx::satellites_stale(*s, now);
    if (sats)
        for (const rx::Satellite& sat : rx::current_satellites(*s, now)) {
            used += sat.used ? 1 : 0;
            ++tracked;
            w.begin_object().member("prn", sat.prn).member("used", sat.used);
            // Absent keys mean not known: the satellite then gets no dot in the sky plot and
            // dashes in the table, instead of a false 0 degrees.
            if (sat.has_position)
                w.member("az", sat.az_deg).member("el", sat.el_deg);
            if (sat.has_level)
                w.key("level").real(static_cast<double>(sat.level));
            w.end_object();
        }
    w.end_array();
    if (sats)
        w.member("used", used).member("tracked", tracked);
    else
        w.key("used").null().key("tracked").null();
    // The timing report is held to the same age limit as the fix. `supplemental` includes
    // `timing`, so the code under it may read s without another test.
    const bool timing = s && !rx::stale(s->timing.stamp, now, fix_age);
    const bool supplemental = timing && s->timing.has_supplemental;
    if (timing) {
        w.key("timing").begin_object();
        w.member("bias_ns", s->timing.bias_ns).member("bias_rate_ppb", s->timing.bias_rate_ppb);
        // The presence of "pps_quantization_ns" doubles as the sign that supplemental data exists:
        // render_card() shows the alarm list and the charts on that basis.
        if (supplemental)
            w.member("pps_quantization_ns", s->timing.pps_quantization_ns)
                .member("survey_percent", static_cast<int>(s->timing.survey_progress));
        w.end_object();
    } else {
        w.key("timing").null();
    }
    // Empty both when no alarm is set and when there is no supplemental report to tell; the timing
    // object settles which. A set bit with no entry in the name table is left out.
    w.key("alarms").begin_array();
    if (supplemental)
        for (const AlarmName& a : kMinorAlarmNames)
            if ((s->timing.minor_alarms & a.bit) != 0)
                w.begin_object().member("name", a.name).member("text", a.text).end_object();
    w.end_array();
    // The current second's point for the charts. "t" is present even when the values are not, so a
    // second without data can still be placed in time.
    w.key("sample").begin_object().member("t", static_cast<long long>(clock.utc_second));
    if (timing)
        w.member("bias_ns", s->timing.bias_ns).member("bias_rate_ppb", s->timing.bias_rate_ppb);
    if (supplemental)
        w.member("pps_quantization_ns", s->timing.pps_quantization_ns);
    w.end_object();
    if (with_history && r.history)
        write_history(w, *r.history, clock.utc_second);
    w.end_object();
    // The writer is still alive when text is returned, so what it holds back has to reach text
    // first.
    w.out().flush();
    return text;
}

json receiver_json(const ReceiverView& r, const PageClock& clock, bool with_history) {
    // Parses the text form instead of building a second tree, so the two forms cannot drift apart.
    return json::parse(receiver_json_text(r, clock, with_history));
}

std::string state_json_text(const std::vector<ReceiverView>& rs, const PageClock& clock,
                            std::string_view version, bool with_history) {
    std::string out;
    {
        // The inner block ends the writer's life before `out` is returned, which takes the place
        // of an explicit flush.
        korb::json::Writer w(out);
        w.begin_object()
            .member("version", version)
            .member("time", static_cast<long long>(clock.utc_second));
        w.key("receivers").begin_array();
        // Each receiver is already finished JSON, so it goes in raw; passing it as a string member
        // would quote and escape it.
        for (const ReceiverView& r : rs)
            w.raw(receiver_json_text(r, clock, with_history));
        w.end_array().end_object();
    }
    return out;
}

json state_json(const std::vector<ReceiverView>& rs, const PageClock& clock,
                std::string_view version, bool with_history) {
    return json::parse(state_json_text(rs, clock, version, with_history));
}

namespace {

// Makes text fit for both element content and quoted attributes. Each character is looked at once,
// so "<" becomes "&lt;" and the new ampersand is not escaped again. UTF-8 bytes pass unchanged.
void esc(std::string& out, std::string_view s) {
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

// A missing key, a null and a value of another type all give an empty string, so callers need not
// test first.
std::string str(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// 0..1 from a signal level: AMU run to about 20, dB-Hz from 25 to 50.
double signal_ratio(double level, bool dbhz) {
    // The middle of each scale gives 0.5: 37.5 dB-Hz is (37.5 - 25) / 25, and 10 AMU is 10 / 20.
    // Levels beyond either end are clamped, which bounds the hue and the bar height.
    const double t = dbhz ? (level - 25.0) / 25.0 : level / 20.0;
    return std::clamp(t, 0.0, 1.0);
}

std::string signal_colour(double level, bool dbhz) {
    // The hue runs from 0 (red) over 60 (yellow) at half strength to 120 (green).
    return "hsl(" + fixed(120.0 * signal_ratio(level, dbhz), 0) + ",70%,40%)";
}

// Draws the sky as seen on a map, north up and east to the right, with the zenith at the origin
// and the horizon at radius 100. The 15 units of margin hold the compass letters.
void sky_svg(std::string& out, const json& r) {
    const bool dbhz = str(r, "level_unit") == "dB-Hz";
    const auto& sats = r["satellites"];
    out +=
        "<svg class=\"sky\" viewBox=\"-115 -115 230 230\" role=\"img\" aria-label=\"Sky plot of ";
    esc(out, str(r, "port"));
    // The rings stand for elevations 0, 30 and 60 degrees, following the radius formula used for
    // the dots below.
    out += "\"><circle class=\"ring\" r=\"100\"/><circle class=\"ring\" r=\"66.7\"/>"
           "<circle class=\"ring\" r=\"33.3\"/><line class=\"ring\" x1=\"-100\" y1=\"0\" "
           "x2=\"100\" y2=\"0\"/><line class=\"ring\" x1=\"0\" y1=\"-100\" x2=\"0\" y2=\"100\"/>"
           "<text class=\"compass\" x=\"0\" y=\"-104\">N</text><text class=\"compass\" "
           "x=\"108\" y=\"4\">E</text><text class=\"compass\" x=\"0\" y=\"112\">S</text>"
           "<text class=\"compass\" x=\"-108\" y=\"4\">W</text>";
    for (const json& s : sats) {
        // A dot needs both angles; a satellite without them still appears in the table and the
        // bars.
        if (!s.contains("el") || !s.contains("az"))
            continue;
        // Clamping keeps a slightly negative elevation on the horizon ring instead of outside the
        // plot.
        const double el = std::clamp(s["el"].get<double>(), 0.0, 90.0);
        const double az = s["az"].get<double>() * std::numbers::pi / 180.0;
        // Linear in elevation: 90 degrees gives 0, 30 gives 66.7 and 0 gives 100.
        const double rad = 100.0 * (90.0 - el) / 90.0;
        // SVG's y axis points down, so north needs the minus sign. Elevation 45 at azimuth 180
        // gives radius 50 and y = +50, below the centre, which is south.
        const double yv = -rad * std::cos(az);
        const std::string x = fixed(rad * std::sin(az), 1), y = fixed(yv, 1);
        const bool used = s["used"].get<bool>();
        const std::string prn = std::to_string(s["prn"].get<int>());
        // Grey marks an unknown level, apart from the red of a weak one.
        const std::string fill =
            s.contains("level") ? signal_colour(s["level"].get<double>(), dbhz) : "#888";
        out += "<g class=\"sat ";
        out += used ? "used" : "unused";
        out += "\"><circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"7\" fill=\"" + fill +
               "\"/><text x=\"" + x + "\" y=\"" + fixed(yv + 3, 1) + "\">" + prn +
               "</text><title>PRN " + prn + (used ? ", used" : ", not used") + "</title></g>";
    }
    out += "</svg>";
}

void sat_table(std::string& out, const json& r) {
    out += "<table class=\"sats\"><caption>Satellites of ";
    esc(out, str(r, "port"));
    out += "</caption><thead><tr><th scope=\"col\">PRN</th><th scope=\"col\">Elevation</th>"
           "<th scope=\"col\">Azimuth</th><th scope=\"col\">Signal (";
    esc(out, str(r, "level_unit"));
    out += ")</th><th scope=\"col\">Used</th></tr></thead><tbody>";
    // The cells hold numbers and fixed words, so they need no escaping, unlike the port name and
    // unit above.
    for (const json& s : r["satellites"]) {
        out += "<tr><td>" + std::to_string(s["prn"].get<int>()) + "</td><td>" +
               (s.contains("el") ? fixed(s["el"].get<double>(), 0) + "°" : "–") + "</td><td>" +
               (s.contains("az") ? fixed(s["az"].get<double>(), 0) + "°" : "–") + "</td><td>" +
               (s.contains("level") ? fixed(s["level"].get<double>(), 1) : "–") + "</td><td>" +
               (s["used"].get<bool>() ? "yes" : "no") + "</td></tr>";
    }
    // The colspan must match the number of header columns.
    if (r["satellites"].empty())
        out += "<tr><td colspan=\"5\">No satellites reported</td></tr>";
    out += "</tbody></table>";
}

void signal_bars(std::string& out, const json& r) {
    const bool dbhz = str(r, "level_unit") == "dB-Hz";
    const auto& sats = r["satellites"];
    // At least one slot, because a viewBox of zero width would disable rendering when there are no
    // satellites. Three satellites give a width of 78.
    const std::size_t n = std::max<std::size_t>(sats.size(), 1);
    out += "<svg class=\"bars\" viewBox=\"0 0 " + std::to_string(n * 26) +
           " 90\" role=\"img\" aria-label=\"Signal levels\">";
    std::size_t i = 0;
    for (const json& s : sats) {
        // A missing level is drawn as 0, the shortest bar, and its label stays blank so that it
        // does not read as a measured 0.
        const double level = s.contains("level") ? s["level"].get<double>() : 0.0;
        // Heights run from 8 to 70, so even the weakest bar is visible. Bars stand on y = 76; a
        // full one starts at y = 6 with its label at y = 2, still inside the view.
        const double h = 8 + 62 * signal_ratio(level, dbhz);
        // Each slot is 26 wide: a 20-wide bar with 3 on either side and its texts at the middle,
        // 13. The second bar starts at 29 and its texts sit at 39.
        const std::string x = std::to_string(i * 26 + 3);
        out += "<g class=\"bar " + std::string(s["used"].get<bool>() ? "used" : "unused") +
               "\"><rect x=\"" + x + "\" y=\"" + fixed(76 - h, 1) + "\" width=\"20\" height=\"" +
               fixed(h, 1) + "\" fill=\"" + signal_colour(level, dbhz) + "\"/><text x=\"" +
               std::to_string(i * 26 + 13) + "\" y=\"88\">" + std::to_string(s["prn"].get<int>()) +
               "</text><text x=\"" + std::to_string(i * 26 + 13) + "\" y=\"" + fixed(72 - h, 1) +
               "\">" + (s.contains("level") ? fixed(level, 0) : "") + "</text></g>";
        ++i;
    }
    out += "</svg>";
}

// Draws one value per second as a line scaled to its own range. `title` and `unit` are written
// unescaped, so callers must pass plain constants, as render_card() does.
void chart(std::string& out, const char* title, const char* unit, const json& values) {
    // If no value is a number, lo stays infinite and last stays NaN; the tests below use that to
    // print "no data" and leave the path empty. Nulls are skipped, so `last` is the latest real
    // sample, not necessarily the latest second.
    double lo = INFINITY, hi = -INFINITY, last = NAN;
    for (const json& v : values)
        if (v.is_number()) {
            const double d = v.get<double>();
            lo = std::min(lo, d);
            hi = std::max(hi, d);
            last = d;
        }
    out += "<figure class=\"chart\"><figcaption>";
    out += title;
    out += ": ";
    out += std::isfinite(last) ? fixed(last, 2) + " " + unit : "no data";
    if (std::isfinite(lo))
        out += " <span class=\"range\">(" + fixed(lo, 2) + " to " + fixed(hi, 2) + ")</span>";
    out += "</figcaption><svg viewBox=\"0 0 360 60\" role=\"img\" aria-label=\"";
    out += title;
    out += ", last hour\"><path d=\"";
    if (std::isfinite(lo)) {
        // A flat series would divide by zero; a span of 1 puts it on the bottom line at y = 55.
        const double span = hi > lo ? hi - lo : 1.0;
        bool pen = false;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!values[i].is_number()) {
                // Lifting the pen at a null makes the next number start with "M", so a gap stays
                // open instead of being bridged by a line.
                pen = false;
                continue;
            }
            // The lowest value lands at 55 and the highest at 5. With a range of -20 to 30, the
            // value 5 gives 55 - 50 * 25 / 50 = 30.
            const double y = 55 - 50 * (values[i].get<double>() - lo) / span;
            out += pen ? "L" : "M";
            // Ten seconds per unit: index 3599, the last of an hour, falls at 359.9 in the
            // 360-wide view. The x position comes from the index, so null entries must stay in the
            // array.
            out += fixed(static_cast<double>(i) / 10.0, 1) + " " + fixed(y, 1);
            pen = true;
        }
    }
    out += "\"/></svg></figure>";
}

// Renders one receiver from the JSON of receiver_json_text(), and depends on its choice between
// null, absent and present for each field. Text from the configuration or the receiver goes
// through esc(). page.js repeats this markup, so a change to elements, classes or ids has to be
// made in both.
void render_card(std::string& out, const json& r) {
    const std::string port = str(r, "port");
    out += "<section class=\"card\" id=\"card-";
    esc(out, port);
    out += "\" aria-labelledby=\"h-";
    esc(out, port);
    out += "\"><h2 id=\"h-";
    esc(out, port);
    out += "\">";
    esc(out, port);
    out += " <span class=\"device\">";
    esc(out, str(r, "device"));
    // The state goes into the class name unescaped because it is one of three fixed words: closed,
    // receiving or waiting. The fix mode below relies on the same kind of fixed list.
    out += "</span></h2><p class=\"state state-" + str(r, "state") + "\">";
    esc(out, str(r, "state_text"));
    out += "</p>";
    if (!str(r, "diagnosis").empty()) {
        out += "<p class=\"diagnosis\" role=\"status\">";
        esc(out, str(r, "diagnosis"));
        out += "</p>";
    }
    const json& fix = r["fix"];
    out += "<dl class=\"facts\"><dt>Fix</dt><dd class=\"fix fix-" + str(fix, "mode") + "\">";
    esc(out, str(fix, "text"));
    out += "</dd><dt>Position</dt><dd class=\"position\">";
    if (fix.contains("lat"))
        out += fixed(fix["lat"].get<double>(), 6) + "°, " + fixed(fix["lon"].get<double>(), 6) +
               "°, " + fixed(fix["alt"].get<double>(), 1) + " m";
    else
        out += "–";
    out += "</dd><dt>UTC</dt><dd class=\"utc\">";
    out += r["utc"].is_string() ? r["utc"].get<std::string>() : "–";
    out += "</dd><dt>GPS time</dt><dd class=\"gps\">";
    if (r["gps"].is_object())
        out += "week " + std::to_string(r["gps"]["week"].get<int>()) + ", " +
               fixed(r["gps"]["tow"].get<double>(), 0) + " s";
    else
        out += "–";
    out += "</dd><dt>Satellites</dt><dd class=\"count\">";
    // "used" and "tracked" are written as a pair, so testing one covers both.
    if (r["used"].is_number())
        out += std::to_string(r["used"].get<int>()) + " used / " +
               std::to_string(r["tracked"].get<int>()) + " tracked";
    else
        out += "–";
    out += "</dd></dl>";
    const json& timing = r["timing"];
    // Without supplemental data the whole list is left out: an empty alarm array would otherwise
    // show "No alarms" when nothing is known about them.
    if (timing.is_object() && timing.contains("pps_quantization_ns")) {
        out += "<ul class=\"alarms\" aria-label=\"Alarms\">";
        for (const json& a : r["alarms"]) {
            out += "<li class=\"badge alarm\">";
            esc(out, str(a, "text"));
            out += "</li>";
        }
        if (r["alarms"].empty())
            out += "<li class=\"badge ok\">No alarms</li>";
        out += "</ul>";
    }
    // The sky plot, table and bars are drawn even for a closed port, with no satellites in them,
    // so a card keeps its layout.
    out += "<h3>Sky</h3><div class=\"sky-row\">";
    sky_svg(out, r);
    sat_table(out, r);
    out += "</div><h3>Signal</h3>";
    signal_bars(out, r);
    // "history" exists when the caller asked for it and the receiver has one; the quantization key
    // also keeps the charts off receivers without supplemental timing.
    if (timing.is_object() && timing.contains("pps_quantization_ns") && r.contains("history")) {
        const json& h = r["history"];
        out += "<h3>Timing, last hour</h3><div class=\"charts\">";
        chart(out, "Clock bias", "ns", h["bias_ns"]);
        chart(out, "Bias rate", "ppb", h["bias_rate_ppb"]);
        chart(out, "PPS quantization", "ns", h["pps_quantization_ns"]);
        out += "</div>";
    }
    out += "</section>";
}

} // namespace

std::string render_page(const std::vector<ReceiverView>& rs, const PageClock& clock,
                        std::string_view version) {
    // Goes through the same JSON that the state functions give out, with history so that the
    // charts are filled on first paint.
    const json state = state_json(rs, clock, version, true);
    std::string out;
    out.reserve(16384);
    // With scripting off, the noscript refresh reloads the page every 10 seconds; with it on,
    // `defer` runs page.js after the cards below have been parsed.
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>korbd receivers</title><link rel=\"stylesheet\" href=\"/page.css\">"
           "<link rel=\"icon\" href=\"/icon.svg\" type=\"image/svg+xml\">"
           "<noscript><meta http-equiv=\"refresh\" content=\"10\"></noscript>"
           "<script src=\"/page.js\" defer></script></head><body>"
           "<header><h1>Receivers</h1><p class=\"live\" id=\"live\" role=\"status\">"
           "Snapshot at ";
    out += rx::iso8601_utc(clock.utc_second);
    out += "</p></header><main id=\"cards\">";
    for (const json& r : state["receivers"])
        render_card(out, r);
    // Says that no port is assigned, as distinct from a port that is closed, which still gets a
    // card.
    if (rs.empty())
        out += "<p class=\"empty\">No receiver ports: the port map assigns none.</p>";
    out += "</main><footer>korbd ";
    esc(out, version);
    out += " · <a href=\"/metrics\">metrics</a> · <a href=\"/api/state\">state (JSON)</a>"
           "</footer></body></html>\n";
    return out;
}

} // namespace korbd

namespace korbd {

// From the files under korbd/web/, embedded at build time.
extern const std::string_view kPageJs, kPageCss;

// Looks up a fixed asset by exact path; a path with a query string or a trailing slash does not
// match and gives null. The objects are static, so the returned pointer outlives the call and must
// not be freed.
const StaticFile* static_file(std::string_view path) {
    // Function-local statics are built on the first call, which avoids depending on the
    // initialization order between this file and the one that defines kPageJs and kPageCss.
    static const StaticFile js{"text/javascript; charset=utf-8", kPageJs};
    static const StaticFile css{"text/css; charset=utf-8", kPageCss};
    // The tab's icon: a sky plot's rings with one satellite.
    static const StaticFile icon{
        "image/svg+xml",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\"><circle cx=\"16\" "
        "cy=\"16\" r=\"14\" fill=\"#fff\" stroke=\"#1f5fa8\" stroke-width=\"2\"/><circle "
        "cx=\"16\" cy=\"16\" r=\"7\" fill=\"none\" stroke=\"#1f5fa8\"/><circle cx=\"21\" "
        "cy=\"10\" r=\"3.5\" fill=\"#1b7a2f\"/></svg>\n"};
    if (path == "/icon.svg")
        return &icon;
    if (path == "/page.js")
        return &js;
    if (path == "/page.css")
        return &css;
    return nullptr;
}

} // namespace korbd
