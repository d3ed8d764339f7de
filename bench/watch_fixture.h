// The monitor's main form on 16 open, monitored pseudo-terminal ports and a minute of a
// receiver's reports to feed them: the fixture of the tick benchmarks.
#pragma once

#include "watch/m3watch.h"

#include "korb/k_frame.h"
#include "platform/serial/unique_fd.h"
#include "sim/sim_model.h"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

// Wraps the packet bytes in a frame and feeds the receiver just the n bytes that framing produced,
// not the whole buffer.
inline void command(sim::Receiver& rx, std::initializer_list<std::uint8_t> bytes) {
    korb::FrameBuffer f;
    const std::size_t n = korb::frame_packet({bytes.begin(), bytes.size()}, f);
    sim::feed(rx, {f.data(), n});
}

// A minute of a receiver with its position, velocity and timing broadcasts on; mask 0xE5 adds
// the automatic position and velocity reports.
inline Bytes receiver_stream(std::uint8_t mask = 0xC5) {
    auto rx = std::make_unique<sim::Receiver>();
    sim::init(*rx, sim::Config{});
    command(*rx, {0x35, 0x13, 0x03, 0x00, 0x08});
    command(*rx, {0x8E, 0xA5, 0x00, mask, 0x00, 0x00});
    sim::advance(*rx, 10000);
    std::array<std::uint8_t, 4096> buf{};
    // Reads until nothing is left, so what the receiver sent during the set-up period above is
    // thrown away and stays out of the returned stream.
    while (sim::take_output(*rx, buf) > 0) {
    }
    Bytes all;
    // Each pass covers one second as five steps of 200 ms, repeating the three requests at each
    // step so that their answers are spread over the second. The output is drained once per pass.
    for (int s = 0; s < 60; ++s) {
        for (int k = 0; k < 5; ++k) {
            command(*rx, {0x26});
            command(*rx, {0x24});
            command(*rx, {0x3C, 0x00});
            sim::advance(*rx, 200);
        }
        std::size_t n;
        while ((n = sim::take_output(*rx, buf)) > 0)
            all.insert(all.end(), buf.begin(), buf.begin() + static_cast<long>(n));
    }
    return all;
}

struct Bench {
    // Members are destroyed in reverse order, so the form goes before the ports, the enabled set,
    // the application and the message box that its constructor was given. Keep it declared after
    // them.
    std::array<platform::UniqueFd, watch::kPortCount> master;
    std::unique_ptr<watch::PortTable> ports = std::make_unique<watch::PortTable>();
    watch::EnabledPorts enabled;
    watch::Application app;
    ui::ScriptedMessageBox box;
    std::unique_ptr<watch::TForm_Main> form;
    Bytes stream = receiver_stream();
    std::size_t offset = 0;

    // Builds a port list such as "COM1=/dev/pts/3,COM2=/dev/pts/4" from the slave names and loads
    // it into the map before the form opens the ports. A slave can be opened only after grantpt
    // and unlockpt.
    Bench() {
        std::string env;
        for (std::size_t i = 0; i < master.size(); ++i) {
            master[i].reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
            grantpt(master[i].get());
            unlockpt(master[i].get());
            char name[64];
            ptsname_r(master[i].get(), name, sizeof name);
            env += (i ? "," : "") + std::string("COM") + std::to_string(i + 1) + "=" + name;
        }
        platform::PortSources src;
        // Points into env, which therefore has to outlive the load_port_map call.
        src.ports_env = env.c_str();
        platform::load_port_map(src, ports->map);
        enabled.enable_all();
        form = std::make_unique<watch::TForm_Main>(*ports, enabled, 1, app, box);
        form->FormCreate();
        form->MenuCOM_OpenAllClick();
        for (auto& r : ports->port)
            r.detection_countdown = 0;
    }
    ~Bench() { form->FormDestroy(); }

    // Treats the stream as a ring and remembers where it stopped. With 1000 bytes, offset 900 and
    // n = 300, it takes 100 bytes, wraps to 0 and takes 200 more. The stream must not be empty,
    // since the offset is taken modulo its size.
    Bytes next(std::size_t n) {
        Bytes out;
        while (out.size() < n) {
            const std::size_t take = std::min(n - out.size(), stream.size() - offset);
            out.insert(out.end(), stream.begin() + static_cast<long>(offset),
                       stream.begin() + static_cast<long>(offset + take));
            offset = (offset + take) % stream.size();
        }
        return out;
    }
    // Queues the bytes on every port and waits until each slave sees them; empties what the
    // monitor wrote so the masters never fill.
    void load(std::size_t n) {
        std::array<std::uint8_t, 4096> sink{};
        for (std::size_t i = 0; i < master.size(); ++i) {
            // The masters are non-blocking, so read returns -1 once a master is empty and the loop
            // ends.
            while (::read(master[i].get(), sink.data(), sink.size()) > 0) {
            }
            const Bytes b = next(n);
            std::size_t done = 0;
            // A non-blocking write may take part of the data or none, so the loop retries at once
            // until all bytes are queued.
            while (done < b.size()) {
                const ssize_t w = ::write(master[i].get(), b.data() + done, b.size() - done);
                if (w > 0)
                    done += static_cast<std::size_t>(w);
            }
            pollfd p{ports->port[i].device.fd(), POLLIN, 0};
            ::poll(&p, 1, 100);
        }
        ::poll(nullptr, 0, 2);
    }
};

} // namespace bench
