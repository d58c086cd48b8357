#include "office/listener.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "office/certificates.hpp"
#include "web/application.hpp"
#include "web/frame_hooks.hpp"
#include "web/request.hpp"
#include "web/request_bounds.hpp"
#include "web/server.hpp"

namespace tw::network {

namespace {

using Clock = std::chrono::steady_clock;
using server::HeadReader;

// Rounded up: a wait never ends before `t`, so a deadline is met only once it has passed.
int millis_until(Clock::time_point t) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000000));
}

// Waits until the socket is ready for `events` or `until` passes.
bool wait_for(int fd, short events, Clock::time_point until) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, millis_until(until));
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }
}

std::string tls_error(const std::string& what) {
    std::string out = what;
    if (unsigned long e = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        out += ": " + std::string(text);
    }
    ERR_clear_error();
    return out;
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0)
        return;
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(serv);
    }
}

// One TLS connection as the library reads a request from it and writes the answer. A request's
// head is read whole first, within the office bounds, so the library parses only a head that
// fits them and never reads past it; the body follows within the whole request's deadline.
class TlsStream final : public httplib::Stream {
public:
    TlsStream(SSL* ssl, int fd, const ListenerLimits& limits)
        : ssl_(ssl), fd_(fd), limits_(limits), bounds_(limits.bounds()), head_(bounds_),
          deadline_(bounds_) {}

    // Bytes of the next request already here.
    bool has_buffered() const { return off_ < buf_.size() || SSL_pending(ssl_) > 0; }

    // Reads the next request's head, from its first byte, within its bounds and deadline:
    // `more` when it didn't come whole in time or the connection broke.
    HeadReader::Verdict read_head() {
        if (off_ > 0) {
            buf_.erase(0, off_);
            off_ = 0;
        }
        head_.reset();
        deadline_ = server::RequestDeadline(bounds_);
        in_body_ = over_limit_ = end_after_ = false;
        head_left_ = 0;
        body_read_ = 0;
        body_limit_ = UINT64_MAX;
        feed_ = {};
        signed_out_ = false;
        for (;;) {
            const auto verdict = head_.scan(buf_);
            if (verdict == HeadReader::Verdict::ready) {
                head_left_ = head_.size();
                feed_.begin(std::string_view(buf_).substr(0, head_.size()), head_);
            }
            if (verdict != HeadReader::Verdict::more)
                return verdict;
            char chunk[16 * 1024];
            const ssize_t n = tls_read(chunk, sizeof chunk, deadline_.head());
            if (n <= 0)
                return HeadReader::Verdict::more;
            buf_.append(chunk, std::size_t(n));
        }
    }
    // Whether any byte of a request came (a refused head is answered, silence is not).
    bool started() const { return !buf_.empty(); }
    // The whole head, once read.
    std::string_view head() const { return std::string_view(buf_).substr(0, head_.size()); }
    // The request has a body to read from the network.
    bool has_body() const {
        const auto& shape = head_.shape();
        return shape.chunked || shape.expect_continue || shape.length.value_or(0) > 0;
    }
    // The body comes from a client not signed in: it is small, and read within the head's time.
    void signed_out() { signed_out_ = true; }
    // The head's long lines, held from the library (null when none was).
    const server::HeldHead* held() const { return feed_.held(); }

    void body_phase() { in_body_ = true; }
    bool broken() const { return broken_; }
    void limit_body(std::uint64_t limit) { body_limit_ = limit; }
    bool over_limit() const { return over_limit_; }
    // The body stopped at its deadline, still coming or stalled.
    bool late() const { return late_ || (in_body_ && Clock::now() >= body_deadline()); }
    // The connection can't serve another request (a body was left unread).
    void end_after() { end_after_ = true; }
    // The client may still be sending what the answer left unread.
    bool left_unread() const {
        return end_after_ || over_limit_ || head_left_ > 0 || feed_.head_unread();
    }
    // Nothing of a head the library stopped reading is ever taken as the next request.
    bool reusable() const {
        return !broken_ && !end_after_ && head_left_ == 0 && !feed_.head_unread();
    }

