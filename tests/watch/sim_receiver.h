// A simulated receiver on a pseudo-terminal, stepped by the test in 200 ms steps, and the
// whole monitor started on such receivers.
#pragma once

#include "pty.h"
#include "sim/sim_model.h"
#include "watch/m3watch.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <termios.h>
#include <vector>

namespace watch_test {

struct SimulatedReceiver {
    Pty pty;
    sim::Receiver rx;

    explicit SimulatedReceiver(const sim::Config& cfg) { sim::init(rx, cfg); }
    // The receiver hears the monitor only while the monitor's line matches its own, as far as a
    // pseudo-terminal shows it (speed and stop bits); off, it always does.
    bool follow_line = false;
    // One 200 ms step: what the monitor sent goes in, what falls due comes out (and is
    // returned, for tests that compare it with what the monitor kept).
    Bytes step() {
        if (follow_line)
            sim::set_client_line(rx, client_line());
        Bytes in = pty.take(0);
        if (!in.empty())
            sim::feed(rx, in);
        sim::advance(rx, 200);
        std::array<std::uint8_t, 8192> out{};
        const std::size_t n = sim::take_output(rx, out);
        Bytes sent(out.begin(), out.begin() + static_cast<long>(n));
        pty.send(sent);
        return sent;
    }

    sim::ClientLine client_line() const {
        sim::ClientLine c;
        c.framing_visible = false;
        termios t{};
        if (::tcgetattr(pty.master.get(), &t) != 0)
            return c;
        switch (cfgetispeed(&t)) {
        case B2400: c.line.baud = 5; break;
        case B4800: c.line.baud = 6; break;
        case B9600: c.line.baud = 7; break;
        case B19200: c.line.baud = 8; break;
        case B38400: c.line.baud = 9; break;
        default: c.line.baud = 0; break; // no receiver port runs at it
        }
        c.line.stop_bits = (t.c_cflag & CSTOPB) ? 1 : 0;
        return c;
    }
};

// M3Watch on COM1.. mapped to the given device paths, with scripted boxes, prompt and file
// dialogs. Each tick steps the receivers (a null one is silent), then fires the timer.
struct WatchOnSim {
    ui::ScriptedMessageBox box;
    ui::ScriptedModalForm modal;
    ui::ScriptedFileDialog files;
    watch::M3Watch w{box, modal};
    std::vector<SimulatedReceiver*> receivers;

    // False when the monitor would not start.
    [[nodiscard]] bool start_paths(const std::vector<std::string>& paths,
                                   std::span<const char* const> args) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            map_ += (i ? ",COM" : "COM") + std::to_string(i + 1) + "=" + paths[i];
        platform::PortSources sources;
        sources.ports_env = map_.c_str();
        w.file_dialogs = &files;
        return w.start(args, sources);
    }
    // Starts on the receivers themselves, COM1 first.
    [[nodiscard]] bool start(std::vector<SimulatedReceiver*> on,
                             std::span<const char* const> args) {
        receivers = std::move(on);
        std::vector<std::string> paths;
        for (const SimulatedReceiver* r : receivers)
            paths.emplace_back(r->pty.path());
        return start_paths(paths, args);
    }
    // Ticks of 200 ms; returns what the first receiver sent.
    Bytes run(int ticks) {
        Bytes first;
        for (int t = 0; t < ticks; ++t) {
            for (std::size_t i = 0; i < receivers.size(); ++i) {
                if (receivers[i] == nullptr)
                    continue;
                const Bytes sent = receivers[i]->step();
                if (i == 0)
                    first.insert(first.end(), sent.begin(), sent.end());
            }
            settle();
            w.main->Timer_KORB.fire();
        }
        return first;
    }
    watch::TForm_Main& main() { return *w.main; }

private:
    std::string map_;
};

} // namespace watch_test
