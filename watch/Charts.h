// The charts window: the displayed port's history over a chosen span, and its CSV export; and
// the frequency stability window: OADEV, MDEV and TDEV of the bias series.
#pragma once

#include "ui/form.h"
#include "ui/plot.h"
#include "ui/services.h"
#include "watch/control_array.h"
#include "watch/plot_models.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <string>

namespace watch {

class TForm_Main;
class PortHistories;

// Writes text to a file the user picks; a failure is named in a message box.
void export_text(ui::FileDialogService* files, ui::MessageBoxService& msg, const char* title,
                 const std::string& text);

class TForm_Charts : public ui::Form {
public:
    // Applies the saved history length (or the default) to the ports' histories.
    TForm_Charts(TForm_Main& main, PortHistories& histories, ui::FileDialogService* files);
    // Redraws when the history moved on by a point of the span (each point covers span/1500 s),
    // one chart per call so that a timer tick stays short.
    void refresh();
    // Every chart now (opening, a span chosen).
    void draw_all();
    void set_span(std::size_t index);
    std::int64_t span_seconds() const;
    // How long every port's history is (an index of history_lengths()). The user's choice in
    // ComboBox_History is also saved for the next run.
    void set_history_length(std::size_t index);
    // The CSV of what is shown: the span's seconds and the series on the charts.
    std::string csv() const;

    ControlArray<ui::Button, 5> Button_Span{*this, "Button_Span"};
    ui::Label Label_History{*this, "Label_History"};
    ui::ComboBox ComboBox_History{*this, "ComboBox_History"};
    ui::Button Button_Export{*this, "Button_Export"};
    ui::Button Button_Close{*this, "Button_Close"};
    ui::Plot Plot_Satellites{*this, "Plot_Satellites"};
    ui::Plot Plot_Position{*this, "Plot_Position"};
    ui::Plot Plot_Bias{*this, "Plot_Bias"};
    ui::Plot Plot_Timing{*this, "Plot_Timing"};
    ui::Timer Timer_Refresh{*this, "Timer_Refresh"};

private:
    static constexpr std::size_t kPlots = 4;
    void draw_plot(std::size_t which);

    TForm_Main& main_;
    PortHistories& histories_;
    ui::FileDialogService* files_;
    std::size_t next_plot_ = kPlots;
    std::size_t span_ = 1;
    int drawn_port_ = -1;
    std::size_t drawn_span_ = 99;
    std::int64_t drawn_second_ = 0;
    std::uint64_t drawn_revision_ = 0;
};

class TForm_Stability : public ui::Form {
public:
    TForm_Stability(TForm_Main& main, const PortHistories& histories, ui::FileDialogService* files);
    ~TForm_Stability() override;
    // Starts a computation on a copy of the bias series at most every 10 s, and shows a
    // finished one; the timer never waits for it.
    void refresh();
    // Waits for a running computation and shows it (tests, benchmarks).
    void finish_pending();
    const StabilityCurves& curves() const { return curves_; }

    ui::Plot Plot_Stability{*this, "Plot_Stability"};
    ui::Label Label_Table{*this, "Label_Table"};
    ui::Memo Memo_Table{*this, "Memo_Table"};
    ui::Label Label_Gaps{*this, "Label_Gaps"};
    ui::Button Button_Export{*this, "Button_Export"};
    ui::Button Button_Close{*this, "Button_Close"};
    ui::Timer Timer_Refresh{*this, "Timer_Refresh"};

    static constexpr std::chrono::seconds kMinInterval{10};

private:
    void show_curves(StabilityCurves c);

    TForm_Main& main_;
    const PortHistories& histories_;
    ui::FileDialogService* files_;
    std::future<StabilityCurves> pending_;
    StabilityCurves curves_;
    std::chrono::steady_clock::time_point started_{};
    int drawn_port_ = -1;
    std::uint64_t drawn_revision_ = 0;
};

} // namespace watch
