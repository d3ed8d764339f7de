// The gpsd-compatible server.
#include "korbd/gpsd_server.h"

#include "gpsd/gpsd_nmea.h"
#include "korbd/listener.h"
#include "korbd/receiver_port.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>

namespace korbd {

namespace asio = boost::asio;
using asio::ip::tcp;

// Describes a port for the DEVICE, DEVICES and POLL answers. A closed port gets its path and the
// firmware version last known to its state, but no activation time or line settings, which is how
// a client tells it from an open one.
gpsd::DeviceInfo device_info(const ReceiverPort& port) {
    gpsd::DeviceInfo d;
    d.path = port.path();
    if (port.is_open()) {
        d.activated = port.activated();
        const platform::LineSettings& l = port.line();
        d.bps = l.baud;
        d.parity = l.parity == platform::Parity::None  ? 'N'
                   : l.parity == platform::Parity::Odd ? 'O'
                                                       : 'E';
        d.stopbits = l.stop_bits == platform::StopBits::One ? 1 : 2;
    }
    d.subtype = rx::firmware_version(port.state().versions);
    return d;
}

GpsdServer::GpsdServer(asio::io_context& io, PortDirectory& ports, Log& log, std::string release)
    : io_(io), ports_(ports), log_(log), release_(std::move(release)) {
    // Written once and reused: it greets each accepted client and also answers ?VERSION.
    gpsd::write_version(greeting_, release_);
}

GpsdServer::~GpsdServer() {
    close();
}

// Replaces the whole set of listening addresses, and may be called again while clients are
// connected. On a fatal error it closes the listeners already opened in this call as well, so a
// false result leaves none of them listening.
bool GpsdServer::listen(const std::vector<ListenAddress>& addresses) {
    close_acceptors(); // connected clients stay: a reload may move the addresses

    for (const ListenAddress& a : addresses) {
        boost::system::error_code ec;
        const auto addr = asio::ip::make_address(a.host, ec);
        if (ec) {
            log_.error("gpsd: " + listen_text(a) + ": not an address");
            close_acceptors();
            return false;
        }
        auto acc = std::make_shared<tcp::acceptor>(io_);
        const tcp::endpoint ep(addr, a.port);
        open_listener(*acc, ep, ec);
        if (ec) {
            if (addr.is_v6() && addr.is_loopback() &&
                (ec == asio::error::address_family_not_supported || ec.value() == EADDRNOTAVAIL) &&
                addresses.size() > 1) {
                log_.warning("gpsd: " + listen_text(a) + ": " + ec.message() +
                             " (no IPv6 here); not listening there");
                continue;
            }
            if (ec == asio::error::address_in_use)
                log_.error("gpsd: cannot listen on " + listen_text(a) +
                           ": the port is taken by another program (a gpsd may run there); "
                           "choose another address with --gpsd ADDR:PORT or the 'gpsd' key");
            else if (ec == asio::error::access_denied)
                log_.error("gpsd: cannot listen on " + listen_text(a) +
                           ": no permission (ports below 1024 need privileges)");
            else
                log_.error("gpsd: cannot listen on " + listen_text(a) + ": " + ec.message());
            close_acceptors();
            return false;
        }
        // The port really bound, for port 0.
        const std::string where =
            listen_text(ListenAddress{a.host, acc->local_endpoint(ec).port()});
        if (!is_loopback(a))
            log_.warning("gpsd: listening on " + where +
                         ", which is not a loopback address: other machines can connect");
        else
            log_.info("gpsd: listening on " + where);
        // The list and the pending accept share ownership of the acceptor, so clearing the list
        // later does not destroy it under a handler that has yet to run.
        acceptors_.push_back(acc);
        accept(acc);
    }
    return true;
}

// Adds the losses of connected clients to the total of those that have left. session_closed moves
// a client's count into the total and empties its slot in the same step, so no line is counted
// twice.
std::uint64_t GpsdServer::lines_dropped() const {
    std::uint64_t n = closed_lines_dropped_;
    for (const auto& s : sessions_)
        if (s)
            n += s->lost_lines();
    return n;
}

// Slots emptied by session_closed stay in the list until its posted cleanup runs, so the size of
// the list would overstate the number of clients.
std::size_t GpsdServer::clients() const {
    return static_cast<std::size_t>(std::count_if(sessions_.begin(), sessions_.end(),
                                                  [](const auto& p) { return p != nullptr; }));
}

// Asks the sockets instead of the settings, so an address configured with port 0 is listed with
// the port the system chose. An acceptor that cannot tell its endpoint is left out.
std::vector<ListenAddress> GpsdServer::bound() const {
    std::vector<ListenAddress> out;
    for (const auto& acc : acceptors_) {
        boost::system::error_code ec;
        const tcp::endpoint ep = acc->local_endpoint(ec);
        if (!ec)
            out.push_back({ep.address().to_string(), ep.port()});
    }
    return out;
}

// Closing makes a pending accept finish with operation_aborted, which ends its chain of accepts.
// Errors from close are ignored because the acceptor is dropped either way.
void GpsdServer::close_acceptors() {
    for (auto& acc : acceptors_) {
        boost::system::error_code ec;
        acc->close(ec);
    }
    acceptors_.clear();
}

void GpsdServer::close() {
    close_acceptors();
    // The list is emptied before any session is closed. A session that calls back into
    // session_closed meanwhile is not found there, so the loop's list stays unchanged and no
    // cleanup is posted to a server that may be in its destructor.
    auto sessions = std::move(sessions_);
    sessions_.clear();
    for (auto& s : sessions)
        if (s) // a closed session waits for its removal as a null entry
            s->close();
}

// Takes one connection and then calls itself for the next, so each acceptor has one accept pending
// at a time. The chain stops when the acceptor is closed.
void GpsdServer::accept(std::shared_ptr<tcp::acceptor> acc) {
    // The handler holds the acceptor: one closed by a reload stays valid until it ran.
    acc->async_accept([this, acc](const boost::system::error_code& ec, tcp::socket sock) {
        // The second test is needed because a connection may have completed, with its handler
        // already queued, before the acceptor was closed. Such a handler sees no error, and
        // without the test it would go on to admit the client and accept again.
        if (ec == asio::error::operation_aborted || !acc->is_open())
            return;
        if (!ec) {
            boost::system::error_code pe;
            const tcp::endpoint remote = sock.remote_endpoint(pe);
            std::string peer =
                pe ? std::string("?")
                   : listen_text(ListenAddress{remote.address().to_string(), remote.port()});
            limit_send_buffer(sock);
            auto s = std::make_shared<ClientSession>(std::move(sock), *this, peer);
            // The new session is not in the list yet, so the comparison is with those already
            // there: with a limit of 64, the 65th client is refused. A refused session never
            // enters the list, so it takes no slot, gets no reports and is ignored by
            // session_closed.
            if (static_cast<int>(clients()) >= max_clients_) {
                log_.warning("gpsd: client " + peer + " refused: already " +
                             std::to_string(clients()) + " clients (max_clients)");
                std::string line;
                gpsd::write_error(line, "too many clients");
                s->start(line);
                s->close_after_sending();
            } else {
                // Listed before it is started, so that a session closing during start is found by
                // session_closed and removed.
                sessions_.push_back(s);
                log_.debug("gpsd: client " + peer + " connected");
                s->start(greeting_);
            }
        } else {
            // Out of descriptors and the like: try again after a pause, not in a busy loop.
            log_.warning(std::string("gpsd: accept failed: ") + ec.message());
            // The handler holds the timer as well, since a timer destroyed at the end of this
            // block would cancel its wait. The return below leaves the next accept to the timer;
            // falling through would start a second chain on the same acceptor.
            auto pause = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(200));
            pause->async_wait([this, acc, pause](const boost::system::error_code& e) {
                if (!e && acc->is_open())
                    accept(acc);
            });
            return;
        }
        accept(acc);
    });
}

