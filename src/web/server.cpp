#include "web/server.hpp"

#include "core/product.hpp"
#include "web/frame_hooks.hpp"
#include "web/server_conn.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/process_setup.hpp"
#include "core/text.hpp"

namespace tw::server {

struct ServeState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> stop_sent{false};
    std::atomic<bool> started{false};
    int listening = -1; // the bound socket, closed here only when the serve loop never ran
};

namespace {

using namespace detail;

// How long a worker with nothing else to do waits for a client's next request before handing
// the connection back to the poller.
constexpr int kLingerMillis = 2;

// Replaces the library's options, which add SO_REUSEPORT: with it a second copy could bind the
// same port and the free-port scan would lie.
void socket_options(int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    process_setup::set_cloexec(sock);
}

// Connections the kernel holds for the accepting thread, as the office listener's.
constexpr int kListenQueue = 128;

const char* const kTimeoutAnswer = refusal(HeadReader::Verdict::more).data();

// A refusal for want of a body slot, saying why.
std::string busy_answer(std::string_view sentence) {
    return "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 5\r\n"
           "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(sentence.size()) + "\r\n\r\n" + std::string(sentence);
}
const std::string kBusyAnswer = busy_answer(
    "Tallyworth is receiving as many uploads as it can at once. Send this again in a moment.");
const std::string kSignedOutBusyAnswer =
    busy_answer("Tallyworth is receiving as many uploads as it takes from people who aren't "
                "signed in. Sign in, or send this again in a moment.");

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

void send_and_close(Conn& c, std::string_view answer) {
    if (!answer.empty())
        (void)::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(c.fd);
    c.fd = -1;
}

// Reads what the client sent so far without waiting; false when the connection ended.
bool fill(Conn& c) {
    char chunk[16 * 1024];
    while (c.available() < c.bounds.head_bytes + kSmallBody) {
        ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            c.buf.append(chunk, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

enum class Arrival { incomplete, ready, ready_with_body, refused };

// How far the connection's next request has come: a request is ready once its headers are
// here and, when small, its body too; a larger body is read by the worker. A head past its
// bounds is refused.
Arrival arrival(Conn& c) {
    std::string_view view(c.buf.data() + c.off, c.available());
    if (c.head.scan(view) == HeadReader::Verdict::more)
        return Arrival::incomplete;
    if (c.head.scan(view) != HeadReader::Verdict::ready)
        return Arrival::refused;
    const BodyShape& shape = c.head.shape();
    const bool small =
        !shape.chunked && !shape.expect_continue && shape.length.value_or(0) <= kSmallBody;
    if (!small)
        return Arrival::ready_with_body;
    return view.size() < c.head.size() + shape.length.value_or(0) ? Arrival::incomplete
                                                                  : Arrival::ready;
}

// The stream of the request this thread serves, for the page handler.
thread_local ConnStream* t_stream = nullptr;

class Pool;

// The library's server with its connections handed to the pool below: the library parses and
// answers requests; when and on which thread a connection is read is decided here.
class Front final : public httplib::Server {
public:
    bool serve(ConnStream& strm, bool close, bool& closed) {
        return process_request(strm, close, closed, [&](httplib::Request& req) {
            offer_quick_codings(req);
            strm.begin_body();
        });
    }
    Pool* pool = nullptr;
    web::Application* app = nullptr; // whose sign-ins a body's slot is chosen by
    RequestBounds bounds = loopback_bounds();
    std::vector<std::string> apart; // targets served on the pool's thread of their own

private:
    bool process_and_close_socket(socket_t sock) override;
};

// Waits for each connection's next request on one thread (so slow or idle clients hold no
// worker), then gives complete requests to the workers.
class Pool final : public httplib::TaskQueue {
public:
    explicit Pool(Front& front) : front_(front) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (epoll_ < 0 || wake_ < 0)
            throw std::system_error(errno, std::generic_category(), "cannot wait for clients");
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = wake_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
        front_.pool = this;
        poller_ = std::thread([this] {
            ::pthread_setname_np(::pthread_self(),
                                 (std::string(product::CODE_NAME) + "-poll").c_str());
            poll_loop();
        });
        for (int i = 0; i < kWorkers; ++i)
            workers_.emplace_back([this] { work_loop(ready_, work_cv_, false); });
        if (!front_.apart.empty())
            workers_.emplace_back([this] { work_loop(apart_ready_, apart_cv_, true); });
    }

    ~Pool() override {
        shutdown();
        front_.pool = nullptr;
        ::close(epoll_);
        ::close(wake_);
    }

    // The library hands over each accepted connection this way: adopted at once.
    void enqueue(std::function<void()> fn) override { fn(); }

    void shutdown() override {
        if (stopping_.exchange(true))
            return;
        wake();
        {
            std::lock_guard lock(work_mutex_);
            for (int fd : busy_)
                ::shutdown(fd, SHUT_RDWR);
        }
        work_cv_.notify_all();
        apart_cv_.notify_all();
        if (poller_.joinable())
            poller_.join();
        for (auto& t : workers_)
            t.join();
        std::lock_guard lock(work_mutex_);
        for (auto* queue : {&ready_, &apart_ready_}) {
            for (auto& c : *queue)
                ::close(c->fd);
            queue->clear();
        }
    }

    // A new connection from the accepting thread.
    void adopt(int fd) {
        process_setup::set_cloexec(fd);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto c = std::make_unique<Conn>(front_.bounds);
        c->fd = fd;
        c->deadline = Clock::now() + front_.bounds.head_time;
        {
            std::lock_guard lock(held_mutex_);
            incoming_.push_back(std::move(c));
        }
        wake();
    }

private:
    void wake() {
        std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    void arm(int fd, int op) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_, op, fd, &ev);
    }

    Conn* find(int fd) {
        std::lock_guard lock(held_mutex_);
        auto it = held_.find(fd);
        return it == held_.end() ? nullptr : it->second.get();
    }

    void poll_loop() {
        std::vector<epoll_event> events(256);
        auto next_sweep = Clock::now();
        while (!stopping_) {
            int n = ::epoll_wait(epoll_, events.data(), int(events.size()), 100);
            for (int i = 0; i < n; ++i) {
                int fd = events[std::size_t(i)].data.fd;
                if (fd == wake_) {
                    std::uint64_t count;
                    (void)!::read(wake_, &count, sizeof count);
                    take_in();
                } else if (Conn* c = find(fd)) {
                    if (c->closing ? let_go(*c) : fill(*c))
                        examine(fd, true);
                    else
                        drop(fd, {});
                }
            }
            retry_slot_waiters();
            if (Clock::now() >= next_sweep) {
                sweep();
                next_sweep = Clock::now() + 100ms;
            }
        }
        std::lock_guard lock(held_mutex_);
        for (auto& [fd, c] : held_)
            ::close(fd);
        held_.clear();
        for (auto& c : incoming_)
            ::close(c->fd);
        incoming_.clear();
    }

    // New and returned connections: each waits for its next request, unless it is already here.
    void take_in() {
        std::vector<std::unique_ptr<Conn>> fresh;
        {
            std::lock_guard lock(held_mutex_);
            fresh.swap(incoming_);
        }
        for (auto& c : fresh) {
            const int fd = c->fd;
            const bool known = c->registered;
            {
                std::lock_guard lock(held_mutex_);
                if (front_.bounds.connections > 0 &&
                    held_.size() + busy_count_ >= front_.bounds.connections)
                    evict_oldest_locked();
                held_[fd] = std::move(c);
            }
            examine(fd, known);
        }
    }

    // Hands the connection to a worker once its request is complete; else waits for more.
    void examine(int fd, bool registered) {
        Conn* found = find(fd);
        if (!found)
            return;
        Conn& c = *found;
        auto wait_more = [&] {
            arm(fd, registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD);
            c.registered = true;
        };
        if (c.closing)
            return wait_more();
        if (!c.started && c.available() > 0) {
            c.started = true;
            c.began = Clock::now();
            c.deadline = c.began + front_.bounds.head_time;
            c.head.reset();
        }
        const Arrival now = arrival(c);
        if (now == Arrival::refused)
            return drop(fd, refusal(c.head.scan({})));
        if (now == Arrival::incomplete)
            return wait_more();
        bool small = now == Arrival::ready;
        c.signed_out = false;
        c.small_forms = false;
        c.others = false;
        if (!small && front_.app) {
            BodySender sender = body_sender(
                *front_.app, std::string_view(c.buf.data() + c.off, c.head.size()), peer(c));
            c.signed_out = sender.signed_out;
            c.small_forms = sender.small_forms;
            c.others = !c.signed_out && !sender.owner;
            // Declared larger than a signed-out body or a form's fields may be: the page
            // refuses it from its length without reading a byte, so it needs no slot.
            const BodyShape& shape = c.head.shape();
            small = !shape.chunked && !shape.expect_continue &&
                    (c.signed_out || (c.small_forms && shape.length.value_or(0) >
                                                           std::uint64_t(web::FORM_BODY_LIMIT)));
        }
        if (!small && !(c.signed_out ? signed_out_slots_.load() < kSignedOutSlots
                                     : take_body_slot(c.others))) {
            const auto at = Clock::now();
            if (!c.waiting_slot) {
                c.waiting_slot = true;
                c.slot_wait_end = at + kSlotWait;
                c.deadline = std::max(c.deadline, c.slot_wait_end + 1s);
            }
            if (at >= c.slot_wait_end) {
                c.waiting_slot = false;
                return drop(fd, c.signed_out ? kSignedOutBusyAnswer : kBusyAnswer);
            }
            // Not armed: what the client sends on waits in the kernel until a place is free.
            slot_waiters_.push_back(fd);
            return;
        }
        c.waiting_slot = false;
        const bool apart = now == Arrival::ready && served_apart(c);
        std::unique_ptr<Conn> conn;
        {
            std::lock_guard lock(held_mutex_);
            conn = std::move(held_[fd]);
            held_.erase(fd);
            ++busy_count_;
        }
        if (!small) {
            conn->holds_slot = true;
            if (conn->signed_out)
                ++signed_out_slots_;
        }
        {
            std::lock_guard work(work_mutex_);
            busy_.insert(fd);
            (apart ? apart_ready_ : ready_).push_back(std::move(conn));
        }
        (apart ? apart_cv_ : work_cv_).notify_one();
    }

    // A body slot for a signed-in person's request, taken; false when none is free. The owner
    // may take every place, the others (`others`) only those the owner's don't keep.
    bool take_body_slot(bool others) {
        std::lock_guard lock(slots_mutex_);
        if (body_slots_ >= kBodySlots || (others && others_slots_ >= kBodySlots - kOwnerSlots))
            return false;
        ++body_slots_;
        others_slots_ += others ? 1 : 0;
        return true;
    }

    // The connection's place among the body slots given back, and the poller woken for a
    // request waiting for one.
    void give_back_slot(Conn& c) {
        if (!c.holds_slot)
            return;
        c.holds_slot = false;
        if (c.signed_out) {
            --signed_out_slots_;
        } else {
            std::lock_guard lock(slots_mutex_);
            --body_slots_;
            others_slots_ -= c.others ? 1 : 0;
        }
        wake();
    }

    // Requests waiting for a body slot, each taken again in the order it came: given its place,
    // left waiting or, its wait over, turned away.
    void retry_slot_waiters() {
        if (slot_waiters_.empty())
            return;
        std::vector<int> waiting;
        waiting.swap(slot_waiters_);
        for (int fd : waiting)
            if (Conn* c = find(fd); c && c->waiting_slot)
                examine(fd, c->registered);
    }

    // A small GET of a target served apart, from its request line.
    bool served_apart(const Conn& c) const {
        std::string_view line(c.buf.data() + c.off, c.available());
        if (!line.starts_with("GET "))
            return false;
        line.remove_prefix(4);
        for (const auto& target : front_.apart)
            if (line.starts_with(target) && line.size() > target.size() &&
                line[target.size()] == ' ')
                return true;
        return false;
    }

    static std::string peer(Conn& c) {
        std::string ip;
        int port = 0;
        ConnStream(c).get_remote_ip_and_port(ip, port);
        return ip;
    }

    void drop(int fd, std::string_view answer) {
        std::unique_ptr<Conn> c;
        {
            std::lock_guard lock(held_mutex_);
            auto it = held_.find(fd);
            if (it == held_.end())
                return;
            if (!answer.empty()) {
                // A refusal is read by a client still sending its request only if what it
                // sends on is let go rather than answered with a reset.
                Conn& kept = *it->second;
                (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                begin_closing(kept);
                arm(fd, kept.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD);
                kept.registered = true;
                return;
            }
            c = std::move(it->second);
            held_.erase(it);
        }
        send_and_close(*c, answer);
    }

    // The answer is sent: the sending side is shut and the rest of the request let go.
    static void begin_closing(Conn& c) {
        ::shutdown(c.fd, SHUT_WR);
        c.closing = true;
        c.letting = begin_letting_go();
        c.deadline = closes_at(c.letting);
        c.buf.clear();
        c.off = 0;
    }

    // Reads and lets go what a closing connection sent, a bounded amount at a turn so one
    // fast sender doesn't keep the others waiting; false once the client has closed or sent
    // past the bound. A client still sending keeps the connection while it sends.
    static bool let_go(Conn& c) {
        char chunk[16 * 1024];
        bool open = true;
        for (int turn = 0; turn < 64 && open; ++turn) {
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    break;
                return false;
            }
            open = let_go_of(c.letting, std::uint64_t(n));
        }
        c.deadline = closes_at(c.letting);
        return open;
    }

    void evict_oldest_locked() {
        auto oldest = held_.end();
        for (auto it = held_.begin(); it != held_.end(); ++it)
            if (oldest == held_.end() || it->second->deadline < oldest->second->deadline)
                oldest = it;
        if (oldest == held_.end())
            return;
        send_and_close(*oldest->second, {});
        held_.erase(oldest);
    }

    // Ends connections whose request, or whose wait for one, took too long.
    void sweep() {
        const auto now = Clock::now();
        std::vector<std::unique_ptr<Conn>> late;
        {
            std::lock_guard lock(held_mutex_);
            for (auto it = held_.begin(); it != held_.end();) {
                if (it->second->deadline <= now) {
                    late.push_back(std::move(it->second));
                    it = held_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& c : late)
            send_and_close(*c, c->started && !c->closing ? kTimeoutAnswer : "");
    }

    // A worker's loop over its queue. The thread apart serves one request at a time and hands
    // the connection back, so no client keeps it from the next probe.
    void work_loop(std::deque<std::unique_ptr<Conn>>& queue, std::condition_variable& cv,
                   bool apart) {
        for (;;) {
            std::unique_ptr<Conn> c;
            {
                std::unique_lock lock(work_mutex_);
                cv.wait(lock, [&] { return stopping_ || !queue.empty(); });
                if (queue.empty())
                    return;
                c = std::move(queue.front());
                queue.pop_front();
            }
            bool keep = serve(*c, apart);
            // Its body is read and its answer sent: the place is free for the next upload before
            // this worker waits to see whether the client sends on.
            give_back_slot(*c);
            // A client that sends its next request at once is served on, while no other
            // connection waits for a worker.
            while (!apart && keep && !stopping_ && next_is_here(*c))
                keep = serve(*c, false);
            {
                std::lock_guard lock(work_mutex_);
                busy_.erase(c->fd);
            }
            c->signed_out = false;
            c->small_forms = false;
            c->others = false;
            {
                std::lock_guard lock(held_mutex_);
                --busy_count_;
                if (stopping_) {
                    ::close(c->fd);
                    continue;
                }
                if (!keep) {
                    begin_closing(*c);
                } else {
                    c->started = false;
                    c->deadline = Clock::now() + kIdleTime;
                }
                incoming_.push_back(std::move(c));
            }
            wake();
        }
    }

    bool next_is_here(Conn& c) {
        {
            std::lock_guard lock(work_mutex_);
            if (!ready_.empty())
                return false;
        }
        if (arrival(c) == Arrival::incomplete && c.available() == 0) {
            pollfd p{c.fd, POLLIN, 0};
            if (::poll(&p, 1, kLingerMillis) <= 0)
                return false;
        }
        if (!fill(c))
            return false;
        return arrival(c) == Arrival::ready;
    }

    bool serve(Conn& c, bool apart) {
        ConnStream strm(c);
        if (apart) {
            // A client whose earlier answers still fill its connection isn't reading them: it
            // gets no more of this thread's time.
            pollfd p{c.fd, POLLOUT, 0};
            if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT) ||
                (p.revents & (POLLERR | POLLHUP)))
                return false;
            strm.hurry(kApartWrite);
        }
        bool closed = false, ok = false;
        t_stream = &strm;
        try {
            ok = front_.serve(strm, stopping_.load(), closed);
        } catch (...) {
            ok = false;
        }
        t_stream = nullptr;
        // The next request, if it follows at once, is timed and read from its own first byte.
        c.head.reset();
        c.began = Clock::now();
        return ok && !closed && strm.reusable();
    }

    Front& front_;
    int epoll_ = -1, wake_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> signed_out_slots_{0};
    std::mutex slots_mutex_; // body_slots_, others_slots_
    int body_slots_ = 0;
    int others_slots_ = 0; // held by people other than the owner
    std::thread poller_;
    std::vector<std::thread> workers_;

    std::vector<int> slot_waiters_; // the poller's own: connections waiting for a body slot
    std::mutex held_mutex_;         // held_, incoming_, busy_count_
    std::unordered_map<int, std::unique_ptr<Conn>> held_;
    std::vector<std::unique_ptr<Conn>> incoming_;
    std::size_t busy_count_ = 0;

    std::mutex work_mutex_; // ready_, apart_ready_, busy_
    std::condition_variable work_cv_, apart_cv_;
    std::deque<std::unique_ptr<Conn>> ready_, apart_ready_;
    std::set<int> busy_;
};

bool Front::process_and_close_socket(socket_t sock) {
    if (pool)
        pool->adopt(sock);
    else
        ::close(sock);
    return true;
}

// The same, on one of this server's connections.
void with_body(web::Application& app, const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& reader) {
    ConnStream* strm = t_stream;
    BodyConnection conn;
    if (strm) {
        conn.limit = [strm](std::uint64_t n) { strm->limit_body(n); };
        conn.over_limit = [strm] { return strm->over_limit(); };
        conn.late = [strm] { return strm->late(); };
        conn.end_after = [strm] { strm->end_after(); };
    }
    with_whole_head(req, strm ? strm->held() : nullptr, [&](const httplib::Request& whole) {
        handle_with_body(app, whole, res, reader, conn);
    });
}

} // namespace

// Who sends the body of the request whose whole head is `head`, judged before a worker or a
// body slot is given to it. Only the request line and the cookie are read.
BodySender body_sender(web::Application& app, std::string_view head, const std::string& peer) {
    httplib::Request raw;
    std::size_t at = 0;
    auto next_line = [&]() {
        const std::size_t end = std::min(head.find('\n', at), head.size());
        std::string_view line = head.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };
    const std::string_view request_line = next_line();
    const std::size_t sp1 = request_line.find(' ');
    const std::size_t sp2 = request_line.find(' ', sp1 == std::string_view::npos ? 0 : sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos)
        return {};
    raw.method = std::string(request_line.substr(0, sp1));
    raw.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    raw.path = httplib::detail::decode_url(raw.target.substr(0, raw.target.find('?')), false);
    raw.remote_addr = peer;
    while (at < head.size()) {
        const std::string_view line = next_line();
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !same_name(line.substr(0, colon), "Cookie"))
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        raw.headers.emplace("Cookie", std::string(value));
    }
    try {
        web::Request rq(app, raw);
        const std::string cookie = rq.cookie(app.config.session_cookie_name);
        if (!cookie.empty())
            if (auto data = web::session_cookie::decode(cookie, app.secret_key))
                rq.session.load(std::move(*data));
        const web::Match m = app.router.match(rq.path, rq.method);
        if (m.rule)
            rq.endpoint = m.rule->endpoint;
        BodySender sender;
        sender.signed_out = rq.signed_out_limit();
        const web::SignIn who = rq.session.sign_in();
        sender.owner = who.role == "owner";
        sender.small_forms = !web::FILE_ENDPOINTS.count(rq.endpoint);
        return sender;
    } catch (...) {
        return {}; // nothing shows a sign-in
    }
}

