/*
 * Carries one request's bytes between a non-blocking socket and the HTTP library, with a deadline
 * on waits and a cap on the body. The stream starts on a connection whose whole head is already
 * buffered; reads pass through the feed, which calls back into the raw read, and that empties the
 * connection's buffer before touching the socket. Surplus bytes return to that buffer, which
 * belongs to the connection and so outlasts the stream. A failed send or receive marks the stream
 * broken, and later reads then fail at once.
 */
#include "web/server_conn.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tw::server::detail {

namespace {

// Rounded up: a wait never ends before `t`, so a deadline is met only once it has passed.
int millis_until(Clock::time_point t) {
    // With 0.2 ms left this gives 1; rounding down would give 0 and make `wait` spin until the
    // deadline. A time already past gives 0, so poll only looks and doesn't block.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000000));
}

// `fn` is getpeername or getsockname. When either step fails, `ip` stays empty and `port` 0. The
// numeric flags keep getnameinfo from asking a name server.
template <class Fn> void address(int fd, Fn fn, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (fn(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(serv);
    }
}

} // namespace

RequestBounds loopback_bounds() {
    RequestBounds b;
    b.head_bytes = kHeaderBytes;
    b.header_lines = kHeaderLines;
    b.body_bytes = kBodyBytes;
    b.head_time = std::chrono::duration_cast<std::chrono::milliseconds>(kHeaderTime);
    b.request_time = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTime);
    b.body_rate = 64 * 1024;
    b.connections = kMaxConnections;
    return b;
}

// Erasing moves the unread rest to the front, so it waits until more than 64 KiB has been
// consumed; a fully read buffer is reset at no such cost. Pointers into `buf` don't survive this
// call.
void Conn::compact() {
    if (off == buf.size()) {
        buf.clear();
        off = 0;
    } else if (off > 64 * 1024) {
        buf.erase(0, off);
        off = 0;
    }
}

// The buffer must hold the whole head from `off` on. `body_cap_` holds beside `body_limit_`, the
// smaller one winning, so a page's higher limit can't lift a signed-out client's cap.
ConnStream::ConnStream(Conn& c)
    : c_(c), deadline_(c.bounds, c.began), head_left_(c.head.size()),
      body_cap_(c.signed_out ? kSmallBody : UINT64_MAX) {
    feed_.begin(std::string_view(c.buf.data() + c.off, c.head.size()), c.head);
}

Clock::time_point ConnStream::read_deadline() const {
    // A signed-out body gets no more time than a small one: it is one.
    if (!in_body_ || c_.signed_out)
        return deadline_.head();
    return c_.small_forms ? deadline_.form(body_read_) : deadline_.body(body_read_);
}

bool ConnStream::is_readable() const {
    if (!in_body_ && head_left_ == 0)
        return true; // the read answers the end of the head at once
    // Buffered bytes are checked first because poll knows only of those still in the socket.
    return c_.available() > 0 || wait(POLLIN, read_deadline());
}

bool ConnStream::is_writable() const {
    return wait(POLLOUT, std::min(Clock::now() + write_stall_, write_deadline()));
}

ssize_t ConnStream::read(char* ptr, std::size_t size) {
    if (broken_)
        return -1;
    const ssize_t n = feed_.read(
        ptr, size, in_body_, [this](char* p, std::size_t most) { return read_raw(p, most); },
        [this] {
            // The library reads a stand-in: the client's own head is taken at once.
            c_.off += head_left_;
            head_left_ = 0;
            c_.compact();
        });
    // Framing refused: the answer still goes out, and the connection ends after it.
    if (n < 0 && feed_.refused())
        end_after_ = true;
    else if (n < 0)
        broken_ = true;
    return n;
}

ssize_t ConnStream::read_raw(char* ptr, std::size_t size) {
    if (broken_)
        return -1;
    if (in_body_) {
        const std::uint64_t limit = std::min(body_limit_, body_cap_);
        // With a limit of 1000 and 900 read, a request for 4096 is cut to 100; the next read finds
        // 1000 reached and fails as over the limit.
        if (body_read_ >= limit) {
            over_limit_ = broken_ = true;
            return -1;
        }
        size = std::size_t(std::min<std::uint64_t>(size, limit - body_read_));
    } else {
        // The head was seen whole: nothing past it belongs to the head.
        if (head_left_ == 0)
            return 0;
        size = std::min(size, head_left_);
    }
    ssize_t n;
    if (c_.available() > 0) {
        n = static_cast<ssize_t>(std::min(size, c_.available()));
        std::memcpy(ptr, c_.buf.data() + c_.off, std::size_t(n));
        c_.off += std::size_t(n);
        c_.compact();
    } else if (size >= 16 * 1024) {
        // Nothing is buffered here, so receiving straight into the caller's memory keeps the byte
        // order and saves a copy.
        n = receive(ptr, size);
    } else {
        char chunk[16 * 1024];
        n = receive(chunk, sizeof chunk);
        if (n > 0) {
            std::size_t give = std::min(size, std::size_t(n));
            std::memcpy(ptr, chunk, give);
            // Asked for 100 bytes and receiving 5000, this hands out 100 and keeps 4900 for later
            // reads.
            c_.buf.append(chunk + give, std::size_t(n) - give);
            n = static_cast<ssize_t>(give);
        }
    }
    // Only bytes handed out count, not those left in the buffer; they count when a later read
    // takes them.
    if (n > 0 && in_body_)
        body_read_ += std::uint64_t(n);
    else if (n > 0)
        head_left_ -= std::size_t(n);
    return n;
}

// Sends everything or returns -1, even if part has gone out. Each wait gets a fresh stall time,
// but the deadline for the whole answer stays fixed.
ssize_t ConnStream::write(const char* ptr, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a closed peer into an error here; otherwise SIGPIPE could end the
        // process.
        ssize_t n = ::send(c_.fd, ptr + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            wait(POLLOUT, std::min(Clock::now() + write_stall_, write_deadline())))
            continue;
        broken_ = true;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

void ConnStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    address(c_.fd, ::getpeername, ip, port);
}

void ConnStream::get_local_ip_and_port(std::string& ip, int& port) const {
    address(c_.fd, ::getsockname, ip, port);
}

// The clock starts at the first call, from `is_writable` or `write`, so time spent preparing the
// answer before that isn't charged to it.
Clock::time_point ConnStream::write_deadline() const {
    if (!write_started_) {
        write_started_ = true;
        write_deadline_ = Clock::now() + write_time_;
    }
    return write_deadline_;
}

bool ConnStream::wait(short events, Clock::time_point until) const {
    for (;;) {
        pollfd p{c_.fd, events, 0};
        int r = ::poll(&p, 1, millis_until(until));
        if (r < 0 && errno == EINTR)
            continue;
        // A wait that ended early (the clock's grain) is no deadline met: a request stopped at
        // its deadline is late (408), never one cut a moment before it.
        if (r == 0 && Clock::now() < until)
            continue;
        // A hangup or error counts as ready, so the following recv or send meets it and reports
        // the failure.
        return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }
}

ssize_t ConnStream::receive(char* ptr, std::size_t size) {
    for (;;) {
        ssize_t n = ::recv(c_.fd, ptr, size, 0);
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLIN, read_deadline()))
            continue;
        // Reached too when recv returns 0: a peer that closed its side is a failure here, so
        // callers never see 0.
        broken_ = true;
        return -1;
    }
}

} // namespace tw::server::detail