// Called by a session that has ended. It books the lost lines, logs the likeliest cause and
// empties the slot; a session that is not listed, such as a refused one, is passed over.
void GpsdServer::session_closed(ClientSession& session) {
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& p) { return p.get() == &session; });
    if (it == sessions_.end())
        return;
    closed_lines_dropped_ += session.lost_lines();
    if (session.timed_out())
        log_.info("gpsd: client " + session.peer() + " closed: no complete request in " +
                  std::to_string(kRequestTimeout.count()) + " s of sending");
    else if (session.lost_lines() > 0)
        log_.info("gpsd: client " + session.peer() + " closed after losing " +
                  std::to_string(session.lost_lines()) + " lines (it did not read)");
    else
        log_.debug("gpsd: client " + session.peer() + " disconnected");
    // Removed later: the caller may be walking the list.
    std::shared_ptr<ClientSession> keep = *it;
    // Only the slot is emptied, so iterators and positions in the list stay valid for a caller in
    // mid-loop. The posted handler's copy keeps the session alive until then. When several
    // sessions close together, the first handler removes all the empty slots and the later ones
    // find nothing to do.
    it->reset();
    asio::post(io_, [this, keep] {
        sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), nullptr), sessions_.end());
    });
}

std::vector<ClientSession*> GpsdServer::watchers(const std::string& path) {
    // Raw pointers: a session closed while the caller sends stays alive until the removal
    // posted by session_closed runs, after the caller is done.
    std::vector<ClientSession*> out;
    for (const auto& s : sessions_)
        if (s && s->watches(path))
            out.push_back(s.get());
    return out;
}

