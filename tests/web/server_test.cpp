// The program's own server on loopback under hostile clients: slow ones must not stop it
// answering, and bodies are read only as far as the page accepts.
#include <gtest/gtest.h>

#include <fstream>
#include <httplib.h>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/text.hpp"
#include "support/free_port.hpp"
#include "support/pages.hpp"
#include "support/test_thread.hpp"
#include "web/server.hpp"
#include "web/server_conn.hpp"

using namespace tw;
using Clock = std::chrono::steady_clock;

namespace {

using tw::testing::free_port;

// A raw client connection that sends what the test says, when it says.
struct Raw {
    int fd = -1;
    // `receive_buffer`: the bytes the client's side holds of what the server sends (0: the
    // system's).
    explicit Raw(int port, int receive_buffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Raw() {
        if (fd >= 0)
            ::close(fd);
    }
    bool send_all(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }
    // Sends what the connection takes now without waiting; false once the server ended it.
    bool send_now(const std::string& text) {
        ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // What the server sent within `seconds`, until it closed; `closed` says whether it did.
    std::string read_for(double seconds, bool* closed = nullptr) {
        std::string out;
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        if (closed)
            *closed = false;
        char buf[4096];
        while (Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                out.append(buf, std::size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (closed)
                *closed = true;
            break;
        }
        return out;
    }
    // What the server sent until it closed or went quiet for the receive time-out.
    std::string read_all() {
        std::string out;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return out;
            out.append(buf, std::size_t(n));
        }
    }
};

struct Running {
    testing_frame::Frame frame;
    int port = free_port();
    server::Server server{frame.app, "127.0.0.1", port};
    Running() { server.start(); }
    ~Running() {
        server.shutdown();
        server.join(std::chrono::seconds(10));
    }
};

int status_of(const std::string& answer) {
    return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::stoi(answer.substr(9, 3))
                                                                 : 0;
}

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The body of an answer, after its head.
std::string body_of(const std::string& answer) {
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

// Chunked posts that each send a byte a second until the server answers or ends them, and what
// came of each.
class Drips {
public:
    struct Outcome {
        int busy = 0; // turned away after the wait for a place: 503
        int cut = 0;  // ended without an answer
        double last_cut = 0;
        std::vector<std::string> busy_answers;
    };
    // `head`: the posts' request line and headers, the blank line included.
    Drips(int port, const std::string& head, int count) : began_(Clock::now()) {
        for (int i = 0; i < count; ++i) {
            drips_.push_back(std::make_unique<Raw>(port));
            sent_ = drips_.back()->send_all(head) && sent_;
        }
        heard_.resize(drips_.size());
        thread_ = tw::testing::TestThread([this] { drip(); });
    }
    // However the test ends, the dripping stops before its thread is joined.
    ~Drips() { stop_ = true; }
    bool sent() const { return sent_; }
    // Waits until each was answered or ended, `seconds` from the first at most, and stops.
    Outcome finish(double seconds) {
        while (seconds_since(began_) < seconds && ended_ < drips_.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop_ = true;
        thread_.join();
        Outcome out;
        for (const Heard& h : heard_) {
            if (status_of(h.answer) == 503) {
                ++out.busy;
                out.busy_answers.push_back(h.answer);
            } else if (h.closed) {
                ++out.cut;
                out.last_cut = std::max(out.last_cut, h.after);
            }
        }
        return out;
    }

private:
    struct Heard {
        std::string answer;
        bool closed = false;
        double after = 0;
    };
    void drip() {
        const std::string endless = "1\r\nx\r\n";
        for (std::size_t n = 0; !stop_; ++n) {
            for (std::size_t i = 0; i < drips_.size(); ++i) {
                if (heard_[i].closed)
                    continue;
                heard_[i].answer += drips_[i]->read_for(0.001, &heard_[i].closed);
                if (heard_[i].closed) {
                    heard_[i].after = seconds_since(began_);
                    ++ended_;
                } else if (heard_[i].answer.empty())
                    drips_[i]->send_now(endless.substr(n % endless.size(), 1));
            }
            for (int i = 0; i < 10 && !stop_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    Clock::time_point began_;
    std::vector<std::unique_ptr<Raw>> drips_;
    std::vector<Heard> heard_;
    bool sent_ = true;
    std::atomic<std::size_t> ended_{0};
    std::atomic<bool> stop_{false};
    tw::testing::TestThread thread_;
};

// Sets its flag when the scope ends, however it ends: a test thread looping on it is joined
// after.
struct StopOnExit {
    std::atomic<bool>& stop;
    explicit StopOnExit(std::atomic<bool>& flag) : stop(flag) {}
    ~StopOnExit() { stop = true; }
};

} // namespace

TEST(WebServer, SlowClientsDoNotStopTheAnswers) {
    Running run;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(run.port) + "\r\n";
    std::vector<std::unique_ptr<Raw>> slow;
    // Headers that never end, small bodies that never come, large bodies that trickle.
    for (int i = 0; i < 32; ++i) {
        slow.push_back(std::make_unique<Raw>(run.port));
        ASSERT_TRUE(slow.back()->send_all("GET / HTTP/1.1\r\n" + host + "X-Slow: "));
    }
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<Raw>(run.port));
        ASSERT_TRUE(slow.back()->send_all("POST /companies HTTP/1.1\r\n" + host +
                                          "Content-Type: application/x-www-form-urlencoded\r\n"
                                          "Content-Length: 1000\r\n\r\nx="));
    }
    for (int i = 0; i < 24; ++i) {
        slow.push_back(std::make_unique<Raw>(run.port));
        slow.back()->send_all("POST /companies HTTP/1.1\r\n" + host +
                              "Content-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: 10000000\r\n\r\nx=");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    httplib::Client probe("127.0.0.1", run.port);
    probe.set_read_timeout(5, 0);
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        auto r = probe.Get("/static/app.css");
        const auto took = Clock::now() - t0;
        ASSERT_TRUE(r) << "probe " << i;
        EXPECT_EQ(r->status, 200);
        // Held behind the slow clients it would wait their header time (5 s) at least.
        EXPECT_LT(took, std::chrono::seconds(3)) << "probe " << i;
    }
    // Headers that don't end within the header time end the connection.
    const auto t0 = Clock::now();
    std::string answer = slow.front()->read_all();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(9));
    EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
}

TEST(WebServer, BodiesAreReadOnlyWithinThePagesLimit) {
    Running run;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(run.port) + "\r\n";
    // Announced too large: refused from the header, without waiting for the body.
    {
        Raw c(run.port);
        ASSERT_TRUE(c.send_all("POST /companies HTTP/1.1\r\n" + host +
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: 450000000\r\n\r\n"));
        const auto t0 = Clock::now();
        std::string answer = c.read_all();
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    }
    // Chunked: the reading stops soon after the limit.
    {
        Raw c(run.port);
        ASSERT_TRUE(c.send_all("POST /companies HTTP/1.1\r\n" + host +
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n"));
        const std::string chunk = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
        std::size_t sent = 0;
        while (sent < 160u * 1024 * 1024 && c.send_all(chunk))
            sent += chunk.size();
        EXPECT_LT(sent, 120u * 1024 * 1024);
    }
    // The server still answers.
    httplib::Client probe("127.0.0.1", run.port);
    auto r = probe.Get("/static/app.css");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST(WebServer, BackupUploadGoesToAPrivateScratchFile) {
    Running run;
    struct Seen {
        bool spooled = false;
        unsigned mode = 0;
        nlink_t links = 1;
        std::string bytes, field;
    } seen;
    web::Blueprint bp("backup");
    bp.route("/restore-upload", {"POST"}, "restore_start", [&](web::Request& rq) {
        auto it = rq.files().find("file");
        if (it != rq.files().end()) {
            seen.spooled = it->second.spool != nullptr && it->second.content.empty();
            struct stat st {};
            if (seen.spooled && ::stat(it->second.spool->path().c_str(), &st) == 0) {
                seen.mode = st.st_mode & 0777;
                seen.links = st.st_nlink;
            }
            if (seen.spooled) {
                std::ifstream in(it->second.spool->path(), std::ios::binary);
                seen.bytes.assign(std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>());
            }
        }
        seen.field = rq.form().get_or("note");
        return web::Response();
    });
    run.frame.app->register_blueprint(bp);
    auto b = run.frame.signed_in();
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 251);
    httplib::Client cli("127.0.0.1", run.port);
    // A busy machine may leave the upload waiting for the server past the client's own
    // five seconds; how soon it is taken isn't what is tried here.
    cli.set_write_timeout(60, 0);
    cli.set_read_timeout(60, 0);
    httplib::MultipartFormDataItems items = {{"csrf_token", b.csrf(), "", ""},
                                             {"note", "kept", "", ""},
                                             {"file", content, "backup.zip", "application/zip"}};
    auto r = cli.Post("/restore-upload", {{"Cookie", "ledgerbay_session=" + b.cookie}}, items);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(seen.spooled);
    EXPECT_EQ(seen.mode, 0600u);
    EXPECT_EQ(seen.links, 0u);
    EXPECT_TRUE(seen.bytes == content);
    EXPECT_EQ(seen.field, "kept");
}

TEST(WebServer, EveryPagesFileGoesToAScratchFileAndAPageThatTakesNoneHoldsNone) {
    Running run;
    struct Seen {
        bool spooled = false;
        std::uint64_t size = 0;
        std::string head, whole, field;
        bool files = false;
    } seen, other;
    web::Blueprint bp("employees", "/employees");
    bp.route("/import", {"POST"}, "import_employees", [&](web::Request& rq) {
        auto it = rq.files().find("import_file");
        if (it != rq.files().end()) {
            seen.spooled = it->second.spool != nullptr && it->second.content.empty();
            seen.size = it->second.size();
            seen.head = it->second.read(10);
            seen.whole = it->second.read(it->second.size() + 1);
        }
        seen.field = rq.form().get_or("note");
        return web::Response();
    });
    bp.route("/notes", {"POST"}, "notes", [&](web::Request& rq) {
        other.files = !rq.files().empty();
        other.field = rq.form().get_or("note");
        return web::Response();
    });
    run.frame.app->register_blueprint(bp);
    auto b = run.frame.signed_in();
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 251);
    httplib::Client cli("127.0.0.1", run.port);
    const httplib::Headers cookie = {{"Cookie", "ledgerbay_session=" + b.cookie}};
    const auto items = [&](const std::string& field, const std::string& bytes) {
        return httplib::MultipartFormDataItems{{"csrf_token", b.csrf(), "", ""},
                                               {"note", "kept", "", ""},
                                               {field, bytes, "people.csv", "text/csv"}};
    };
    auto r = cli.Post("/employees/import", cookie, items("import_file", content));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(seen.spooled);
    EXPECT_EQ(seen.size, content.size());
    EXPECT_EQ(seen.head, content.substr(0, 10));
    EXPECT_TRUE(seen.whole == content);
    EXPECT_EQ(seen.field, "kept");
    // A page that takes no file: a form carrying a large one is refused from its length, and a
    // small one's file is never handed to the page.
    r = cli.Post("/employees/notes", cookie, items("import_file", content));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(other.field, "");
    r = cli.Post("/employees/notes", cookie, items("import_file", "a,b\n1,2\n"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(other.field, "kept");
    EXPECT_FALSE(other.files);
}

TEST(WebServer, ARefusalFromTheLengthReachesAClientStillSendingItsBody) {
    // A client such as the program's own pages' sends its whole body before it reads the
    // answer: the connection closed on what it sends on would reset, and its sending fail.
    Running run;
    auto b = run.frame.signed_in();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(run.port) + "\r\n";
    const std::string piece(64 * 1024, 'x');
    const int pieces = 48;
    Raw c(run.port);
    ASSERT_TRUE(c.send_all(
        "POST /companies HTTP/1.1\r\n" + host +
        "Content-Type: application/x-www-form-urlencoded\r\nCookie: "
        "ledgerbay_session=" +
        b.cookie + "\r\nContent-Length: " + std::to_string(piece.size() * pieces) + "\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // answered by now
    // A client that takes its time: it sends for about three seconds, a piece at a time.
    int sent = 0;
    while (sent < pieces && c.send_all(piece)) {
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    EXPECT_EQ(sent, pieces);
    const std::string answer = c.read_all();
    EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
}

TEST(WebServer, SignedOutDripsLeaveTheSignedInUploadsTheirPlaces) {
    // The program's own bounds, but for a head time short enough to wait for: a signed-out body
    // is held to it, a signed-in one to the whole request time (a minute).
    testing_frame::Frame frame;
    auto owner = frame.signed_in();
    server::RequestBounds bounds = server::detail::loopback_bounds();
    bounds.head_time = std::chrono::milliseconds(1000);
    const int port = free_port();
    server::Server server(frame.app, "127.0.0.1", port, bounds);
    server.start();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";

    // Ten signed-out chunked posts to the sign-in page, each sending a byte a second.
    Drips drips(
        port, "POST /login HTTP/1.1\r\n" + host + form + "Transfer-Encoding: chunked\r\n\r\n", 10);
    ASSERT_TRUE(drips.sent());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Meanwhile the owner sends forms above the small body, three at once: each is read whole
    // and answered by its page.
    std::string fields = "csrf_token=" + owner.csrf();
    while (fields.size() < 100 * 1024)
        fields += "&a=" + std::string(1000, '1');
    std::vector<std::unique_ptr<Raw>> uploads;
    const auto sent = Clock::now();
    for (int i = 0; i < 3; ++i) {
        uploads.push_back(std::make_unique<Raw>(port));
        ASSERT_TRUE(uploads.back()->send_all(
            "POST /companies HTTP/1.1\r\n" + host + form +
            "Connection: close\r\nCookie: " + "ledgerbay_session=" + owner.cookie +
            "\r\nContent-Length: " + std::to_string(fields.size()) + "\r\n\r\n" + fields));
    }
    for (auto& u : uploads) {
        const std::string answer = u->read_for(10);
        EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
    }
    const double upload_took = seconds_since(sent);
    EXPECT_LT(upload_took, 3.0);
    // A signed-out body declared too large is refused by its page from its length, slots or
    // none.
    {
        Raw large(port);
        ASSERT_TRUE(large.send_all("POST /login HTTP/1.1\r\n" + host + form +
                                   "Content-Length: 45000000\r\n\r\n"));
        const std::string answer = large.read_for(5);
        EXPECT_TRUE(status_of(answer) == 302 || status_of(answer) == 413) << answer;
    }

    // The drips past the signed-out share were turned away once the wait for a place was over,
    // saying why; the others are cut at the head's time, not the request's minute.
    const Drips::Outcome seen = drips.finish(8.0);
    for (const std::string& answer : seen.busy_answers)
        EXPECT_NE(body_of(answer).find("Sign in"), std::string::npos) << answer;
    std::printf("[ signed-out drips ] owner's 3 uploads answered in %.2f s; drips: %d turned away, "
                "%d cut, the last after %.2f s\n",
                upload_took, seen.busy, seen.cut, seen.last_cut);
    EXPECT_EQ(seen.busy, 10 - server::detail::kSignedOutSlots);
    EXPECT_EQ(seen.cut, server::detail::kSignedOutSlots);
    EXPECT_LT(seen.last_cut, 8.0);
    server.shutdown();
    server.join(std::chrono::seconds(10));
}

TEST(WebServer, AnotherPersonsDripsLeaveTheOwnersUploadsTheirPlaces) {
    // The program's own bounds, but for a head time short enough to wait for: a body to a page
    // of form fields is held to it (and a second for every 64 KiB that came).
    testing_frame::Frame frame;
    web::Blueprint me("me", "/me"), backup("backup");
    me.route("/time-off", {"POST"}, "time_off", [](web::Request& rq) {
        (void)rq.form();
        return web::Response();
    });
    backup.route("/restore-upload", {"POST"}, "restore_start", [](web::Request& rq) {
        EXPECT_EQ(rq.files().count("file"), 1u);
        return web::Response();
    });
    frame.app->register_blueprint(me);
    frame.app->register_blueprint(backup);
    auto owner = frame.signed_in();
    auto ann = frame.browser();
    ann.get("/login");
    ann.post("/login", "user=ann&role=employee");
    server::RequestBounds bounds = server::detail::loopback_bounds();
    bounds.head_time = std::chrono::milliseconds(1000);
    const int port = free_port();
    server::Server server(frame.app, "127.0.0.1", port, bounds);
    server.start();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

    // An employee's eight chunked posts of a time-off form, each sending a byte a second.
    Drips drips(
        port,
        "POST /me/time-off HTTP/1.1\r\n" + host +
            "Content-Type: application/x-www-form-urlencoded\r\nCookie: ledgerbay_session=" +
            ann.cookie + "\r\nTransfer-Encoding: chunked\r\n\r\n",
        server::detail::kBodySlots);
    ASSERT_TRUE(drips.sent());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Meanwhile the owner sends a form of 100 KB and a backup of 3 MB at once: each is read
    // whole and answered by its page.
    std::string fields = "csrf_token=" + owner.csrf();
    while (fields.size() < 100 * 1024)
        fields += "&a=" + std::string(1000, '1');
    const std::string boundary = "tw-upload";
    const std::string upload = "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\n" +
                               owner.csrf() + "\r\n--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; "
                               "filename=\"backup.zip\"\r\nContent-Type: application/zip\r\n\r\n" +
                               std::string(3 * 1024 * 1024, 'z') + "\r\n--" + boundary + "--\r\n";
    std::vector<std::unique_ptr<Raw>> sends;
    const auto sent = Clock::now();
    for (int i = 0; i < 2; ++i) {
        const bool file = i == 1;
        sends.push_back(std::make_unique<Raw>(port));
        ASSERT_TRUE(sends.back()->send_all(
            std::string(file ? "POST /restore-upload" : "POST /companies") + " HTTP/1.1\r\n" +
            host +
            (file ? "Content-Type: multipart/form-data; boundary=" + boundary
                  : std::string("Content-Type: application/x-www-form-urlencoded")) +
            "\r\nConnection: close\r\nCookie: ledgerbay_session=" + owner.cookie +
            "\r\nContent-Length: " + std::to_string(file ? upload.size() : fields.size()) +
            "\r\n\r\n" + (file ? upload : fields)));
    }
    for (auto& u : sends) {
        const std::string answer = u->read_for(10);
        EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
    }
    const double sends_took = seconds_since(sent);
    EXPECT_LT(sends_took, 3.0);

    // The employee's drips past the places anyone but the owner may take were turned away at
    // the end of the wait for a place, saying why; the others are cut at the head's time, not the
    // request's minute.
    const Drips::Outcome seen = drips.finish(8.0);
    for (const std::string& answer : seen.busy_answers)
        EXPECT_NE(body_of(answer).find("as many uploads"), std::string::npos) << answer;
    std::printf("[ an employee's drips ] owner's form and upload answered in %.2f s; drips: %d "
                "turned away, %d cut, the last after %.2f s\n",
                sends_took, seen.busy, seen.cut, seen.last_cut);
    EXPECT_EQ(seen.busy, server::detail::kOwnerSlots);
    EXPECT_EQ(seen.cut, server::detail::kBodySlots - server::detail::kOwnerSlots);
    EXPECT_LT(seen.last_cut, 8.0);
    server.shutdown();
    server.join(std::chrono::seconds(10));
}

// One answer read whole from a kept-alive connection: its head and the body its length gives.
std::string one_answer(Raw& c, double seconds) {
    std::string out;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    char buf[4096];
    while (Clock::now() < until) {
        const std::size_t head_end = out.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const std::size_t at = text::lower(out.substr(0, head_end)).find("content-length: ");
            if (at == std::string::npos)
                return out;
            const std::size_t length = std::stoul(out.substr(at + 16));
            if (out.size() >= head_end + 4 + length)
                return out;
        }
        pollfd p{c.fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            out.append(buf, std::size_t(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return out;
}

TEST(WebServer, UploadsSentAsTheLastOnesAreAnsweredEachFindAPlace) {
    // Round after round, as many forms above the small body as there are places, each on a
    // connection of its own kept alive; each round sent the moment the last one's answers are
    // read, as a page's script sends its next uploads. None is turned away for want of a place.
    Running r;
    auto owner = r.frame.signed_in();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(r.port) + "\r\n";
    std::string fields = "csrf_token=" + owner.csrf();
    while (fields.size() < 100 * 1024)
        fields += "&a=" + std::string(1000, '1');
    const std::string post = "POST /companies HTTP/1.1\r\n" + host +
                             "Content-Type: application/x-www-form-urlencoded\r\nCookie: "
                             "ledgerbay_session=" +
                             owner.cookie + "\r\nContent-Length: " + std::to_string(fields.size()) +
                             "\r\n\r\n" + fields;
    int answered = 0, refused = 0;
    std::vector<std::unique_ptr<Raw>> round;
    for (int turn = 0; turn < 25; ++turn) {
        std::vector<std::unique_ptr<Raw>> next;
        for (int i = 0; i < server::detail::kBodySlots; ++i) {
            next.push_back(std::make_unique<Raw>(r.port));
            ASSERT_TRUE(next.back()->send_all(post));
        }
        round = std::move(next);
        for (auto& c : round) {
            const std::string answer = one_answer(*c, 10);
            if (status_of(answer) == 200)
                ++answered;
            else if (status_of(answer) == 503)
                ++refused;
            else
                ADD_FAILURE() << answer.substr(0, 300);
        }
    }
    EXPECT_EQ(refused, 0) << "of " << answered + refused;
    EXPECT_EQ(answered, 25 * server::detail::kBodySlots);
}

TEST(WebServer, AnUploadFindingEveryPlaceTakenWaitsAMomentForOne) {
    Running r;
    auto owner = r.frame.signed_in();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(r.port) + "\r\n";
    const std::string head = "POST /companies HTTP/1.1\r\n" + host +
                             "Content-Type: application/x-www-form-urlencoded\r\nCookie: "
                             "ledgerbay_session=" +
                             owner.cookie + "\r\n";
    std::string fields = "csrf_token=" + owner.csrf();
    while (fields.size() < 100 * 1024)
        fields += "&a=" + std::string(1000, '1');
    const std::string form =
        head + "Content-Length: " + std::to_string(fields.size()) + "\r\n\r\n" + fields;
    struct Case {
        const char* what;
        int let_go_after_ms; // one holder of a place goes away this long after the form is sent
        int status;          // what the form is answered
    };
    for (const Case& c : {Case{"a place freed within the wait", 60, 200},
                          Case{"every place held past the wait", 2000, 503}}) {
        // Every place held by a body that is still to come.
        std::vector<std::unique_ptr<Raw>> holders;
        for (int i = 0; i < server::detail::kBodySlots; ++i) {
            holders.push_back(std::make_unique<Raw>(r.port));
            ASSERT_TRUE(holders.back()->send_all(head + "Transfer-Encoding: chunked\r\n\r\n"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Raw late(r.port);
        ASSERT_TRUE(late.send_all(form));
        const auto sent = Clock::now();
        std::string answer;
        double took = 0;
        tw::testing::TestThread reader([&] {
            answer = one_answer(late, 10);
            took = seconds_since(sent);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(c.let_go_after_ms));
        holders.front().reset();
        reader.join();
        EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer.substr(0, 300);
        if (c.status == 503) {
            EXPECT_LT(took, 1.5) << c.what << ": turned away only at last";
        }
        holders.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

TEST(WebServer, AClientThatReadsNoAnswersHoldsTheProbeUnderASecond) {
    // The probe's answer padded, so that a client reading none of them fills its connection
    // sooner.
    testing_frame::Frame frame(true, [](app_factory::AppOptions& o) {
        o.data_hash = [](const std::string&) { return std::string(8192, 'x'); };
    });
    const int port = free_port();
    server::Server server(frame.app, "127.0.0.1", port);
    server.serve_apart("/_ledgerbay/instance");
    server.start();
    const std::string ask =
        "GET /_ledgerbay/instance HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    // Three clients each send thousands of probes on one connection and read no answer; one cut
    // off connects again.
    std::string burst;
    while (burst.size() < 256 * 1024)
        burst += ask;
    std::vector<std::unique_ptr<Raw>> greedy;
    for (int i = 0; i < 3; ++i) {
        greedy.push_back(std::make_unique<Raw>(port, 4096));
        ASSERT_GE(greedy.back()->fd, 0);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> cut_off{0};
    tw::testing::TestThread flood([&] {
        std::vector<std::size_t> at(greedy.size(), 0);
        while (!stop) {
            for (std::size_t i = 0; i < greedy.size(); ++i) {
                const ssize_t n = ::send(greedy[i]->fd, burst.data() + at[i], burst.size() - at[i],
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    at[i] = (at[i] + std::size_t(n)) % burst.size();
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    // Cut off: it comes straight back.
                    ++cut_off;
                    greedy[i] = std::make_unique<Raw>(port, 4096);
                    at[i] = 0;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // However the test ends, the flood stops before its thread is joined.
    const StopOnExit stop_flood(stop);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // A second start's probes, one after another for fifteen seconds: each answered within
    // about a second.
    double slowest = 0;
    int asked = 0, answered = 0;
    const auto began = Clock::now();
    while (seconds_since(began) < 15) {
        Raw probe(port);
        const auto t0 = Clock::now();
        ASSERT_TRUE(probe.send_all(ask.substr(0, ask.size() - 2) + "Connection: close\r\n\r\n"));
        const std::string answer = probe.read_for(12);
        const double took = seconds_since(t0);
        slowest = std::max(slowest, took);
        ++asked;
        if (status_of(answer) == 200 && answer.find("ledger-bay") != std::string::npos)
            ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    flood.join();
    std::printf("[ probe ] %d of %d probes answered beside 3 clients reading none (cut off %d "
                "times); the slowest took %.3f s\n",
                answered, asked, cut_off.load(), slowest);
    EXPECT_EQ(answered, asked);
    EXPECT_LT(slowest, 1.2);
    server.shutdown();
    server.join(std::chrono::seconds(10));
}

// A browser offers brotli beside gzip: the library's brotli takes seconds on a page of a few
// megabytes, its gzip milliseconds, so the answer comes in gzip, or as it is when gzip isn't
// offered; whatever else was offered stays as sent.
TEST(WebServer, AnswersInGzipWhereBrotliIsOfferedToo) {
    struct Case {
        std::string offered, kept, coding;
    };
    const std::vector<Case> cases = {
        {"gzip, deflate, br, zstd", "gzip, deflate, zstd", "gzip"},
        {"br;q=1.0, gzip;q=0.8", "gzip;q=0.8", "gzip"},
        {"BR , gzip", "gzip", "gzip"},
        {"br", "", ""},
        {"identity", "identity", ""},
    };
    Running run;
    for (const auto& c : cases) {
        httplib::Request req;
        req.headers.emplace("Accept-Encoding", c.offered);
        server::offer_quick_codings(req);
        EXPECT_EQ(req.get_header_value("Accept-Encoding"), c.kept) << c.offered;
        EXPECT_EQ(req.has_header("Accept-Encoding"), !c.kept.empty()) << c.offered;

        Raw client(run.port);
        ASSERT_TRUE(client.send_all(
            "GET /static/app.css HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(run.port) +
            "\r\nAccept-Encoding: " + c.offered + "\r\nConnection: close\r\n\r\n"));
        const std::string answer = client.read_all();
        const std::string head = text::lower(answer.substr(0, answer.find("\r\n\r\n")));
        EXPECT_EQ(status_of(answer), 200) << c.offered;
        EXPECT_EQ(head.find("content-encoding: br"), std::string::npos) << c.offered;
        EXPECT_EQ(head.find("content-encoding: gzip") != std::string::npos, c.coding == "gzip")
            << c.offered << "\n"
            << head;
    }
}