void offer_quick_codings(httplib::Request& req) {
    auto [it, end] = req.headers.equal_range("Accept-Encoding");
    while (it != end) {
        std::string kept;
        std::string_view rest = it->second;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            const std::string coding = text::lower(text::strip(item.substr(0, item.find(';'))));
            if (coding.empty() || coding == "br")
                continue;
            if (!kept.empty())
                kept += ", ";
            kept += text::strip(item);
        }
        if (kept.empty()) {
            it = req.headers.erase(it);
        } else {
            it->second = std::move(kept);
            ++it;
        }
    }
}

void put_back(const HeldHead& held, httplib::Request& req) {
    if (held.target) {
        req.target = *held.target;
        const std::size_t q = req.target.find('?');
        req.path = httplib::detail::decode_url(req.target.substr(0, q), false);
        req.params.clear();
        if (q != std::string::npos)
            httplib::detail::parse_query_text(req.target.substr(q + 1), req.params);
    }
    // The pages read the client's own lines, never the library's stand-ins for them.
    for (const auto& [name, value] : held.stand_ins) {
        auto [from, to] = req.headers.equal_range(name);
        const auto it = std::find_if(from, to, [&](const auto& h) { return h.second == value; });
        if (it != to)
            req.headers.erase(it);
    }
    for (const auto& [name, value] : held.headers)
        req.headers.emplace(name, value);
}

