// Almanac and ephemeris between the displayed port and PC files: request or load one block,
// wait for its 0x58 answer, go on. The waits are passes of a form timer, so the windows keep
// repainting and a transfer can be cancelled; the order of requests and answers is that of a
// blocking loop.
#pragma once

#include "platform/unique_file.h"
#include "ui/services.h"
#include "watch/alm_load.h"
#include "watch/eph_load.h"

#include "korb/k_frame.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace watch {

class TForm_Main;

inline constexpr std::uint8_t kBlockStart = 0x82;
inline constexpr std::uint8_t kBlockEnd = 0x83;

class SystemDataTransfer {
public:
    SystemDataTransfer(TForm_Main& main, TForm_Alm& alm, TForm_Eph& eph,
                       ui::FileDialogService& files);
    SystemDataTransfer(const SystemDataTransfer&) = delete;
    SystemDataTransfer& operator=(const SystemDataTransfer&) = delete;

    void download_almanac();
    void upload_almanac(); // ends with the 0x26 health request, whatever the outcome
    void download_ephemeris();
    void upload_ephemeris();

    bool running() const { return job_ != Job::None; }
    // The user closed a status window: the transfer ends after the current wait.
    void cancel() { cancel_ = running(); }
    // The program ends: the transfer ends now, keeping what was written.
    void abort();
    // One pass of the wait (the status window's timer).
    void pass();

    // A wait gives up after this many passes of this interval: three seconds.
    static constexpr int kPassMs = 10;
    static constexpr int kWaitPasses = 300;

private:
    enum class Job : std::uint8_t { None, AlmanacDown, AlmanacUp, EphemerisDown, EphemerisUp };
    bool choose_file(bool for_reading, std::string& path);
    // Opens the chosen file with the poll timer stopped and the status window shown; when it
    // cannot be opened the poll timer runs again and the caller shows its failure text.
    // A file to replace is written beside it and renamed over it only when the job completes.
    bool open_file(const std::string& path, bool for_reading, ui::Form& status,
                   bool replace = false);
    void begin(Job job, ui::Timer& timer);
    void finish(bool ok);
    void request(std::uint8_t type, std::uint8_t prn);
    void answered(bool matched);
    // The answer's block when it is operation 2 and its count agrees with its length.
    bool answer_block(std::span<const std::uint8_t>& block) const;
    bool write_block(std::uint8_t type, std::uint8_t prn, std::span<const std::uint8_t> block);
    void next_almanac_download();
    void next_almanac_upload();
    void next_ephemeris_upload();
    void hold_controls();
    void release_controls();
    void eph_line(const char* text);

    TForm_Main& main_;
    TForm_Alm& alm_;
    TForm_Eph& eph_;
    ui::FileDialogService& files_;

    Job job_ = Job::None;
    ui::Timer* timer_ = nullptr;
    platform::UniqueFile file_;
    // An almanac download goes to a file beside the chosen one, renamed over it once complete.
    std::string temp_path_, final_path_;
    std::string open_error_; // path and cause of the last failed open
    bool cancel_ = false;
    int item_ = 0; // download: the index of the current item
    bool waiting_ = false;
    int passes_ = 0;
    std::uint8_t want_type_ = 0, want_prn_ = 0;
    ui::Shape* lamp_ = nullptr; // almanac upload: the lamp of the block in flight
    std::array<std::uint8_t, korb::kCollectBufSize> answer_{};
    std::size_t answer_len_ = 0;
    std::vector<std::pair<ui::Control*, bool>> held_; // controls disabled while running
};

} // namespace watch
