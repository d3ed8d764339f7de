// Opening one listening socket, the same way for every server of the service.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace korbd {

// Opens, binds and listens on `ep`: address reuse for quick restarts, IPv6 sockets only for
// IPv6 (so [::1] and 127.0.0.1 on one port do not clash). `ec` says why it could not.
void open_listener(boost::asio::ip::tcp::acceptor& acceptor,
                   const boost::asio::ip::tcp::endpoint& ep, boost::system::error_code& ec);

} // namespace korbd
