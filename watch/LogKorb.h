// Raw capture: the displayed port's KORB packets, framed as on the wire, into a .krb file.
#pragma once

#include "platform/unique_file.h"
#include "ui/form.h"
#include "ui/services.h"
#include "watch/report_listener.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace watch {

class TForm_Main;

// The largest packet the collector hands over, every byte doubled, plus DLE id ... DLE ETX.
inline constexpr std::size_t kCaptureDataMax = 511;
inline constexpr std::size_t kCaptureFrameMax = 2 * kCaptureDataMax + 4;

// Frames one packet into out (at least kCaptureFrameMax bytes); returns the frame's length.
// Data past kCaptureDataMax bytes is not framed (0 is returned).
std::size_t capture_frame(std::uint8_t code, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t, kCaptureFrameMax> out);

class TForm_LogKorb : public ui::Form, public ReportListener {
public:
    TForm_LogKorb(TForm_Main& main, ui::FileDialogService* files);

    ui::Button Button_Start{*this, "Button_Start"};
    ui::Button Button_Stop{*this, "Button_Stop"};
    ui::Button Button_Close{*this, "Button_Close"};
    ui::Panel Panel_File{*this, "Panel_File"};
    ui::Label Label_FileName{*this, "Label_FileName", &Panel_File};
    ui::Panel Panel_Filename{*this, "Panel_Filename", &Panel_File};
    ui::Button Button_Open{*this, "Button_Open", &Panel_File};
    ui::CheckBox CheckBox_Append{*this, "CheckBox_Append", &Panel_File};
    ui::Label Label_Status{*this, "Label_Status", &Panel_File};
    ui::Shape Shape_OnOff{*this, "Shape_OnOff", &Panel_File};
    ui::Label Label_OnOff{*this, "Label_OnOff", &Panel_File};
    // Once a second what was captured reaches the file, so a live reader and a crash lose
    // at most a second.
    ui::Timer Timer_Flush{*this, "Timer_Flush"};

    void Button_OpenClick();
    void Button_StartClick();
    void Button_StopClick();
    void Button_CloseClick() { hide(); }

    // Every packet of the displayed port, as it came (longer ones than any report too).
    void on_report(const ReportEvent& ev) override;
    // One frame per packet, with one buffered write.
    void capture_packet(std::uint8_t code, std::span<const std::uint8_t> data);
    // Program end: the buffered frames reach the file; a failure is reported.
    void close_capture();
    // Hands the buffered frames to the file (the flush timer's step).
    void write_through();

    bool capture_on() const { return capture_on_; }
    const std::string& file_name() const { return file_name_; }
    void set_file_name(std::string name) { file_name_ = std::move(name); }

private:
    bool close_file(); // false when the flush or close failed
    void update_record();

    TForm_Main& main_;
    ui::FileDialogService* files_;
    std::string file_name_ = " ";
    platform::UniqueFile file_;
    int close_errno_ = 0; // why the last close lost data
    bool capture_on_ = false;
    bool write_error_shown_ = false;
    bool pending_ = false; // frames written since the last flush
};

} // namespace watch
