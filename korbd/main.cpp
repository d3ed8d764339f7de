// korbd: the receiver service. Owns the ports headless and serves them to gpsd clients, to
// Prometheus and to browsers.
#include "korbd/log.h"
#include "korbd/options.h"
#include "korbd/relay_server.h"
#include "korbd/service.h"
#include "korbd/time_service.h"
#include "korbd/web_service.h"

#include "korb_version.h"

#include <cstdio>

// Parses the options, answers help and version requests, then builds the service with its time,
// relay and web parts and runs it. Those parts are attached before service.start(). The exit
// status is 2 for bad options, 1 when the start fails or the web part is not ok, and 0 otherwise.
int main(int argc, char** argv) {
    korbd::Options options;
    if (const std::string error = korbd::parse_options(argc, argv, options); !error.empty()) {
        std::fprintf(stderr, "korbd: %s\n%s", error.c_str(), korbd::usage_text());
        return 2;
    }
    if (options.help) {
        std::fputs(korbd::usage_text(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("korbd %s\n", KORB_VERSION);
        return 0;
    }
    korbd::Log log(stderr);
    korbd::Service service(options, platform::system_port_sources(), log);
    korbd::TimeService time_service(service);
    korbd::RelayServer relays(service);
    korbd::WebService web(service);
    web.watch_time(time_service);
    // The lambda refers to relays, which is declared before web and so is destroyed after it.
    web.add_metrics_source([&relays](korbd::MetricsSnapshot& snap) {
        snap.clients.push_back({"relay", relays.client_count()});
    });
    if (!service.start() || !web.ok())
        return 1;
    log.info(std::string("korbd ") + KORB_VERSION + " running");
    service.run();
    return 0;
}
