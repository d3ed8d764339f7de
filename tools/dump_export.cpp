// korb_dump's exports from the receiver state: CSV, satellites CSV, GPX and gpsd JSON.
#include "tools/dump_export.h"

#include "gpsd/gpsd_json.h"
#include "korb/k_frame.h"
#include "json/json_writer.h"

#include <charconv>
#include <cmath>

namespace korb::dump {
namespace {

using json::Out;

// A number without the locale, shortest round-trip digits; nothing for an unknown value.
void cell(Out& out, double v) {
    if (std::isfinite(v))
        json::append_shortest(out, v, json::NonFinite::Null);
}

// Singles (levels, DOPs) with their own shortest digits.
void cell(Out& out, float v) {
    // Widened to double, 0.1f would print as 0.10000000149011612.
    if (std::isfinite(v))
        json::append_shortest(out, v, json::NonFinite::Null);
}

void fixed(Out& out, double v, int decimals) {
    if (std::isfinite(v))
        json::append_fixed(out, v, decimals, json::NonFinite::Null);
}

std::string iso(rx::UtcTime t) {
    std::string s;
    gpsd::append_iso_time(s, t);
    return s;
}

bool ecef_report(const rx::Position& p) {
    // source may be null, and it is compared as text because comparing the pointers would compare
    // addresses.
    return p.source &&
           (std::string_view(p.source) == "rpt_0x42" || std::string_view(p.source) == "rpt_0x83");
}

} // namespace

ExportDecoder::ExportDecoder(Export kind, std::string device)
    : kind_(kind), device_(std::move(device)) {}

// Writes the header once per stream. Both packet() and finish() call it, so input without a single
// packet still gets one.
void ExportDecoder::head(std::string& s) {
    if (started_)
        return;
    started_ = true;
    switch (kind_) {
    case Export::Csv:
        // The 17 columns must stay in the order in which fix_row writes its cells.
        s += "time,lat,lon,alt_hae,ecef_x,ecef_y,ecef_z,vel_east,vel_north,vel_up,mode,"
             "satellites,pdop,hdop,vdop,clock_bias_ns,bias_rate_ppb\n";
        break;
    case Export::CsvSatellites: s += "time,prn,azimuth,elevation,level,used\n"; break;
    case Export::Gpx:
        s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<gpx version=\"1.1\" creator=\"korb_dump\" "
             "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
             "<trk><name>";
        // The device name is a file name: escaped for XML.
        for (const char c : device_) {
            switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
                    s.push_back(c);
                else
                    s.push_back('?');
            }
        }
        s += "</name>\n";
        break;
    case Export::Gpsd: break;
    }
}

// Each comma is written whether or not its value is known. An unknown value leaves an empty cell
// and the later columns keep their places.
void ExportDecoder::fix_row(std::string& s) {
    const rx::ReceiverState& st = state_;
    const rx::Position& p = st.position;
    Out out(s);
    if (const auto t = gpsd::fix_time(st, now_))
        out += iso(*t);
    out.push_back(',');
    cell(out, p.lat_deg);
    out.push_back(',');
    cell(out, p.lon_deg);
    out.push_back(',');
    // The column holds heights above the ellipsoid, so a height above mean sea level is left out
    // and not mixed in.
    if (p.altitude != rx::AltitudeReference::MeanSeaLevel)
        cell(out, p.alt_m);
    for (std::size_t i = 0; i < 3; ++i) {
        out.push_back(',');
        if (ecef_report(p))
            cell(out, p.ecef_m[i]);
    }
    // A velocity comes from its own report, so its age is checked separately from that of the
    // position.
    const bool vel =
        st.velocity.stamp.set && !rx::stale(st.velocity.stamp, now_, st.settings.fix_max_age);
    for (std::size_t i = 0; i < 3; ++i) {
        out.push_back(',');
        if (vel && st.velocity.has_enu)
            cell(out, st.velocity.enu_mps[i]);
    }
    out.push_back(',');
    json::append_int(out, gpsd::fix_mode(st, now_));
    out.push_back(',');
    if (st.fix.stamp.set)
        json::append_int(out, st.fix.sats_in_fix);
    const bool dops =
        st.dops.stamp.set && !rx::stale(st.dops.stamp, now_, st.settings.satellite_max_age);
    // Same order as the header: pdop, hdop, vdop. The GPX output uses another one.
    for (const float d : {st.dops.pdop, st.dops.hdop, st.dops.vdop}) {
        out.push_back(',');
        if (dops)
            cell(out, d);
    }
    out.push_back(',');
    if (st.timing.stamp.set)
        cell(out, st.timing.bias_ns);
    out.push_back(',');
    if (st.timing.stamp.set)
        cell(out, st.timing.bias_rate_ppb);
    out.push_back('\n');
}

