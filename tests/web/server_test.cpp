// The program's own server on loopback under hostile clients: slow ones must not stop it
// answering, and bodies are read only as far as the page accepts.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/free_port.hpp"
#include "support/pages.hpp"
#include "web/server.hpp"

using namespace tw;
using Clock = std::chrono::steady_clock;

namespace {

using tw::testing::free_port;

// A raw client connection that sends what the test says, when it says.
struct Raw {
    int fd = -1;
    explicit Raw(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
        EXPECT_LT(took, std::chrono::seconds(1)) << "probe " << i;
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
            if (seen.spooled && ::fstat(it->second.spool->fd(), &st) == 0) {
                seen.mode = st.st_mode & 0777;
                seen.links = st.st_nlink;
            }
            seen.bytes = std::string(it->second.bytes());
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
