// Phone photos: the one-address listener a phone sends its picture to, the registry of open
// sessions, the QR code of the address and the firewall advice for the dialog.
#include "office/phone_photo.hpp"

#include "support/peak_memory.hpp"
#include "support/test_thread.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tw;
namespace pp = tw::phone_photo;

namespace {

const char* const TOO_LARGE = "The picture is larger than 8 MB.";

// A picture check that takes "PICTURE" and refuses everything else with the sentence given.
pp::Process check(const std::string& refusal = "Choose a picture first.") {
    // The returned function keeps its own copy of the refusal, since it runs later, when the
    // session gets an upload.
    return [refusal](std::string_view d) -> std::string {
        if (d == "PICTURE")
            return "JPEG-BYTES";
        // Throwing invalid_argument is how a check refuses, and its message becomes the session's
        // error. Empty data has a fixed sentence whatever refusal was asked for, so tests can tell
        // "no picture was found" from "this picture was refused".
        throw std::invalid_argument(d.empty() ? "Choose a picture first." : refusal);
    };
}

// Sends raw request text to the listener and answers everything it sends back; empty when the
// connection is refused.
std::string raw(int port, const std::string& request) {
    // The request goes out exactly as written, so a test can send malformed ones. The answer is
    // read until the listener closes the connection; a listener that kept it open would make this
    // wait for the receive limit below.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return "";
    }
    // Ten seconds for each read, so a listener that never answers fails the test instead of
    // hanging it.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    // Stops at 0, when the other side closed, and at a negative result, when the wait ran out or
    // the connection broke. What came before that is still returned.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        out.append(buf, std::size_t(n));
    ::close(fd);
    return out;
}
// The status stands at a fixed place: in "HTTP/1.1 200 OK" the three digits begin at index 9. An
// empty or too short answer, such as a refused connection gives, counts as 0 and so never matches
// an expected status.
int status_of(const std::string& answer) {
    return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}
bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}
// The target is sent as given, so it must bring its own leading slash. An empty result means that
// nothing listens on the port any more, which several tests wait for.
std::string get(const pp::Session& s, const std::string& target) {
    return raw(s.port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
}
// Makes the last two headers, the blank line and the body, with the length counted from the body.
// It is meant as the end of a request, so no header can follow it.
std::string multipart(const std::string& ctype, const std::string& body) {
    return "Content-Type: " + ctype + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}
// `rest` has to carry any further headers, the blank line and the body, because this writes only
// the request line and the Host header. An empty target stands for the session's own address.
std::string post(const pp::Session& s, const std::string& rest, const std::string& target = "") {
    return raw(s.port(), "POST " + (target.empty() ? "/" + s.token : target) +
                             " HTTP/1.1\r\nHost: x\r\n" + rest);
}
// One complete form part with its closing delimiter. The boundary XyZ is written out here and has
// to match the one in FORM_TYPE, or the part wouldn't be found.
std::string photo_body(const std::string& content, const std::string& name = "photo",
                       const std::string& filename = "photo.jpg") {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
           filename + "\"\r\nContent-Type: image/jpeg\r\n\r\n" + content + "\r\n--XyZ--\r\n";
}
const std::string FORM_TYPE = "multipart/form-data; boundary=XyZ";

// The timeout is in seconds. No port is passed: the session gets one of its own, which the tests
// read back with port(), so several sessions can be open side by side.
std::shared_ptr<pp::Session> open(double timeout = 30, const std::string& refusal = "x") {
    return pp::Session::open(1, 7, "127.0.0.1", timeout, check(refusal));
}

// Asks every 20 ms until the condition holds or the time is up, then asks once more. That last
// look matters on a loaded machine, where the final sleep may run past the deadline although the
// condition has come true meanwhile.
template <class F> bool soon(F done, double seconds = 3) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The address is the token and nothing else: a query, a trailing slash, other capitals or the bare
// root all get the same 404. None of these misses ends the session, which is still waiting at the
// end.
TEST(PhoneListener, AnswersOnlyItsOwnAddressWithThePhonePage) {
    auto s = open();
    EXPECT_EQ(s->sid.size(), 16u);
    EXPECT_EQ(s->token.size(), 32u);
    EXPECT_EQ(s->url(), "http://127.0.0.1:" + std::to_string(s->port()) + "/" + s->token);
    const std::string page = get(*s, "/" + s->token);
    EXPECT_EQ(status_of(page), 200);
    for (const char* part :
         {"Server: Tallyworth\r\n", "Cache-Control: no-store\r\n", "Pragma: no-cache\r\n",
          "X-Content-Type-Options: nosniff\r\n", "Referrer-Policy: no-referrer\r\n",
          "Date: ", "<title>Tallyworth photo</title>", "name=\"photo\"", "Take a photo",
          "capture=\"environment\""})
        EXPECT_TRUE(has(page, part)) << part;
    std::string upper = s->token;
    // toupper is defined for unsigned char values, hence the cast. The token is written in
    // lower-case hex digits, so the raised one tests that case counts.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& target :
         {"/" + s->token + "?x=1", "/" + s->token + "/", "/" + upper, std::string("/")}) {
        const std::string a = get(*s, target);
        EXPECT_EQ(status_of(a), 404) << target;
        EXPECT_TRUE(a.ends_with("Not found")) << target;
    }
    // The token is the right one here, so the 501 comes from the method alone.
    EXPECT_EQ(status_of(raw(s->port(), "PUT /" + s->token + " HTTP/1.1\r\n\r\n")), 501);
    EXPECT_EQ(s->state(), "waiting");
    s->close();
}