void ExportDecoder::satellite_rows(std::string& s) {
    // Without a UTC time the rows couldn't be dated, so none are written.
    const auto t = rx::utc_time(state_, now_);
    if (!t)
        return;
    // Formatted once, so all rows of the set carry the same time.
    const std::string when = iso(*t);
    Out out(s);
    for (const rx::Satellite& sat : rx::current_satellites(state_, now_)) {
        out += when;
        out.push_back(',');
        json::append_int(out, sat.prn);
        out.push_back(',');
        // A satellite may be listed before its place in the sky is known; azimuth and elevation
        // then stay empty.
        if (sat.has_position)
            cell(out, sat.az_deg);
        out.push_back(',');
        if (sat.has_position)
            cell(out, sat.el_deg);
        out.push_back(',');
        if (sat.has_level)
            cell(out, sat.level);
        out += sat.used ? ",1\n" : ",0\n";
    }
}

void ExportDecoder::gpx_point(std::string& s) {
    const rx::ReceiverState& st = state_;
    const auto t = gpsd::fix_time(st, now_);
    // The schema's ranges: latitude -90..90, longitude -180 to below 180.
    const double lat = st.position.lat_deg;
    // Brings longitudes counted 0 to 360 into the schema's range: 359.5 becomes -0.5 and 180
    // becomes -180.
    double lon = st.position.lon_deg;
    if (lon >= 180)
        lon -= 360;
    // Written as negated range checks so that NaN, which fails each comparison, is turned away
    // too.
    if (!(lat >= -90 && lat <= 90) || !(lon >= -180 && lon < 180))
        return;
    Out out(s);
    // A gap longer than a fix stays valid ends the run of fixes: a new segment.
    if (in_segment_ && now_ - last_point_ > st.settings.fix_max_age) {
        out += "</trkseg>\n";
        in_segment_ = false;
    }
    // Has to follow the gap test above, which compares with the previous point.
    last_point_ = now_;
    // A segment is opened when there is a point to put in it, so no empty segments are written.
    if (!in_segment_) {
        out += "<trkseg>\n";
        in_segment_ = true;
    }
    out += "<trkpt lat=\"";
    fixed(out, lat, 9);
    out += "\" lon=\"";
    fixed(out, lon, 9);
    out += "\">";
    // Left out for heights above mean sea level, like the alt_hae column of the CSV.
    if (st.position.altitude != rx::AltitudeReference::MeanSeaLevel &&
        std::isfinite(st.position.alt_m)) {
        out += "<ele>";
        fixed(out, st.position.alt_m, 3);
        out += "</ele>";
    }
    if (t) {
        out += "<time>";
        out += iso(*t);
        out += "</time>";
    }
    const int mode = gpsd::fix_mode(st, now_);
    // Modes other than 2 and 3 write no fix element.
    out += mode == 3 ? "<fix>3d</fix>" : mode == 2 ? "<fix>2d</fix>" : "";
    if (st.fix.stamp.set) {
        out += "<sat>";
        // A negative count is written as 0, since the schema allows no negative number here.
        json::append_int(out, st.fix.sats_in_fix < 0 ? 0 : st.fix.sats_in_fix);
        out += "</sat>";
    }
    if (st.dops.stamp.set && !rx::stale(st.dops.stamp, now_, st.settings.satellite_max_age)) {
        // The schema's order: hdop, vdop, pdop.
        const float d[3] = {st.dops.hdop, st.dops.vdop, st.dops.pdop};
        const char* names[3] = {"hdop", "vdop", "pdop"};
        for (int i = 0; i < 3; ++i) {
            // A DOP that is unknown or negative loses its element; the others are still written.
            if (!std::isfinite(d[i]) || d[i] < 0)
                continue;
            out += "<";
            out += names[i];
            out += ">";
            fixed(out, d[i], 2);
            out += "</";
            out += names[i];
            out += ">";
        }
    }
    out += "</trkpt>\n";
}

