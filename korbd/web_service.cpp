// The HTTP side of the service, on its event loop.
#include "korbd/web_service.h"

#include "korbd/receiver_port.h"
#include "korbd/service.h"
#include "korbd/time_service.h"

#include "korb_version.h"

#include <chrono>

namespace korbd {

using namespace std::chrono_literals;

// Serves the HTTP paths and keeps a history per receiver port, all on the service's event loop.
// The config callback leads to apply(), which binds the addresses and on its first run starts
// tick(); from then on tick() rearms its own timer. Each tick records the open ports, notes when
// sample counts change and publishes to connected streams. respond() builds its pages from the
// same histories and live port state, so a request sees what the last tick left.
WebService::WebService(Service& service, HttpLimits limits)
    : service_(service), http_(service.io(), service.log(), *this, limits), timer_(service.io()) {
    service_.add_port_observer(*this);
    service_.on_config([this](const Config& cfg) { apply(cfg); });
}

// The flag goes down before the cancel because a wait that has already expired can still be queued
// with a success code, which cancel() no longer changes.
WebService::~WebService() {
    *alive_ = false;
    timer_.cancel();
    http_.close();
}

void WebService::apply(const Config& cfg) {
    // The first call must get past this test: with no address configured, the empty list equals
    // the initial listening_, and the ticks would never start.
    if (started_ && cfg.http == listening_)
        return;
    if (cfg.http.empty()) {
        http_.close();
        listening_.clear();
        service_.log().info("http: off");
    } else if (http_.listen(cfg.http)) {
        listening_ = cfg.http;
    } else if (!started_) {
        ok_ = false;
    } else {
        // listening_ keeps the old list here, so a later config that repeats the refused addresses
        // still differs from it and is tried again.
        service_.log().error("http: keeping the old addresses");
        http_.listen(listening_);
    }
    if (!started_) {
        started_ = true;
        tick();
    }
}

PageClock WebService::clock() const {
    PageClock c;
    c.mono = rx::MonoClock::now();
    c.utc_second = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return c;
}

// The views point into the live ports and into history_, so use them within the same handler,
// before a port can be removed.
std::vector<ReceiverView> WebService::views(const PageClock& clock) {
    std::vector<ReceiverView> out;
    for (ReceiverPort* p : service_.receiver_ports()) {
        ReceiverView v;
        v.name = p->name();
        v.device = p->path();
        v.line = rx::line_text(p->line_setting());
        v.open = p->is_open();
        v.state = &p->state();
        v.link = p->link();
        const auto h = history_.find(p);
        // Null until the first tick after the port appeared.
        v.history = h == history_.end() ? nullptr : &h->second;
        v.diagnosis =
            rx::diagnose(p->name(), p->link(), p->line_setting(), v.open, mono_ms(clock.mono)).text;
        out.push_back(std::move(v));
    }
    return out;
}

// The map is keyed by address: a later port allocated at the same address would otherwise inherit
// this one's chart.
void WebService::on_port_removed(ReceiverPort& port) {
    history_.erase(&port);
}

std::string WebService::events(const std::vector<ReceiverView>& rs, const PageClock& clock) {
    // One event per receiver, then the list of ports, so the page drops cards that went.
    std::string out;
    nlohmann::json ports = nlohmann::json::array();
    for (const ReceiverView& r : rs) {
        // The blank line ends an event, so the JSON has to stay on one line.
        out += "event: receiver\ndata: ";
        out += receiver_json_text(r, clock, false);
        out += "\n\n";
        ports.push_back(r.name);
    }
    out += "event: ports\ndata: " + ports.dump() + "\n\n";
    return out;
}

void WebService::time_metrics(MetricsSnapshot& snap) {
    if (!time_)
        return;
    for (ReceiverPort* p : service_.receiver_ports()) {
        if (!time_->feeding(p->com()))
            continue;
        const TimeCounters& c = time_->counters(p->com());
        TimeSnapshot t;
        t.port = p->name();
        t.samples_sent = c.sent;
        for (std::size_t i = 0; i < kSuppressReasons; ++i)
            t.suppressed.emplace_back(suppress_name(static_cast<Suppress>(i)), c.suppressed[i]);
        // The offset counts while samples go out: the last one a few seconds ago at most.
        const SentSeen& seen = time_sent_[p->com()];
        // A count that differs from the tick's note means a sample went out since that tick. With
        // 10 noted and 11 now the offset is shown at once; with 11 in both, only until 3 s after
        // the tick that noted it.
        if (c.last_offset && (seen.sent != c.sent || snap.now - seen.changed <= 3s))
            t.offset_seconds = c.last_offset;
        snap.time.push_back(std::move(t));
    }
}

void WebService::tick() {
    const PageClock c = clock();
    for (ReceiverPort* p : service_.receiver_ports()) {
        // A closed port keeps its history but gains no records.
        auto [it, added] = history_.try_emplace(p, std::chrono::seconds(kChartSeconds),
                                                rx::HistoryMemory::Upfront);
        if (p->is_open())
            it->second.record(p->state(), c.utc_second, c.mono);
    }
    if (time_)
        for (ReceiverPort* p : service_.receiver_ports()) {
            SentSeen& seen = time_sent_[p->com()];
            const std::uint64_t sent = time_->counters(p->com()).sent;
            if (sent != seen.sent)
                seen = {sent, c.mono};
        }
    if (http_.streams() > 0)
        http_.publish(events(views(c), c));
    // On the next whole second of the host clock, so events line up with the receivers' seconds.
    const auto now = std::chrono::system_clock::now();
    // The extra 1 ms keeps a tick that fires exactly on a second from getting a zero wait: 12.000
    // gives 13, 12.400 also 13, 12.9995 gives 14.
    const auto next = std::chrono::ceil<std::chrono::seconds>(now + 1ms);
    timer_.expires_after(next - now);
    // The handler holds its own share of the flag, so it can read it after the service is gone.
    timer_.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
        if (!ec && *alive)
            tick();
    });
}

HttpReply WebService::respond(std::string_view path, std::string_view query) {
    (void)query;
    HttpReply r;
    if (path == "/metrics") {
        MetricsSnapshot snap = snapshot_service(service_);
        snap.clients.push_back({"http", http_.connections()});
        snap.version = KORB_VERSION;
        time_metrics(snap);
        // Runs before rendering, so that what the sources add is in this scrape.
        for (auto& f : sources_)
            f(snap);
        r.content_type = std::string(kMetricsContentType);
        r.body = render_metrics(snap);
        return r;
    }
    const PageClock c = clock();
    if (path == "/" || path == "/index.html") {
        r.content_type = "text/html; charset=utf-8";
        r.body = render_page(views(c), c, KORB_VERSION);
        return r;
    }
    if (path == "/api/state") {
        r.content_type = "application/json";
        r.body = state_json_text(views(c), c, KORB_VERSION, true) + "\n";
        return r;
    }
    if (path == "/events") {
        r.content_type = "text/event-stream";
        // The first body already carries every receiver, so a new client need not wait for a tick.
        r.event_stream = true;
        // The browser reconnects on its own after a drop; 2 s between tries.
        r.body = "retry: 2000\n\n" + events(views(c), c);
        return r;
    }
    if (const StaticFile* f = static_file(path)) {
        r.content_type = std::string(f->type);
        r.body = std::string(f->body);
        return r;
    }
    r.status = 404;
    r.body = "not found\n";
    return r;
}

} // namespace korbd
