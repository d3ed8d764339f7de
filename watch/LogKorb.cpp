// Raw capture.
#include "watch/LogKorb.h"
#include "watch/file_error.h"

#include "platform/files/safe_open.h"
#include "watch/main.h"

#include <array>
#include <cerrno>

namespace watch {

// Records the displayed port's packets in a file, framed as on the wire. Start opens the file,
// on_report passes packets to capture_packet, and that function frames them here and writes them
// to the buffered stream, which a one-second timer flushes. Stop and close_capture end the capture
// and report data that did not reach the file. capture_on_ and file_ must both be set for a packet
// to be written, pending_ tells the timer there is something to flush, and write_error_shown_
// limits write and flush errors to one message per capture.
std::size_t capture_frame(std::uint8_t code, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t, kCaptureFrameMax> out) {
    // 511 data bytes that are all 0x10 need 2 * 511 + 4 = 1026 bytes, exactly the size of out, so
    // after this test the loop needs no bounds check.
    if (data.size() > kCaptureDataMax)
        return 0;
    std::size_t n = 0;
    out[n++] = 0x10;
    out[n++] = code;
    for (std::uint8_t b : data) {
        out[n++] = b;
        // Data 10 03 goes out as 10 10 03, so a reader does not take it for the end of the frame.
        if (b == 0x10)
            out[n++] = 0x10;
    }
    out[n++] = 0x10;
    out[n++] = 0x03;
    return n;
}

TForm_LogKorb::TForm_LogKorb(TForm_Main& main, ui::FileDialogService* files)
    : ui::Form("Form_LogKorb"), main_(main), files_(files) {
    set_caption("KORB Logging Setup and Status");
    set_client_size(441, 127);
    Panel_File.set_bounds(8, 8, 425, 76);
    Panel_File.set_bevel_outer(ui::Bevel::Lowered);
    Label_FileName.set_bounds(8, 12, 50, 13);
    Label_FileName.set_caption("File Name");
    Panel_Filename.set_bounds(64, 8, 272, 21);
    Panel_Filename.set_bevel_outer(ui::Bevel::Lowered);
    Panel_Filename.set_color(ui::kWindow);
    Panel_Filename.set_alignment(ui::Align::Left);
    Panel_Filename.set_caption(" ");
    Button_Open.set_bounds(342, 6, 75, 25);
    Button_Open.set_caption("&Open");
    CheckBox_Append.set_bounds(64, 36, 150, 17);
    CheckBox_Append.set_caption("Append to Log File");
    Label_Status.set_bounds(8, 56, 110, 13);
    Label_Status.set_caption("KORB Log Status:");
    Label_Status.set_bold(true);
    Shape_OnOff.set_bounds(124, 54, 16, 16);
    Shape_OnOff.set_shape(ui::Shape::Type::Circle);
    Shape_OnOff.set_color(ui::kGrey);
    Label_OnOff.set_bounds(146, 56, 40, 13);
    Label_OnOff.set_caption("Off");
    Button_Start.set_bounds(8, 94, 75, 25);
    Button_Start.set_caption("&Start");
    Button_Stop.set_bounds(92, 94, 75, 25);
    Button_Stop.set_caption("Sto&p");
    Button_Close.set_bounds(358, 94, 75, 25);
    Button_Close.set_caption("&Close");

    Timer_Flush.set_interval(1000);
    // The timer runs only during a capture: Start turns it on and close_file turns it off.
    Timer_Flush.set_timer_enabled(false);
    Timer_Flush.on_timer = [this] { write_through(); };

    Button_Open.on_click = [this] { Button_OpenClick(); };
    Button_Start.on_click = [this] { Button_StartClick(); };
    Button_Stop.on_click = [this] { Button_StopClick(); };
    Button_Close.on_click = [this] { Button_CloseClick(); };
}

void TForm_LogKorb::on_report(const ReportEvent& ev) {
    // The data come from the collector's packet; ev.pkt supplies just the code.
    if (ev.displayed)
        capture_packet(ev.pkt.code, ev.rec.collector.packet());
}

void TForm_LogKorb::update_record() {
    main_.set_capture_on(capture_on_);
}

void TForm_LogKorb::Button_OpenClick() {
    ui::FileRequest r;
    r.title = "KORB Log File";
    r.filter = "KORB Files (*.krb)|*.krb|All Files (*.*)|*.*";
    r.default_ext = ".krb";
    r.preset_name = " ";
    r.must_exist = false; // capture files are usually new
    std::string path;
    // Without a dialog service, or after a cancel, the earlier file name stays in force.
    if (files_ == nullptr || !files_->choose(r, path) || path.empty())
        return;
    file_name_ = path;
    Panel_Filename.set_caption(file_name_);
}

void TForm_LogKorb::Button_StartClick() {
    // A single blank is the mark for "no file chosen", the same value file_name_ starts with.
    if (file_name_ == " ") {
        main_.message(
            {"No KORB file selected.", "Error", ui::MsgButtons::OK, ui::MsgIcon::Warning});
        return;
    }
    if (capture_on_)
        return; // Start is disabled while on; a second file would leak the first
    // Never blocking: a FIFO with a reader is a live capture (korb_dump --follow at its
    // other end), one without, or anything else not a regular file, is refused at once.
    std::array<char, 160> why{};
    file_.reset(
        platform::open_output_file(file_name_.c_str(), CheckBox_Append.checked(), true, why));
    if (!file_) {
        main_.message({"Unable to open data record file.\n" + file_name_ + ": " + why.data(),
                       "Error", ui::MsgButtons::OK, ui::MsgIcon::Warning});
        return;
    }
    // The state changes only once the file is open, so a failed open leaves the dialog ready for
    // another Start.
    capture_on_ = true;
    write_error_shown_ = false;
    pending_ = false;
    Timer_Flush.set_timer_enabled(true);
    update_record();
    Button_Open.set_enabled(false);
    Button_Start.set_enabled(false);
    Label_OnOff.set_caption("On");
    // Takes back the red that a write error in an earlier capture may have left.
    Label_OnOff.set_font_color(ui::kWindowText);
    Shape_OnOff.set_color(ui::kLime);
}

bool TForm_LogKorb::close_file() {
    Timer_Flush.set_timer_enabled(false);
    pending_ = false;
    if (!file_)
        return true;
    // Flush and close are checked separately, and the errno of the first failure is kept, because
    // a later call could overwrite the real cause.
    close_errno_ = 0;
    const bool flushed = std::fflush(file_.get()) == 0;
    if (!flushed)
        close_errno_ = errno;
    // release() gives up ownership before fclose, so file_ cannot close the stream a second time;
    // the stream is gone even when fclose fails.
    const bool closed = std::fclose(file_.release()) == 0;
    if (!closed && close_errno_ == 0)
        close_errno_ = errno;
    return flushed && closed;
}

void TForm_LogKorb::Button_StopClick() {
    // From here on capture_packet drops packets, before the file is closed.
    capture_on_ = false;
    update_record();
    Button_Open.set_enabled(true);
    Button_Start.set_enabled(true);
    Label_OnOff.set_caption("Off");
    Shape_OnOff.set_color(ui::kGrey);
    // With no file open close_file returns true, so Stop without a capture shows no message.
    if (!close_file())
        main_.message({"Unable to write all of data record file " + file_name_ + ".\n" +
                           path_error(file_name_, close_errno_),
                       "Error", ui::MsgButtons::OK, ui::MsgIcon::Error});
}

// Unlike Stop, this leaves the controls and the main form's capture state alone and shows its box
// through main_.msg directly.
void TForm_LogKorb::close_capture() {
    capture_on_ = false;
    if (!close_file())
        main_.msg.show({"Unable to write all of data record file " + file_name_ + ".\n" +
                            path_error(file_name_, close_errno_),
                        "Error", ui::MsgButtons::OK, ui::MsgIcon::Error});
}

void TForm_LogKorb::write_through() {
    if (!pending_ || !file_)
        return;
    // Cleared before the flush, so after a failure the next attempt waits for another frame.
    pending_ = false;
    if (std::fflush(file_.get()) == 0 || write_error_shown_)
        return;
    write_error_shown_ = true;
    Label_OnOff.set_font_color(ui::kRed);
    main_.message({"Error writing data record file " + file_name_ + "; frames are missing.",
                   "Error", ui::MsgButtons::OK, ui::MsgIcon::Error});
}

void TForm_LogKorb::capture_packet(std::uint8_t code, std::span<const std::uint8_t> data) {
    if (!capture_on_ || !file_)
        return;
    std::array<std::uint8_t, kCaptureFrameMax> frame;
    const std::size_t n = capture_frame(code, data, frame);
    if (n == 0)
        return;
    // Set before the write, so that even a partly written frame is flushed by the next tick.
    pending_ = true;
    // The write goes to a buffer, so a full disk may show up only in write_through; both places
    // share write_error_shown_.
    if (std::fwrite(frame.data(), 1, n, file_.get()) == n || write_error_shown_)
        return;
    // Capture goes on; the user learns once that the file is missing frames.
    write_error_shown_ = true;
    Label_OnOff.set_font_color(ui::kRed);
    main_.message({"Error writing data record file " + file_name_ + "; frames are missing.",
                   "Error", ui::MsgButtons::OK, ui::MsgIcon::Error});
}

} // namespace watch