// Runs once for each complete packet: it updates the state, moves the clock by the receiver's
// time, then writes what the export kind wants from the changes.
void ExportDecoder::packet(std::string& out) {
    // now_ is stream time and not the computer's clock. It moves by the receiver's seconds, so
    // ages come out the same however fast a capture is read.
    const std::uint32_t changed = rx::update(state_, rpt_, now_);
    // The receiver's seconds move the clock, forward only.
    double tow = -1;
    // A time report is preferred; the time of fix serves when there is none. If tow stays -1, the
    // clock stands still.
    if (changed & rx::ChangedTime)
        tow = state_.time.tow;
    else if (changed & rx::ChangedPosition)
        tow = state_.position.time_of_fix;
    if (tow >= 0) {
        // The first time seen has nothing to be compared with, so it just sets the reference.
        double dt = last_tow_ < 0 ? 0 : tow - last_tow_;
        // The seconds start again at 0 each week. From 604799 to 1 the difference is -604798;
        // adding a week of 604800 gives the true 2 seconds.
        if (dt < -rx::kSecondsPerWeek / 2)
            dt += rx::kSecondsPerWeek;
        if (dt > 0)
            now_ += std::chrono::duration_cast<rx::MonoClock::duration>(
                std::chrono::duration<double>(dt));
        last_tow_ = tow;
    }
    head(out);
    const gpsd::DeviceInfo dev{
        device_, 0, 'N', 1, std::nullopt, rx::firmware_version(state_.versions)};
    switch (kind_) {
    case Export::Csv:
        // A position that arrives without a valid fix gives no row.
        if ((changed & rx::ChangedPosition) && rx::fix_valid(state_, now_))
            fix_row(out);
        break;
    case Export::CsvSatellites: {
        // One set of rows per receiver second.
        const auto t = rx::utc_time(state_, now_);
        if (!t)
            break;
        const auto second = std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count();
        // Packets at 12.2 s and 12.8 s fall into the same second and give one set of rows.
        if (second != last_second_ && (changed & (rx::ChangedTime | rx::ChangedSatellites))) {
            last_second_ = second;
            satellite_rows(out);
        }
        break;
    }
    case Export::Gpx:
        if (changed & rx::ChangedPosition) {
            if (rx::fix_valid(state_, now_)) {
                gpx_point(out);
            } else if (in_segment_) {
                // Losing the fix ends the segment, so the track isn't joined across the loss.
                out += "</trkseg>\n";
                in_segment_ = false;
            }
        }
        break;
    case Export::Gpsd:
        // There is no fix_valid test here, unlike in the CSV and GPX cases: each position change
        // goes to write_tpv.
        if (changed & rx::ChangedPosition)
            gpsd::write_tpv(out, state_, dev, now_);
        if (changed & (rx::ChangedSatellites | rx::ChangedDops)) {
            // One SKY per receiver second, as the service sends it once per cycle.
            const auto second =
                std::chrono::floor<std::chrono::seconds>(now_.time_since_epoch()).count();
            // Uses the stream clock and not UTC, so SKY lines don't have to wait for a UTC time.
            if (second != last_sky_second_) {
                last_sky_second_ = second;
                gpsd::write_sky(out, state_, dev, now_);
            }
        }
        break;
    }
}

void ExportDecoder::feed(std::span<const std::uint8_t> bytes, std::string& out) {
    while (!bytes.empty()) {
        // Bytes outside packets are dropped, because the exports carry no text.
        const std::size_t used = korb_input_span(rpt_, bytes, [](std::span<const std::uint8_t>) {});
        if (rpt_.status == ParseComplete)
            packet(out);
        bytes = bytes.subspan(used);
    }
}

// Must be called once at the end of each stream: it closes the open GPX elements and resets the
// state, so the next stream starts with a new header.
void ExportDecoder::finish(std::string& out) {
    head(out);
    if (kind_ == Export::Gpx) {
        // The segment has to be closed before the track that contains it.
        if (in_segment_)
            out += "</trkseg>\n";
        out += "</trk>\n</gpx>\n";
    }
    rpt_ = KORBPKT{};
    state_ = rx::ReceiverState{};
    now_ = {};
    last_tow_ = -1;
    // last_point_ needs no reset, because it is read only while a segment is open.
    started_ = in_segment_ = false;
    // -1 marks that no second has been written yet.
    last_second_ = last_sky_second_ = -1;
}

} // namespace korb::dump
