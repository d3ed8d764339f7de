// The network line: resolution, non-blocking connect, telnet framing and the ordered queue.
#include "platform/line/remote_line.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

// glibc reads the name, the service and the hints while its lookup runs, and writes the
// answer into the request: all stay together until glibc is done with them.
struct NameLookup {
    // ar_name, ar_service and ar_request point at the members below, so this struct must stay at
    // one address once open() has filled it in.
    gaicb request{};
    addrinfo hints{};
    std::string host;
    std::string port;
    long long held_until = 0; // the test seam's delay
};

namespace {

// How long a wait sleeps between looks at a resolution, which has no descriptor to poll.
constexpr int kResolvePollMs = 10;

std::atomic<int> g_resolution_delay_ms{0};

// gai_cancel() answers EAI_ALLDONE only once glibc's worker has let go of the request (it
// takes the same lock as the worker's last steps), so that is when it may be freed.
bool release_if_done(gaicb& request) {
    const int r = ::gai_cancel(&request);
    if (r == EAI_NOTCANCELED)
        return false;
    // Only a finished lookup can own an address list; it is nulled afterwards so that a second
    // call cannot free it twice.
    if (r == EAI_ALLDONE && request.ar_result != nullptr) {
        ::freeaddrinfo(request.ar_result);
        request.ar_result = nullptr;
    }
    return true;
}

// Lookups a close() could not cancel, kept alive until their worker finishes. Never
// destroyed: a worker may still run at exit.
std::mutex g_orphans_mu;
std::vector<NameLookup*>* g_orphans = new std::vector<NameLookup*>;

// Runs on every close(), so a lookup left behind is freed by a later close of any line, not by its
// own. g_orphans_mu is not recursive: the caller must not hold it.
void reap_orphans() {
    std::lock_guard<std::mutex> lock(g_orphans_mu);
    std::erase_if(*g_orphans, [](NameLookup* r) {
        if (!release_if_done(r->request))
            return false;
        delete r;
        return true;
    });
}

long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int remaining_ms(long long deadline) {
    const long long left = deadline - now_ms();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Polls until the deadline; returns revents, 0 on time-out, -1. Without a descriptor (a
// host being resolved) it sleeps a short while and returns 0, so the caller looks again.
int poll_until(int fd, short events, long long deadline) {
    if (fd < 0) {
        ::poll(nullptr, 0, std::min(remaining_ms(deadline), kResolvePollMs));
        return 0;
    }
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remaining_ms(deadline));
        if (r >= 0)
            return r == 0 ? 0 : p.revents;
        if (errno != EINTR)
            return -1;
    }
}

std::string address_text(const addrinfo* a) {
    char host[INET6_ADDRSTRLEN] = "?";
    char port[8] = "?";
    ::getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + " port " + port;
}

} // namespace

void delay_name_resolution_for_tests(int ms) {
    g_resolution_delay_ms.store(std::max(ms, 0), std::memory_order_relaxed);
}

// Records the error and returns -1 so callers can return it directly; mu_ must be held. A
// Configure failure leaves the connection up, while any other operation marks the line gone and
// closed. errno is set last, because the steps before it may change it.
int RemoteLine::fail(SerialOp op, int err, std::string cause) {
    error_ = SerialError{err, op};
    cause_ = std::move(cause);
    if (op != SerialOp::Configure) {
        gone_.store(true, std::memory_order_relaxed);
        state_ = State::Closed;
    }
    errno = err;
    return -1;
}

SerialError RemoteLine::error() const {
    std::lock_guard<std::mutex> lock(mu_);
    return error_;
}

const char* RemoteLine::error_message(std::span<char> out) const {
    if (out.empty())
        return "";
    std::lock_guard<std::mutex> lock(mu_);
    std::snprintf(out.data(), out.size(), "%s: %s", path_.empty() ? "remote port" : path_.c_str(),
                  error_.err == 0 ? "no error" : cause_.c_str());
    return out.data();
}