// Follows one upload through: the form part is cut out, the check turns "PICTURE" into
// "JPEG-BYTES", and the session keeps the check's result rather than the bytes sent. The listener
// stops shortly after its answer, not at the same instant, so its end is waited for.
TEST(PhoneListener, OnePictureIsTakenThenTheListenerCloses) {
    auto s = open();
    const std::string a = post(*s, multipart(FORM_TYPE, photo_body("PICTURE")));
    EXPECT_EQ(status_of(a), 200);
    EXPECT_TRUE(has(a, "Photo sent to Tallyworth."));
    EXPECT_EQ(s->state(), "received");
    EXPECT_EQ(s->jpeg(), "JPEG-BYTES");
    // A second send, or the page again, finds nothing: 404 while stopping, then no listener.
    EXPECT_TRUE(soon([&] { return get(*s, "/" + s->token).empty(); }));
    s->close(); // a received session keeps its state and picture
    EXPECT_EQ(s->state(), "received");
    EXPECT_EQ(s->jpeg(), "JPEG-BYTES");
}

TEST(PhoneListener, RefusedUploadsFailTheSessionWithTheirReason) {
    // `error` is what the session keeps and `shown` is what the phone's page prints. They can
    // differ: the page lowers the first letter of the size sentence to fit it after its own words,
    // and it escapes the apostrophe.
    struct Case {
        const char* what;
        std::string request;
        int status;
        std::string error;
        std::string shown;
    };
    const std::string too_big = std::to_string(pp::MAX_BODY + 1);
    // In the capitals case the body is well formed, but the content type isn't recognised. No file
    // is found, the check gets empty data, and the answer is the same as for a zero length. The
    // GIF case does reach the check with its bytes and gets the refusal set in the loop.
    const Case cases[] = {
        {"a length one byte over", "Content-Length: " + too_big + "\r\n\r\n", 413, TOO_LARGE,
         "the picture is larger than 8 MB."},
        // No picture at all: the check's own reason. (A length missing or unreadable is no
        // picture refused: the session goes on, as the framing cases below show.)
        {"a zero length", "Content-Length: 0\r\n\r\n", 400, "Choose a picture first.",
         "Choose a picture first."},
        {"multipart spelled with capitals",
         multipart("Multipart/Form-Data; boundary=XyZ", photo_body("PICTURE")), 400,
         "Choose a picture first.", "Choose a picture first."},
        {"a picture the check refuses, apostrophe escaped",
         multipart(FORM_TYPE, photo_body("GIF89a")), 400, "That file isn't a picture.",
         "That file isn&#39;t a picture."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh session for every case, because a refused upload ends it as failed and it would
        // take nothing more.
        auto s = open(30, "That file isn't a picture.");
        const std::string a = post(*s, c.request);
        EXPECT_EQ(status_of(a), c.status);
        EXPECT_EQ(s->state(), "failed");
        EXPECT_EQ(s->error(), c.error);
        EXPECT_TRUE(has(a, "That didn't work:"));
        EXPECT_TRUE(has(a, c.shown));
        EXPECT_FALSE(s->jpeg());
    }
}

// The counterpart of the case one byte over: a body of exactly MAX_BODY bytes is still read.
TEST(PhoneListener, ABodyOfExactlyTheLimitIsReadAndTested) {
    auto s = open();
    const std::string body = photo_body("PICTURE");
    // The filler comes after the closing delimiter, where the form parser no longer looks, so the
    // picture found is still "PICTURE" while the whole body has the full size.
    std::string padded = body + std::string(pp::MAX_BODY - body.size(), 'x');
    const std::string a = post(*s, multipart(FORM_TYPE, padded));
    EXPECT_EQ(status_of(a), 200);
    EXPECT_EQ(s->state(), "received");
}

// A session ends in one state and keeps it. Closing a waiting one gives "closed" with no error;
// letting its time run out gives "expired".
TEST(PhoneListener, CloseWhileWaitingEndsClosedAndTheTimeOutEndsExpired) {
    auto waiting = open();
    waiting->close();
    EXPECT_EQ(waiting->state(), "closed");
    EXPECT_EQ(waiting->error(), "");
    waiting->finish("expired"); // a later finish changes nothing
    EXPECT_EQ(waiting->state(), "closed");

    auto brief = open(0.6);
    EXPECT_LE(brief->seconds_left(), 1);
    // The address stops matching once the time is up. The state and the listener's end are waited
    // for separately, since they may follow a moment later.
    EXPECT_TRUE(soon([&] { return !brief->ok_path("/" + brief->token); }, 1.0));
    EXPECT_TRUE(soon([&] { return brief->state() == "expired"; }, 2.0));
    EXPECT_EQ(brief->seconds_left(), 0);
    EXPECT_TRUE(soon([&] { return get(*brief, "/" + brief->token).empty(); }));
}

// The first address lies in a range reserved for documentation, so no interface should have it and
// binding fails. The second can't be read as an address at all. Both have to arrive as the same
// exception type, so a caller needs one handler.
TEST(PhoneListener, AnAddressThisComputerDoesNotHaveIsASocketError) {
    EXPECT_THROW(pp::Session::open(1, 2, "203.0.113.77", 5, check()), std::system_error);
    EXPECT_THROW(pp::Session::open(1, 2, "not an address", 5, check()), std::system_error);
}

// A connection opened to the listener and left as the test says.
struct Client {
    // Stays -1 when the connection is refused, which is why the tests look at it before they go
    // on.
    int fd = -1;
    explicit Client(int port, const char* from = "127.0.0.1") {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &own.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(std::uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Client() {
        if (fd >= 0)
            ::close(fd);
    }
    // The object owns its descriptor. A copy would close the same number twice, perhaps after the
    // system had given it to another connection.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // One call may take only part of the text, so the rest is sent again until nothing is left.
    // With MSG_NOSIGNAL a connection the listener has cut gives false instead of a signal that
    // would end the test program.
    bool send(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            text.remove_prefix(std::size_t(n));
        }
        return true;
    }
    // Everything until the listener closes, or what came within `seconds`.
    std::string answer(double seconds) {
        std::string out;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            // Waits in slices of 50 ms so that the deadline is looked at between reads. A slice
            // with nothing in it is simply tried again.
            timeval tv{0, 50000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0)
                return out;
            if (n > 0)
                out.append(buf, std::size_t(n));
        }
        return out;
    }
    // Whether the listener has closed its end (an answer, if any, read first).
    bool closed_within(double seconds) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            timeval tv{0, 50000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // A broken connection counts as closed, just like an orderly end. EAGAIN and
            // EWOULDBLOCK only say that this slice passed without data. Bytes that do arrive are
            // thrown away.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        }
        return false;
    }
};

// The two halves differ in what the connections have said. Silent ones may be ended to make room;
// ones that are sending a picture may not, so the newcomer is refused with 503 instead.
TEST(PhoneListener, PastItsBoundsASilentConnectionGivesWayAndABusyListenerRefusesAtOnce) {
    auto s = open();
    // Four connections that say nothing hold all one address may have: a fifth from it ends
    // the oldest of them and is served.
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < pp::MAX_PER_ADDRESS; ++i) {
        idle.push_back(std::make_unique<Client>(s->port()));
        ASSERT_GE(idle.back()->fd, 0);
        // Each connection is waited for before the next is opened, so the first in the list is
        // certainly the oldest to the listener as well.
        ASSERT_TRUE(soon([&] { return s->connections() == i + 1; }));
    }
    {
        Client fifth(s->port());
        ASSERT_GE(fifth.fd, 0);
        // The fifth hasn't sent anything yet: its arrival alone ends the oldest connection.
        EXPECT_TRUE(idle.front()->closed_within(3));
        ASSERT_TRUE(fifth.send("GET /" + s->token + " HTTP/1.0\r\n\r\n"));
        EXPECT_EQ(status_of(fifth.answer(5)), 200);
    }
    idle.clear();
    // The listener notices the closed connections in its own time. Starting the second half
    // earlier would let leftovers of the first take up places.
    ASSERT_TRUE(soon([&] { return s->connections() == 0; }));
    // Four from one address, each sending its picture slowly, hold all that address may have:
    // none of them is silent, so none gives way and a fifth is turned away at once, not
    // queued behind the others.
    std::vector<std::unique_ptr<Client>> sending;
    // The length promises 500 bytes and two are sent, so the listener has a whole head and goes on
    // waiting for the body.
    auto start_sending = [&](const char* from) {
        sending.push_back(std::make_unique<Client>(s->port(), from));
        ASSERT_GE(sending.back()->fd, 0);
        ASSERT_TRUE(sending.back()->send("POST /" + s->token +
                                         " HTTP/1.0\r\nContent-Length: 500\r\n\r\nab"));
    };
    for (int i = 0; i < pp::MAX_PER_ADDRESS; ++i)
        start_sending("127.0.0.1");
    // Waits on requests(), not connections(): a connection counts as busy only once its request
    // has been read, and until then it could still be ended as silent.
    ASSERT_TRUE(soon([&] { return s->requests() == pp::MAX_PER_ADDRESS; }));
    Client fifth(s->port());
    ASSERT_GE(fifth.fd, 0);
    // answer returns when the listener closes, so the time taken covers the whole refusal. Had the
    // fifth been queued, it would have waited here for the full two seconds.
    const auto began = std::chrono::steady_clock::now();
    const std::string busy = fifth.answer(2);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    EXPECT_EQ(status_of(busy), 503);
    // Another address fills the listener's other places the same way; past them a third is
    // turned away too.
    for (int i = pp::MAX_PER_ADDRESS; i < pp::MAX_CONNECTIONS; ++i)
        start_sending("127.0.0.2");
    ASSERT_TRUE(soon([&] { return s->requests() == pp::MAX_CONNECTIONS; }));
    // This address holds no connection at all, so the refusal comes from the total bound and not
    // from the share of one address.
    Client ninth(s->port(), "127.0.0.3");
    ASSERT_GE(ninth.fd, 0);
    EXPECT_EQ(status_of(ninth.answer(2)), 503);
    EXPECT_EQ(s->connections(), pp::MAX_CONNECTIONS);
    EXPECT_EQ(s->state(), "waiting");
    s->close();
}

