// The 1 Hz history of every monitored port, fed from the receiver states the ports window
// keeps; the charts and the stability window read the displayed port's.
#pragma once

#include "rx/history.h"
#include "watch/Ports.h"
#include "watch/report_listener.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace watch {

// The last moment a receiver's own time was fresh: its UTC and the host's monotonic time then.
struct ReceiverClockAnchor {
    bool set = false;
    rx::UtcTime utc{};
    rx::MonoTime host{};
};

// How long a receiver's last time report carries on the host's monotonic clock.
inline constexpr std::chrono::minutes kClockCarry{10};

// The UTC second a packet arriving at `now` belongs to, on the receiver's clock. A navigation
// receiver reports its time only when asked (once, at start), while its fixes go on every
// second: its last fresh time carries forward on the monotonic clock, so its history keeps
// one continuous time axis. A receiver that reports its time as not valid gives no second.
std::optional<std::int64_t> receiver_second(const rx::ReceiverState& s, rx::MonoTime now,
                                            ReceiverClockAnchor& anchor);

class PortHistories : public ReportListener {
public:
    // Listens after the ports window, so its receiver state already holds the packet.
    explicit PortHistories(const TForm_Ports& ports) : ports_(ports) {}

    // Records a sample once per UTC second of the receiver's time; none while it has no time.
    void on_report(const ReportEvent& ev) override;
    void record(int port_index, std::int64_t utc_second, rx::MonoTime now);

    // Empty until the port's first report.
    const rx::History& history(int port_index) const;
    // A change count per port: a window redraws only when it moved.
    std::uint64_t revision(int port_index) const;
    // Applies to every port, also those already recording.
    void set_length(std::chrono::seconds length);
    rx::History& mutable_history(int port_index); // benchmarks and tests fill it

    static constexpr std::int64_t kRestartStep = 3600;

private:
    const TForm_Ports& ports_;
    std::chrono::seconds length_ = rx::kDefaultHistory;
    std::array<std::unique_ptr<rx::History>, kPortCount> histories_{};
    std::array<std::int64_t, kPortCount> last_second_{};
    std::array<ReceiverClockAnchor, kPortCount> anchors_{};
    std::array<std::uint64_t, kPortCount> revision_{};
};

} // namespace watch