// Tries the host as a numeric address first, which needs no name server and can start connecting
// right here. Otherwise the name goes to a background lookup, and progress() picks up its answer.
// A return of 0 therefore means started, not connected.
int RemoteLine::open(const char* url, const LineSettings& line) {
    close();
    std::lock_guard<std::mutex> lock(mu_);
    path_ = url != nullptr ? url : "";
    line_ = line;
    gone_.store(false, std::memory_order_relaxed);
    error_ = {};
    cause_.clear();
    if (const char* wrong = parse_port_url(path_, url_); wrong != nullptr)
        return fail(SerialOp::Open, EINVAL, wrong);
    if (url_.scheme == PortScheme::Device)
        return fail(SerialOp::Open, EINVAL, "not a tcp:// or rfc2217:// address");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG | AI_NUMERICHOST;
    const std::string port = std::to_string(url_.port);
    const int r = ::getaddrinfo(url_.host.c_str(), port.c_str(), &hints, &addresses_);
    if (r == 0) {
        trying_ = addresses_;
        if (start_connect() != 0)
            return -1;
        open_.store(true, std::memory_order_relaxed);
        return 0;
    }
    addresses_ = nullptr;
    // EAI_NONAME under AI_NUMERICHOST only says that the host is not a numeric address; any other
    // error is final.
    if (r != EAI_NONAME)
        return fail_resolve(r, errno);
    // A name: the name server may be slow or unreachable, so glibc asks in the background.
    auto lookup = std::make_unique<NameLookup>();
    lookup->host = url_.host;
    lookup->port = port;
    lookup->hints = hints;
    lookup->hints.ai_flags &= ~AI_NUMERICHOST;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->port.c_str();
    lookup->request.ar_request = &lookup->hints;
    lookup->held_until = now_ms() + g_resolution_delay_ms.load(std::memory_order_relaxed);
    gaicb* list[] = {&lookup->request};
    if (const int started = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); started != 0)
        return fail_resolve(started, errno);
    // From here the raw pointer owns the lookup: progress() deletes it once answered, close()
    // deletes it or hands it to the orphans.
    lookup_ = lookup.release();
    state_ = State::Resolving;
    open_.store(true, std::memory_order_relaxed);
    return 0;
}

// Only EAI_SYSTEM comes with an errno; the other resolver codes are not errno values, so
// EHOSTUNREACH stands for them.
int RemoteLine::fail_resolve(int gai_err, int sys_err) {
    return fail(SerialOp::Open, gai_err == EAI_SYSTEM ? sys_err : EHOSTUNREACH,
                "cannot resolve host " + url_.host + ": " +
                    (gai_err == EAI_SYSTEM ? std::strerror(sys_err) : ::gai_strerror(gai_err)));
}

// Walks the address list from trying_ until one address connects or is in progress. While
// connecting, trying_ stays on that address, so progress() can go on with the next if it fails
// later; with none left, the last cause is reported.
int RemoteLine::start_connect() {
    std::string last;
    int last_err = ECONNREFUSED;
    for (; trying_ != nullptr; trying_ = trying_->ai_next) {
        fd_.reset(::socket(trying_->ai_family, trying_->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           trying_->ai_protocol));
        if (!fd_.valid()) {
            last_err = errno;
            last = std::string("cannot make a socket: ") + std::strerror(errno);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_.get(), trying_->ai_addr, trying_->ai_addrlen) == 0) {
            on_connected();
            return 0;
        }
        if (errno == EINPROGRESS) {
            state_ = State::Connecting;
            return 0;
        }
        last_err = errno;
        last = "cannot connect to " + address_text(trying_) + ": " + std::strerror(errno);
        fd_.reset();
    }
    return fail(SerialOp::Open, last_err, last.empty() ? "no address to connect to" : last);
}