// Goes only to watchers that asked for both JSON and pps. The line is built for the first such
// client and reused for the rest, so a pulse nobody watches costs no formatting.
void GpsdServer::send_pps(ReceiverPort& port, const timespec& real, const timespec& clock,
                          std::optional<long long> qerr_ps) {
    std::string line;
    for (ClientSession* s : watchers(port.path())) {
        if (!s->policy().json || !s->policy().pps)
            continue;
        if (line.empty()) {
            gpsd::DeviceInfo dev;
            dev.path = port.path();
            gpsd::write_pps(line, dev, real, clock, -20, qerr_ps);
        }
        s->send(line);
    }
}

// Lists closed ports too if the directory returns them; device_info then leaves out their
// activation time.
std::string GpsdServer::devices_line() {
    std::vector<gpsd::DeviceInfo> devs;
    for (ReceiverPort* p : ports_.receiver_ports())
        devs.push_back(device_info(*p));
    std::string line;
    gpsd::write_devices(line, devs);
    return line;
}

namespace {

// A member of the request that must be a boolean, when present.
bool take_bool(const nlohmann::json& args, const char* key, bool& out) {
    // An absent key leaves out as it was, which lets a request change one setting and keep the
    // others. A value of another type, such as 1 for true, fails and also leaves out untouched.
    const auto it = args.find(key);
    if (it == args.end())
        return true;
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

} // namespace

// Works on a copy of the client's policy and stores it only when all values were accepted, so a
// request with one bad value changes nothing. ?WATCH; without an object changes nothing either and
// just reports the current policy.
void GpsdServer::answer_watch(ClientSession& s, const Request& r) {
    gpsd::WatchPolicy p = s.policy();
    if (r.args.is_object()) {
        p.enable = true; // a policy given without "enable" turns watching on
        // The chain stops at the first bad value, and ok then keeps the raw and device checks from
        // running.
        bool ok = take_bool(r.args, "enable", p.enable) && take_bool(r.args, "json", p.json) &&
                  take_bool(r.args, "nmea", p.nmea) && take_bool(r.args, "scaled", p.scaled) &&
                  take_bool(r.args, "split24", p.split24) && take_bool(r.args, "pps", p.pps);
        if (const auto it = r.args.find("raw"); ok && it != r.args.end()) {
            ok = it->is_number_integer() || it->is_boolean();
            if (ok) {
                // Booleans are taken as well as numbers: true means 1 and false 0. A raw of 3 or
                // -1 is refused, and the value stored in the copy goes with it.
                const long long raw =
                    it->is_boolean() ? (it->get<bool>() ? 1 : 0) : it->get<long long>();
                ok = raw >= 0 && raw <= 2;
                p.raw = static_cast<int>(raw);
            }
        }
        if (const auto it = r.args.find("device"); ok && it != r.args.end()) {
            ok = it->is_string();
            if (ok)
                p.device = it->get<std::string>();
        }
        if (!ok) {
            std::string line;
            gpsd::write_error(line, "invalid WATCH value");
            s.send(line);
            return;
        }
        // Neither form named: the reports in JSON, as the daemon does.
        if (p.enable && !p.json && !p.nmea && p.raw == 0)
            p.json = true;
    }
    s.policy() = p;
    // The device list comes before the policy, in a single send. A client that turns watching off
    // gets the policy alone.
    std::string lines;
    if (p.enable)
        lines = devices_line();
    gpsd::write_watch(lines, p);
    s.send(lines);
}

// Answers for one device: the path in the request, else the device the client watches, else the
// first port. Settings are looked for first, so a request to change the speed is refused even when
// its path names no device.
void GpsdServer::answer_device(ClientSession& s, const Request& r) {
    std::string line;
    std::vector<ReceiverPort*> ports = ports_.receiver_ports();
    std::string path = s.policy().device;
    if (r.args.is_object()) {
        static constexpr const char* kSettings[] = {"bps",    "parity", "stopbits",
                                                    "native", "cycle",  "hexdata"};
        for (const char* k : kSettings)
            if (r.args.contains(k)) {
                gpsd::write_error(line, "device settings cannot be changed through this "
                                        "server");
                s.send(line);
                return;
            }
        if (const auto it = r.args.find("path"); it != r.args.end() && it->is_string())
            path = it->get<std::string>();
    }
    // An empty path matches the first port, so the loop ends there; only an empty port list gets
    // the "no devices" error.
    for (ReceiverPort* p : ports)
        if (path.empty() || p->path() == path) {
            gpsd::write_device(line, device_info(*p));
            s.send(line);
            return;
        }
    gpsd::write_error(line, path.empty() ? "no devices" : "no such device: " + path);
    s.send(line);
}

// Each parsed request gets its answer here, errors included. WATCH and DEVICE send their own
// replies and return; the other cases fill line for the send at the end.
void GpsdServer::handle(ClientSession& s, const Request& r) {
    std::string line;
    switch (r.command) {
    case Command::Invalid: gpsd::write_error(line, r.error); break;
    case Command::Unknown: gpsd::write_error(line, "unrecognized request '" + r.name + "'"); break;
    case Command::Version: line = greeting_; break;
    case Command::Devices: line = devices_line(); break;
    case Command::Watch: answer_watch(s, r); return;
    case Command::Device: answer_device(s, r); return;
    case Command::Poll: {
        std::vector<ReceiverPort*> ports = ports_.receiver_ports();
        std::vector<gpsd::DeviceInfo> devs;
        devs.reserve(ports.size());
        std::vector<gpsd::PollEntry> entries;
        for (ReceiverPort* p : ports)
            devs.push_back(device_info(*p));
        // The entries point into devs, so that vector must be complete before the first address is
        // taken: growing it afterwards could move its elements and leave the pointers dangling.
        for (std::size_t i = 0; i < ports.size(); ++i)
            entries.push_back({&ports[i]->state(), &devs[i]});
        gpsd::write_poll(line, entries,
                         std::chrono::time_point_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now()),
                         rx::MonoClock::now());
        break;
    }
    }
    s.send(line);
}

