// The serial port dialog: the receiver's two ports through 0xBC, and the apply step that can
// bring the PC side of the link to the same line settings.
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"

namespace watch {

class TForm_Main;
struct ReceiverPortSettings;

class TForm_Serial : public ui::Form {
public:
    explicit TForm_Serial(TForm_Main& main);

    ui::Panel Panel_Port1{*this, "Panel_Port1"};
    ui::Label Label_Port1{*this, "Label_Port1", &Panel_Port1};
    ui::Label Label_Port1BaudRate{*this, "Label_Port1BaudRate", &Panel_Port1};
    ui::ComboBox ComboBox_Port1BaudRate{*this, "ComboBox_Port1BaudRate", &Panel_Port1};
    ui::Label Label_Port1DataBits{*this, "Label_Port1DataBits", &Panel_Port1};
    ui::ComboBox ComboBox_Port1DataBits{*this, "ComboBox_Port1DataBits", &Panel_Port1};
    ui::Label Label_Port1Parity{*this, "Label_Port1Parity", &Panel_Port1};
    ui::ComboBox ComboBox_Port1Parity{*this, "ComboBox_Port1Parity", &Panel_Port1};
    ui::Label Label_Port1StopBits{*this, "Label_Port1StopBits", &Panel_Port1};
    ui::ComboBox ComboBox_Port1StopBits{*this, "ComboBox_Port1StopBits", &Panel_Port1};
    ui::Label Label_Port1ProtocolIn{*this, "Label_Port1ProtocolIn", &Panel_Port1};
    ui::ComboBox ComboBox_Port1ProtocolIn{*this, "ComboBox_Port1ProtocolIn", &Panel_Port1};
    ui::Label Label_Port1ProtocolOut{*this, "Label_Port1ProtocolOut", &Panel_Port1};
    ui::ComboBox ComboBox_Port1ProtocolOut{*this, "ComboBox_Port1ProtocolOut", &Panel_Port1};
    ui::Button Button_Port1{*this, "Button_Port1", &Panel_Port1};

    ui::Panel Panel_Port2{*this, "Panel_Port2"};
    ui::Label Label_Port2{*this, "Label_Port2", &Panel_Port2};
    ui::Label Label_Port2BaudRate{*this, "Label_Port2BaudRate", &Panel_Port2};
    ui::ComboBox ComboBox_Port2BaudRate{*this, "ComboBox_Port2BaudRate", &Panel_Port2};
    ui::Label Label_Port2DataBits{*this, "Label_Port2DataBits", &Panel_Port2};
    ui::ComboBox ComboBox_Port2DataBits{*this, "ComboBox_Port2DataBits", &Panel_Port2};
    ui::Label Label_Port2Parity{*this, "Label_Port2Parity", &Panel_Port2};
    ui::ComboBox ComboBox_Port2Parity{*this, "ComboBox_Port2Parity", &Panel_Port2};
    ui::Label Label_Port2StopBits{*this, "Label_Port2StopBits", &Panel_Port2};
    ui::ComboBox ComboBox_Port2StopBits{*this, "ComboBox_Port2StopBits", &Panel_Port2};
    ui::Label Label_Port2ProtocolIn{*this, "Label_Port2ProtocolIn", &Panel_Port2};
    ui::ComboBox ComboBox_Port2ProtocolIn{*this, "ComboBox_Port2ProtocolIn", &Panel_Port2};
    ui::Label Label_Port2ProtocolOut{*this, "Label_Port2ProtocolOut", &Panel_Port2};
    ui::ComboBox ComboBox_Port2ProtocolOut{*this, "ComboBox_Port2ProtocolOut", &Panel_Port2};
    ui::Button Button_Port2{*this, "Button_Port2", &Panel_Port2};

    ui::Button Button_Cancel{*this, "Button_Cancel"};

    void Button_Port1Click();
    void Button_Port2Click();
    void Button_CancelClick();

    // Report 0xBC of the displayed port: fills the panel of the port it names.
    void show_port_config(const korb::KORBPKT& pkt);

private:
    // The six lists of one panel, in the order of the record's fields.
    struct PortLists {
        ui::ComboBox *baud, *data_bits, *parity, *stop_bits, *protocol_in, *protocol_out;
    };
    PortLists lists(int port);
    void set_port(int port);

    TForm_Main& main_;
};

// Sends 0xBC set with the record and, when the user agrees, changes the PC side of the
// displayed port (every open port with Tx All lit) once the command has left at the old
// line speed.
void apply_receiver_port_settings(TForm_Main& main, const ReceiverPortSettings& settings);

} // namespace watch
