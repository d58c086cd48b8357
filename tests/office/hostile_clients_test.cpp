// The three listeners (the loopback server, the office listener, the phone listener) under one
// careless or hostile computer, each on loopback with real clients written here: a head that
// never ends, a body dripped a byte at a time, a body declared too large, hundreds of idle
// connections. Each is cut within its listener's bounds, the program's memory stays near where
// it was, and a real client is still answered.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TW_HEAP_FROM_SANITIZER 1
#endif
#ifdef TW_HEAP_FROM_SANITIZER
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "office/listener.hpp"
#include "office/network.hpp"
#include "office/phone_photo.hpp"
#include "office/photo.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/free_port.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"
#include "web/frame_hooks.hpp"
#include "web/server.hpp"
#include "web/server_conn.hpp"
#include "web/session.hpp"

using namespace tw;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Bytes the program holds on its heap now (freed blocks a sanitizer keeps aside not counted).
std::size_t heap_bytes() {
#ifdef TW_HEAP_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// The process's resident memory in bytes.
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            std::size_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
    return 0;
}

// The most the heap held above where it began, sampled while it runs.
class HeapWatch {
public:
    HeapWatch() : start_(heap_bytes()), rss_(resident_bytes()) {
        thread_ = tw::testing::TestThread([this] {
            while (!stop_) {
                const std::size_t now = heap_bytes();
                if (now > peak_)
                    peak_ = now;
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~HeapWatch() { end(); }
    // Stops sampling; the peak growth in bytes.
    std::size_t end() {
        if (!stop_.exchange(true))
            thread_.join();
        rss_after_ = resident_bytes();
        return peak_ > start_ ? peak_ - start_ : 0;
    }
    std::string report() const {
        char text[160];
        std::snprintf(text, sizeof text, "heap %.1f MB, peak +%.2f MB; RSS %.1f -> %.1f MB",
                      double(start_) / 1e6, double(peak_ > start_ ? peak_ - start_ : 0) / 1e6,
                      double(rss_) / 1e6, double(rss_after_) / 1e6);
        return text;
    }

private:
    std::size_t start_;
    std::size_t rss_;
    std::size_t rss_after_ = 0;
    std::atomic<std::size_t> peak_{0};
    std::atomic<bool> stop_{false};
    tw::testing::TestThread thread_;
};

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One client connection from `from` on loopback, plain or TLS (a hostile client checks no
// certificate).
class Line {
public:
    Line(int port, bool tls, const char* from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &own.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&own), sizeof own);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(std::uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        if (!tls)
            return;
        static SSL_CTX* const ctx = SSL_CTX_new(TLS_client_method());
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1) {
            ERR_clear_error();
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Line() {
        if (ssl_)
            SSL_free(ssl_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Each write goes out as its own packet (and, over TLS, its own record).
    void no_delay() {
        int yes = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    // False once the listener has cut the connection.
    bool send(std::string_view text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const int n =
                ssl_ ? SSL_write(ssl_, text.data() + done, int(text.size() - done))
                     : int(::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL));
            if (n <= 0) {
                ERR_clear_error();
                return false;
            }
            done += std::size_t(n);
        }
        return true;
    }
    // What the listener sent within `seconds`, until it closed; `closed` says whether it did.
    std::string read_for(double seconds, bool* closed = nullptr) {
        std::string out;
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        if (closed)
            *closed = false;
        char buf[4096];
        while (Clock::now() < until) {
            if (!ssl_ || SSL_pending(ssl_) == 0) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
            }
            const int n = ssl_ ? SSL_read(ssl_, buf, sizeof buf)
                               : int(::recv(fd_, buf, sizeof buf, MSG_DONTWAIT));
            if (n > 0) {
                out.append(buf, std::size_t(n));
                continue;
            }
            if (!ssl_ && n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            ERR_clear_error();
            if (closed)
                *closed = true;
            break;
        }
        return out;
    }

private:
    int fd_ = -1;
    SSL* ssl_ = nullptr;
};

int status_of(const std::string& answer) {
    return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::stoi(answer.substr(9, 3))
                                                                 : 0;
}

// One whole answer (its head and the body its length gives) read within `seconds`, or what came
// of it by then; what follows it stays unread.
std::string one_answer(Line& line, double seconds) {
    const auto began = Clock::now();
    std::string out;
    bool closed = false;
    while (!closed && seconds_since(began) < seconds) {
        out += line.read_for(0.05, &closed);
        const auto end = out.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        const auto at = out.find("Content-Length: ");
        const std::size_t length =
            at == std::string::npos || at > end ? 0 : std::stoul(out.substr(at + 16));
        if (out.size() >= end + 4 + length)
            break;
    }
    return out;
}

enum class Kind { loopback, office, phone };

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) {
    switch (info.param) {
    case Kind::loopback:
        return "Loopback";
    case Kind::office:
        return "Office";
    case Kind::phone:
        return "Phone";
    }
    return "";
}

// The bounds the tests give each listener: its own sizes, and deadlines short enough to wait
// for.
constexpr auto kHeadTime = 1000ms;
constexpr auto kRequestTime = 2000ms;

struct HostileClients : ::testing::TestWithParam<Kind> {
    std::unique_ptr<testing_views::RealApp> real;
    std::unique_ptr<server::Server> loopback;
    std::unique_ptr<network::Listener> office;
    std::shared_ptr<phone_photo::Session> phone;
    int port = 0;
    bool tls = false;
    std::string target; // an address the listener answers
    std::size_t head_bytes = 0;
    std::uint64_t body_bytes = 0;
    std::chrono::milliseconds head_time = kHeadTime, request_time = kRequestTime;

    void SetUp() override {
        switch (GetParam()) {
        case Kind::loopback: {
            real = std::make_unique<testing_views::RealApp>();
            server::RequestBounds b = server::detail::loopback_bounds();
            b.head_time = head_time;
            b.request_time = request_time;
            head_bytes = b.head_bytes;
            body_bytes = b.body_bytes;
            port = tw::testing::free_port();
            loopback = std::make_unique<server::Server>(real->app, "127.0.0.1", port, b);
            loopback->start();
            target = "/login";
            break;
        }
        case Kind::office: {
            real = std::make_unique<testing_views::RealApp>();
            const auto files =
                network::ensure_certificates(network::folder_for(real->db_path), {}, {});
            network::ListenerLimits limits;
            limits.head = head_time;
            limits.request = request_time;
            head_bytes = limits.head_bytes;
            body_bytes = limits.body_bytes;
            office = std::make_unique<network::Listener>(*real->app, files.cert, files.key, 0,
                                                         "127.0.0.1", limits);
            office->start();
            port = office->port();
            tls = true;
            target = "/login";
            break;
        }
        case Kind::phone:
            phone_photo::testing::set_request_deadline(
                std::chrono::duration<double>(kRequestTime).count());
            phone = phone_photo::Session::open(
                1, 2, "127.0.0.1", 120, [](std::string_view) { return std::string("JPEG"); });
            port = phone->port();
            target = "/" + phone->token;
            head_bytes = phone_photo::MAX_HEAD;
            body_bytes = phone_photo::MAX_BODY;
            break;
        }
        measure_baseline();
    }
    void TearDown() override {
        if (loopback) {
            loopback->shutdown();
            loopback->join(std::chrono::seconds(10));
        }
        if (office)
            office->close();
        if (phone)
            phone->close();
        phone_photo::testing::set_request_deadline(0);
    }

    std::string head(const std::string& method) const {
        return method + " " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
               "\r\n";
    }
    // A real client, from its own address: it gets its page.
    // A real client's page from its own address; the seconds it took (0 when it got none).
    double real_page(double wait) {
        const auto began = Clock::now();
        Line real_client(port, tls, "127.0.0.9");
        if (!real_client.ok() || !real_client.send(head("GET") + "Connection: close\r\n\r\n"))
            return 0;
        const std::string answer = real_client.read_for(wait);
        return status_of(answer) == 200 ? std::max(seconds_since(began), 1e-3) : 0;
    }
    // How long a real client's page takes on this machine now, with nobody hostile: the slowest
    // of three, so the bounds below follow the machine's load (which comes and goes on a busy
    // machine) rather than fixed seconds.
    double baseline = 0;
    void measure_baseline() {
        baseline = 0;
        for (int i = 0; i < 3; ++i) {
            const double took = real_page(60);
            baseline = std::max(baseline, took > 0 ? took : 60.0);
        }
    }
    // Time given over a bound for the machine's load: a second plus twenty times what an idle
    // listener took.
    double slack() const { return 1.0 + 20 * baseline; }
    // Still answered, within the slack: the quickest of three pages one after another, so a
    // moment the busy machine gives the listener no time is not taken for a listener held up.
    void still_answers() {
        const double bound = slack();
        double took = -1;
        for (int i = 0; i < 3 && !(took > 0 && took < bound); ++i) {
            const double t = real_page(bound + 1);
            if (t > 0 && (took <= 0 || t < took))
                took = t;
        }
        EXPECT_GT(took, 0) << "no page within " << bound + 1 << " s";
        EXPECT_LT(took, bound) << "the baseline was " << baseline << " s";
    }
};

INSTANTIATE_TEST_SUITE_P(AllListeners, HostileClients,
                         ::testing::Values(Kind::loopback, Kind::office, Kind::phone), kind_name);

TEST_P(HostileClients, AHeadThatNeverEndsIsCutAtItsSizeAndHoldsNoMemory) {
    // Header lines of a hundred bytes, one endless line, and a crowd of tiny lines.
    const std::vector<std::pair<const char*, std::string>> streams = {
        {"long lines", "X-Filler: " + std::string(88, 'a') + "\r\n"},
        {"one endless line", std::string(1024, 'b')},
        {"tiny lines", "a: b\r\n"},
    };
    for (const auto& [what, piece] : streams) {
        HeapWatch heap;
        Line hostile(port, tls);
        ASSERT_TRUE(hostile.ok()) << what;
        const auto began = Clock::now();
        bool cut = !hostile.send(head("GET"));
        // Up to 15 s of it, as fast as the connection takes it.
        std::string burst;
        while (burst.size() < 64 * 1024)
            burst += piece;
        while (!cut && seconds_since(began) < 15)
            cut = !hostile.send(burst);
        const double took = seconds_since(began);
        const std::size_t grew = heap.end();
        EXPECT_TRUE(cut) << what;
        EXPECT_LT(took, 2.0 + slack()) << what;
        EXPECT_LT(grew, 4u * 1024 * 1024) << what << ": " << heap.report();
        std::printf("[ %s ] %s: cut after %.2f s; %s\n", kind_name({GetParam(), 0}).c_str(), what,
                    took, heap.report().c_str());
    }
    still_answers();
}

TEST_P(HostileClients, AHeadNearItsBoundsIsStillRead) {
    // Ninety header lines filling the head to a little short of its size: answered.
    std::string request = head("GET") + "Connection: close\r\n";
    const std::string line = "X-Filler: " + std::string((head_bytes - 400) / 90 - 12, 'c') + "\r\n";
    for (int lines = 0; lines < 90; ++lines)
        request += line;
    ASSERT_GT(request.size(), head_bytes * 9 / 10);
    request += "\r\n";
    Line client(port, tls);
    ASSERT_TRUE(client.send(request));
    const std::string answer = client.read_for(4.0 + slack());
    EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 200);
}

TEST_P(HostileClients, ADrippedBodyIsCutAtTheWholeRequestDeadline) {
    HeapWatch heap;
    Line slow(port, tls);
    ASSERT_TRUE(slow.ok());
    const auto began = Clock::now();
    ASSERT_TRUE(slow.send(head("POST") + "Content-Type: application/x-www-form-urlencoded\r\n"
                                         "Content-Length: 1000\r\n\r\nx="));
    // A byte every 200 ms: no single wait is long, but the body never ends.
    bool cut = false;
    while (!cut && seconds_since(began) < 20) {
        std::this_thread::sleep_for(200ms);
        cut = !slow.send("y");
        if (!cut) {
            bool closed = false;
            slow.read_for(0.02, &closed);
            cut = closed;
        }
    }
    const double took = seconds_since(began);
    heap.end();
    std::printf("[ %s ] dripped body: cut after %.2f s; %s\n", kind_name({GetParam(), 0}).c_str(),
                took, heap.report().c_str());
    EXPECT_TRUE(cut);
    EXPECT_LT(took, std::chrono::duration<double>(kRequestTime).count() + 1.0 + slack());
    still_answers();
}

TEST_P(HostileClients, BodiesAboveTheirBoundAreRefusedFromTheirDeclaredLength) {
    // Six at once, none signed in, each declaring more than it may send: each is answered
    // before a byte of its body is sent. (The phone takes one: the first refusal ends its
    // session.)
    for (const std::uint64_t declared : {std::uint64_t(45) * 1024 * 1024, body_bytes + 1}) {
        HeapWatch heap;
        std::vector<std::unique_ptr<Line>> posts;
        for (int i = 0; i < (phone ? 1 : 6); ++i) {
            posts.push_back(std::make_unique<Line>(port, tls));
            ASSERT_TRUE(posts.back()->send(head("POST") +
                                           "Content-Type: application/x-www-form-urlencoded\r\n"
                                           "Content-Length: " +
                                           std::to_string(declared) + "\r\n\r\n"));
        }
        const auto began = Clock::now();
        for (auto& post : posts) {
            const std::string answer = post->read_for(2.0 + slack());
            const int status = status_of(answer);
            // The pages' own refusal goes back to the page with its sentence.
            EXPECT_TRUE(status == 413 || status == 302) << declared << ": " << answer;
        }
        EXPECT_LT(seconds_since(began), 2.0 + slack());
        const std::size_t grew = heap.end();
        EXPECT_LT(grew, 4u * 1024 * 1024) << heap.report();
        std::printf("[ %s ] %zu posts declaring %llu bytes: answered in %.2f s; %s\n",
                    kind_name({GetParam(), 0}).c_str(), posts.size(), (unsigned long long)declared,
                    seconds_since(began), heap.report().c_str());
        if (phone)
            break; // the refusal ends the phone's session, as its page says
    }
    if (!phone)
        still_answers();
}

TEST_P(HostileClients, ThreeHundredConnectionsFromOneAddressLeaveRoomForARealClient) {
    HeapWatch heap;
    std::vector<std::unique_ptr<Line>> idle;
    const auto began = Clock::now();
    for (int i = 0; i < 300; ++i)
        idle.push_back(std::make_unique<Line>(port, false));
    const double opened = seconds_since(began);
    std::this_thread::sleep_for(300ms);
    if (office) {
        EXPECT_LE(office->open_connections(), network::ListenerLimits{}.per_address);
    }
    if (phone) {
        EXPECT_LE(phone->connections(), phone_photo::MAX_PER_ADDRESS);
    }
    still_answers();
    const std::size_t grew = heap.end();
    std::printf("[ %s ] 300 connections opened in %.2f s; %s\n", kind_name({GetParam(), 0}).c_str(),
                opened, heap.report().c_str());
    EXPECT_LT(grew, 8u * 1024 * 1024) << heap.report();
}

// The two listeners that serve the pages, with a signed-in person's cookie: a form's fields are
// held to the form bound whoever sends them, whatever the role, declared or chunked. (The phone
// listener takes one picture and no form: its own bound is above.)
struct SignedInClients : HostileClients {
    // The session cookie of `user`'s sign-in as `role`, for a raw client to send.
    std::string cookie_of(const std::string& user, const std::string& role) {
        return "Cookie: ledgerbay_session=" + real->as(user, role).cookie + "\r\n";
    }
    std::string post(const std::string& path, const std::string& cookie,
                     const std::string& body_headers) const {
        return "POST " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n" +
               "Connection: close\r\n" + cookie +
               "Content-Type: application/x-www-form-urlencoded\r\n" + body_headers + "\r\n";
    }
    // The sentences the answer's session cookie carries to the next page.
    std::vector<std::string> flashed(const std::string& answer) {
        const std::string key = "Set-Cookie: ledgerbay_session=";
        const auto at = answer.find(key);
        if (at == std::string::npos)
            return {};
        const auto from = at + key.size();
        testing_frame::Browser b;
        b.app = real->app;
        b.cookie = answer.substr(from, answer.find_first_of(";\r", from) - from);
        std::vector<std::string> out;
        for (const auto& [message, category] : real->flashes(b))
            out.push_back(message);
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(PageListeners, SignedInClients,
                         ::testing::Values(Kind::loopback, Kind::office), kind_name);

TEST_P(SignedInClients, ARefusalFromTheLengthReachesAClientStillSendingItsBody) {
    // A client such as a browser sends its whole body before it reads the answer; one that
    // takes about three seconds over it still reads the refusal, its sending never cut.
    Line client(port, tls);
    ASSERT_TRUE(client.send(
        post(target, "", "Content-Length: " + std::to_string(body_bytes + 1) + "\r\n")));
    const std::string piece(16 * 1024, 'x');
    const int pieces = 48;
    int sent = 0;
    while (sent < pieces && client.send(piece)) {
        ++sent;
        std::this_thread::sleep_for(60ms);
    }
    EXPECT_EQ(sent, pieces);
    const std::string answer = client.read_for(5.0 + slack());
    const int status = status_of(answer);
    EXPECT_TRUE(status == 413 || status == 302) << answer.substr(0, 300);
}

TEST_P(SignedInClients, AFormAboveTheFormBoundIsRefusedBeforeItsBodyIsHeld) {
    const std::string refused = "That form was larger than Tallyworth takes (1 MB of fields).";
    const std::string too_many =
        "That form had more fields than Tallyworth takes (a form may hold 20,000 fields).";
    real->add_person("ann", "employee", "ann password one", false);
    struct Who {
        const char* user;
        const char* role;
        const char* path;
    };
    for (const Who& who : {Who{"owner", "owner", "/owners/"}, Who{"ann", "employee",
                                                                  "/me/"
                                                                  "time-off"}}) {
        const std::string cookie = cookie_of(who.user, who.role);
        SCOPED_TRACE(who.role);
        {
            // Six at once, each declaring 45 MB: each is answered before a byte of its body.
            HeapWatch heap;
            std::vector<std::unique_ptr<Line>> posts;
            for (int i = 0; i < 6; ++i) {
                posts.push_back(std::make_unique<Line>(port, tls));
                ASSERT_TRUE(
                    posts.back()->send(post(who.path, cookie, "Content-Length: 45000000\r\n")));
            }
            const auto began = Clock::now();
            for (auto& p : posts) {
                const std::string answer = p->read_for(3);
                EXPECT_EQ(status_of(answer), 302) << answer.substr(0, 300);
                EXPECT_EQ(flashed(answer), std::vector<std::string>{refused});
            }
            EXPECT_LT(seconds_since(began), 3.0);
            const std::size_t grew = heap.end();
            EXPECT_LT(grew, 4u * 1024 * 1024) << heap.report();
            std::printf("[ %s ] %s: 6 posts declaring 45 MB answered in %.2f s; %s\n",
                        kind_name({GetParam(), 0}).c_str(), who.role, seconds_since(began),
                        heap.report().c_str());
        }
        {
            // Chunked, 1.5 MB sent and more to come: cut once the bound is passed.
            HeapWatch heap;
            Line chunked(port, tls);
            ASSERT_TRUE(chunked.send(post(who.path, cookie, "Transfer-Encoding: chunked\r\n")));
            const std::string piece = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
            bool sent = true;
            for (int i = 0; i < 24 && sent; ++i)
                sent = chunked.send(piece);
            const std::string answer = chunked.read_for(3);
            EXPECT_EQ(status_of(answer), 302) << answer.substr(0, 300);
            EXPECT_EQ(flashed(answer), std::vector<std::string>{refused});
            const std::size_t grew = heap.end();
            EXPECT_LT(grew, 8u * 1024 * 1024) << heap.report();
        }
        {
            // A multipart form: its fields together are held to the form bound, and so is a
            // file sent to a page that takes none.
            struct Part {
                const char* disposition;
                const char* said;
            };
            for (const Part& part :
                 {Part{"name=\"note\"", "larger than Tallyworth takes"},
                  Part{"name=\"file\"; filename=\"a.csv\"", "larger than Tallyworth takes"}}) {
                const std::string body = "--tw\r\nContent-Disposition: form-data; " +
                                         std::string(part.disposition) + "\r\n\r\n" +
                                         std::string(1536 * 1024, 'a') + "\r\n--tw--\r\n";
                Line multipart(port, tls);
                std::string request = post(
                    who.path, cookie, "Content-Length: " + std::to_string(body.size()) + "\r\n");
                request.replace(request.find("application/x-www-form-urlencoded"),
                                std::strlen("application/x-www-form-urlencoded"),
                                "multipart/form-data; boundary=tw");
                ASSERT_TRUE(multipart.send(request));
                multipart.send(body); // cut short once refused
                const std::string answer = multipart.read_for(5);
                EXPECT_EQ(status_of(answer), 302) << answer.substr(0, 300);
                const auto said = flashed(answer);
                ASSERT_EQ(said.size(), 1u) << part.disposition;
                EXPECT_NE(said[0].find(part.said), std::string::npos) << said[0];
            }
        }
        {
            // A form of many tiny fields under the byte bound is refused by its count of fields
            // before they are held, six at once as one.
            std::string tiny;
            while (tiny.size() + 2 <= std::size_t(web::FORM_BODY_LIMIT) - 1000)
                tiny += "a&";
            HeapWatch heap;
            std::vector<std::unique_ptr<Line>> posts;
            for (int i = 0; i < 6; ++i) {
                posts.push_back(std::make_unique<Line>(port, tls));
                ASSERT_TRUE(posts.back()->send(
                    post(who.path, cookie,
                         "Content-Length: " + std::to_string(tiny.size()) + "\r\n") +
                    tiny));
            }
            for (auto& line : posts) {
                const std::string answer = line->read_for(20);
                EXPECT_EQ(status_of(answer), 302) << answer.substr(0, 300);
                EXPECT_EQ(flashed(answer), std::vector<std::string>{too_many});
            }
            const std::size_t grew = heap.end();
            EXPECT_LT(grew, 24u * 1024 * 1024) << heap.report();
        }
        {
            // The same of a multipart form: its parts are counted as they begin.
            std::string body;
            for (std::size_t i = 0; i <= web::FORM_FIELDS_LIMIT; ++i)
                body += "--tw\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n";
            body += "--tw--\r\n";
            ASSERT_LT(body.size(), std::size_t(web::FORM_BODY_LIMIT) * 2);
            Line multipart(port, tls);
            std::string request =
                post(who.path, cookie, "Content-Length: " + std::to_string(body.size()) + "\r\n");
            request.replace(request.find("application/x-www-form-urlencoded"),
                            std::strlen("application/x-www-form-urlencoded"),
                            "multipart/form-data; boundary=tw");
            ASSERT_TRUE(multipart.send(request));
            multipart.send(body);
            const std::string answer = multipart.read_for(10);
            EXPECT_EQ(status_of(answer), 302) << answer.substr(0, 300);
            EXPECT_EQ(flashed(answer), std::vector<std::string>{too_many});
        }
        {
            // A form of as many fields as the bound takes is read whole: the page's own checks
            // answer it (here the form's missing token).
            std::string body;
            for (std::size_t i = 0; i < web::FORM_FIELDS_LIMIT; ++i)
                body += "a=1&";
            Line whole(port, tls);
            ASSERT_TRUE(whole.send(
                post(who.path, cookie, "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                body));
            const std::string answer = whole.read_for(5);
            EXPECT_EQ(status_of(answer), 302) << answer.substr(0, 300);
            const auto said = flashed(answer);
            EXPECT_EQ(said.size(), 1u);
            for (const auto& sentence : said)
                EXPECT_NE(sentence.find("form had expired"), std::string::npos) << sentence;
        }
    }
    still_answers();
}

// What a request's framing may cost on both page listeners: every line of a chunked body's
// framing is held to a few bytes or KB, a page the sign-in's role can't open is answered before a
// byte of its body is read, a head within the listener's bound is served whatever its lines'
// lengths, and a file form refused for where it came from is answered at once.
TEST_P(SignedInClients, AChunkedBodysFramingIsHeldToAFewBytes) {
    const std::string owner = cookie_of("owner", "owner");
    const std::string restore =
        "POST /backup/restore HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n" +
        owner +
        "Content-Type: multipart/form-data; boundary=tw\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    const std::size_t endless = 6 * 1024 * 1024;
    struct Piece {
        const char* what;
        std::string begins; // the framing's first bytes; then the line goes on with `fill`
        char fill;
    };
    for (const Piece& piece :
         {Piece{"a chunk size", "", '0'}, Piece{"an extension", "1;e=", 'e'},
          Piece{"a trailer", "0\r\nX-Trailer: ", 't'},
          Piece{"a form part's header", "800000\r\n--tw\r\nContent-Disposition: form-data; name=\"",
                'n'}}) {
        SCOPED_TRACE(piece.what);
        HeapWatch heap;
        Line line(port, tls);
        ASSERT_TRUE(line.send(restore + piece.begins));
        const std::string burst(64 * 1024, piece.fill);
        std::size_t sent = 0;
        while (sent < endless && line.send(burst))
            sent += burst.size();
        bool closed = false;
        const std::string answer = line.read_for(20.0 + slack(), &closed);
        const std::size_t grew = heap.end();
        EXPECT_LT(grew, 2u * 1024 * 1024) << heap.report();
        // Refused as no body Tallyworth can read, never taken in whole; the connection ends.
        EXPECT_EQ(status_of(answer), 400) << answer.substr(0, 300);
        EXPECT_TRUE(closed);
        std::printf("[ %s ] %s line, %zu bytes sent: %d; %s\n", kind_name({GetParam(), 0}).c_str(),
                    piece.what, sent, status_of(answer), heap.report().c_str());
    }
    still_answers();
}

TEST_P(SignedInClients, APageTheRoleCantOpenIsRefusedBeforeItsBodyIsRead) {
    real->add_person("ann", "employee", "ann password one", false);
    // A chunked restore that never ends: the answer comes before any of it is needed.
    Line line(port, tls);
    ASSERT_TRUE(line.send("POST /backup/restore HTTP/1.1\r\nHost: localhost:" +
                          std::to_string(port) + "\r\n" + cookie_of("ann", "employee") +
                          "Content-Type: multipart/form-data; boundary=tw\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n1000\r\n" +
                          std::string(4096, 'a')));
    const auto began = Clock::now();
    const std::string answer = line.read_for(20.0 + slack());
    EXPECT_LT(seconds_since(began), 0.5 + slack());
    ASSERT_EQ(status_of(answer), 302) << answer.substr(0, 300);
    EXPECT_EQ(flashed(answer), std::vector<std::string>{"Your sign-in (Employee) can't open "
                                                        "that page."});
}

TEST_P(SignedInClients, AHeadWithinItsBoundIsServedWhateverItsLinesLengths) {
    const std::string owner = cookie_of("owner", "owner");
    const std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
    std::string cookies = "Cookie: ";
    for (const char* name : {"other_a", "other_b", "other_c"})
        cookies += std::string(name) + "=" + std::string(3000, 'v') + "; ";
    cookies += owner.substr(std::strlen("Cookie: "));
    std::string accented;
    for (int i = 0; i < 1500; ++i)
        accented += "%C3%A9";
    struct Case {
        const char* what;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"three 3 KB cookies of other programs",
         "GET /companies HTTP/1.1\r\n" + host + cookies + "\r\n"},
        {"a 20 KB Referer", "GET /companies HTTP/1.1\r\n" + host + owner +
                                "Referer: https://localhost/" + std::string(20000, 'r') +
                                "\r\n\r\n"},
        {"a 9 KB User-Agent", "GET /companies HTTP/1.1\r\n" + host + owner +
                                  "User-Agent: " + std::string(9000, 'u') + "\r\n\r\n"},
        {"a 9 KB request line",
         "GET /companies?q=" + accented + " HTTP/1.1\r\n" + host + owner + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.request.size(), head_bytes);
        Line line(port, tls);
        ASSERT_TRUE(line.send(c.request));
        // One answer, the page (the companies page: the sign-in was read), and nothing after it
        // on the same connection.
        std::string answer = one_answer(line, 20.0 + slack());
        EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
        // A stray answer to the rest of the head would come at once, or at the head's time.
        answer += line.read_for(std::chrono::duration<double>(head_time).count() + slack());
        std::size_t answers = 0;
        for (auto at = answer.find("HTTP/1.1 "); at != std::string::npos;
             at = answer.find("HTTP/1.1 ", at + 1))
            ++answers;
        EXPECT_EQ(answers, 1u) << answer.substr(answer.rfind("HTTP/1.1 "), 200);
    }
    // One past the bound: refused at once with a sentence, and the connection ends.
    Line line(port, tls);
    ASSERT_TRUE(line.ok());
    // The refusal may come before all of it is taken.
    line.send("GET /companies HTTP/1.1\r\n" + host + owner +
              "Cookie: big=" + std::string(head_bytes, 'c') + "\r\n\r\n");
    bool closed = false;
    const std::string answer = line.read_for(20.0 + slack(), &closed);
    EXPECT_EQ(status_of(answer), 431) << answer.substr(0, 300);
    EXPECT_NE(answer.find("longer than Tallyworth takes"), std::string::npos) << answer;
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << answer;
}

// Every header the HTTP library reads for itself, 9 KB and 20 KB long: served as the same header
// short is, or refused with a sentence where no such value can be sound.
TEST_P(SignedInClients, ALongHeaderTheLibraryReadsIsServedAsAShortOne) {
    auto browser = real->with_token(real->as(), "the-token");
    const std::string cookie = "Cookie: ledgerbay_session=" + browser.cookie + "\r\n";
    const std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
    const std::string form_body =
        "--tw\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\nthe-token\r\n"
        "--tw\r\nContent-Disposition: form-data; name=\"import_file\"; filename=\"a.csv\"\r\n"
        "Content-Type: text/csv\r\n\r\nfirst,last\r\nAnn,Lee\r\n--tw--\r\n";
    const std::string fields = "csrf_token=the-token&name=x";
    const std::string length_of_form = std::to_string(form_body.size());
    auto chunked = [](const std::string& body) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx", body.size());
        return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    };
    // A request: its line and fixed headers, then `header` (ending in CR LF), then its body.
    auto file_post = [&](const std::string& header) {
        return "POST /employees/import HTTP/1.1\r\n" + host + cookie + header + "\r\n" + form_body;
    };
    auto typed_file_post = [&](const std::string& type) {
        return file_post("Content-Type: " + type + "\r\nContent-Length: " + length_of_form +
                         "\r\n");
    };
    auto field_post = [&](const std::string& header) {
        return "POST /owners/ HTTP/1.1\r\n" + host + cookie + header + "\r\n" + fields;
    };
    auto page = [&](const std::string& header) {
        return "GET /companies HTTP/1.1\r\n" + host + cookie + header + "\r\n";
    };
    const std::string plain_length = "Content-Length: " + length_of_form + "\r\n";
    const std::string form_type = "Content-Type: multipart/form-data; boundary=tw\r\n";
    struct Case {
        const char* what;
        std::function<std::string(const std::string& pad)> request; // the long one
        std::string twin;               // the same short: its answer is the long one's, or else
        int status = 0;                 // the refusal's status,
        const char* sentence = nullptr; // with this sentence in its body or flashed
        bool closes = false;            // the connection ends after the answer
    };
    const std::vector<Case> cases = {
        {"a multipart type with a long parameter before its boundary",
         [&](const std::string& pad) {
             return typed_file_post("multipart/form-data; x-pad=\"" + pad + "\"; boundary=tw");
         },
         typed_file_post("multipart/form-data; boundary=tw")},
        {"a multipart type with a long parameter after its boundary",
         [&](const std::string& pad) {
             return typed_file_post("multipart/form-data; boundary=tw; x-pad=" + pad);
         },
         typed_file_post("multipart/form-data; boundary=tw")},
        {"a short multipart type with a parameter after its boundary",
         [&](const std::string&) {
             return typed_file_post("multipart/form-data; boundary=tw; charset=utf-8");
         },
         typed_file_post("multipart/form-data; boundary=tw")},
        {"a multipart boundary longer than a boundary may be",
         [&](const std::string& pad) {
             std::string body = form_body;
             for (auto at = body.find("--tw"); at != std::string::npos;
                  at = body.find("--tw", at + 2 + pad.size()))
                 body.replace(at, 4, "--" + pad);
             return "POST /employees/import HTTP/1.1\r\n" + host + cookie +
                    "Content-Type: multipart/form-data; boundary=" + pad +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
         },
         "", 302, "That form couldn't be read"},
        {"a multipart type without a boundary",
         [&](const std::string&) { return typed_file_post("multipart/form-data; x=tw"); }, "", 302,
         "That form couldn't be read"},
        {"a form type with a long parameter",
         [&](const std::string& pad) {
             return field_post("Content-Type: application/x-www-form-urlencoded; x-pad=" + pad +
                               "\r\nContent-Length: " + std::to_string(fields.size()) + "\r\n");
         },
         field_post("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(fields.size()) + "\r\n")},
        {"a length after long white space",
         [&](const std::string& pad) {
             return file_post(form_type + "Content-Length:" + std::string(pad.size(), ' ') +
                              length_of_form + "\r\n");
         },
         file_post(form_type + plain_length)},
        {"a length of long leading zeros",
         [&](const std::string& pad) {
             return file_post(form_type + "Content-Length: " + std::string(pad.size(), '0') +
                              length_of_form + "\r\n");
         },
         "", 400, "its length can't be believed", true},
        {"chunked after long white space",
         [&](const std::string& pad) {
             return "POST /employees/import HTTP/1.1\r\n" + host + cookie + form_type +
                    "Transfer-Encoding:" + std::string(pad.size(), ' ') + "chunked\r\n\r\n" +
                    chunked(form_body);
         },
         "POST /employees/import HTTP/1.1\r\n" + host + cookie + form_type +
             "Transfer-Encoding: chunked\r\n\r\n" + chunked(form_body)},
        {"a body in a coding besides chunked",
         [&](const std::string& pad) {
             return "POST /employees/import HTTP/1.1\r\n" + host + cookie + form_type +
                    "Transfer-Encoding: x-" + pad + ", chunked\r\n\r\n" + chunked(form_body);
         },
         "", 501, "a coding other than chunked", true},
        {"a short list of codings",
         [&](const std::string&) {
             return "POST /employees/import HTTP/1.1\r\n" + host + cookie + form_type +
                    "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(form_body);
         },
         "", 501, "a coding other than chunked", true},
        {"an expectation no one knows",
         [&](const std::string& pad) {
             return file_post(form_type + plain_length + "Expect: " + pad + "\r\n");
         },
         file_post(form_type + plain_length + "Expect: x\r\n")},
        {"a closing connection with a long list",
         [&](const std::string& pad) { return page("Connection: x-" + pad + ", close\r\n"); },
         page("Connection: close\r\n"), 0, nullptr, true},
        {"a long range",
         [&](const std::string& pad) { return page("Range: bytes=0-0," + pad + "\r\n"); },
         page("")},
        {"a long list of encodings",
         [&](const std::string& pad) {
             return page("Accept-Encoding: identity, x-" + pad + "\r\n");
         },
         page("Accept-Encoding: identity\r\n")},
        {"a long cookie beside the sign-in's",
         [&](const std::string& pad) {
             return "GET /companies HTTP/1.1\r\n" + host + "Cookie: other=" + pad +
                    "; ledgerbay_session=" + browser.cookie + "\r\n\r\n";
         },
         page("")},
        {"a long host",
         [&](const std::string& pad) {
             return "GET /companies HTTP/1.1\r\nHost: " + pad + ".example\r\n" + cookie + "\r\n";
         },
         "GET /companies HTTP/1.1\r\nHost: evil.example\r\n" + cookie + "\r\n"},
        {"a long cross-site origin",
         [&](const std::string& pad) {
             return file_post(form_type + plain_length + "Origin: https://" + pad + ".example\r\n");
         },
         file_post(form_type + plain_length + "Origin: https://evil.example\r\n")},
    };
    struct Seen {
        int status = 0;
        std::string location;
        std::vector<std::string> flashed;
        std::string text; // the whole answer
        bool closed = false;
    };
    auto send = [&](const std::string& request, bool linger) {
        Seen seen;
        Line line(port, tls);
        EXPECT_TRUE(line.ok());
        line.send(request); // a refusal may come before all of it is taken
        seen.text = one_answer(line, 20.0 + slack());
        // A stray answer to a rest of the head would come at once.
        if (linger)
            seen.text += line.read_for(0.3, &seen.closed);
        seen.status = status_of(seen.text);
        const auto at = seen.text.find("\r\nLocation: ");
        if (at != std::string::npos)
            seen.location = seen.text.substr(at + 12, seen.text.find("\r\n", at + 12) - at - 12);
        seen.flashed = flashed(seen.text);
        return seen;
    };
    for (const std::size_t size : {std::size_t(9 * 1024), std::size_t(20 * 1024)}) {
        const std::string pad(size, 'p');
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size) + " bytes");
            const std::string request = c.request(pad);
            ASSERT_LT(request.find("\r\n\r\n"), head_bytes);
            const Seen got = send(request, true);
            std::size_t answers = 0;
            for (auto at = got.text.find("HTTP/1.1 "); at != std::string::npos;
                 at = got.text.find("HTTP/1.1 ", at + 1))
                ++answers;
            EXPECT_EQ(answers, 1u) << got.text.substr(0, 600);
            if (c.closes) {
                EXPECT_TRUE(got.closed);
            }
            if (!c.twin.empty()) {
                const Seen want = send(c.twin, false);
                EXPECT_EQ(got.status, want.status) << got.text.substr(0, 400);
                EXPECT_EQ(got.location, want.location);
                EXPECT_EQ(got.flashed, want.flashed);
                EXPECT_NE(want.status, 0);
                continue;
            }
            EXPECT_EQ(got.status, c.status) << got.text.substr(0, 400);
            std::string said = got.text;
            for (const auto& sentence : got.flashed)
                said += "\n" + sentence;
            EXPECT_NE(said.find(c.sentence), std::string::npos) << said.substr(0, 600);
        }
    }
}

TEST_P(SignedInClients, ARefusedFilePostIsAnsweredAtOnceWithItsSentence) {
    auto browser = real->with_token(real->as(), "the-token");
    const std::string cookie = "Cookie: ledgerbay_session=" + browser.cookie + "\r\n";
    const std::string scheme = tls ? "https" : "http";
    const std::string own = scheme + "://localhost:" + std::to_string(port);
    struct Refusal {
        const char* what;
        std::string headers;
        bool host = false; // refused for its Host: the page of that refusal
    };
    const std::vector<Refusal> refusals = {
        {"a cross-site Origin", "Origin: https://evil.example\r\n"},
        {"a cross-site Referer", "Referer: https://evil.example/form\r\n"},
        {"Sec-Fetch-Site cross-site", "Sec-Fetch-Site: cross-site\r\n"},
        {"Sec-Fetch-Site same-site", "Sec-Fetch-Site: same-site\r\n"},
        {"another port's Origin",
         "Origin: " + scheme + "://localhost:" + std::to_string(port + 1) + "\r\n"},
        {"an unknown Host", "", true},
    };
    const char* const forms[] = {
        "/employees/import", "/employees/prior-import", "/employees/1/photo",    "/timeclock/",
        "/timesheet/import", "/tax-tables/import",      "/tax-tables/forms-add", "/backup/restore"};
    const std::string expired =
        "That form had expired (for example after a restart or sign-in). Please try again.";
    for (const std::size_t file_bytes : {std::size_t(1024), std::size_t(200 * 1024)}) {
        const std::string body =
            "--tw\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\nthe-token\r\n"
            "--tw\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.csv\"\r\n"
            "Content-Type: text/csv\r\n\r\n" +
            std::string(file_bytes, 'a') + "\r\n--tw--\r\n";
        for (const char* form : forms) {
            for (const Refusal& refusal : refusals) {
                SCOPED_TRACE(std::string(form) + ", " + refusal.what + ", " +
                             std::to_string(file_bytes) + " bytes");
                const std::string request =
                    "POST " + std::string(form) + " HTTP/1.1\r\nHost: " +
                    (refusal.host ? std::string("evil.example")
                                  : "localhost:" + std::to_string(port)) +
                    "\r\nConnection: close\r\n" + cookie + refusal.headers +
                    "Content-Type: multipart/form-data; boundary=tw\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
                const auto began = Clock::now();
                Line line(port, tls);
                ASSERT_TRUE(line.ok());
                line.send(request); // the refusal may come before all of it is taken
                const std::string answer = line.read_for(20.0 + slack());
                EXPECT_LT(seconds_since(began), 1.0 + slack());
                if (refusal.host) {
                    EXPECT_EQ(status_of(answer), 400) << answer.substr(0, 300);
                    EXPECT_NE(answer.find("Tallyworth only answers on localhost."),
                              std::string::npos);
                    continue;
                }
                ASSERT_EQ(status_of(answer), 302) << answer.substr(0, 300);
                EXPECT_EQ(flashed(answer), std::vector<std::string>{expired});
            }
        }
    }
}

// The two page listeners with a whole request's time far longer than a head's: a body from a
// client not signed in gets only the head's.
struct SignedOutBodies : HostileClients {
    SignedOutBodies() { request_time = 20000ms; }
};

INSTANTIATE_TEST_SUITE_P(PageListeners, SignedOutBodies,
                         ::testing::Values(Kind::loopback, Kind::office), kind_name);

TEST_P(SignedOutBodies, ASignedOutBodyGetsTheHeadsTime) {
    Line slow(port, tls);
    ASSERT_TRUE(slow.ok());
    const auto began = Clock::now();
    ASSERT_TRUE(slow.send(head("POST") + "Content-Type: application/x-www-form-urlencoded\r\n"
                                         "Transfer-Encoding: chunked\r\n\r\n"));
    // A byte every 100 ms of a chunked sign-in form that never ends.
    const std::string endless = "1\r\nx\r\n";
    bool cut = false;
    for (std::size_t n = 0; !cut && seconds_since(began) < 15; ++n) {
        std::this_thread::sleep_for(100ms);
        cut = !slow.send(endless.substr(n % endless.size(), 1));
        bool closed = false;
        if (!cut)
            slow.read_for(0.01, &closed);
        cut = cut || closed;
    }
    const double took = seconds_since(began);
    std::printf("[ %s ] signed-out dripped body: cut after %.2f s\n",
                kind_name({GetParam(), 0}).c_str(), took);
    EXPECT_TRUE(cut);
    EXPECT_LT(took, std::chrono::duration<double>(head_time).count() + 1.0 + slack());
}

// The office listener full of connections from computers nobody signed in at, each sending a
// body slowly: a signed-in person at another computer still gets a place.
TEST(OfficePlaces, SignedOutBodiesGiveWayToASignedInPerson) {
    testing_views::RealApp real;
    const auto files = network::ensure_certificates(network::folder_for(real.db_path), {}, {});
    network::ListenerLimits limits;
    limits.per_address = 4;
    limits.total = 16;
    limits.head = 10000ms;
    limits.request = 20000ms;
    network::Listener office(*real.app, files.cert, files.key, 0, "127.0.0.1", limits);
    office.start();
    const int port = office.port();
    const std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
    std::vector<std::unique_ptr<Line>> drips;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < 4; ++i) {
            drips.push_back(std::make_unique<Line>(port, true, from));
            ASSERT_TRUE(drips.back()->ok());
            ASSERT_TRUE(drips.back()->send("POST /login HTTP/1.1\r\n" + host +
                                           "Content-Type: application/x-www-form-urlencoded\r\n"
                                           "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n"));
        }
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(office.open_connections(), 16u);
    const std::string owner = "Cookie: ledgerbay_session=" + real.as().cookie + "\r\n";
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        Line person(port, true, "127.0.0.9");
        ASSERT_TRUE(person.ok());
        ASSERT_TRUE(person.send("GET / HTTP/1.1\r\n" + host + owner + "Connection: close\r\n\r\n"));
        // Its page: with no company yet, the companies page it leads to.
        const std::string answer = person.read_for(30.0);
        EXPECT_EQ(status_of(answer), 302) << answer.substr(0, 300);
        EXPECT_NE(answer.find("Location: /companies"), std::string::npos);
    }
    office.close();
}

} // namespace

// A photo sent by a browser, a proxy or a script is saved whatever cut its body: whole, in
// writes (packets, TLS records) of one to sixteen bytes, or in chunks of that size, sent at once
// or a chunk a write. The form's reader sees the same body every way.
TEST_P(SignedInClients, APhotoIsSavedHoweverItsBodyIsCut) {
    const std::int64_t co = real->insert(
        "INSERT INTO companies (name, pay_frequency, paid_before_app) VALUES ('Acme', 'weekly', "
        "'no')");
    {
        auto c = db::connect(real->db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        c.commit();
    }
    const std::int64_t emp = real->insert(
        "INSERT INTO employees (company_id, first_name, last_name, pay_type, hire_date, active, "
        "hourly_rate, filing_status, state) VALUES (?, 'Ann', 'Able', 'hourly', '2020-01-06', 1, "
        "20, 'single', 'MI')",
        {co});
    photo::Rgb picture{160, 160, std::string(160 * 160 * 3, '\0')};
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = char((i * 7919 + i / 480 * 31) % 251); // busy, so it packs badly
    const std::string jpeg = photo::encode_jpeg(picture, 95);
    ASSERT_GT(jpeg.size(), 8u * 1024);
    auto browser = real->with_token(real->as(), "the-token");
    const std::string body =
        "--twboundaryofsomelength\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\n"
        "the-token\r\n--twboundaryofsomelength\r\nContent-Disposition: form-data; "
        "name=\"photo_file\"; filename=\"ann.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
        jpeg + "\r\n--twboundaryofsomelength--\r\n";
    const std::string head_lines =
        "POST /employees/" + std::to_string(emp) +
        "/photo HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
        "\r\nConnection: close\r\nCookie: ledgerbay_session=" + browser.cookie +
        "\r\nContent-Type: multipart/form-data; "
        "boundary=twboundaryofsomelength\r\n";
    // The body cut in pieces of 1 to 16 bytes, in turn.
    std::vector<std::string> pieces;
    for (std::size_t at = 0, n = 1; at < body.size(); at += n, n = n % 16 + 1)
        pieces.push_back(body.substr(at, n));
    auto chunk = [](const std::string& piece) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        return size + piece + "\r\n";
    };
    struct Way {
        const char* what;
        bool chunked;
        bool each_a_write;
    };
    for (const Way& way : {Way{"whole", false, false}, Way{"in writes of 1-16 bytes", false, true},
                           Way{"in chunks of 1-16 bytes, at once", true, false},
                           Way{"in chunks of 1-16 bytes, a chunk a write", true, true}}) {
        SCOPED_TRACE(way.what);
        real->insert("UPDATE employees SET photo = NULL WHERE id = ?", {emp});
        Line line(port, tls);
        ASSERT_TRUE(line.ok());
        line.no_delay();
        const std::string head =
            head_lines +
            (way.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                         : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
            "\r\n";
        ASSERT_TRUE(line.send(head));
        if (!way.each_a_write) {
            std::string all;
            for (const auto& piece : pieces)
                all += way.chunked ? chunk(piece) : piece;
            ASSERT_TRUE(line.send(all + (way.chunked ? "0\r\n\r\n" : "")));
        } else {
            for (const auto& piece : pieces)
                ASSERT_TRUE(line.send(way.chunked ? chunk(piece) : piece));
            if (way.chunked) {
                ASSERT_TRUE(line.send("0\r\n\r\n"));
            }
        }
        const std::string answer = one_answer(line, 20.0 + slack());
        ASSERT_EQ(status_of(answer), 302) << answer.substr(0, 400);
        EXPECT_EQ(flashed(answer), std::vector<std::string>{"Photo saved."});
        EXPECT_EQ(real->count("SELECT COUNT(*) FROM employees WHERE id = " + std::to_string(emp) +
                              " AND photo IS NOT NULL"),
                  1);
    }
}

// A signed-in body that comes slower than its listener's rate: both listeners stop reading it
// at its deadline and answer it with the same page, never closing without a word.
TEST_P(SignedInClients, ALateBodyIsAnsweredWithTheSamePageOnBothListeners) {
    const std::string cookie = cookie_of("owner", "owner");
    Line slow(port, tls);
    ASSERT_TRUE(slow.ok());
    slow.no_delay();
    const auto began = Clock::now();
    ASSERT_TRUE(slow.send(post("/owners/", cookie, "Content-Length: 100000\r\n") + "x="));
    std::string answer;
    bool closed = false;
    while (!closed && answer.empty() && seconds_since(began) < 20) {
        std::this_thread::sleep_for(200ms);
        if (!slow.send("y"))
            break;
        answer += slow.read_for(0.02, &closed);
    }
    if (answer.empty() && !closed)
        answer = slow.read_for(2);
    else
        answer += slow.read_for(1);
    EXPECT_LT(seconds_since(began),
              std::chrono::duration<double>(kRequestTime).count() + 2.0 + slack());
    // A body that stopped coming in time is late, not bad.
    ASSERT_EQ(status_of(answer), 408) << "an answer of " << answer.size() << " bytes";
    const std::size_t body_at = answer.find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos);
    static std::string first_page;
    const std::string page = answer.substr(body_at + 4);
    EXPECT_NE(page.find("<html"), std::string::npos) << page.substr(0, 300);
    // Both listeners alike (the loopback listener runs first).
    if (GetParam() == Kind::loopback) {
        first_page = page;
    } else if (!first_page.empty()) {
        EXPECT_EQ(page, first_page);
    }
    still_answers();
}

// Every request a listener ends is answered before its connection closes: a head or a body that
// comes too slowly or stops coming gets 408 at its deadline, one past its bound its refusal.
// One table, listener by part of the request by what the client does, every row at once (but
// the phone's picture too large, which ends its session, and so comes last).
struct EndedRequests : SignedInClients {
    void SetUp() override {
        // The phone's head gets the time the other listeners' heads get here.
        phone_photo::testing::set_head_time(std::chrono::duration<double>(kHeadTime).count());
        SignedInClients::SetUp();
    }
    void TearDown() override {
        SignedInClients::TearDown();
        phone_photo::testing::set_head_time(0);
    }
};

INSTANTIATE_TEST_SUITE_P(AllListeners, EndedRequests,
                         ::testing::Values(Kind::loopback, Kind::office, Kind::phone), kind_name);

TEST_P(EndedRequests, EveryRequestEndedIsAnsweredBeforeItsConnectionCloses) {
    const double head_s = std::chrono::duration<double>(head_time).count();
    const double request_s = std::chrono::duration<double>(request_time).count();
    struct Row {
        std::string what;
        std::string first;  // sent at once
        std::string drip;   // then a byte of this every 200 ms, round again (none: stalled)
        int status;         // the answer's
        double not_before;  // seconds: a deadline's answer never comes earlier
        double by;          // seconds, before the machine's slack
        std::string page{}; // a sentence of the page the answer is (none: no page asked)
        bool last = false;  // it ends the listener's session: sent once the others are answered
    };
    const std::string filler(head_bytes + 1024, 'f');
    const std::string late_page = "The request stopped arriving before it was whole";
    std::vector<Row> rows = {
        {"head, slow", head("GET") + "X-Slow: ", "abcdefghij", 408, head_s * 0.9, head_s + 1},
        {"head, stalled", head("GET"), "", 408, head_s * 0.9, head_s + 1},
        {"head, too large", head("GET") + "X-Filler: " + filler + "\r\n\r\n", "", 431, 0, 1},
    };
    if (phone) {
        // The phone's one address, a picture's body as its page sends one.
        const std::string photo =
            head("POST") + "Content-Type: multipart/form-data; boundary=b\r\n";
        const std::string phone_late = "the picture stopped arriving before it was whole";
        rows.push_back({"body, slow", photo + "Content-Length: 100000\r\n\r\n--b", "y", 408,
                        head_s * 0.9, request_s + 2, phone_late});
        rows.push_back({"body, stalled", photo + "Content-Length: 100000\r\n\r\n--b", "", 408,
                        head_s * 0.9, request_s + 2, phone_late});
        rows.push_back({"body, too large",
                        photo + "Content-Length: " + std::to_string(body_bytes + 1) + "\r\n\r\n",
                        "", 413, 0, 1, "the picture is larger than 8 MB.", true});
    } else {
        const std::string cookie = cookie_of("owner", "owner");
        rows.push_back({"body, slow", post("/owners/", cookie, "Content-Length: 100000\r\n") + "x=",
                        "y", 408, head_s * 0.9, request_s + 2, late_page});
        rows.push_back({"body, stalled",
                        post("/owners/", cookie, "Content-Length: 100000\r\n") + "x=", "", 408,
                        head_s * 0.9, request_s + 2, late_page});
        rows.push_back(
            {"body, too large",
             post("/owners/", cookie, "Content-Length: " + std::to_string(body_bytes + 1) + "\r\n"),
             "", 413, 0, 1});
        rows.push_back({"signed-out body, slow",
                        post("/login", "", "Content-Length: 60000\r\n") + "x=", "y", 408,
                        head_s * 0.9, request_s + 2});
    }
    struct Seen {
        std::string answer;
        bool closed = false;
        double took = 0;
    };
    std::vector<Seen> seen(rows.size());
    for (const bool last : {false, true}) {
        std::vector<tw::testing::TestThread> clients;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].last != last)
                continue;
            clients.emplace_back([&, i] {
                const Row& row = rows[i];
                Seen& out = seen[i];
                // The phone's rows each from their own computer: within one address's places,
                // none gives way to another.
                const std::string from = "127.0.0." + std::to_string(phone ? 20 + i : 1);
                Line line(port, tls, from.c_str());
                ASSERT_TRUE(line.ok()) << row.what;
                line.no_delay();
                const auto began = Clock::now();
                // A refused head may be cut while it is still being sent; its answer is read.
                (void)line.send(row.first);
                const double wait = row.by + slack() + 2;
                for (std::size_t n = 0; !out.closed && seconds_since(began) < wait; ++n) {
                    if (!row.drip.empty()) {
                        std::this_thread::sleep_for(200ms);
                        if (out.answer.empty() &&
                            !line.send(row.drip.substr(n % row.drip.size(), 1)))
                            break;
                    }
                    const std::string got =
                        line.read_for(row.drip.empty() ? 0.2 : 0.02, &out.closed);
                    if (!got.empty() && out.answer.empty())
                        out.took = seconds_since(began);
                    out.answer += got;
                }
                // What is still on its way once the answer began, until the listener closes.
                if (!out.closed)
                    out.answer += line.read_for(1.0 + slack(), &out.closed);
            });
        }
        for (auto& c : clients)
            c.join();
        // Still answered with every row ended, before a row ends the session.
        if (!last)
            still_answers();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Seen& got = seen[i];
        SCOPED_TRACE(row.what);
        EXPECT_EQ(status_of(got.answer), row.status) << got.answer.substr(0, 300);
        EXPECT_TRUE(got.closed) << "the connection stayed open";
        EXPECT_GE(got.took, row.not_before);
        EXPECT_LT(got.took, row.by + slack()) << "the baseline was " << baseline << " s";
        if (!row.page.empty()) {
            EXPECT_NE(got.answer.find(row.page), std::string::npos) << got.answer.substr(0, 600);
        }
        std::printf("[ %s ] %s: %d after %.2f s\n", kind_name({GetParam(), 0}).c_str(),
                    row.what.c_str(), status_of(got.answer), got.took);
    }
}
