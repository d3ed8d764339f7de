// The relays: accepting, fanning receiver bytes out, framing client bytes in, and the line
// settings a COM-port-control client asks for.
#include "korbd/relay_server.h"

#include "korbd/listener.h"

#include "korbd/receiver_port.h"
#include "korbd/service.h"

#include "korb/k_frame.h"
#include "platform/line/com_port.h"
#include "platform/line/telnet.h"

#include <boost/asio/write.hpp>

#include <deque>
#include <list>

namespace korbd {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
namespace telnet = platform::telnet;

// Relays a receiver's byte stream to TCP clients and their bytes back to the receiver, plain or
// through telnet with COM-port control. The config hook opens and closes listeners, each accepted
// socket becomes a client, and the raw-byte callback queues receiver data on every client of that
// port. Incoming data is unwrapped, rebuilt into whole frames and passed to the port, while line
// requests wait in a queue of their own. Pending handlers share ownership of a client, so they may
// run after its relay has gone; a null relay pointer marks that state and is tested before use.
struct RelayServer::Client : std::enable_shared_from_this<RelayServer::Client> {
    Client(tcp::socket s, Relay& r) : socket(std::move(s)), relay(&r) {}
    tcp::socket socket;
    Relay* relay; // null once the relay closed
    std::string peer;
    telnet::Session session{telnet::Role::Server};
    korb::FrameCollector collector{};
    std::array<std::uint8_t, 4096> buf{};
    std::deque<std::vector<std::uint8_t>> out;
    // Bytes in out, including the chunk being written; reduced only when a write completes.
    std::size_t backlog = 0;
    bool writing = false;
    // COM-port requests in the order they came; while a line change runs, those after it wait
    // for its answer.
    std::deque<telnet::ComPortMessage> asks;
    bool changing_line = false;
    RelayClientCounts counts;

    void send(std::vector<std::uint8_t> bytes);
    void start_write();
    void start_read();
    void on_read(std::size_t n);
    void answer_asks();
    void drop(const std::string& why);
};

// One listener and the clients it accepted. The address is kept as configured, since a reload
// compares it with the new one to decide whether the listener may stay.
struct RelayServer::Relay {
    RelayServer* server;
    int com;
    bool rfc2217;
    ListenAddress at;
    bool control = false;
    tcp::acceptor acceptor;
    std::list<std::shared_ptr<Client>> clients;
    std::string name() const {
        return "COM" + std::to_string(com) + (rfc2217 ? " rfc2217 relay" : " tcp relay");
    }
    Relay(RelayServer* s, int c, bool r, ListenAddress a, asio::io_context& io)
        : server(s), com(c), rfc2217(r), at(std::move(a)), acceptor(io) {}
    // Clients can outlive the relay through their pending handlers, so each is detached before its
    // socket closes. drop() is not used here because it would erase from the list being walked.
    ~Relay() {
        boost::system::error_code ec;
        acceptor.close(ec);
        for (auto& c : clients) {
            c->relay = nullptr;
            c->socket.close(ec);
        }
    }
};

// Ends a client once: clearing relay first turns any later call, such as one from a write failing
// on the closed socket, into a no-op with no second log line.
void RelayServer::Client::drop(const std::string& why) {
    if (relay == nullptr)
        return;
    Relay* r = relay;
    relay = nullptr;
    r->server->log_.info(r->name() + ": client " + peer + " " + why + " (" +
                         std::to_string(counts.bytes_out) + " bytes out, " +
                         std::to_string(counts.bytes_in) + " in, " + std::to_string(counts.frames) +
                         " frames)");
    boost::system::error_code ec;
    socket.close(ec);
    // The temporary shared pointer keeps this object alive while the list gives up its own,
    // possibly last, reference.
    r->clients.remove(shared_from_this());
}

void RelayServer::Client::send(std::vector<std::uint8_t> bytes) {
    if (relay == nullptr || bytes.empty())
        return;
    backlog += bytes.size();
    // With 1,048,000 bytes waiting, 576 more just reach the limit of 1,048,576 and are queued; 577
    // drop the client.
    if (backlog > kRelayBacklogBytes) {
        drop("dropped: it fell more than " + std::to_string(kRelayBacklogBytes) + " bytes behind");
        return;
    }
    out.push_back(std::move(bytes));
    start_write();
}

void RelayServer::Client::start_write() {
    // One write at a time: overlapping async_write calls on one socket could interleave their
    // bytes. Data queued meanwhile is picked up by the completion handler.
    if (writing || out.empty() || relay == nullptr)
        return;
    writing = true;
    // The buffer points into the front element, which therefore stays queued until the write
    // completes; appending to a deque does not move it.
    asio::async_write(
        socket, asio::buffer(out.front()),
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
            self->writing = false;
            if (ec) {
                self->drop("left: " + ec.message());
                return;
            }
            self->backlog -= n;
            self->out.pop_front();
            self->start_write();
        });
}

