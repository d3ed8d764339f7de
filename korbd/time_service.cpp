// The time service.
#include "korbd/time_service.h"

#include "korbd/service.h"

#include "korb/k_format.h"
#include "korb/k_rpt_nav.h"
#include "korb/k_send_forms.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace korbd {

// Turns timing packets from the ports that have a time sink into samples for chronyd, the shared
// memory segment and gpsd. configure() builds or drops one Feed per COM port, and on_packet()
// looks the Feed up, runs the state gate, names the UTC second, then sends the serial sample
// through deliver() and the paired pulse itself. Counters sit outside the Feed, so they survive a
// rebuild, while the Feed holds what was last logged, so that a lasting condition is logged once.
// Requests for the UTC parameters run beside this, because gate() and leap_flag() both read them.
struct TimeService::Feed {
    PortSection settings;
    std::unique_ptr<ChronySock> sock, pps_sock;
    std::unique_ptr<ShmRefclock> shm;
    std::unique_ptr<PpsSource> pps;
    PulsePairer pairer;
    std::optional<Suppress> reason; // the last reason logged; empty while sending
    bool started = false;           // a first sample (or suppression) was logged
    int sock_error = 0, shm_error = 0, pps_sock_error = 0;
    std::string pps_error;
};

namespace {

constexpr auto kUtcInterval = std::chrono::hours(1);

// Compares the settings a Feed is built from or uses for its samples. A key added to Feed must be
// added here too, or a config change to it leaves the old Feed running.
bool time_keys_equal(const PortSection& a, const PortSection& b) {
    return a.chrony_sock == b.chrony_sock && a.chrony_pps_sock == b.chrony_pps_sock &&
           a.shm_unit == b.shm_unit && a.packet_names_next == b.packet_names_next &&
           a.delay == b.delay && a.pps == b.pps;
}

std::string offset_text(double s) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%+.6f s", s);
    return buf;
}

} // namespace

TimeService::TimeService(Service& service, PpsFactory pps)
    : service_(service), log_(service.log()), pps_factory_(std::move(pps)), hourly_(service.io()) {
    // An empty factory means real kernel pulses; a caller that passes its own keeps it.
    if (!pps_factory_)
        pps_factory_ = [](const std::string& path) { return std::make_unique<KernelPps>(path); };
    service_.add_packet_observer(*this);
    service_.add_port_observer(*this);
    service_.on_config([this](const Config& cfg) { configure(cfg); });
    schedule_hourly();
}

// Cancelling completes the pending wait with an error, on which the handler returns without using
// the service or rearming.
TimeService::~TimeService() {
    hourly_.cancel();
}

// COM numbers start at 1 and the array at 0. A number outside the range, 0 included (it wraps to a
// huge index), makes at() throw std::out_of_range.
const TimeCounters& TimeService::counters(int com) const {
    return counters_.at(static_cast<std::size_t>(com - 1));
}

bool TimeService::feeding(int com) const {
    return feeds_.at(static_cast<std::size_t>(com - 1)) != nullptr;
}

void TimeService::configure(const Config& cfg) {
    for (int com = 1; com <= kMaxCom; ++com) {
        const auto i = static_cast<std::size_t>(com - 1);
        const PortSection& p = cfg.port[i];
        // Either serial sink makes a Feed. A `pps` key alone does not, since pulses are handled as
        // part of a fed port.
        const bool wanted = !p.chrony_sock.empty() || p.shm_unit.has_value();
        if (!wanted) {
            // Destroys the sinks and the pulse source but leaves counters_[i], so the totals
            // continue if the port is fed again.
            feeds_[i].reset();
            continue;
        }
        // Keeping an unchanged Feed preserves its pairing state and logged errors, so a reload
        // that touches other keys causes no gap and no repeated messages.
        if (feeds_[i] && time_keys_equal(feeds_[i]->settings, p))
            continue;
        // The new Feed is complete before it replaces the old one, so for a moment both exist,
        // even on the same socket path or SHM unit.
        auto f = std::make_unique<Feed>();
        f->settings = p;
        const std::string name = "COM" + std::to_string(com);
        std::string where;
        if (!p.chrony_sock.empty()) {
            f->sock = std::make_unique<ChronySock>(p.chrony_sock);
            where += " chronyd socket " + p.chrony_sock;
        }
        if (p.shm_unit) {
            f->shm = std::make_unique<ShmRefclock>(*p.shm_unit);
            where += (where.empty() ? " SHM unit " : ", SHM unit ") + std::to_string(*p.shm_unit);
        }
        if (!p.pps.empty()) {
            f->pps = pps_factory_(p.pps);
            where += ", pulses from " + p.pps;
            // Nested under the pulse source: without `pps` there are no edges to send, and the
            // pulse socket setting has no effect.
            if (!p.chrony_pps_sock.empty()) {
                f->pps_sock = std::make_unique<ChronySock>(p.chrony_pps_sock);
                where += " to " + p.chrony_pps_sock;
            }
        }
        log_.info(name + ": time samples to" + where);
        // Read before the move below overwrites the slot. A port that was already fed has had its
        // request at open or from the earlier Feed, so a mere change of settings does not ask
        // again.
        const bool had = feeds_[i] != nullptr;
        feeds_[i] = std::move(f);
        if (!had)
            if (ReceiverPort* port = service_.port(com); port && port->is_open())
                request_utc(*port);
    }
}

