// Opening one listening socket and setting up what it accepts.
#include "korbd/listener.h"

#include <boost/asio/ip/v6_only.hpp>

namespace korbd {

// Takes an acceptor from closed to listening; each step runs only while ec is clear, so ec keeps
// the first failure, and both options precede bind() because they govern how the address is
// claimed.
void open_listener(boost::asio::ip::tcp::acceptor& acceptor,
                   const boost::asio::ip::tcp::endpoint& ep, boost::system::error_code& ec) {
    namespace asio = boost::asio;
    acceptor.open(ep.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && ep.address().is_v6())
        acceptor.set_option(asio::ip::v6_only(true), ec);
    if (!ec)
        acceptor.bind(ep, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
}

void limit_send_buffer(boost::asio::ip::tcp::socket& socket) {
    // Receives the result so that set_option() does not throw.
    boost::system::error_code ec;
    socket.set_option(boost::asio::ip::tcp::socket::send_buffer_size(kClientSocketSendBytes), ec);
}

} // namespace korbd