void RemoteLine::on_connected() {
    state_ = State::Open;
    if (addresses_ != nullptr) {
        ::freeaddrinfo(addresses_);
        addresses_ = trying_ = nullptr;
    }
    if (url_.scheme == PortScheme::Rfc2217) {
        session_ = telnet::Session(telnet::Role::Client);
        std::vector<std::uint8_t> out;
        session_.greeting(out);
        telnet::line_requests(line_, false, out);
        ack_deadline_ = now_ms() + telnet::kAckTimeoutMs;
        ack_ = telnet::AckCheck(line_, ack_deadline_);
        connect_line_ = ConnectLine{Change::Pending, line_, false, {}};
        // Ahead of any frame queued while connecting.
        queue_.insert(queue_.begin() + static_cast<long>(queue_head_), out.begin(), out.end());
    }
    flush();
}

// Moves the connection on without blocking, from resolving through connecting to open; mu_ must be
// held. It returns 0 while still under way as well as when open, so callers check state_ before
// using the socket, and -1 once the line is gone or closed.
int RemoteLine::progress() {
    if (gone())
        return -1;
    if (state_ == State::Resolving) {
        if (::gai_error(&lookup_->request) == EAI_INPROGRESS || now_ms() < lookup_->held_until)
            return 0;
        gaicb& request = lookup_->request;
        if (::gai_cancel(&request) != EAI_ALLDONE)
            return 0; // answered, but glibc's worker has not let go of the request yet
        const int r = ::gai_error(&request);
        addrinfo* got = request.ar_result;
        delete lookup_;
        lookup_ = nullptr;
        if (r != 0) {
            if (got != nullptr)
                ::freeaddrinfo(got);
            return fail_resolve(r, EIO); // the worker's errno is not this thread's
        }
        addresses_ = trying_ = got;
        if (start_connect() != 0)
            return -1;
        // start_connect() returns 0 even if the first flush failed, hence the look at gone().
        if (state_ != State::Connecting)
            return gone() ? -1 : 0; // connected at once
    }
    if (state_ != State::Connecting)
        return state_ == State::Open ? 0 : -1;
    pollfd p{fd_.get(), POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0)
        return 0;
    // A finished connect turns the socket writable whether it worked or not; SO_ERROR tells which.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0) {
        on_connected();
        return gone() ? -1 : 0;
    }
    const std::string cause =
        (err == ECONNREFUSED ? "connection refused by " : std::string("cannot connect to ")) +
        address_text(trying_) +
        (err == ECONNREFUSED ? std::string(" (nothing listens there)")
                             : std::string(": ") + std::strerror(err));
    // For a host with two addresses, a refused first one leads to a try of the second, and only
    // the last failure is reported.
    if (trying_->ai_next != nullptr) {
        fd_.reset();
        trying_ = trying_->ai_next;
        return start_connect();
    }
    // The descriptor stays until close(), as a gone device's does, so the owner sees an open
    // line that went away and reports it.
    return fail(SerialOp::Open, err, cause);
}

bool RemoteLine::connecting() {
    std::lock_guard<std::mutex> lock(mu_);
    // Asking also advances the connection, so polling this alone is enough to see it finish.
    progress();
    return state_ == State::Connecting || state_ == State::Resolving;
}

bool RemoteLine::resolving() {
    std::lock_guard<std::mutex> lock(mu_);
    progress();
    return state_ == State::Resolving;
}

// The state is checked before the time, so a time-out of 0 still makes one attempt. The lock is
// dropped before each sleep so that other threads can use the line.
int RemoteLine::wait_connected(int timeout_ms) {
    const long long deadline = now_ms() + std::max(timeout_ms, 0);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (progress() != 0)
                return -1;
            if (state_ == State::Open)
                return 0;
        }
        if (remaining_ms(deadline) == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        poll_until(fd_.get(), POLLOUT, deadline);
    }
}