void RelayServer::Client::start_read() {
    socket.async_read_some(
        asio::buffer(buf),
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
            // Closing the socket ends a pending read with an error; a client already detached
            // needs no further handling or log line.
            if (self->relay == nullptr)
                return;
            if (ec) {
                self->drop(ec == asio::error::eof ? "left" : "left: " + ec.message());
                return;
            }
            self->on_read(n);
            // on_read() may have dropped this client.
            if (self->relay != nullptr)
                self->start_read();
        });
}

void RelayServer::Client::on_read(std::size_t n) {
    counts.bytes_in += n;
    Relay& r = *relay;
    Service& svc = r.server->service_;
    ReceiverPort* port = svc.port(r.com);
    std::span<const std::uint8_t> data(buf.data(), n);
    // Declared outside the branch because data views its contents throughout the loop below.
    telnet::Received got;
    if (r.rfc2217) {
        session.receive(data, got);
        data = got.data;
    }
    // Whole frames only: the receiver sees each client's packets intact, in the order they
    // were completed, never two clients' bytes mixed.
    while (!data.empty()) {
        bool completed = false;
        // A read may end inside a frame or hold several. The collector belongs to the client and
        // keeps the partial frame until the next read; used tells where the next one starts.
        const std::size_t used = korb::collect_span(collector, data, completed);
        data = data.subspan(used);
        if (!completed)
            continue;
        // The collector holds the packet code apart from the body, while frame_packet takes them
        // as one run, code first.
        std::vector<std::uint8_t> packet{static_cast<std::uint8_t>(collector.code)};
        const auto body = collector.packet();
        packet.insert(packet.end(), body.begin(), body.end());
        korb::FrameBuffer frame;
        const std::size_t len = korb::frame_packet(packet, frame);
        // A frame that cannot be built, or that the port is absent for or does not take, is
        // discarded uncounted; the client is not told.
        if (len != 0 && port != nullptr && port->send_raw({frame.data(), len}) == 0)
            ++counts.frames;
    }
    if (!r.rfc2217)
        return;
    send(std::move(got.reply));
    // Checked before any request is answered, so it also bounds a single read: 60 waiting plus 4
    // new fit, 60 plus 5 drop the client.
    if (asks.size() + got.com_port.size() > kRelayMaxWaitingAsks) {
        drop("dropped: more than " + std::to_string(kRelayMaxWaitingAsks) +
             " COM-port requests waiting for a line change");
        return;
    }
    asks.insert(asks.end(), got.com_port.begin(), got.com_port.end());
    answer_asks();
}