void handle_with_body(web::Application& app, const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader, const BodyConnection& conn) {
    using Result = web::BodyReader::Result;
    const bool chunked = is_chunked(req.get_header_value("Transfer-Encoding"));
    const auto declared = parse_length(req.get_header_value("Content-Length"));
    const bool has_body = chunked || declared.value_or(0) > 0;
    bool read_once = false, complete = !has_body;
    auto run = [&](std::int64_t limit, const auto& call) {
        if (read_once || !has_body)
            return Result::ok;
        read_once = true;
        const std::uint64_t cap = limit > 0 ? std::uint64_t(limit) : 0;
        if (!chunked && declared.value_or(0) > cap)
            return Result::too_large;
        // Chunk sizes come on top of the bytes a page gets.
        if (conn.limit)
            conn.limit(chunked ? 2 * cap + 64 * 1024 : declared.value_or(0));
        std::uint64_t got = 0;
        bool over = false;
        httplib::ContentReceiver count = [&](const char*, std::size_t n) {
            got += n;
            over = got > cap;
            return !over;
        };
        const bool ok = call(count);
        if (over || (conn.over_limit && conn.over_limit()))
            return Result::too_large;
        complete = ok;
        if (!ok && conn.late && conn.late())
            return Result::late;
        return ok ? Result::ok : Result::failed;
    };
    web::BodyReader body;
    body.read = [&](std::int64_t limit, const httplib::ContentReceiver& sink) {
        return run(limit, [&](const httplib::ContentReceiver& count) {
            return reader([&](const char* d, std::size_t n) { return count(d, n) && sink(d, n); });
        });
    };
    body.read_multipart = [&](std::int64_t limit, const httplib::MultipartContentHeader& part,
                              const httplib::ContentReceiver& sink) {
        return run(limit, [&](const httplib::ContentReceiver& count) {
            return reader(part,
                          [&](const char* d, std::size_t n) { return count(d, n) && sink(d, n); });
        });
    };
    app.handle(req, res, &body);
    if (!complete && !read_once && !chunked && declared.value_or(0) <= kSmallBody) {
        // A small body the page never read is here already: taken by the reader of its kind
        // (a form of files a part at a time), the connection goes on. The answer stays the
        // page's whatever the reading makes of it.
        const int status = res.status;
        const auto let_go = [](const char*, std::size_t) { return true; };
        complete = req.is_multipart_form_data()
                       ? reader([](const httplib::MultipartFormData&) { return true; }, let_go)
                       : reader(let_go);
        res.status = status;
    }
    if (!complete) {
        res.set_header("Connection", "close");
        if (conn.end_after)
            conn.end_after();
    }
}