void RemoteLine::close() {
    std::lock_guard<std::mutex> lock(mu_);
    if (lookup_ != nullptr) {
        // A worker still using the lookup would write into freed memory, so an unfinished one is
        // parked instead of deleted. The inner lock must end before reap_orphans() takes the same
        // mutex.
        if (release_if_done(lookup_->request)) {
            delete lookup_;
        } else {
            std::lock_guard<std::mutex> orphans(g_orphans_mu);
            g_orphans->push_back(lookup_);
        }
        lookup_ = nullptr;
    }
    reap_orphans();
    open_.store(false, std::memory_order_relaxed);
    fd_.reset();
    if (addresses_ != nullptr)
        ::freeaddrinfo(addresses_);
    addresses_ = trying_ = nullptr;
    state_ = State::Closed;
    change_ = Change::None;
    change_sent_ = false;
    connect_line_ = ConnectLine{};
    rx_.clear();
    rx_head_ = 0;
    queue_.clear();
    queue_head_ = 0;
}

int RemoteLine::pump() {
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), MSG_DONTWAIT);
        if (n == 0)
            return fail(SerialOp::Read, EPIPE, "the server closed the connection");
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;
            if (errno == EINTR)
                continue;
            const int err = errno;
            return fail(SerialOp::Read, err, std::string("connection lost: ") + std::strerror(err));
        }
        const std::span<const std::uint8_t> got(buf.data(), static_cast<std::size_t>(n));
        if (url_.scheme == PortScheme::Tcp) {
            rx_.insert(rx_.end(), got.begin(), got.end());
        } else {
            telnet::Received r;
            session_.receive(got, r);
            rx_.insert(rx_.end(), r.data.begin(), r.data.end());
            if (!r.reply.empty())
                enqueue_raw(r.reply);
            for (const telnet::ComPortMessage& m : r.com_port)
                ack_.on_message(m); // notifications fall through unread
        }
        // A partly filled buffer means the socket was drained: with 5000 bytes waiting, the first
        // round takes 4096, the second 904 and stops.
        if (static_cast<std::size_t>(n) < buf.size())
            return flush();
    }
}

// Sends from queue_head_ on; a partial send only moves the head, so byte order is kept and the
// next call resumes there. A full socket buffer is not an error and returns 0 with bytes still
// queued.
int RemoteLine::flush() {
    while (queue_head_ < queue_.size()) {
        const ssize_t n = ::send(fd_.get(), queue_.data() + queue_head_,
                                 queue_.size() - queue_head_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            const int err = errno;
            return fail(SerialOp::Write, err,
                        std::string("connection lost: ") + std::strerror(err));
        }
        queue_head_ += static_cast<std::size_t>(n);
    }
    if (queue_head_ == queue_.size()) {
        queue_.clear();
        queue_head_ = 0;
    } else if (queue_head_ > kWriteQueueBytes) {
        // Sent bytes are cut off only once they exceed the limit, which avoids shifting the queue
        // after each partial send.
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(queue_head_));
        queue_head_ = 0;
    }
    return 0;
}

// No size check here: telnet replies and settings must get through even when write_frame() would
// drop a frame.
void RemoteLine::enqueue_raw(std::span<const std::uint8_t> bytes) {
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
}

long RemoteLine::read(std::span<std::uint8_t> buf) {
    std::lock_guard<std::mutex> lock(mu_);
    if (progress() != 0)
        return -1;
    // The socket is read only once rx_ is used up. A result of 0 means nothing has arrived or the
    // line is not connected yet, not an end of input.
    if (state_ == State::Open && rx_head_ == rx_.size() && pump() != 0)
        return -1;
    const std::size_t n = std::min(buf.size(), rx_.size() - rx_head_);
    std::copy_n(rx_.begin() + static_cast<long>(rx_head_), n, buf.begin());
    rx_head_ += n;
    if (rx_head_ == rx_.size()) {
        rx_.clear();
        rx_head_ = 0;
    }
    return static_cast<long>(n);
}

long RemoteLine::queued_input() {
    std::lock_guard<std::mutex> lock(mu_);
    if (progress() != 0)
        return -1;
    int waiting = 0;
    if (state_ == State::Open && ::ioctl(fd_.get(), FIONREAD, &waiting) != 0)
        waiting = 0;
    return static_cast<long>(rx_.size() - rx_head_) + waiting;
}