    bool is_readable() const override {
        if (!in_body_)
            return true; // the head is here whole, or its end is
        return off_ < buf_.size() || SSL_pending(ssl_) > 0 ||
               wait_for(fd_, POLLIN, body_deadline());
    }
    bool is_writable() const override {
        return wait_for(fd_, POLLOUT, Clock::now() + limits_.each_wait);
    }
    ssize_t read(char* ptr, std::size_t size) override {
        if (broken_ || late_)
            return -1;
        const ssize_t n = feed_.read(
            ptr, size, in_body_, [this](char* p, std::size_t most) { return read_raw(p, most); },
            [this] {
                // The library reads a stand-in: the client's own head is taken at once.
                off_ += head_left_;
                head_left_ = 0;
            });
        // Framing refused: the answer still goes out, and the connection ends after it.
        if (n < 0 && (feed_.refused() || late_))
            end_after_ = true;
        else if (n < 0)
            broken_ = true;
        return n;
    }
    ssize_t write(const char* ptr, std::size_t size) override {
        if (broken_)
            return -1;
        std::size_t sent = 0;
        while (sent < size) {
            std::size_t n = 0;
            if (SSL_write_ex(ssl_, ptr + sent, size - sent, &n) == 1) {
                sent += n;
                continue;
            }
            const int err = SSL_get_error(ssl_, 0);
            ERR_clear_error();
            const auto until = Clock::now() + limits_.each_wait;
            if ((err == SSL_ERROR_WANT_WRITE && wait_for(fd_, POLLOUT, until)) ||
                (err == SSL_ERROR_WANT_READ && wait_for(fd_, POLLIN, until)))
                continue;
            broken_ = true;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(fd_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(fd_, false, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    // One read of the connection, waiting for it until `until`.
    ssize_t tls_read(char* ptr, std::size_t size, Clock::time_point until) {
        for (;;) {
            std::size_t got = 0;
            if (SSL_read_ex(ssl_, ptr, size, &got) == 1)
                return static_cast<ssize_t>(got);
            const int err = SSL_get_error(ssl_, 0);
            ERR_clear_error();
            if (err == SSL_ERROR_WANT_READ && wait_for(fd_, POLLIN, until))
                continue;
            if (err == SSL_ERROR_WANT_WRITE &&
                wait_for(fd_, POLLOUT, Clock::now() + limits_.each_wait))
                continue;
            // A head or body still coming at its deadline is late, not cut: the connection
            // still takes an answer (408 for a head, the page's for a body), as the loopback
            // listener's does, and ends after it. A wait that ended early (a signal, the
            // clock's grain) is no break of the connection.
            if (err == SSL_ERROR_WANT_READ) {
                if (Clock::now() < until)
                    continue;
                late_ = end_after_ = true;
                return -1;
            }
            broken_ = true;
            return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
    }

    // The connection's own bytes, within the head or within the body's bounds.
    ssize_t read_raw(char* ptr, std::size_t size) {
        if (!in_body_) {
            if (head_left_ == 0)
                return 0;
            size = std::min(size, head_left_);
        } else {
            if (body_read_ >= body_limit_) {
                over_limit_ = broken_ = true;
                return -1;
            }
            size = std::size_t(std::min<std::uint64_t>(size, body_limit_ - body_read_));
        }
        ssize_t n;
        if (off_ < buf_.size()) {
            n = static_cast<ssize_t>(std::min(size, buf_.size() - off_));
            std::memcpy(ptr, buf_.data() + off_, std::size_t(n));
            off_ += std::size_t(n);
        } else {
            n = tls_read(ptr, size, body_deadline());
        }
        if (n > 0 && in_body_)
            body_read_ += std::uint64_t(n);
        else if (n > 0)
            head_left_ -= std::size_t(n);
        return n;
    }
    // A signed-out body gets no more time than a head: it is a small one.
    Clock::time_point body_deadline() const {
        return signed_out_ ? deadline_.head() : deadline_.body(body_read_);
    }

    SSL* ssl_;
    int fd_;
    const ListenerLimits& limits_;
    server::RequestBounds bounds_;
    HeadReader head_;
    server::RequestDeadline deadline_;
    std::string buf_; // bytes received that no request has taken yet, from off_
    std::size_t off_ = 0;
    std::size_t head_left_ = 0;
    bool in_body_ = false;
    bool broken_ = false;
    bool over_limit_ = false;
    bool end_after_ = false;
    bool late_ = false; // the request passed its deadline: nothing more is read, the answer goes
    std::uint64_t body_read_ = 0;
    std::uint64_t body_limit_ = UINT64_MAX;
    server::LibraryFeed feed_; // the head's stand-in, a chunked body's framing within its bounds
    bool signed_out_ = false;
};

// The stream of the request this thread serves, for the body reader.
thread_local TlsStream* t_stream = nullptr;

// The library's server as a parser of requests and writer of answers; the connections are ours.
class Front final : public httplib::Server {
public:
    bool serve(TlsStream& strm, bool close, bool& closed, SSL* ssl) {
        t_stream = &strm;
        const bool ok = process_request(strm, close, closed, [&](httplib::Request& req) {
            server::offer_quick_codings(req);
            req.ssl = ssl;
            strm.body_phase();
        });
        t_stream = nullptr;
        return ok;
    }
};

} // namespace

struct Conn {
    std::string address;
    int fd = -1;
    bool waiting = true; // no request is being answered: it may give way to a new connection
    bool evicted = false;
    Clock::time_point since;
};

struct ListenerShared {
    explicit ListenerShared(web::Application& a, ListenerLimits l) : app(a), limits(l) {}
    ~ListenerShared() {
        if (ctx)
            SSL_CTX_free(ctx);
        if (listen_fd >= 0)
            ::close(listen_fd);
        if (wake_fd >= 0)
            ::close(wake_fd);
    }

    web::Application& app;
    ListenerLimits limits;
    SSL_CTX* ctx = nullptr;
    Front front;
    int listen_fd = -1;
    int wake_fd = -1;
    std::atomic<bool> closing{false};

    mutable std::mutex mutex; // conns, next_id
    std::condition_variable ended;
    std::map<std::uint64_t, Conn> conns;
    std::uint64_t next_id = 0;

    void set_waiting(std::uint64_t id, bool waiting) {
        std::lock_guard lock(mutex);
        auto it = conns.find(id);
        if (it != conns.end())
            it->second.waiting = waiting;
    }

    // Makes room for a connection from `address`: at a cap, the oldest connection still waiting
    // for a request (of that address, else of any) is ended; false when none can give way.
    bool admit_locked(const std::string& address) {
        auto make_room = [&](bool same_address) {
            Conn* oldest = nullptr;
            for (auto& [id, c] : conns)
                if (c.waiting && !c.evicted && (!same_address || c.address == address) &&
                    (!oldest || c.since < oldest->since))
                    oldest = &c;
            if (!oldest)
                return false;
            oldest->evicted = true;
            ::shutdown(oldest->fd, SHUT_RDWR);
            return true;
        };
        std::size_t mine = 0, live = 0;
        for (const auto& [id, c] : conns) {
            if (c.evicted)
                continue;
            ++live;
            mine += c.address == address;
        }
        if (mine >= limits.per_address && !make_room(true))
            return false;
        if (live >= limits.total && !make_room(false))
            return false;
        return true;
    }
};

namespace {

// An answer that left some of its request unread is sent; the sending side is shut and what the
// client still sends is let go within the bounds of letting go, so that closing on unread bytes
// doesn't reset the answer away before the client reads it.
void let_go(int fd) {
    ::shutdown(fd, SHUT_WR);
    server::LettingGo going = server::begin_letting_go();
    char chunk[16 * 1024];
    while (wait_for(fd, POLLIN, server::closes_at(going))) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return;
        if (n > 0 && !server::let_go_of(going, std::uint64_t(n)))
            return;
    }
}

void serve_connection(const std::shared_ptr<ListenerShared>& sh, std::uint64_t id, int fd) {
    SSL* ssl = SSL_new(sh->ctx);
    bool ok = ssl && SSL_set_fd(ssl, fd) == 1;
    // The handshake runs here, on the connection's own thread, within its own deadline.
    const auto until = Clock::now() + sh->limits.handshake;
    while (ok) {
        const int r = SSL_accept(ssl);
        if (r == 1)
            break;
        const int err = SSL_get_error(ssl, r);
        ERR_clear_error();
        if (err == SSL_ERROR_WANT_READ && wait_for(fd, POLLIN, until))
            continue;
        if (err == SSL_ERROR_WANT_WRITE && wait_for(fd, POLLOUT, until))
            continue;
        ok = false;
    }
    if (ok) {
        TlsStream strm(ssl, fd, sh->limits);
        bool unread = false;
        for (int n = 0; n < MAX_REQUESTS && !sh->closing; ++n) {
            // Until its head is whole, a connection may give way to a new one.
            sh->set_waiting(id, true);
            const auto idle_until = Clock::now() + (n == 0 ? sh->limits.head : sh->limits.idle);
            if (!strm.has_buffered() && !wait_for(fd, POLLIN, idle_until))
                break;
            const auto verdict = strm.read_head();
            if (verdict != HeadReader::Verdict::ready) {
                if (strm.started()) {
                    const auto answer = server::refusal(verdict);
                    (void)strm.write(answer.data(), answer.size());
                    unread = true;
                }
                break;
            }
            // A body from a client not signed in is read within the head's time, and may give
            // way to a new connection as a head still coming does: such clients never hold the
            // places a signed-in person needs.
            bool signed_out_body = false;
            if (strm.has_body()) {
                std::string address;
                int port = 0;
                address_of(fd, true, address, port);
                signed_out_body = server::body_sender(sh->app, strm.head(), address).signed_out;
                if (signed_out_body)
                    strm.signed_out();
            }
            sh->set_waiting(id, signed_out_body);
            bool closed = false;
            bool served = false;
            try {
                served = sh->front.serve(strm, n + 1 == MAX_REQUESTS, closed, ssl);
            } catch (...) {
                served = false;
            }
            if (!served || closed || !strm.reusable()) {
                unread = strm.left_unread() && !strm.broken();
                break;
            }
        }
        (void)SSL_shutdown(ssl);
        if (unread) {
            sh->set_waiting(id, true);
            let_go(fd);
        }
    }
    ERR_clear_error();
    if (ssl)
        SSL_free(ssl);
    {
        std::lock_guard lock(sh->mutex);
        sh->conns.erase(id);
        ::close(fd);
    }
    sh->ended.notify_all();
}

void accept_loop(const std::shared_ptr<ListenerShared>& sh) {
    ::pthread_setname_np(::pthread_self(), "tw-office-net");
    while (!sh->closing) {
        pollfd p[2] = {{sh->listen_fd, POLLIN, 0}, {sh->wake_fd, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || sh->closing || (p[1].revents & POLLIN))
            break;
        if (!(p[0].revents & POLLIN))
            continue;
        int fd = ::accept4(sh->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::string address;
        int port = 0;
        address_of(fd, true, address, port);
        std::uint64_t id = 0;
        {
            std::lock_guard lock(sh->mutex);
            if (!sh->admit_locked(address)) {
                ::close(fd);
                continue;
            }
            id = ++sh->next_id;
            sh->conns[id] = Conn{address, fd, true, false, Clock::now()};
        }
        try {
            std::thread([sh, id, fd] { serve_connection(sh, id, fd); }).detach();
        } catch (...) {
            std::lock_guard lock(sh->mutex);
            sh->conns.erase(id);
            ::close(fd);
        }
    }
}

} // namespace

server::RequestBounds ListenerLimits::bounds() const {
    server::RequestBounds b;
    b.head_bytes = head_bytes;
    b.header_lines = header_lines;
    b.body_bytes = body_bytes;
    b.head_time = head;
    b.request_time = request;
    b.body_rate = body_rate;
    b.per_address = per_address;
    b.connections = total;
    return b;
}

Listener::Listener(web::Application& app, const std::string& cert_path, const std::string& key_path,
                   int port, const std::string& host, ListenerLimits limits)
    : shared_(std::make_shared<ListenerShared>(app, limits)) {
    auto& sh = *shared_;
    sh.ctx = SSL_CTX_new(TLS_server_method());
    if (!sh.ctx)
        throw std::runtime_error(tls_error("the TLS library can't start"));
    // TLS 1.2 or later, set here rather than left to the library's defaults; no renegotiation
    // and no compression.
    SSL_CTX_set_min_proto_version(sh.ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(sh.ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(sh.ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // TLS 1.2 offers only forward-secret AEAD suites (TLS 1.3 has no others).
    if (SSL_CTX_set_cipher_list(sh.ctx, "ECDHE+AESGCM:ECDHE+CHACHA20") != 1)
        throw std::runtime_error(tls_error("the TLS library offers no AEAD cipher suite"));
    if (SSL_CTX_use_certificate_file(sh.ctx, cert_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(sh.ctx, key_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(sh.ctx) != 1)
        throw CertificateError(tls_error("the office certificate can't be used"));

    sh.front.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    // The Keep-Alive header says what the connection loop does.
    sh.front.set_keep_alive_max_count(MAX_REQUESTS);
    sh.front.set_keep_alive_timeout(
        std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count()));
    auto handler = [&app](const httplib::Request& req, httplib::Response& res) {
        server::with_whole_head(req, t_stream ? t_stream->held() : nullptr,
                                [&](const httplib::Request& whole) { app.handle(whole, res); });
    };
    auto body_handler = [&app](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
        server::BodyConnection conn;
        TlsStream* strm = t_stream;
        if (strm) {
            conn.limit = [strm](std::uint64_t n) { strm->limit_body(n); };
            conn.over_limit = [strm] { return strm->over_limit(); };
            conn.late = [strm] { return strm->late(); };
            conn.end_after = [strm] { strm->end_after(); };
        }
        server::with_whole_head(req, strm ? strm->held() : nullptr,
                                [&](const httplib::Request& whole) {
                                    server::handle_with_body(app, whole, res, reader, conn);
                                });
    };
    const char* pattern = R"(.*)";
    sh.front.Get(pattern, handler);
    sh.front.Post(pattern, body_handler);
    sh.front.Put(pattern, body_handler);
    sh.front.Delete(pattern, body_handler);
    sh.front.Patch(pattern, body_handler);
    sh.front.Options(pattern, handler);

    sh.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sh.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sh.wake_fd < 0 || sh.listen_fd < 0)
        throw std::system_error(errno, std::generic_category(), "can't open a socket");
    int yes = 1;
    ::setsockopt(sh.listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        throw std::system_error(EINVAL, std::generic_category(), "not an IPv4 address: " + host);
    if (::bind(sh.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(sh.listen_fd, 128) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "can't listen on port " + std::to_string(port));
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(sh.listen_fd, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.sin_port);
}

Listener::~Listener() {
    close();
}

void Listener::start() {
    auto sh = shared_;
    accept_thread_ = std::thread([sh] { accept_loop(sh); });
}

void Listener::close() {
    auto& sh = *shared_;
    if (sh.closing.exchange(true))
        return;
    std::uint64_t one = 1;
    (void)!::write(sh.wake_fd, &one, sizeof one);
    if (accept_thread_.joinable())
        accept_thread_.join();
    ::close(sh.listen_fd);
    sh.listen_fd = -1;
    // Connections being answered are ended, not waited for long: a page in the middle of its
    // work finishes it, and only its answer is lost.
    std::unique_lock lock(sh.mutex);
    for (auto& [id, c] : sh.conns)
        ::shutdown(c.fd, SHUT_RDWR);
    sh.ended.wait_for(lock, std::chrono::seconds(3), [&] { return sh.conns.empty(); });
}

std::size_t Listener::open_connections() const {
    std::lock_guard lock(shared_->mutex);
    // One shut down to make room is no longer served; its thread only has yet to let go of it.
    std::size_t live = 0;
    for (const auto& [id, c] : shared_->conns)
        live += !c.evicted;
    return live;
}

} // namespace tw::network