// Answers requests strictly in arrival order, gathering replies into one send. It stops at the
// first real line change, and that change's completion calls it again for the rest.
void RelayServer::Client::answer_asks() {
    std::vector<std::uint8_t> reply;
    while (relay != nullptr && !changing_line && !asks.empty()) {
        const telnet::ComPortMessage m = asks.front();
        asks.pop_front();
        Relay& r = *relay;
        ReceiverPort* port = r.server->service_.port(r.com);
        const platform::LineSettings now =
            port != nullptr ? port->line() : platform::LineSettings{};
        platform::LineSettings wanted;
        const telnet::Request q = telnet::read_request(m, now, wanted);
        if (q == telnet::Request::None)
            continue;
        // A request for the settings already in force skips the permission check and is answered
        // at once. A refused one is answered too, with the unchanged settings, which is how the
        // client learns of it.
        if (q == telnet::Request::Line && wanted != now) {
            if (!r.control) {
                ++counts.line_refused;
                r.server->log_.info(r.name() + ": client " + peer + " asked for " +
                                    telnet::code_name(m.code) + "; refused (relay_control = no)");
            } else if (port == nullptr) {
                ++counts.line_refused;
            } else {
                // Answered once the port has the line or refused it; the loop runs on.
                changing_line = true;
                // The message is copied because it has already left the queue. The callback runs
                // later on the loop, never inside set_line, so replies gathered before this
                // request go out ahead of its answer.
                port->set_line(wanted, [self = shared_from_this(), m](bool ok) {
                    self->changing_line = false;
                    if (self->relay == nullptr)
                        return;
                    Relay& rl = *self->relay;
                    if (ok)
                        rl.server->log_.info(rl.name() + ": client " + self->peer +
                                             " set the line (" + telnet::code_name(m.code) + ")");
                    else
                        ++self->counts.line_refused;
                    // Looked up again: a reload may have changed the ports while the line change
                    // was pending. The answer reports the line as it now is, not what was asked
                    // for.
                    ReceiverPort* p = rl.server->service_.port(rl.com);
                    std::vector<std::uint8_t> answer;
                    telnet::answer_request(m, p != nullptr ? p->line() : platform::LineSettings{},
                                           answer);
                    self->send(std::move(answer));
                    self->answer_asks();
                });
                break;
            }
        }
        telnet::answer_request(m, port != nullptr ? port->line() : now, reply);
    }
    send(std::move(reply));
}

RelayServer::RelayServer(Service& service) : service_(service), log_(service.log()) {
    service_.add_raw_observer(*this);
    service_.add_port_observer(*this);
    service_.on_config([this](const Config& cfg) { configure(cfg); });
}

RelayServer::~RelayServer() = default;

// Returns null after logging the cause. The slot then stays empty, so the next config load tries
// again.
std::unique_ptr<RelayServer::Relay> RelayServer::open_relay(int com, bool rfc2217,
                                                            const ListenAddress& at) {
    auto r = std::make_unique<Relay>(this, com, rfc2217, at, service_.io());
    boost::system::error_code ec;
    const auto addr = asio::ip::make_address(at.host, ec);
    if (ec) {
        log_.error(r->name() + ": " + listen_text(at) + ": not an address");
        return nullptr;
    }
    const tcp::endpoint ep(addr, at.port);
    open_listener(r->acceptor, ep, ec);
    if (ec) {
        log_.error(r->name() + ": cannot listen on " + listen_text(at) + ": " +
                   (ec == asio::error::address_in_use ? "the port is taken by another program"
                    : ec == asio::error::access_denied
                        ? "no permission (ports below 1024 need privileges)"
                        : ec.message()));
        return nullptr;
    }
    // The port is read back from the socket, because a configured port of 0 lets the system choose
    // one.
    const std::string where =
        listen_text(ListenAddress{at.host, r->acceptor.local_endpoint(ec).port()});
    if (!is_loopback(at))
        log_.warning(r->name() + ": listening on " + where +
                     ", which is not a loopback address: other machines can connect");
    else
        log_.info(r->name() + ": listening on " + where);
    return r;
}