int RemoteLine::wait_readable(int timeout_ms) {
    const long long deadline = now_ms() + std::max(timeout_ms, 0);
    int fd;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (progress() != 0)
            return -1;
        // Buffered bytes must be looked at before polling, as the socket itself may be empty by
        // now.
        if (rx_head_ < rx_.size())
            return 1;
        fd = fd_.get();
        if (state_ != State::Open) {
            const int r = poll_until(fd, POLLOUT, deadline);
            return r < 0 ? -1 : 0;
        }
    }
    const int r = poll_until(fd, POLLIN, deadline);
    // A hang-up or socket error also counts as readable, so that the following read() reports it.
    return r < 0 ? -1 : r == 0 ? 0 : 1;
}

// Queues the frame whole or not at all, so a full queue never leaves half a frame on the line.
// While the connection is being made, frames wait in the queue and follow the settings that
// on_connected() puts in front.
int RemoteLine::write_frame(std::span<const std::uint8_t> frame) {
    std::lock_guard<std::mutex> lock(mu_);
    if (progress() != 0)
        return -1;
    std::vector<std::uint8_t> bytes;
    if (url_.scheme == PortScheme::Rfc2217)
        telnet::escape(frame, bytes);
    else
        bytes.assign(frame.begin(), frame.end());
    // Measured after escaping, which can lengthen the frame; one that exceeds the limit by itself
    // could never fit, so it fails with EMSGSIZE rather than ENOBUFS.
    if (bytes.size() > kWriteQueueBytes) {
        ++dropped_frames_;
        errno = EMSGSIZE;
        return -1;
    }
    if (queued_output() + bytes.size() > kWriteQueueBytes) {
        if (state_ == State::Open && flush() != 0)
            return -1;
        if (queued_output() + bytes.size() > kWriteQueueBytes) {
            ++dropped_frames_;
            errno = ENOBUFS;
            return -1;
        }
    }
    enqueue_raw(bytes);
    return state_ == State::Open ? flush() : 0;
}

int RemoteLine::service() {
    std::lock_guard<std::mutex> lock(mu_);
    if (progress() != 0)
        return -1;
    if (state_ != State::Open)
        return 0;
    const long long now = now_ms();
    ack_.on_time(now);
    follow_connect_line(now);
    return flush();
}

int RemoteLine::wait_sent(int timeout_ms) {
    const long long deadline = now_ms() + std::max(timeout_ms, 0);
    for (;;) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (progress() != 0)
                return -1;
            if (state_ == State::Open && flush() != 0)
                return -1;
            // Sent means handed to the kernel, not received by the server.
            if (state_ == State::Open && queued_output() == 0)
                return 0;
            fd = fd_.get();
        }
        if (remaining_ms(deadline) == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        poll_until(fd, POLLOUT, deadline);
    }
}

int RemoteLine::put_byte(std::uint8_t b, int timeout_ms) {
    if (write_frame(std::span(&b, 1)) != 0)
        return -1;
    return wait_sent(timeout_ms);
}

// Only notes the wanted line; advance_change() sends it later, from line_change() or configure().
// One change at a time: a second gets EBUSY and leaves the first and the stored error as they are.
int RemoteLine::begin_configure(const LineSettings& line) {
    std::lock_guard<std::mutex> lock(mu_);
    if (url_.scheme == PortScheme::Tcp)
        return fail(SerialOp::Configure, EOPNOTSUPP,
                    "a tcp:// port cannot change the line (the server sets it; use rfc2217:// "
                    "for remote control)");
    if (change_ == Change::Pending) {
        errno = EBUSY;
        return -1;
    }
    if (progress() != 0)
        return gone() ? -1
                      : fail(SerialOp::Configure, ETIMEDOUT, "not connected yet, the line stays");
    change_ = Change::Pending;
    change_sent_ = false;
    change_line_ = line;
    connect_deadline_ = now_ms() + telnet::kAckTimeoutMs;
    return 0;
}

