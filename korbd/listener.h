// Opening one listening socket, and setting up the sockets it accepts, the same way for every
// server of the service.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace korbd {

// Opens, binds and listens on `ep`: address reuse for quick restarts, IPv6 sockets only for
// IPv6 (so [::1] and 127.0.0.1 on one port do not clash). `ec` says why it could not.
void open_listener(boost::asio::ip::tcp::acceptor& acceptor,
                   const boost::asio::ip::tcp::endpoint& ep, boost::system::error_code& ec);

// The kernel's send buffer of an accepted client socket (the kernel doubles it). Left to
// autotuning it grows to megabytes on loopback, so a client that stops reading would hold
// minutes (or, for a relay at receiver rates, hours) of output there before the server's own
// bounded queue ever fills and the client is dropped.
inline constexpr int kClientSocketSendBytes = 16 * 1024;

// Caps an accepted client socket's send buffer at kClientSocketSendBytes; a socket that
// refuses keeps the kernel's size (the bound then only comes later).
void limit_send_buffer(boost::asio::ip::tcp::socket& socket);

} // namespace korbd
