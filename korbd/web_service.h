// The service's HTTP side: /metrics for Prometheus, the live page (/, its script and style
// sheet), /api/state and the /events stream, and the last hour of each timing receiver for
// the page's charts. Read-only: no request reaches a receiver.
#pragma once

#include "korbd/http_server.h"
#include "korbd/metrics.h"
#include "korbd/observers.h"
#include "korbd/web_page.h"

#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korbd {

class Service;
class TimeService;

class WebService final : public HttpHandler, public PortObserver {
public:
    explicit WebService(Service& service, HttpLimits limits = {});
    ~WebService() override;

    // False after the configured address could not be bound at start (the log says why).
    bool ok() const { return ok_; }
    HttpServer& http() { return http_; }

    // Further units add their part of the scrape (the time feed, relays' client counts).
    void add_metrics_source(std::function<void(MetricsSnapshot&)> f) {
        sources_.push_back(std::move(f));
    }

    // The time feed's counters go into the scrape; its offset only while samples go out.
    void watch_time(const TimeService& time) { time_ = &time; }

    HttpReply respond(std::string_view path, std::string_view query) override;

    void on_port_opened(ReceiverPort&) override {}
    void on_port_closed(ReceiverPort&) override {}
    void on_port_removed(ReceiverPort& port) override;

private:
    void apply(const Config& cfg);
    void tick();
    std::vector<ReceiverView> views(const PageClock& clock);
    PageClock clock() const;
    std::string events(const std::vector<ReceiverView>& rs, const PageClock& clock);
    void time_metrics(MetricsSnapshot& snap);

    Service& service_;
    HttpServer http_;
    boost::asio::steady_timer timer_;
    std::vector<ListenAddress> listening_;
    bool ok_ = true, started_ = false;
    std::map<const ReceiverPort*, rx::History> history_;
    std::vector<std::function<void(MetricsSnapshot&)>> sources_;
    const TimeService* time_ = nullptr;
    struct SentSeen {
        std::uint64_t sent = 0;
        rx::MonoTime changed{};
    };
    std::map<int, SentSeen> time_sent_; // by COM number
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace korbd