RemoteLine::Change RemoteLine::line_change() {
    std::lock_guard<std::mutex> lock(mu_);
    return advance_change(now_ms());
}

// Takes a pending change through its stages: wait for the connection, let the batch sent on
// connect settle, send the new requests, then judge the answers. Done and Failed stay until the
// next begin_configure() or close(). mu_ must be held.
RemoteLine::Change RemoteLine::advance_change(long long now) {
    if (change_ != Change::Pending)
        return change_;
    if (progress() != 0)
        return change_ = Change::Failed; // gone: the cause is the connection's
    if (!change_sent_) {
        if (state_ != State::Open) {
            if (now < connect_deadline_)
                return change_;
            fail(SerialOp::Configure, ETIMEDOUT, "not connected yet, the line stays");
            return change_ = Change::Failed;
        }
        // The answers to an earlier batch (the one sent on connect) must not be read as this
        // batch's: it settles first.
        if (ack_.on_time(now) == telnet::AckCheck::State::Waiting)
            return change_;
        // Must come before ack_ is replaced below, or the outcome of the connect batch would be
        // lost.
        follow_connect_line(now);
        std::vector<std::uint8_t> out;
        telnet::line_requests(change_line_, true, out);
        enqueue_raw(out);
        ack_deadline_ = now + telnet::kAckTimeoutMs;
        ack_ = telnet::AckCheck(change_line_, ack_deadline_);
        change_sent_ = true;
        if (flush() != 0)
            return change_ = Change::Failed;
    }
    switch (ack_.on_time(now)) {
    // line_ changes only when all four answers match, so a refusal or silence leaves the old
    // settings recorded.
    case telnet::AckCheck::State::Done: line_ = change_line_; return change_ = Change::Done;
    case telnet::AckCheck::State::Refused:
        fail(SerialOp::Configure, EINVAL, "the server refused the line settings: " + ack_.why());
        return change_ = Change::Failed;
    default: return change_;
    }
}

// Reads ack_ as the connect batch's, which holds because advance_change() sends nothing new until
// that batch has settled and been copied here.
void RemoteLine::follow_connect_line(long long now) {
    if (connect_line_.state != Change::Pending)
        return;
    switch (ack_.on_time(now)) {
    case telnet::AckCheck::State::Done: connect_line_.state = Change::Done; break;
    case telnet::AckCheck::State::Refused:
        connect_line_.state = Change::Failed;
        connect_line_.unanswered = ack_.unanswered();
        connect_line_.why = ack_.why();
        break;
    default: break;
    }
}

RemoteLine::ConnectLine RemoteLine::connect_line() {
    std::lock_guard<std::mutex> lock(mu_);
    follow_connect_line(now_ms());
    return connect_line_;
}

long long RemoteLine::change_deadline() const {
    // A change not yet sent on an open line is waiting for the connect batch, whose deadline is
    // ack_deadline_.
    if (!change_sent_ && state_ != State::Open)
        return connect_deadline_;
    return ack_deadline_;
}

// Blocking form of begin_configure(). It reads the socket itself, as the answers would otherwise
// not reach ack_, and keeps any data for read(). Called while connecting, it can take about 6 s: 2
// s to connect, 2 s for the connect batch and 2 s for its own.
int RemoteLine::configure(const LineSettings& line) {
    if (begin_configure(line) != 0)
        return -1;
    for (;;) {
        int fd;
        short events;
        long long deadline;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (state_ == State::Open && pump() != 0) {
                change_ = Change::Failed;
                return -1;
            }
            const Change c = advance_change(now_ms());
            if (c != Change::Pending)
                return c == Change::Done ? 0 : -1;
            fd = fd_.get();
            events = state_ == State::Connecting ? POLLOUT : POLLIN;
            deadline = change_deadline();
        }
        poll_until(fd, events, deadline);
    }
}

} // namespace platform