// Asks for the UTC parameters without waiting for a reply. They let gate() pass when the time
// report itself lacks a valid offset, and they are the sole source of the leap flag.
void TimeService::request_utc(ReceiverPort& port) {
    korb::KORBPKT cmd{};
    korb::cmd_0x2F(cmd);
    const korb::monitor::PacketBytes bytes = korb::monitor::packet_bytes(cmd);
    port.send_packet(bytes.span());
}

void TimeService::schedule_hourly() {
    hourly_.expires_after(kUtcInterval);
    // The timer fires once per arming, so the handler arms it again after its requests; an early
    // return on any path but the error would end the hourly cycle.
    hourly_.async_wait([this](const boost::system::error_code& ec) {
        if (ec)
            return;
        for (ReceiverPort* p : service_.receiver_ports())
            if (feeding(p->com()) && p->is_open())
                request_utc(*p);
        schedule_hourly();
    });
}

void TimeService::on_port_opened(ReceiverPort& port) {
    if (feeding(port.com()))
        request_utc(port);
}

void TimeService::on_packet(const PacketEvent& e) {
    // The length is tested before buf[0], the subcode, is read. Other packets, including the
    // supplemental 0x8F-AC, end here.
    if (e.packet.code != 0x8F || e.packet.len < 1 || e.packet.buf[0] != 0xAB)
        return;
    const auto i = static_cast<std::size_t>(e.port.com() - 1);
    Feed* f = feeds_[i].get();
    if (!f)
        return;
    TimeCounters& c = counters_[i];
    const std::string& name = e.port.name();
    const rx::ReceiverState& s = e.port.state();

    // Read the edge now, whatever the gate says, so a suppressed second's edge is not paired
    // with the next packet.
    std::optional<Edge> edge;
    if (f->pps) {
        edge = f->pps->latest();
        if (f->pps->error() != f->pps_error) {
            f->pps_error = f->pps->error();
            if (!f->pps_error.empty())
                log_.warning(name + ": PPS source: " + f->pps_error);
        }
    }

    // Judged at the packet's arrival time rather than at the time of handling, so a delay in
    // between does not make the reports look older than they were.
    std::optional<Suppress> why = gate(s, e.arrival_mono);
    TimingPacket tp;
    std::optional<std::int64_t> named;
    if (!why) {
        // The parser fills narrow unsigned fields, while TimingPacket holds ints so that
        // packet_utc_second() can do signed arithmetic and range checks.
        std::uint16_t year = 0;
        std::uint8_t sec = 0, min = 0, hour = 0, day = 0, month = 0;
        if (korb::rpt_0x8FAB(e.packet, tp.tow, tp.week, tp.utc_offset, tp.flag, sec, min, hour, day,
                             month, year) != 0)
            why = Suppress::BadPacket;
        tp.second = sec, tp.minute = min, tp.hour = hour, tp.day = day, tp.month = month;
        tp.year = year;
        if (!why) {
            named = packet_utc_second(tp, s.settings.week_pivot);
            // packet_utc_second() returns empty both for 23:59:60 and for bad fields; the second
            // value 60 in the UTC form tells them apart for the counter.
            if (!named)
                why = (tp.flag & 0x01) && tp.second == 60 ? Suppress::LeapSecond
                                                          : Suppress::BadPacket;
            else if (is_inserted_second(s, tp, *named))
                why = Suppress::LeapSecond;
        }
    }
    if (why) {
        ++c.suppressed[static_cast<std::size_t>(*why)];
        // Logs when the reason changes, not per packet: an open antenna lasting an hour gives one
        // warning, while the counter above grows with each packet.
        if (!f->started || f->reason != why)
            log_.warning(name + ": time samples held back: " + suppress_text(*why));
        f->reason = why;
        f->started = true;
        if (log_.enabled(LogLevel::Debug))
            log_.debug(name + ": time sample held back (" + suppress_name(*why) + "), " +
                       std::to_string(c.suppressed_total()) + " so far");
        return;
    }
    // An empty reason means either a new Feed or one already sending; `started` tells them apart,
    // so the first sample is announced too.
    if (!f->started || f->reason) {
        log_.info(name + ": time samples going out");
        f->reason.reset();
        f->started = true;
    }

    const PacketNames names =
        f->settings.packet_names_next ? PacketNames::NextPps : PacketNames::PreviousPps;
    const int leap = leap_flag(s, *named);
    // With the second 1000 named, arrival at 1000.120 and a delay of 0.1 s, the offset is 1000 -
    // 1000.120 + 0.1 = -0.020 s: the system clock is 20 ms ahead.
    const Sample serial = serial_sample(*named, names, e.arrival, f->settings.delay, leap);
    c.last_offset = serial.offset;
    deliver(*f, c, name, serial);
    if (f->pps) {
        // The pairer counts over its own life and starts at 0 in a new Feed, so the difference is
        // added to the port's lasting total.
        const std::uint64_t before = f->pairer.unpaired();
        if (const auto pulse = f->pairer.pair(*named, names, e.arrival, edge, leap)) {
            // Without a pulse socket the pulse still goes to gpsd below.
            if (f->pps_sock) {
                const int err = f->pps_sock->send(*pulse);
                if (err == 0)
                    ++c.pulses_sent;
                if (err != f->pps_sock_error && err != 0)
                    log_.warning(name + ": cannot send pulses to chronyd at " +
                                 f->pps_sock->path() + ": " + std::strerror(err));
                f->pps_sock_error = err;
            }
            // The pulse's true second: its edge less the offset, on a whole second.
            const timespec real{
                static_cast<time_t>(*named - (names == PacketNames::NextPps ? 1 : 0)), 0};
            // Nanoseconds times 1000, rounded, gives whole picoseconds: 12.345 ns becomes 12345.
            std::optional<long long> qerr;
            if (s.timing.has_supplemental)
                qerr = std::llround(s.timing.pps_quantization_ns * 1000.0);
            service_.gpsd().send_pps(e.port, real, pulse->system, qerr);
        }
        c.unpaired += f->pairer.unpaired() - before;
    }
    if (log_.enabled(LogLevel::Debug))
        log_.debug(name + ": time sample " + std::to_string(c.sent) + ", offset " +
                   offset_text(serial.offset) + ", leap " + std::to_string(leap) + ", " +
                   std::to_string(c.failed) + " failed");
}

