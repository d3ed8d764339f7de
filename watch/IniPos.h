// The initial position dialog, and the position download to a file.
#pragma once

#include "ui/form.h"
#include "ui/services.h"
#include "watch/Track_send.h"
#include "watch/Track_time.h"
#include "watch/port_data.h"

#include "watch/convert.h" // text_to_float

#include <cstdint>
#include <string>

namespace watch {

// One position line: format code (1 ECEF, 0 LLA) and three numbers. False when the first
// four words of the file (separated by any whitespace) are not a whole integer and three whole
// numbers that a single-precision value holds: "1.5 2 3 4" or "0 1 2 3x" are no position, and
// "nan" or "1e39" would only fail later, at Apply or in the receiver.
struct PositionLine {
    int code = 0;
    float a = 0, b = 0, c = 0;
};
inline constexpr std::size_t kPositionWordMax = 63; // a longer word is no number of the file
bool read_position_line(std::FILE* f, PositionLine& line);

class TForm_InitialPos : public ui::Form {
public:
    TForm_InitialPos(Sender& sender, ui::MessageBoxService& msg, ui::FileDialogService& files);

    ui::RadioGroup RadioGroup_PosMode{*this, "RadioGroup_PosMode"};
    ui::GroupBox GroupBox_LLA{*this, "GroupBox_LLA"};
    ui::Label Label_Lat{*this, "Label_Lat", &GroupBox_LLA};
    ui::Edit Edit_Lat{*this, "Edit_Lat", &GroupBox_LLA};
    ui::Label Label_LatUnit{*this, "Label_LatUnit", &GroupBox_LLA};
    ui::Label Label_Lon{*this, "Label_Lon", &GroupBox_LLA};
    ui::Edit Edit_Lon{*this, "Edit_Lon", &GroupBox_LLA};
    ui::Label Label_LonUnit{*this, "Label_LonUnit", &GroupBox_LLA};
    ui::Label Label_Alt{*this, "Label_Alt", &GroupBox_LLA};
    ui::Edit Edit_Alt{*this, "Edit_Alt", &GroupBox_LLA};
    ui::Label Label_AltUnit{*this, "Label_AltUnit", &GroupBox_LLA};
    ui::Button Button_File1{*this, "Button_File1", &GroupBox_LLA};
    ui::GroupBox GroupBox_ECEF{*this, "GroupBox_ECEF"};
    ui::Label Label_X{*this, "Label_X", &GroupBox_ECEF};
    ui::Edit Edit_X{*this, "Edit_X", &GroupBox_ECEF};
    ui::Label Label_XUnit{*this, "Label_XUnit", &GroupBox_ECEF};
    ui::Label Label_Y{*this, "Label_Y", &GroupBox_ECEF};
    ui::Edit Edit_Y{*this, "Edit_Y", &GroupBox_ECEF};
    ui::Label Label_YUnit{*this, "Label_YUnit", &GroupBox_ECEF};
    ui::Label Label_Z{*this, "Label_Z", &GroupBox_ECEF};
    ui::Edit Edit_Z{*this, "Edit_Z", &GroupBox_ECEF};
    ui::Label Label_ZUnit{*this, "Label_ZUnit", &GroupBox_ECEF};
    ui::Button Button_File2{*this, "Button_File2", &GroupBox_ECEF};
    ui::Button Button_OK{*this, "Button_OK"};
    ui::Button Button_Apply{*this, "Button_Apply"};
    ui::Button Button_Cancel{*this, "Button_Cancel"};

    ui::FileRequest OpenDialog_Position{"", "Data Files (*.dat)|*.dat|All Files (*.*)|*.*", ".dat",
                                        " ", true};

    void RadioGroup_PosModeClick();
    // False when a text did not convert (nothing was sent).
    bool Button_ApplyClick();
    void Button_OKClick();
    void Button_CancelClick() { user_close(); }
    void Button_FileClick();

private:
    Sender& sender_;
    ui::MessageBoxService& msg_;
    ui::FileDialogService& files_;
};

// The position download: the file dialog, the line in the report's format, the box that
// shows it. Runs after the tick that handled the report (it waits for the user).
void download_position(std::uint8_t code, const PortFix& fix, ui::MessageBoxService& msg,
                       ui::FileDialogService& files);

} // namespace watch