Server::Server(std::shared_ptr<web::Application> app, const std::string& host, int port)
    : Server(std::move(app), host, port, loopback_bounds()) {}

Server::Server(std::shared_ptr<web::Application> app, const std::string& host, int port,
               const RequestBounds& bounds)
    : app_(std::move(app)), http_(std::make_unique<Front>()), port_(port),
      state_(std::make_shared<ServeState>()) {
    auto* front = static_cast<Front*>(http_.get());
    front->bounds = bounds;
    front->app = app_.get();
    // The listening socket, kept to widen its queue once the library has bound it.
    http_->set_socket_options([state = state_](int sock) {
        socket_options(sock);
        state->listening = sock;
    });
    http_->new_task_queue = [front] { return new Pool(*front); };
    // Small answers must not wait for the peer's delayed ACK.
    http_->set_tcp_nodelay(true);
    // Bodies are read by the frame within each page's own limit, never by the library.
    http_->set_payload_max_length(std::numeric_limits<std::size_t>::max());
    auto handler = [app = app_](const httplib::Request& req, httplib::Response& res) {
        with_whole_head(req, t_stream ? t_stream->held() : nullptr,
                        [&](const httplib::Request& whole) { app->handle(whole, res); });
    };
    auto body_handler = [app = app_](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
        with_body(*app, req, res, reader);
    };
    for (const char* pattern : {R"(.*)"}) {
        http_->Get(pattern, handler);
        http_->Post(pattern, body_handler);
        http_->Put(pattern, body_handler);
        http_->Delete(pattern, body_handler);
        http_->Patch(pattern, body_handler);
        http_->Options(pattern, handler);
    }
    errno = 0;
    if (!http_->bind_to_port(host, port)) {
        int err = errno ? errno : EADDRINUSE;
        throw std::system_error(err, std::generic_category(),
                                "cannot listen on " + host + ":" + std::to_string(port));
    }
    // The library listens with a queue of five: a burst of connections (a browser's, or a
    // careless client's) then waits out the kernel's one-second retries for the rest, far longer
    // on a busy machine. Listening again on a listening socket only widens its queue.
    if (state_->listening >= 0)
        (void)::listen(state_->listening, kListenQueue);
}