void GpsdServer::on_port_opened(ReceiverPort& port) {
    // Starts afresh, so the fix time of an earlier opening cannot hold back the first TPV of this
    // one.
    cycles_[&port] = Cycle{};
    std::string line;
    for (ClientSession* s : watchers(port.path()))
        if (s->policy().json) {
            if (line.empty())
                gpsd::write_device(line, device_info(port));
            s->send(line);
        }
}

void GpsdServer::on_port_closed(ReceiverPort& port) {
    // The map is keyed by address, so the entry must not outlive the port's session: a leftover
    // would pass its pending TPV and last fix time on to whatever is found under that address
    // next.
    cycles_.erase(&port);
    std::string line;
    for (ClientSession* s : watchers(port.path()))
        if (s->policy().json) {
            if (line.empty()) {
                gpsd::DeviceInfo d;
                d.path = port.path();
                gpsd::write_device(line, d); // no "activated": the device is gone
            }
            s->send(line);
        }
}

// Decides when a packet's news becomes a report. With a receiver that sends velocity separately,
// the position packet only marks the TPV as pending and the velocity packet releases it; a packet
// with both, or a receiver with no recent velocity, gives a TPV at once. Satellite reports follow
// changes in the DOPs and do not wait for either.
void GpsdServer::on_packet(const PacketEvent& e) {
    Cycle& c = cycles_[&e.port];
    const rx::ReceiverState& st = e.port.state();
    if (e.changes & rx::ChangedPosition) {
        if (c.tpv_pending)
            cycle_tpv(e.port, c, e.arrival_mono);
        // Kept for the TOFF report, which needs the arrival of the position packet even when the
        // TPV goes out later, with the velocity.
        c.arrival = e.arrival;
        // A receiver that sends velocity sends it right after the position: wait for it, so
        // that the TPV carries both of the same second.
        const bool velocity_expected =
            st.velocity.stamp.set &&
            !rx::stale(st.velocity.stamp, e.arrival_mono, st.settings.fix_max_age) &&
            !(e.changes & rx::ChangedVelocity);
        c.tpv_pending = velocity_expected;
        if (!velocity_expected)
            cycle_tpv(e.port, c, e.arrival_mono);
    } else if ((e.changes & rx::ChangedVelocity) && c.tpv_pending) {
        // Velocity alone never starts a TPV; it only completes a position that is waiting.
        c.tpv_pending = false;
        cycle_tpv(e.port, c, e.arrival_mono);
    }
    if (e.changes & rx::ChangedDops)
        emit_sky(e.port, e.arrival_mono);
}