// Dripping connections aren't silent, yet they haven't finished a head either. The test shows that
// a newcomer with a real request gets a place among them, even when the cut ones come back at
// once.
TEST(PhoneListener, HeadersDrippedFromTwoComputersNeverKeepThePhoneOut) {
    auto s = open();
    // Two office computers each hold four connections, each dripping a head that never ends,
    // and connect again as soon as one is cut.
    const char* const office[] = {"127.0.0.2", "127.0.0.3"};
    std::vector<std::unique_ptr<Client>> drips;
    for (int i = 0; i < pp::MAX_CONNECTIONS; ++i) {
        // The addresses alternate, so connections 0, 2, 4 and 6 come from the first and the others
        // from the second. Both then hold their full share and together they fill all places.
        drips.push_back(std::make_unique<Client>(s->port(), office[i % 2]));
        ASSERT_TRUE(drips.back()->send("GET / HTTP/1.1\r\nX-Slow: "));
    }
    ASSERT_TRUE(soon([&] { return s->connections() == pp::MAX_CONNECTIONS; }));
    std::atomic<bool> stop{false};
    std::atomic<int> reconnects{0};
    // While this thread runs it alone uses `drips`; the main thread shares just the two atomics
    // with it. A send that fails is how it learns that the listener cut a connection, and it opens
    // another from the same address.
    tw::testing::TestThread drip([&] {
        while (!stop) {
            for (std::size_t i = 0; i < drips.size() && !stop; ++i) {
                if (drips[i]->send("a"))
                    continue;
                drips[i] = std::make_unique<Client>(s->port(), office[i % 2]);
                drips[i]->send("GET / HTTP/1.1\r\nX-Slow: ");
                ++reconnects;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The phone asks for its page five times: each time it gets it (at once but for a loaded
    // machine's delays).
    int pages = 0;
    double slowest = 0;
    for (int i = 0; i < 5; ++i) {
        const auto began = std::chrono::steady_clock::now();
        // A third address, so the phone isn't held back by a share that others have used up.
        Client phone(s->port(), "127.0.0.4");
        ASSERT_GE(phone.fd, 0);
        ASSERT_TRUE(phone.send("GET /" + s->token + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string page = phone.answer(5);
        slowest = std::max(
            slowest,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        // The comparison adds 1 for a right page and 0 otherwise. The status alone wouldn't do:
        // the title shows that it is the phone's page.
        pages += status_of(page) == 200 && has(page, "<title>Tallyworth photo</title>");
        // Places are found by ending other connections and never by going past the bound.
        EXPECT_LE(s->connections(), pp::MAX_CONNECTIONS);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Only the dripping stops. The connections stay open until the test returns, so the picture
    // below is also sent beside them.
    stop = true;
    drip.join();
    std::printf("[ phone ] %d of 5 pages beside 8 dripped heads from two addresses (%d "
                "reconnects); the slowest took %.3f s\n",
                pages, reconnects.load(), slowest);
    EXPECT_EQ(pages, 5);
    // And the picture still goes through.
    EXPECT_EQ(status_of(post(*s, multipart(FORM_TYPE, photo_body("PICTURE")))), 200);
    EXPECT_EQ(s->state(), "received");
}

TEST(PhoneListener, ASlowClientIsCutAtTheWholeRequestDeadline) {
    // Set before the session opens, so that its connection comes under the short limit, and put
    // back to 0 once the slow client is done.
    pp::testing::set_request_deadline(1.0);
    auto s = open();
    Client slow(s->port());
    ASSERT_GE(slow.fd, 0);
    // One byte every 0.2 s: no single read waits long, but the request never ends.
    std::atomic<bool> stop{false};
    tw::testing::TestThread trickle([&] {
        // The request is 172 bytes long: 72 of head and 100 of body. At 0.2 s a byte it would take
        // over 34 seconds, so a close within a few seconds can only be the deadline's doing. After
        // one second about five bytes are out and even the head is unfinished.
        const std::string req = "POST /" + s->token + " HTTP/1.0\r\nContent-Length: 100\r\n\r\n" +
                                std::string(100, 'x');
        for (char c : req) {
            if (stop || !slow.send(std::string(1, c)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    const auto began = std::chrono::steady_clock::now();
    // Reads while the other thread writes to the same connection. A 408 that comes first is read
    // and passed over; what is waited for is the close.
    EXPECT_TRUE(slow.closed_within(4));
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    stop = true;
    // Joined before `slow` goes out of scope, since the thread still sends on its descriptor.
    trickle.join();
    pp::testing::set_request_deadline(0);
    // The lower bound shows that the client wasn't cut at once. It lies a little under one second
    // because the clock here starts after the connection was made.
    EXPECT_GE(took, 0.8);
    EXPECT_LT(took, 3.0);
    // Cut with its 408 (the table of ended requests reads it); the session still takes a
    // picture.
    EXPECT_EQ(s->state(), "waiting");
    EXPECT_TRUE(soon([&] { return s->connections() == 0; }));
    EXPECT_EQ(status_of(post(*s, multipart(FORM_TYPE, photo_body("PICTURE")))), 200);
    EXPECT_EQ(s->state(), "received");
}

TEST(PhoneListener, FinishingTheSessionEndsConnectionsStillBeingRead) {
    auto s = open();
    Client idle(s->port());
    ASSERT_GE(idle.fd, 0);
    // Leaves the listener in the middle of a body: 2 of 500 bytes. Closing the session has to wake
    // that read.
    ASSERT_TRUE(idle.send("POST /" + s->token + " HTTP/1.0\r\nContent-Length: 500\r\n\r\nab"));
    ASSERT_TRUE(soon([&] { return s->connections() == 1; }));
    s->close();
    // Not the 30 seconds a read may wait: the connection goes with the session.
    EXPECT_TRUE(idle.closed_within(2));
    EXPECT_TRUE(soon([&] { return s->connections() == 0; }));
    EXPECT_EQ(s->state(), "closed");
}

// Every framing case a client on the Wi-Fi can send the phone's address: a head past the bound,
// long lines within it, a body sent without a length or with one that can't be read, a body
// that ends early. Each gets its own page with a sentence, and only a picture that came whole
// ends the session.
TEST(PhoneListener, EachFramingCaseGetsItsOwnAnswerAndOnlyAWholePictureEndsTheSession) {
    const std::string body = photo_body("PICTURE");
    const std::string length = std::to_string(body.size());
    const std::string form = "Content-Type: " + FORM_TYPE + "\r\n";
    const std::string retry = "Reload this page and send the photo again.";
    // Writes the body as a single chunk: its size in hex, the bytes, then a zero chunk as the end.
    // The body here is 121 bytes long, so the text begins with "79".
    auto chunked = [&] {
        char size[32];
        std::snprintf(size, sizeof size, "%zx", body.size());
        return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    };
    struct Case {
        const char* what;
        // A function and not a finished text, because the token is known only after the case's own
        // session has opened.
        std::function<std::string(const pp::Session&)> request;
        int status;
        std::string said;       // in the answer's body
        std::string state;      // the session's after it
        // Closing the write side tells the listener that nothing more will come, while the answer
        // can still be read. Without it, a body that ends early would look like a slow one.
        bool cut_short = false; // the client stops sending after its request (its write side)
    };
    // The rule behind the table: a request that can't be framed leaves the session waiting, so the
    // phone can try again. Two outcomes end it: a whole picture, and a length that is readable but
    // too large. A repeated length is accepted when both agree, and chunked encoding is refused
    // even with a length beside it.
    const std::vector<Case> cases = {
        {"a head past the bound",
         [&](const pp::Session& s) {
             return "GET /" + s.token + " HTTP/1.1\r\nCookie: c=" + std::string(200000, 'c') +
                    "\r\n\r\n";
         },
         431, "more than Tallyworth takes", "waiting"},
        {"a 9 KB cookie beside the picture",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.1\r\nCookie: c=" + std::string(9000, 'c') +
                    "\r\n" + multipart(FORM_TYPE, body);
         },
         200, "Photo sent to Tallyworth.", "received"},
        {"a 9 KB user agent and a 5 KB referer beside the picture",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.1\r\nUser-Agent: " + std::string(9000, 'u') +
                    "\r\nReferer: http://x/" + std::string(5000, 'r') + "\r\n" +
                    multipart(FORM_TYPE, body);
         },
         200, "Photo sent to Tallyworth.", "received"},
        {"a 9 KB request line",
         [&](const pp::Session& s) {
             // The long line itself is no trouble, as the 404 shows. The query makes it a
             // different address from the session's.
             return "GET /" + s.token + "?q=" + std::string(9000, 'q') + " HTTP/1.1\r\n\r\n";
         },
         404, "Not found", "waiting"},
        {"a chunked body",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.1\r\n" + form +
                    "Transfer-Encoding: chunked\r\n\r\n" + chunked();
         },
         411, retry, "waiting"},
        {"a chunked body with a length too",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.1\r\n" + form +
                    "Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n\r\n" +
                    chunked();
         },
         411, retry, "waiting"},
        {"no length",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.0\r\n" + form + "\r\n" + body;
         },
         411, "the phone didn't say how large the picture is", "waiting", true},
        {"letters for a length",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.1\r\n" + form + "Content-Length: ten\r\n\r\n" +
                    body;
         },
         400, "can't be read", "waiting"},
        {"a negative length",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.1\r\n" + form + "Content-Length: -5\r\n\r\n" +
                    body;
         },
         400, "can't be read", "waiting"},
        {"two lengths in one line",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.1\r\n" + form + "Content-Length: " + length +
                    ", " + length + "\r\n\r\n" + body;
         },
         400, "can't be read", "waiting"},
        {"two lengths that disagree",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.1\r\n" + form + "Content-Length: " + length +
                    "\r\nContent-Length: 5\r\n\r\n" + body;
         },
         400, "can't be read", "waiting"},
        {"two lengths that agree",
         [&](const pp::Session& s) {
             return "POST /" + s.token + " HTTP/1.1\r\n" + form + "Content-Length: " + length +
                    "\r\nContent-Length: " + length + "\r\n\r\n" + body;
         },
         200, "Photo sent to Tallyworth.", "received"},
        {"a body shorter than its length",
         [&](const pp::Session& s) {
             // Promises 100 bytes more than it sends, 221 for a body of 121.
             return "POST /" + s.token + " HTTP/1.1\r\n" + form +
                    "Content-Length: " + std::to_string(body.size() + 100) + "\r\n\r\n" + body;
         },
         400, "didn't all arrive", "waiting", true},
        {"a length past the picture's limit, its body never sent",
         [&](const pp::Session& s) {
             // The answer has to come from the head alone, since no byte of the body is ever sent.
             return "POST /" + s.token + " HTTP/1.1\r\n" + form +
                    "Content-Length: " + std::to_string(pp::MAX_BODY + 1) + "\r\n\r\n";
         },
         413, "the picture is larger than 8 MB.", "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = open();
        Client client(s->port());
        ASSERT_GE(client.fd, 0);
        ASSERT_TRUE(client.send(c.request(*s)));
        if (c.cut_short)
            ::shutdown(client.fd, SHUT_WR);
        const std::string a = client.answer(10);
        EXPECT_EQ(status_of(a), c.status) << a.substr(0, 300);
        EXPECT_TRUE(has(a, c.said)) << a;
        // The 404 is plain text and the 200 has its own wording, checked above. The refusals have
        // to come as the phone's page, so the person holding it can read what to do.
        if (c.status != 404 && c.status != 200) {
            EXPECT_TRUE(has(a, "<title>Tallyworth photo</title>")) << a;
        }
        EXPECT_EQ(s->state(), c.state);
        // A session left waiting must really be usable: no error is kept, and a proper upload on a
        // new connection still succeeds.
        if (c.state == "waiting") {
            // The address still takes the picture.
            EXPECT_EQ(s->error(), "");
            EXPECT_EQ(status_of(post(*s, multipart(FORM_TYPE, body))), 200);
            EXPECT_EQ(s->state(), "received");
        }
        s->close();
    }
}

// The most a session's listener can be made to hold: all its places at once (four from each of
// two addresses), each sending a picture of the largest body it reads. Only the phone, which has
// the address, can send a body at all; the others' heads are small.
TEST(PhoneListener, EveryPlaceSendingTheLargestBodyHoldsLittleMoreThanTheBodies) {
    // Built before the measuring starts, so the sender's own copy isn't counted. As in the test of
    // the exact limit, the filler follows the closing delimiter.
    const std::string body = [] {
        std::string b = photo_body("PICTURE");
        return b + std::string(pp::MAX_BODY - b.size(), 'x');
    }();
    std::vector<std::string> answers;
    // The clients run inside the measured function too, in the same process as the listener, so
    // what they allocate counts as well. The result may be absent, which is why it is asserted
    // before it is used.
    const auto grew = tw::testing::peak_heap_growth([&] {
        auto s = open();
        const std::string head = "POST /" + s->token + " HTTP/1.1\r\nContent-Type: " + FORM_TYPE +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        std::vector<std::unique_ptr<Client>> phones;
        for (int i = 0; i < pp::MAX_CONNECTIONS; ++i) {
            phones.push_back(std::make_unique<Client>(
                s->port(), i < pp::MAX_PER_ADDRESS ? "127.0.0.1" : "127.0.0.2"));
            ASSERT_TRUE(phones.back()->send(head));
            // The last byte is held back, so no upload can finish and end the session while others
            // are still sending: all bodies are in memory together. The string_view avoids a copy
            // of the whole body, which would add to the measured heap.
            ASSERT_TRUE(phones.back()->send(std::string_view(body).substr(0, body.size() - 1)));
        }
        // Every body all but here, then its last byte.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Now every body becomes complete at nearly the same time, and they compete for the one
        // picture that the session takes.
        for (auto& phone : phones)
            phone->send(body.substr(body.size() - 1));
        for (auto& phone : phones)
            answers.push_back(phone->answer(10));
        EXPECT_EQ(s->state(), "received");
        s->close();
    });
    ASSERT_TRUE(grew);
    std::printf("[ phone ] %d bodies of %zu bytes at once: the heap's peak +%.1f MB\n",
                pp::MAX_CONNECTIONS, body.size(), double(*grew) / 1e6);
    // Exactly one upload may succeed, whichever gets there first. The order isn't fixed, so the
    // answers are counted and not looked at by position.
    EXPECT_EQ(std::count_if(answers.begin(), answers.end(),
                            [](const std::string& a) { return status_of(a) == 200; }),
              1);
    // The bodies themselves, and one more picture's worth for the one that is checked.
    EXPECT_LT(*grew, (pp::MAX_CONNECTIONS + 2) * pp::MAX_BODY);
}

TEST(PhoneSession, TokensAreRandomEachAddressTakesOnePictureAndExpires) {
    // Sets fold duplicates, so 20 entries after 20 sessions means that no token and no sid came up
    // twice.
    std::set<std::string> tokens, sids;
    for (int i = 0; i < 20; ++i) {
        auto s = open();
        EXPECT_EQ(s->token.find_first_not_of("0123456789abcdef"), std::string::npos);
        tokens.insert(s->token);
        sids.insert(s->sid);
        EXPECT_NE(s->url().find(s->token), std::string::npos);
        EXPECT_EQ(s->url().find(s->sid), std::string::npos); // the computer's name stays home
        s->close();
    }
    EXPECT_EQ(tokens.size(), 20u);
    EXPECT_EQ(sids.size(), 20u);

    // Used once: a second upload finds nothing, and its picture is not even looked at.
    int checked = 0;
    // This check counts its calls and hands the data back unchanged, so the test can tell which
    // upload was kept. Calling take_upload directly leaves the network out: what is tested is the
    // session's own refusal, not a closed port.
    auto once = pp::Session::open(1, 7, "127.0.0.1", 30, [&](std::string_view d) {
        ++checked;
        return std::string(d);
    });
    EXPECT_EQ(once->take_upload(FORM_TYPE, photo_body("FIRST")).status, 200);
    const auto again = once->take_upload(FORM_TYPE, photo_body("SECOND"));
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(once->jpeg(), "FIRST");
    EXPECT_FALSE(once->ok_path("/" + once->token));

    // A token one character off, or of another length, is not the address.
    auto s = open();
    // The changed token keeps its length and is still made of hex digits, so one differing
    // character decides. The next two checks try one character fewer and one more.
    std::string off = s->token;
    off.back() = off.back() == '0' ? '1' : '0';
    EXPECT_FALSE(s->ok_path("/" + off));
    EXPECT_FALSE(s->ok_path("/" + s->token.substr(1)));
    EXPECT_FALSE(s->ok_path("/" + s->token + "0"));
    EXPECT_TRUE(s->ok_path("/" + s->token));
    s->close();

    // Expired: the address answers nothing from the moment its time is up.
    auto brief = open(0.5);
    EXPECT_TRUE(soon([&] { return brief->state() == "expired"; }, 2.0));
    // Called directly, because the listener may be gone by now. The session itself has to refuse,
    // and the picture must not be kept.
    EXPECT_EQ(brief->take_upload(FORM_TYPE, photo_body("PICTURE")).status, 404);
    EXPECT_FALSE(brief->jpeg());
}

TEST(PhoneMultipart, TheFirstQualifyingPartWithContentWins) {
    const std::string t = FORM_TYPE;
    // `extra` holds whole header lines with their own line ends and goes in before the blank line.
    // The closing delimiter isn't added here; the cases append it, with or without a final line
    // end.
    auto part = [](const std::string& disposition, const std::string& content,
                   const std::string& extra = "") {
        return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n" + extra + "\r\n" + content +
               "\r\n";
    };
    struct Case {
        const char* what;
        std::string ctype, body, want;
    };
    // A part qualifies when it is named photo or has a file name, and an empty one is passed over
    // for the next. So "note" is skipped and "other" with x.png is taken. The line break before a
    // delimiter belongs to the delimiter, while breaks inside the content stay. "UElD" is base64
    // for "PIC". An empty result means that nothing was found.
    const Case cases[] = {
        {"one file part", t, photo_body("ABC"), "ABC"},
        {"not multipart", "application/octet-stream", photo_body("ABC"), ""},
        {"no boundary", "multipart/form-data", photo_body("ABC"), ""},
        {"an empty file part, then a part named photo", t,
         part("form-data; name=\"a\"; filename=\"\"", "") +
             part("form-data; name=\"photo\"", "PIC") + "--XyZ--\r\n",
         "PIC"},
        {"a field that is no file is passed over", t,
         part("form-data; name=\"note\"", "hello") +
             part("form-data; name=\"other\"; filename=\"x.png\"", "PNG") + "--XyZ--",
         "PNG"},
        {"LF line ends", t,
         "--XyZ\nContent-Disposition: form-data; name=\"photo\"; "
         "filename=\"p.jpg\"\n\nLF\n--XyZ--\n",
         "LF"},
        {"base64 transfer encoding", t,
         part("form-data; name=\"photo\"", "UElD", "Content-Transfer-Encoding: base64\r\n") +
             "--XyZ--",
         "PIC"},
        {"no closing delimiter keeps nothing of an unended part", t,
         "--XyZ\r\nContent-Disposition: form-data; name=\"photo\"\r\n\r\nHALF", ""},
        {"bytes keep their line ends inside", t, photo_body("a\r\nb\nc"), "a\r\nb\nc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pp::file_from_multipart(c.ctype, c.body), c.want) << c.what;
}

class PhoneRegistry : public ::testing::Test {
protected:
    // The registry is shared by the whole process, so a session left in it would change the counts
    // of the next test.
    void TearDown() override { pp::close_all(); }
    std::shared_ptr<pp::Session> start(std::int64_t company, std::int64_t emp) {
        return pp::start(company, emp, false, "127.0.0.1", 30, check());
    }
};

// Starting has two side effects on the registry: it closes the same employee's waiting session,
// and it clears out those that have finished. A received session can therefore be fetched until
// the next start.
TEST_F(PhoneRegistry, ASecondStartEndsTheEmployeesFirstAndClearsFinishedOnes) {
    auto first = start(1, 7);
    auto other = start(1, 8);
    auto received = start(1, 9);
    ASSERT_EQ(status_of(post(*received, multipart(FORM_TYPE, photo_body("PICTURE")))), 200);
    EXPECT_EQ(pp::get(received->sid, 1), received);

    auto second = start(1, 7);
    EXPECT_EQ(first->state(), "closed");
    EXPECT_EQ(pp::get(first->sid, 1), nullptr); // the first dialog hears "gone"
    EXPECT_EQ(pp::get(other->sid, 1), other);   // another employee's still waits
    EXPECT_EQ(other->state(), "waiting");
    EXPECT_EQ(pp::get(received->sid, 1), nullptr); // a finished one is cleared out...
    EXPECT_EQ(received->state(), "received");      // ...without being closed again
    EXPECT_EQ(pp::get(second->sid, 1), second);
    // Four sessions were started. The first was replaced and the received one cleared, which
    // leaves `other` and `second`.
    EXPECT_EQ(pp::registered(), 2u);
}

// get needs the company as well as the id, so an id from another company is treated as unknown.
// Dropping a session closes it and takes it out; dropping an unknown id does nothing and leaves
// the others alone.
TEST_F(PhoneRegistry, GetDropAndCloseAll) {
    auto s = start(1, 7);
    EXPECT_EQ(pp::get(s->sid, 2), nullptr); // another company's id finds nothing
    EXPECT_EQ(pp::get("", 1), nullptr);
    pp::drop("no-such-session");
    EXPECT_EQ(pp::get(s->sid, 1), s);
    pp::drop(s->sid);
    EXPECT_EQ(s->state(), "closed");
    EXPECT_EQ(pp::get(s->sid, 1), nullptr);

    pp::close_all(); // empty: nothing happens
    auto a = start(1, 7), b = start(2, 8);
    // One session is received and one still waiting when close_all runs. The received one keeps
    // its state but loses its picture, unlike after a plain close(), which leaves the picture in
    // place.
    ASSERT_EQ(status_of(post(*b, multipart(FORM_TYPE, photo_body("PICTURE")))), 200);
    pp::close_all();
    EXPECT_EQ(pp::registered(), 0u);
    EXPECT_EQ(a->state(), "closed");
    EXPECT_EQ(b->state(), "received");
    EXPECT_FALSE(b->jpeg()); // locking forgets every picture received
    EXPECT_TRUE(soon([&] { return get(*a, "/" + a->token).empty(); }));
}

TEST(PhoneQr, TheSvgIsTitledScaledByFiveWithAThreeModuleBorder) {
    // The width follows from the module count: version 4 has 33 modules a side, a border of 3 on
    // both sides makes 39, and at 5 units each that is 195. In "M3 3.5h7" the line starts at x 3
    // and runs through the middle of row 3, so a stroke one module wide fills that row.
    const std::string svg =
        pp::qr_svg("http://192.168.1.20:50123/0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(svg.starts_with("<svg ")); // no XML declaration
    EXPECT_TRUE(has(svg, "xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(has(svg, "<title>QR code for the phone</title>"));
    EXPECT_TRUE(has(svg, "transform=\"scale(5)\""));
    // The finder pattern's top row starts three modules in and is seven modules long.
    EXPECT_TRUE(has(svg, "d=\"M3 3.5h7"));
    // A 57-character address needs version 4 at level M or better: 33 modules, plus the border.
    EXPECT_TRUE(has(svg, "width=\"195\"")) << svg.substr(0, 120);
}

TEST(PhoneFirewall, TheVerdictFollowsTheCategoryAndTheRulesThatApply) {
    // Without a network category there is no verdict, whatever the rules say. A rule counts when
    // its profile is Any or lists the current category, where DomainAuthenticated goes by the name
    // Domain. A block that applies beats an allow; an allow alone gives no hint; with neither,
    // Public gives "public" and the others "ask". So a Private allowance doesn't help on a Public
    // network. Lines are trimmed, but their words must match exactly, capitals included.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"RULE=Block=Any\n", ""},
        {"NET=\nRULE=Block=Any\n", ""},
        {"NET=Public\n", "public"},
        {"NET=Private\n", "ask"},
        {"NET=DomainAuthenticated\n", "ask"},
        {"NET=Public\nRULE=Allow=Any\n", ""},
        {"NET=Public\nRULE=Allow=Private\n", "public"},
        {"NET=Private\nRULE=Block=Public\nRULE=Allow=Private\n", ""},
        {"NET=Private\nRULE=Allow=Any\nRULE=Block=Private, Public\n", "blocked"},
        {"NET=DomainAuthenticated\nRULE=Allow=Domain\n", ""},
        {"NET=Private\nRULE=Allow=Domain, Private\n", ""},
        {"NET=Private\nRULE=Allow=\n", "ask"},
        {"NET=Private\nRULE=Allow\n", "ask"},                             // no "=" after the action
        {"NET=Private\nRULE=Allow=Private=x\n", "ask"},                   // profile "Private=x"
        {"NET=Private\nRULE=allow=Private\nrule=Allow=Private\n", "ask"}, // other capitals
        {"  NET=Public  \r\n  RULE=Allow=Any \r\n", ""},
        {"NET=Public\r\nNET=Private\r\n", "ask"}, // the later one counts
    };
    for (const auto& [output, verdict] : cases)
        EXPECT_EQ(pp::firewall_verdict(output), verdict) << output;
}

TEST(PhoneFirewall, HintsNameTheProgramWhereTheirTemplatesSay) {
    // Counts by searching again from one character past the last find, until nothing more is
    // found.
    auto count = [](const std::string& s, const std::string& part) {
        int n = 0;
        for (auto at = s.find(part); at != std::string::npos; at = s.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(pp::hint_text("blocked", true), "Tallyworth"), 3);
    EXPECT_EQ(count(pp::hint_text("ask", true), "Tallyworth"), 2);
    EXPECT_EQ(count(pp::hint_text("public", true), "Tallyworth"), 0);
    // With false as the second argument the {app} mark must still be filled in, not left in the
    // text.
    EXPECT_EQ(count(pp::hint_text("ask", false), "{app}"), 0);
    EXPECT_EQ(pp::hint_text("", true), "");
    EXPECT_EQ(pp::hint_text("unknown", true), "");
    // These texts are HTML: the tags are part of the hint, and characters such as & and > in the
    // names of Windows settings arrive escaped.
    EXPECT_TRUE(has(pp::hint_text("ask", true), "reached</i>, in Windows, search for"));
    EXPECT_TRUE(has(pp::hint_text("public", true), "<b>Settings &gt; Network &amp; internet</b>"));
}

TEST(PhoneFirewall, TheScriptDoublesQuotesInThePathAndDropsThemFromTheAddress) {
    const std::string s = pp::firewall_script("10.0.0.5'; rm", "/opt/O'Brien/tallyworth");
    EXPECT_TRUE(has(s, "$ip = '10.0.0.5; rm'\n"));
    EXPECT_TRUE(has(s, "-Program '/opt/O''Brien/tallyworth' |"));
    // The last line of the script prints the "RULE=action=profile" lines that firewall_verdict
    // reads, so the two have to change together.
    EXPECT_TRUE(s.ends_with("ForEach-Object { 'RULE=' + $_.Action + '=' + $_.Profile }\n"));
    EXPECT_FALSE(has(s, "%("));
}

TEST(PhoneFirewall, TheCheckWritesTheHintOrNothingOnAnyFailure) {
    auto s = pp::Session::open(1, 7, "127.0.0.1", 30, check());
    std::string seen;
    // The function passed in takes the place of running the script: it keeps the text it was given
    // and answers as Windows would for a Public network. No rule allows the program in that
    // answer, so the verdict is "public" and its hint is stored in the session.
    pp::check_firewall(s, [&](const std::string& script) {
        seen = script;
        return std::string("NET=Public\r\n");
    });
    EXPECT_TRUE(has(seen, "$ip = '127.0.0.1'"));
    EXPECT_TRUE(has(s->hint(), "Windows treats this network as Public"));
    // Runs on the same session, which still holds the hint from before. A failure has to clear it,
    // or the dialog would go on showing advice that was never confirmed.
    pp::check_firewall(
        s, [](const std::string&) -> std::string { throw std::runtime_error("took too long"); });
    EXPECT_EQ(s->hint(), "");
    // Here there is no PowerShell to start: the hint stays empty.
    s->set_hint("old");
    pp::check_firewall(s);
    EXPECT_EQ(s->hint(), "");
    s->close();
}

// An open firewall and an empty answer both give no hint. The texts for "blocked" and "unknown"
// differ in certainty: the first says that the phone is being kept out, the second that it may be.
TEST(PhoneFirewall, ThisComputersFirewallGivesAHintWhenItBlocksOrCantBeRead) {
    EXPECT_EQ(pp::local_hint("open"), "");
    EXPECT_EQ(pp::local_hint(""), "");
    const std::string blocked = pp::local_hint("blocked");
    EXPECT_TRUE(has(blocked, "<b>This computer's firewall is keeping the phone out</b>"));
    EXPECT_TRUE(has(blocked, "Use my phone"));
    const std::string unknown = pp::local_hint("unknown");
    EXPECT_TRUE(has(unknown, "may be keeping it out"));
    EXPECT_FALSE(has(unknown + blocked, "Windows"));
}

TEST(PhoneLanAddress, IsADottedIpv4Address) {
    // The address differs from machine to machine, so only its form is tested: inet_pton answers 1
    // for a complete dotted address and 0 for any other text, an empty one included.
    const std::string ip = pp::lan_ip();
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, ip.c_str(), &a), 1) << ip;
}

} // namespace