// Offers one serial sample to each configured sink; a failure of one does not keep it from the
// other. The sample counts once, as sent if at least one sink took it. Each sink's last errno is
// kept, so a message appears when the result changes: a refused connection warns once and its
// recovery is logged once. The errors start at 0, so a first success is silent.
void TimeService::deliver(Feed& f, TimeCounters& c, const std::string& name, const Sample& s) {
    bool taken = false;
    if (f.sock) {
        const int err = f.sock->send(s);
        if (err != f.sock_error) {
            if (err == 0)
                log_.info(name + ": chronyd takes samples at " + f.sock->path() + " again");
            else
                log_.warning(name + ": cannot send to chronyd at " + f.sock->path() + ": " +
                             std::strerror(err) +
                             (err == ENOENT || err == ECONNREFUSED
                                  ? " (is chronyd running with this refclock SOCK path?)"
                              : err == EACCES ? " (the socket's permissions keep korbd out)"
                                              : ""));
            f.sock_error = err;
        }
        taken = taken || err == 0;
    }
    if (f.shm) {
        const int err = f.shm->write(s);
        if (err != f.shm_error) {
            if (err == 0)
                log_.info(name + ": SHM unit " + std::to_string(f.shm->unit()) + " writable again");
            else
                log_.warning(name + ": cannot attach SHM unit " + std::to_string(f.shm->unit()) +
                             ": " + std::strerror(err) +
                             (err == EACCES ? " (the segment belongs to another user or mode; "
                                              "ipcrm it or run as its owner)"
                                            : ""));
            f.shm_error = err;
        }
        taken = taken || err == 0;
    }
    if (taken)
        ++c.sent;
    else
        ++c.failed;
}

} // namespace korbd