// Sends at most one TPV per fix time, so a receiver that reports the same second in two position
// packets yields one report. Without a fix time there is nothing to compare, and reports are
// spaced by 500 ms instead: after one at 10.0 s, a call at 10.3 s is dropped and one at 10.5 s
// goes out.
void GpsdServer::cycle_tpv(ReceiverPort& port, Cycle& c, rx::MonoTime now) {
    c.tpv_pending = false;
    const std::optional<rx::UtcTime> t = gpsd::fix_time(port.state(), now);
    if (t ? t == c.last_fix_time : now - c.last_tpv < std::chrono::milliseconds(500))
        return;
    // Stored even when there is no fix time, so the next valid time differs from it and is
    // reported at once.
    c.last_fix_time = t;
    c.last_tpv = now;
    emit_tpv(port, now, c.arrival);
}

// Passes on received bytes to clients with raw 1 or 2, independently of their JSON and NMEA
// settings. The hex text is made only when a first client needs it, then shared by the others.
void GpsdServer::on_bytes(ReceiverPort& port, std::span<const std::uint8_t> bytes,
                          const timespec&) {
    raw_.clear();
    for (ClientSession* s : watchers(port.path())) {
        const int raw = s->policy().raw;
        if (raw == 2) {
            // The receiver's bytes as they came: a binary stream for clients that decode it.
            s->send_bytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        } else if (raw == 1) {
            if (raw_.empty()) {
                static constexpr char kHex[] = "0123456789abcdef";
                for (const std::uint8_t b : bytes) {
                    // High half first, so the byte 0x1f becomes "1f" and each byte takes two
                    // characters.
                    raw_ += kHex[b >> 4];
                    raw_ += kHex[b & 0x0F];
                }
                // One chunk makes one line, which a client's full queue can then lose whole.
                raw_ += "\r\n";
            }
            s->send(raw_);
        }
    }
}

// Each form of the report is written when the first client needs it and reused for the others, so
// the cost of formatting does not grow with the number of clients. The buffers are members shared
// with emit_sky and must be cleared first, or the last report would be sent again.
void GpsdServer::emit_tpv(ReceiverPort& port, rx::MonoTime now, const timespec& arrival) {
    json_.clear();
    nmea_.clear();
    toff_.clear();
    const std::string& path = port.path();
    gpsd::DeviceInfo dev;
    for (ClientSession* s : watchers(path)) {
        if (dev.path.empty())
            dev.path = path;
        const gpsd::WatchPolicy& p = s->policy();
        if (p.json) {
            if (json_.empty())
                gpsd::write_tpv(json_, port.state(), dev, now);
            s->send(json_);
            // TOFF is sent only along with JSON, and behind the TPV it belongs to.
            if (p.pps) {
                if (toff_.empty())
                    gpsd::write_toff(toff_, port.state(), dev, now, arrival);
                s->send(toff_);
            }
        }
        if (p.nmea) {
            if (nmea_.empty()) {
                gpsd::write_gga(nmea_, port.state(), now);
                gpsd::write_rmc(nmea_, port.state(), now);
            }
            s->send(nmea_);
        }
    }
}

// Works as emit_tpv does, with the same json_ and nmea_ buffers, so the two must not be nested: a
// call from inside the other's loop would replace text still being handed out.
void GpsdServer::emit_sky(ReceiverPort& port, rx::MonoTime now) {
    json_.clear();
    nmea_.clear();
    const std::string& path = port.path();
    gpsd::DeviceInfo dev;
    for (ClientSession* s : watchers(path)) {
        if (dev.path.empty())
            dev.path = path;
        const gpsd::WatchPolicy& p = s->policy();
        if (p.json) {
            if (json_.empty())
                gpsd::write_sky(json_, port.state(), dev, now);
            s->send(json_);
        }
        if (p.nmea) {
            // GSA and GSV share one buffer, so an NMEA client gets both in a single send, in this
            // order.
            if (nmea_.empty()) {
                gpsd::write_gsa(nmea_, port.state(), now);
                gpsd::write_gsv(nmea_, port.state(), now);
            }
            s->send(nmea_);
        }
    }
}

} // namespace korbd
