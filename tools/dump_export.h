// korb_dump's exports: a capture's packets folded into the receiver state, written as CSV
// rows of fixes or satellites, a GPX track, or the gpsd JSON reports the service would send.
#pragma once

#include "rx/receiver_state.h"

#include "korb/k_struct.h"

#include <cstdint>
#include <span>
#include <string>

namespace korb::dump {

enum class Export : std::uint8_t { Csv, CsvSatellites, Gpx, Gpsd };

class ExportDecoder {
public:
    // `device` names the capture in the gpsd reports.
    ExportDecoder(Export kind, std::string device);
    void feed(std::span<const std::uint8_t> bytes, std::string& out);
    // Ends the document (GPX) and makes the decoder ready for a new stream.
    void finish(std::string& out);

private:
    void packet(std::string& out);
    void fix_row(std::string& out);
    void satellite_rows(std::string& out);
    void gpx_point(std::string& out);
    void head(std::string& out);

    Export kind_;
    std::string device_;
    KORBPKT rpt_{};
    rx::ReceiverState state_{};
    // Captures carry no host times: the clock the state's ages are judged by follows the
    // receiver's own seconds.
    rx::MonoTime now_{};
    double last_tow_ = -1;
    bool started_ = false;    // header or document start written
    bool in_segment_ = false; // GPX: inside a trkseg
    rx::MonoTime last_point_{};
    std::int64_t last_second_ = -1, last_sky_second_ = -1;
};

} // namespace korb::dump
