// The receiver service.
#include "korbd/service.h"

#include "korb_version.h"

#include <array>
#include <csignal>
#include <cstdio>

namespace korbd {

// Runs the ports, the gpsd server and signal handling on one event loop. start loads the config,
// binds the gpsd addresses, calls the config hooks and opens the ports; run then handles events
// until stop. Ports report packets, bytes, openings and closings here, and each report goes to the
// gpsd server first and then to the registered observers. SIGHUP leads to reload, which repeats
// the config and port steps while unchanged ports keep running. Hooks have to be registered before
// start to see the first config.
Service::Service(Options options, platform::PortSources sources, Log& log)
    : options_(std::move(options)), sources_(sources), log_(log), io_(1),
      signals_(io_, SIGINT, SIGTERM, SIGHUP),
      gpsd_(std::make_unique<GpsdServer>(io_, *this, log_, KORB_VERSION)) {
    // A client that vanished mid-write must not kill the service.
    std::signal(SIGPIPE, SIG_IGN);
}

Service::~Service() {
    for (auto& p : ports_)
        p->stop();
    gpsd_->close();
}

// cfg is reset first, so a key removed from the file falls back to its default. An empty path
// leaves those defaults in place and counts as success. Switches are applied last and so override
// the file at each reload too.
bool Service::load_config(Config& cfg) {
    cfg = Config{};
    KeysSet set;
    std::vector<std::string> errors;
    const bool given = !options_.config_path.empty();
    const std::string path =
        given ? options_.config_path
              : default_config_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    bool ok = path.empty() || korbd::load_config(path, given, cfg, set, errors);
    for (const std::string& e : errors)
        log_.error(e);
    if (!ok)
        return false;
    apply_switches(options_, cfg);
    return true;
}

bool Service::start() {
    if (!load_config(config_))
        return false;
    log_.set_level(config_.log_level);
    gpsd_->set_max_clients(config_.max_clients);
    if (!gpsd_->listen(config_.gpsd))
        return false;
    // Hooks run before the ports open, so a relay is already listening when the first receiver
    // bytes arrive.
    for (auto& hook : config_hooks_)
        hook(config_);
    apply_ports(config_, true);
    wait_signal();
    return true;
}

void Service::run() {
    io_.run();
}

void Service::stop() {
    log_.info("stopping");
    signals_.cancel();
    for (auto& p : ports_)
        p->stop();
    gpsd_->close();
    io_.stop();
}

// One wait delivers one signal, so it is set again after a reload; signal_set queues a signal that
// arrives in between. A cancelled wait comes back with ec set.
void Service::wait_signal() {
    signals_.async_wait([this](const boost::system::error_code& ec, int sig) {
        if (ec)
            return;
        if (sig == SIGHUP) {
            reload();
            wait_signal();
            return;
        }
        stop();
    });
}

void Service::reload() {
    log_.info("rereading the config and the port map");
    Config cfg;
    if (!load_config(cfg)) {
        log_.error("config not changed: the file has errors");
        return;
    }
    log_.set_level(cfg.log_level);
    gpsd_->set_max_clients(cfg.max_clients);
    if (cfg.gpsd != config_.gpsd && !gpsd_->listen(cfg.gpsd)) {
        log_.error("gpsd: keeping the old addresses");
        // config_ has to record the old addresses: the next reload then sees the file's addresses
        // as different and tries them again.
        cfg.gpsd = config_.gpsd;
        gpsd_->listen(cfg.gpsd);
    }
    // config_ still holds the old settings here, so a hook has to use its argument, not config().
    for (auto& hook : config_hooks_)
        hook(cfg);
    apply_ports(cfg, false);
    config_ = cfg;
}

void Service::apply_ports(const Config& cfg, bool first) {
    platform::PortMap map;
    platform::load_port_map(sources_, map);
    for (int i = 0; i < map.message_count && i < static_cast<int>(platform::kPortMessages); ++i)
        log_.warning(map.messages[static_cast<std::size_t>(i)].data());
    struct Wanted {
        bool on = false;
        std::string path;
        platform::LineSettings line;
    };
    std::array<Wanted, kMaxCom> want{};
    int wanted = 0;
    for (int com = 1; com <= kMaxCom; ++com) {
        const auto idx = static_cast<std::size_t>(com - 1);
        const char* path = platform::port_device(map, com);
        if (!cfg.ports.all && !cfg.ports.com[idx])
            continue;
        // With all ports selected, a COM number without a device is skipped silently; one selected
        // by number is reported.
        if (!path) {
            if (!cfg.ports.all) {
                std::array<char, platform::kPortMessageBytes> msg{};
                log_.error(platform::port_no_device_message(map, com, msg));
            }
            continue;
        }
        // 9600 8-O-1 unless the [COMn] section names the line: the receivers' factory setting.
        platform::LineSettings line;
        line.parity = platform::Parity::Odd;
        want[idx] = {true, path, cfg.port[idx].line.value_or(line)};
        ++wanted;
    }
    // Ports that went from the map, or changed device or line, close first.
    for (auto it = ports_.begin(); it != ports_.end();) {
        const Wanted& w = want[static_cast<std::size_t>((*it)->com() - 1)];
        // Compared with the port's present line, not with the old config. If COM1 keeps its device
        // and line while COM3 gets another device, COM1 runs on and COM3 is closed here and
        // created again below.
        if (w.on && w.path == (*it)->path() && w.line == (*it)->line()) {
            ++it;
            continue;
        }
        log_.info((*it)->name() + ": closing " + (*it)->path());
        (*it)->stop();
        // Observers see the port a last time before erase destroys it, so they must let go of
        // pointers to it here.
        for (PortObserver* o : port_observers_)
            o->on_port_removed(**it);
        it = ports_.erase(it);
    }
    for (int com = 1; com <= kMaxCom; ++com) {
        const Wanted& w = want[static_cast<std::size_t>(com - 1)];
        if (!w.on || port(com))
            continue;
        auto p = std::make_unique<ReceiverPort>(io_, com, w.path, w.line, log_, *this);
        ReceiverPort* raw = p.get();
        const auto pos = std::find_if(ports_.begin(), ports_.end(),
                                      [com](const auto& q) { return q->com() > com; });
        // Keeps COM order: with COM1 and COM4 present, COM2 goes before COM4. start() follows the
        // insert, so an observer told of the opening can find the port through port().
        ports_.insert(pos, std::move(p));
        raw->start();
    }
    if (wanted == 0 && first)
        log_.warning("no ports to open: the port map (KORB_PORTS or ports.conf) assigns none"
                     " of the selected ports");
}

// The pointers hold only until a reload erases the port.
std::vector<ReceiverPort*> Service::receiver_ports() {
    std::vector<ReceiverPort*> out;
    out.reserve(ports_.size());
    for (auto& p : ports_)
        out.push_back(p.get());
    return out;
}

ReceiverPort* Service::port(int com) {
    for (auto& p : ports_)
        if (p->com() == com)
            return p.get();
    return nullptr;
}

void Service::packet(const PacketEvent& e) {
    if (log_.enabled(LogLevel::Debug)) {
        char text[96];
        std::snprintf(text, sizeof text, ": packet 0x%02X, %d bytes, changes 0x%X", e.packet.code,
                      e.packet.len, e.changes);
        log_.debug(e.port.name() + text);
    }
    gpsd_->on_packet(e);
    for (PacketObserver* o : packet_observers_)
        o->on_packet(e);
}

void Service::bytes(ReceiverPort& port, std::span<const std::uint8_t> b, const timespec& t) {
    gpsd_->on_bytes(port, b, t);
    for (RawObserver* o : raw_observers_)
        o->on_bytes(port, b, t);
}

void Service::opened(ReceiverPort& port) {
    gpsd_->on_port_opened(port);
    for (PortObserver* o : port_observers_)
        o->on_port_opened(port);
}

void Service::closed(ReceiverPort& port) {
    gpsd_->on_port_closed(port);
    for (PortObserver* o : port_observers_)
        o->on_port_closed(port);
}

} // namespace korbd
