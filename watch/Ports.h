// The ports window: one row per COM number with its device, line, state, link counters,
// diagnosis and the receiver's firmware version, refreshed once a second.
#pragma once

#include "rx/receiver_state.h"
#include "ui/form.h"
#include "watch/control_array.h"
#include "watch/link.h"
#include "watch/report_listener.h"

#include <array>
#include <cstddef>

namespace watch {

class TForm_Main;

class TForm_Ports : public ui::Form, public ReportListener {
public:
    // Opened from the Window menu of the main window.
    explicit TForm_Ports(TForm_Main& main);

    // Each port's receiver state, for its firmware version.
    void on_report(const ReportEvent& ev) override;
    // Every row from the port records, the counters and the receiver states.
    void refresh();
    // The selected row's COM number, 0 for none.
    int selected() const { return selected_; }
    void select(int com);

    static constexpr std::size_t kColumns = 15;
    ControlArray<ui::Label, kColumns> Label_Head{*this, "Label_Head"};
    // Column c of row r is cell[c][r].
    std::array<ControlArray<ui::Panel, kPortCount>, kColumns> cell{{
        {*this, "Panel_Com"},
        {*this, "Panel_Device"},
        {*this, "Panel_Line"},
        {*this, "Panel_State"},
        {*this, "Panel_In"},
        {*this, "Panel_Out"},
        {*this, "Panel_Packets"},
        {*this, "Panel_Garbage"},
        {*this, "Panel_Cut"},
        {*this, "Panel_Dropped"},
        {*this, "Panel_Queue"},
        {*this, "Panel_Reopens"},
        {*this, "Panel_Quiet"},
        {*this, "Panel_Diagnosis"},
        {*this, "Panel_Firmware"},
    }};
    ui::Button Button_Display{*this, "Button_Display"};
    ui::Button Button_Close{*this, "Button_Close"};
    ui::Timer Timer_Refresh{*this, "Timer_Refresh"};

    const rx::ReceiverState& receiver(int port_index) const {
        return receivers_[static_cast<std::size_t>(port_index)];
    }

private:
    TForm_Main& main_;
    std::array<rx::ReceiverState, kPortCount> receivers_{};
    int selected_ = 0;
};

} // namespace watch