void RelayServer::accept(Relay& r) {
    // A relay closed by a reload aborts this first, before r is gone.
    r.acceptor.async_accept([this, &r](const boost::system::error_code& ec, tcp::socket s) {
        if (ec == asio::error::operation_aborted)
            return;
        // With 16 clients connected, the seventeenth is accepted and closed at once.
        if (!ec && r.clients.size() >= kRelayMaxClients) {
            // Each client may hold a backlog; a cap keeps memory bounded against a flood.
            log_.warning(r.name() + ": client refused, " + std::to_string(kRelayMaxClients) +
                         " already connected");
            boost::system::error_code ce;
            s.close(ce);
        } else if (!ec) {
            auto c = std::make_shared<Client>(std::move(s), r);
            boost::system::error_code pe;
            // Fails when the peer has already disconnected; the client is then logged as "?".
            const auto ep = c->socket.remote_endpoint(pe);
            c->peer = pe ? "?" : ep.address().to_string() + ":" + std::to_string(ep.port());
            c->socket.set_option(tcp::no_delay(true), pe);
            // The backlog bound is what drops a client that stops reading, not hours of
            // receiver bytes in an autotuned kernel buffer.
            limit_send_buffer(c->socket);
            r.clients.push_back(c);
            log_.info(r.name() + ": client " + c->peer + " connected");
            if (r.rfc2217) {
                std::vector<std::uint8_t> hello;
                // Queued before reading starts, so the greeting precedes any reply to the client.
                c->session.greeting(hello);
                c->send(std::move(hello));
            }
            c->start_read();
        }
        // Each async_accept takes one connection, so it is armed again, also after a refusal or an
        // error other than an abort.
        accept(r);
    });
}

void RelayServer::configure(const Config& cfg) {
    for (int com = 1; com <= kMaxCom; ++com) {
        const PortSection& p = cfg.port[static_cast<std::size_t>(com - 1)];
        for (const bool rfc : {false, true}) {
            // COM3 uses index 4 for its raw relay and 5 for the rfc2217 one.
            auto& slot = relays_[static_cast<std::size_t>((com - 1) * 2 + (rfc ? 1 : 0))];
            const std::optional<ListenAddress>& want = rfc ? p.relay_rfc2217 : p.relay_tcp;
            // Only a removed or changed address closes a relay; otherwise its clients stay
            // connected across a reload.
            if (slot && (!want || slot->at != *want))
                slot.reset();
            if (want && !slot) {
                slot = open_relay(com, rfc, *want);
                if (slot)
                    accept(*slot);
            }
            if (slot)
                slot->control = p.relay_control;
        }
    }
}

void RelayServer::on_bytes(ReceiverPort& port, std::span<const std::uint8_t> bytes,
                           const timespec&) {
    for (const bool rfc : {false, true}) {
        auto& slot = relays_[static_cast<std::size_t>((port.com() - 1) * 2 + (rfc ? 1 : 0))];
        if (!slot || slot->clients.empty())
            continue;
        std::vector<std::uint8_t> wire;
        if (rfc)
            telnet::escape(bytes, wire);
        else
            wire.assign(bytes.begin(), bytes.end());
        // Copied: a client dropped while sending leaves the list.
        const auto clients = slot->clients;
        for (const auto& c : clients) {
            // Counts receiver bytes before telnet escaping, when they are queued rather than when
            // they are written.
            c->counts.bytes_out += bytes.size();
            c->send(wire);
        }
    }
}

std::uint16_t RelayServer::bound_port(int com, bool rfc2217) const {
    // at() throws std::out_of_range for a COM number outside 1 to kMaxCom; 0 gives a negative
    // index that wraps to a huge one.
    const auto& slot = relays_.at(static_cast<std::size_t>((com - 1) * 2 + (rfc2217 ? 1 : 0)));
    if (!slot)
        return 0;
    boost::system::error_code ec;
    return slot->acceptor.local_endpoint(ec).port();
}

std::size_t RelayServer::client_count() const {
    std::size_t n = 0;
    for (const auto& slot : relays_)
        if (slot)
            n += slot->clients.size();
    return n;
}

std::vector<RelayClientCounts> RelayServer::clients(int com, bool rfc2217) const {
    std::vector<RelayClientCounts> out;
    const auto& slot = relays_.at(static_cast<std::size_t>((com - 1) * 2 + (rfc2217 ? 1 : 0)));
    if (slot)
        for (const auto& c : slot->clients)
            out.push_back(c->counts);
    return out;
}

} // namespace korbd
