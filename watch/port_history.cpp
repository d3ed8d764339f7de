// The per-port history.
#include "watch/port_history.h"

#include "watch/main.h"

namespace watch {

namespace {
const rx::History& empty_history() {
    static const rx::History h(rx::kMinHistory);
    return h;
}
} // namespace

std::optional<std::int64_t> receiver_second(const rx::ReceiverState& s, rx::MonoTime now,
                                            ReceiverClockAnchor& anchor) {
    // Anchored at the packet that brought the time, so the seconds between two time reports
    // advance instead of repeating the last one.
    if (const auto fresh = rx::utc_time(s, now))
        anchor = {true, *fresh, s.time.stamp.host};
    if (!anchor.set || !s.time.stamp.valid || now < anchor.host || now - anchor.host > kClockCarry)
        return std::nullopt;
    const rx::UtcTime utc =
        anchor.utc + std::chrono::duration_cast<rx::UtcTime::duration>(now - anchor.host);
    return std::chrono::floor<std::chrono::seconds>(utc).time_since_epoch().count();
}

void PortHistories::on_report(const ReportEvent& ev) {
    const int port = ev.rec.port_index;
    if (port < 0 || port >= kPortCount || ev.row == nullptr)
        return;
    const rx::MonoTime now = rx::MonoClock::now();
    const rx::ReceiverState& s = ports_.receiver(port);
    // The receiver's own seconds: the stability plot needs its tau0, and a receiver without
    // time gives no sample (a gap) rather than one on another clock.
    const auto second = receiver_second(s, now, anchors_[static_cast<std::size_t>(port)]);
    if (!second)
        return;
    record(port, *second, now);
}

void PortHistories::record(int port_index, std::int64_t utc_second, rx::MonoTime now) {
    const auto i = static_cast<std::size_t>(port_index);
    // Later packets of the same second would only replace the sample: take the first.
    if (histories_[i] && last_second_[i] == utc_second)
        return;
    // A receiver whose time went back by more than an hour was reset or replaced: start over
    // rather than drop every sample until its clock catches up.
    if (histories_[i] && histories_[i]->size() > 0 &&
        utc_second < histories_[i]->last_second() - kRestartStep)
        histories_[i]->clear();
    mutable_history(port_index).record(ports_.receiver(port_index), utc_second, now);
    last_second_[i] = utc_second;
    ++revision_[i];
}

const rx::History& PortHistories::history(int port_index) const {
    if (port_index < 0 || port_index >= kPortCount)
        return empty_history();
    const auto& h = histories_[static_cast<std::size_t>(port_index)];
    return h ? *h : empty_history();
}

rx::History& PortHistories::mutable_history(int port_index) {
    auto& h = histories_[static_cast<std::size_t>(port_index)];
    if (!h)
        h = std::make_unique<rx::History>(length_);
    ++revision_[static_cast<std::size_t>(port_index)];
    return *h;
}

std::uint64_t PortHistories::revision(int port_index) const {
    if (port_index < 0 || port_index >= kPortCount)
        return 0;
    return revision_[static_cast<std::size_t>(port_index)];
}

void PortHistories::set_length(std::chrono::seconds length) {
    if (length == length_)
        return; // a history set to its own length would still copy every sample
    length_ = length;
    for (auto& h : histories_)
        if (h)
            h->set_length(length);
}

} // namespace watch
