// The frame behind a real loopback HTTP server: headers, refusals and HEAD as a browser sees them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <thread>

#include "support/pages.hpp"
#include "support/test_thread.hpp"

using namespace tw;

// Runs the app behind an httplib server on its own thread and asks it for pages through an httplib
// client. Both GET and POST patterns match every path, so routing and refusals are left to the
// app's handle. The port is bound before the thread starts, and the server must be stopped before
// the thread is joined.
TEST(WebHttp, SecurityHeadersAndRefusalsOverLoopback) {
    testing_frame::Frame f;
    httplib::Server svr;
    svr.set_socket_options([](socket_t s) {
        int yes = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        f.app->handle(req, res);
    };
    svr.Get(".*", handler);
    svr.Post(".*", handler);
    // The system picks a free port, so runs side by side don't collide; a failed bind gives a
    // negative number.
    int port = svr.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    tw::testing::TestThread t([&] { svr.listen_after_bind(); });
    // Stopped on every way out, a failed ASSERT too, so the thread's join below never waits on a
    // server still listening.
    struct Stop {
        httplib::Server& server;
        // Locals go in reverse order, so this runs before t's destructor.
        ~Stop() { server.stop(); }
    } stop{svr};

    httplib::Client cli("127.0.0.1", port);
    auto page = cli.Get("/login");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "same-origin");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(page->get_header_value("Pragma"), "no-cache");
    EXPECT_NE(page->get_header_value("Set-Cookie").find("SameSite=Strict"), std::string::npos);

    auto rebinding = cli.Get("/login", {{"Host", "evil.example"}});
    ASSERT_TRUE(rebinding);
    EXPECT_EQ(rebinding->status, 400);
    EXPECT_NE(rebinding->body.find("Tallyworth only answers on localhost."), std::string::npos);

    auto cross = cli.Post("/login", {{"Sec-Fetch-Site", "cross-site"}}, "x=1",
                          "application/x-www-form-urlencoded");
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->status, 302);
    EXPECT_EQ(cross->get_header_value("Location"), "/login");

    // httplib sends HEAD to the Get handlers. A missing header reads as "", so the last check
    // wants no Cache-Control here, unlike /login's no-store.
    auto head = cli.Head("/static/app.css");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    EXPECT_EQ(head->get_header_value("Cache-Control"), "");

    svr.stop();
    t.join();
}