Server::~Server() {
    if (!thread_.joinable()) {
        // The library closes its socket when its serve loop ends; a loop that never ran would
        // leave the port taken for the rest of the process.
        if (!state_->started && state_->listening >= 0)
            ::close(state_->listening);
        return;
    }
    shutdown();
    if (!join(std::chrono::seconds(5))) {
        // A serve loop that won't end keeps its server: the process is about to end anyway.
        thread_.detach();
        (void)http_.release();
    }
}

void Server::serve_apart(std::string target) {
    static_cast<Front*>(http_.get())->apart.push_back(std::move(target));
}

void Server::start() {
    state_->started = true;
    thread_ = std::thread([http = http_.get(), state = state_] {
        ::pthread_setname_np(::pthread_self(), (std::string(product::CODE_NAME) + "-serv").c_str());
        if (!state->stop_requested)
            http->listen_after_bind();
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->cv.notify_all();
    });
}

void Server::shutdown() {
    state_->stop_requested = true;
    if (!state_->started)
        return;
    // The library ignores a stop that comes before its loop runs: wait for the loop to be up.
    for (int i = 0; i < 2500; ++i) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->done)
                return;
        }
        if (http_->is_running()) {
            if (!state_->stop_sent.exchange(true))
                http_->stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Server::join(std::chrono::duration<double> limit) {
    if (!thread_.joinable())
        return true;
    std::unique_lock lock(state_->mutex);
    bool done = state_->cv.wait_for(lock, limit, [&] { return state_->done; });
    lock.unlock();
    if (done)
        thread_.join();
    return done;
}

} // namespace tw::server
