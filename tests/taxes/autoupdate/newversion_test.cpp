// The version check and the new-version banner: reading version texts and the version file,
// the schedule of the background read, the two settings, the transport against real loopback
// servers (plain HTTP with raw answers, and HTTPS with a test authority), and the banner's kind,
// tag, wording and dismissal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/https_server.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "taxes/autoupdate/newversion.hpp"
#include "taxes/sources/fetcher.hpp"

namespace tw::testing {
namespace {

namespace nv = newversion;
using json = nlohmann::ordered_json;
using local_time::WallTime;

// The optional is dereferenced unchecked, so the text passed here must read as a wall time. The
// calls in these tests pass fixed, well-formed stamps.
WallTime at(const std::string& t) {
    return *local_time::wall_time(t);
}

// Holds just the two fields that nv::clean() needs. Each call builds a new document, so a test can
// add or overwrite one field and know that nothing else differs.
json file(const std::string& version = "1.10.4") {
    return {{"product", "Tallyworth"}, {"version", version}};
}

// An opener answering one fixed answer, counting its calls and keeping the last request.
struct Canned {
    nv::Answer answer{200, "OK", ""};
    int calls = 0;
    // Holds the last request alone; a second call through the opener overwrites it, as it does the
    // timeout.
    nv::Request seen;
    std::chrono::seconds timeout{0};
    // The returned function keeps a pointer to this object, not a copy of the answer. Changing
    // answer later therefore changes what an opener handed out earlier gives back, and the object
    // has to outlive every use of the opener.
    nv::Opener opener() {
        return [this](const nv::Request& rq, std::chrono::seconds t) {
            ++calls;
            seen = rq;
            timeout = t;
            return answer;
        };
    }
};

// ---- Version texts ------------------------------------------------------------------------------

TEST(VersionText, ReadsTwoToFourGroupsOfDigitsAndNothingElse) {
    using V = std::optional<std::array<int, 4>>;
    // Groups that are left out count as zero, so "1.10" reads as {1, 10, 0, 0}. Spaces around the
    // text are dropped, but one inside a group ("1. 2") makes it unreadable. A group has at most
    // four digits: 9999 passes and 12345 doesn't. A JSON number is read through its text, so 1.5
    // gives two groups, while 12 gives one and is refused.
    const std::pair<json, V> cases[] = {
        {"1.10.3", V({1, 10, 3, 0})},
        {"1.10", V({1, 10, 0, 0})},
        {" 2.0.1.7 \n", V({2, 0, 1, 7})},
        {"01.2", V({1, 2, 0, 0})},
        {"9999.9999.9999.9999", V({9999, 9999, 9999, 9999})},
        {1.5, V({1, 5, 0, 0})},
        {"1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"12345.1", std::nullopt},
        {"1..2", std::nullopt},
        {"1.10-beta", std::nullopt},
        {"-1.0", std::nullopt},
        {"+1.0", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"1. 2", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
        {false, std::nullopt},
        {true, std::nullopt},
        {0, std::nullopt},
        {12, std::nullopt},
        {json::array({1, 2}), std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(nv::parse(in), out) << in.dump();
}

TEST(VersionText, TheFileIsFoundOnTheMakersSiteAndLinksOnlyToItsDownloadPage) {
    EXPECT_EQ(nv::version_url(),
              "https://www.alderbrook-software.example/tallyworth/files/Tallyworth-version.json");
    EXPECT_EQ(nv::download_link(), "https://www.alderbrook-software.example/tallyworth/download");
    // The override is state shared by the whole test program, so it has to be reset before the
    // test ends or later tests would ask this address.
    nv::testing::version_url() = "http://127.0.0.1:9/v.json";
    EXPECT_EQ(nv::version_url(), "http://127.0.0.1:9/v.json");
    nv::testing::version_url().reset();
}

// ---- The version file ---------------------------------------------------------------------------

TEST(VersionFile, OnlyATallyworthFileWithAVersionIsOne) {
    // The product has to match to the letter: another case, a space at the end or a list around
    // the name are all refused. A good document inside a list isn't unwrapped either.
    const json cases[] = {
        {{"product", "tallyworth"}, {"version", "1.10.4"}},
        {{"version", "1.10.4"}},
        {{"product", "Tallyworth"}},
        {{"product", "Tallyworth"}, {"version", "1.10-beta"}},
        {{"product", "Tallyworth "}, {"version", "1.10.4"}},
        {{"product", json::array({"Tallyworth"})}, {"version", "1.10.4"}},
        json::array({file()}),
        "Tallyworth 1.10.4",
        nullptr,
    };
    for (const auto& doc : cases)
        EXPECT_FALSE(nv::clean(doc)) << doc.dump();
}

// Comparing dumped text checks the order of the fields as well as their values, because
// ordered_json keeps the order in which they were added.
TEST(VersionFile, TheRecordHasItsFiveFieldsInOrder) {
    json doc = file(" 2.0.1.7 ");
    doc["released"] = "2026-12-05";
    doc["built"] = "2026-12-05 14:10";
    doc["important"] = true;
    doc["notes"] = {"One."};
    // An address in the file must not reach the record. The expected dump has no url field, and
    // the banner's link is the fixed download page instead.
    doc["url"] = "https://elsewhere.example/evil";
    EXPECT_EQ(nv::clean(doc)->dump(),
              R"({"version":"2.0.1.7","released":"2026-12-05","built":"2026-12-05 14:10",)"
              R"("important":true,"notes":["One."]})");
    EXPECT_EQ(nv::clean(file())->dump(),
              R"({"version":"1.10.4","released":"","built":"","important":false,"notes":[]})");
    // A version given as a number is accepted but stored as text, so readers of the record find a
    // string in that field.
    json number = file();
    number["version"] = 1.5;
    EXPECT_EQ((*nv::clean(number))["version"], "1.5");
}

TEST(VersionFile, ReleasedIsAnIsoDateOfItsFirstTenCharacters) {
    // The cut to ten characters comes first, which is how a full timestamp passes. Week dates
    // follow ISO 8601: day 6 of week 49 is Saturday 2026-12-05, and a week without a day means its
    // Monday, 2026-11-30. Week 53 exists in 2026 and 2020 but not in 2025, and 2020-W53-7 falls in
    // the next year. Dashes have to be used throughout or not at all, so "2026-1205" gives an
    // empty text.
    const std::pair<json, const char*> cases[] = {
        {"2026-12-05T08:00:00Z", "2026-12-05"},
        {"2026-12-05", "2026-12-05"},
        {"20261205", "2026-12-05"},
        {20261205, "2026-12-05"},
        {"2026-W49-6", "2026-12-05"},
        {"2026W496", "2026-12-05"},
        {"2026-W49", "2026-11-30"},
        {"2026-W53-1", "2026-12-28"},
        {"2020-W53-7", "2021-01-03"},
        {"2025-W53-1", ""},
        {"2026-W49-8", ""},
        {"2026-W00-1", ""},
        {"12/05/2026", ""},
        {"2026-02-30", ""},
        {"0000-01-01", ""},
        {"2026-1205", ""},
        {"202612-05", ""},
        {"2026-12-5", ""},
        {"", ""},
        {nullptr, ""},
        {false, ""},
    };
    for (const auto& [in, out] : cases) {
        // A fresh document for each case keeps the field under test as the one difference from a
        // file known to read well.
        json doc = file();
        doc["released"] = in;
        EXPECT_EQ((*nv::clean(doc))["released"], out) << in.dump();
    }
    EXPECT_EQ((*nv::clean(file()))["released"], "") << "missing";
}

TEST(VersionFile, BuiltKeepsTheMinuteOfABuildTimeAndNothingElse) {
    // Only the shape is checked, from the first character on: digits, dashes, one space and a
    // colon. That is why 9999-99-99 99:99 passes though it is no real time, while a leading space
    // or a "T" in the middle gives an empty text. Whatever follows the minute is cut off.
    const std::pair<json, const char*> cases[] = {
        {"2026-12-05 14:10:59", "2026-12-05 14:10"},
        {"2026-12-05 14:10", "2026-12-05 14:10"},
        {"9999-99-99 99:99 later", "9999-99-99 99:99"},
        {"2026-12-05T14:10", ""},
        {"2026-12-5 14:10", ""},
        {"2026-12-05 14:1", ""},
        {" 2026-12-05 14:10", ""},
        {202612051410, ""},
        {nullptr, ""},
    };
    for (const auto& [in, out] : cases) {
        json doc = file();
        doc["built"] = in;
        EXPECT_EQ((*nv::clean(doc))["built"], out) << in.dump();
    }
}

TEST(VersionFile, OnlyTheValueTrueMakesAnUpdateImportant) {
    // The text "true" and the number 1 both count as false, so a wrongly typed field can't raise
    // the level of the banner.
    const std::pair<json, bool> cases[] = {
        {true, true}, {"true", false}, {1, false}, {false, false}, {nullptr, false}};
    for (const auto& [in, out] : cases) {
        json doc = file();
        doc["important"] = in;
        EXPECT_EQ((*nv::clean(doc))["important"], out) << in.dump();
    }
    EXPECT_EQ((*nv::clean(file()))["important"], false);
}

TEST(VersionFile, NotesAreCleanedAndKeptToSixOfTwoHundredCharacters) {
    // One character of two bytes in UTF-8, which lets the cases below tell a limit in characters
    // from a limit in bytes.
    const std::string e_acute = "\xC3\xA9";
    std::string long_accents;
    for (int i = 0; i < 250; ++i)
        long_accents += e_acute;
    std::string first_200_accents;
    for (int i = 0; i < 200; ++i)
        first_200_accents += e_acute;
    // Runs of white space become one space, Unicode spaces included, and notes left empty are
    // dropped before the six are counted. The cut to 200 comes after that and isn't followed by
    // another trim: 199 letters, a space and "b" make 201 characters, so the result ends in the
    // space. 250 accented letters (500 bytes) keep 200 letters (400 bytes). Items that aren't text
    // are turned into it, with null becoming "None". Anything but a list gives no notes.
    const std::pair<json, json> cases[] = {
        {json::array({" \tfirst \n\t second\n", "", "   ", 7, "c"}),
         json::array({"first second", "7", "c"})},
        {json::array({"1", "2", "3", "4", "5", "6", "7", "8"}),
         json::array({"1", "2", "3", "4", "5", "6"})},
        {json::array({"", "1", " ", "2", "\n", "3", "4", "5", "6", "7"}),
         json::array({"1", "2", "3", "4", "5", "6"})},
        {json::array({std::string(250, 'a')}), json::array({std::string(200, 'a')})},
        {json::array({"  " + std::string(199, 'a') + "   b  "}),
         json::array({std::string(199, 'a') + " "})},
        {json::array({long_accents}), json::array({first_200_accents})},
        {json::array({"a\xC2\xA0\xE2\x80\x83"
                      "b"}),
         json::array({"a b"})},
        {json::array({true, false, nullptr, 2.5}), json::array({"True", "False", "None", "2.5"})},
        {"one text, not a list", json::array()},
        {json::object({{"a", "b"}}), json::array()},
        {nullptr, json::array()},
    };
    for (const auto& [in, out] : cases) {
        json doc = file();
        doc["notes"] = in;
        EXPECT_EQ((*nv::clean(doc))["notes"], out) << in.dump();
    }
}

// ---- Reading the file through an opener ---------------------------------------------------------

TEST(Fetch, SendsOneGetWithItsThreeHeadersAndReadsTheRecord) {
    Canned c;
    c.answer.body = file().dump();
    // No address is given, so fetch() takes the one from nv::version_url(), which is checked
    // below. An address passed in takes its place.
    const auto got = nv::fetch(std::nullopt, c.opener());
    ASSERT_TRUE(got.record) << got.error;
    EXPECT_EQ(got.error, "");
    EXPECT_EQ((*got.record)["version"], "1.10.4");
    EXPECT_EQ(c.seen.url, nv::version_url());
    // Comparing the whole vector fixes the number and the order of the headers, not just their
    // presence.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"User-Agent", "Tallyworth"},
        {"Accept", "application/json"},
        {"Cache-Control", "no-cache"}};
    EXPECT_EQ(c.seen.headers, headers);
    EXPECT_EQ(c.timeout, std::chrono::seconds(15));
    nv::fetch("http://127.0.0.1:1/other.json", c.opener());
    EXPECT_EQ(c.seen.url, "http://127.0.0.1:1/other.json");
}

TEST(Fetch, EveryFailureComesBackAsItsSentence) {
    const std::string good = file().dump();
    // Filled with spaces to exactly MAX_BYTES, the largest body still read. JSON allows spaces
    // after the value, so the padding changes the size and not the meaning. The document has to be
    // shorter than MAX_BYTES, since the subtraction is unsigned.
    const std::string padded = good + std::string(nv::MAX_BYTES - good.size(), ' ');
    struct Case {
        nv::Answer answer;
        std::string error; // "" : read well
    };
    // A body is read for status 200 or when there is no status at all; 299 is refused even with a
    // good body. The phrase is added for 404, 500, 503 and 199 but not for the 2xx and 3xx
    // answers, and an empty one becomes "error". Control characters and the final full stop are
    // taken out of it. One byte over the limit gives the bare "answered 200". A byte order mark
    // before the JSON is skipped, but a broken UTF-8 byte makes the file unreadable.
    const Case cases[] = {
        {{std::nullopt, "", good}, ""},
        {{200, "OK", padded}, ""},
        {{200, "OK", padded + " "}, "the website answered 200"},
        {{200, "OK", padded + std::string(100000, ' ')}, "the website answered 200"},
        {{200, "OK", "\xEF\xBB\xBF" + good}, ""},
        {{204, "No Content", ""}, "the website answered 204"},
        {{299, "", good}, "the website answered 299"},
        {{301, "Moved Permanently", good}, "the website answered 301"},
        {{302, "Found", good}, "the website answered 302"},
        {{404, "Not Found", ""}, "the website answered 404 (Not Found)"},
        {{500, "", ""}, "the website answered 500 (error)"},
        {{503, "Service\x01 Unavailable.", ""}, "the website answered 503 (Service Unavailable)"},
        {{199, "Odd", ""}, "the website answered 199 (Odd)"},
        {{200, "OK", "not json"}, "the version file isn't readable"},
        {{200, "OK", ""}, "the version file isn't readable"},
        {{200, "OK", "{\"product\": \"Tallyworth\", \"version\": \"1.2\xFF\"}"},
         "the version file isn't readable"},
        {{200, "OK", R"({"product": "tallyworth", "version": "1.10.4"})"},
         "the version file isn't readable"},
        {{200, "OK", "[" + good + "]"}, "the version file isn't readable"},
    };
    for (const auto& c : cases) {
        Canned canned;
        canned.answer = c.answer;
        const auto got = nv::fetch(std::nullopt, canned.opener());
        EXPECT_EQ(got.error, c.error) << c.answer.body.substr(0, 80);
        // A result has either a record or an error, so the two checks together rule out both and
        // neither.
        EXPECT_EQ(got.record.has_value(), c.error.empty()) << c.answer.body.substr(0, 80);
    }
}

TEST(Fetch, ATransportFailureNamesItsReason) {
    // fetch() turns whatever the opener throws into a sentence, even an int, which has no text to
    // show. The full stop at the end of a reason is dropped so that it doesn't stand before the
    // closing bracket.
    const std::pair<nv::Opener, std::string> cases[] = {
        {[](const nv::Request&, std::chrono::seconds) -> nv::Answer {
             throw nv::TransportError("Could not resolve host: www.alderbrook-software.example");
         },
         "couldn't reach the website (Could not resolve host: www.alderbrook-software.example)"},
        {[](const nv::Request&, std::chrono::seconds) -> nv::Answer {
             throw std::runtime_error("Operation timed out after 15001 milliseconds.");
         },
         "couldn't reach the website (Operation timed out after 15001 milliseconds)"},
        {[](const nv::Request&, std::chrono::seconds) -> nv::Answer { throw 7; },
         "couldn't reach the website (no reason given)"},
    };
    for (const auto& [opener, error] : cases) {
        const auto got = nv::fetch(std::nullopt, opener);
        EXPECT_FALSE(got.record);
        EXPECT_EQ(got.error, error);
    }
}

// ---- The default transport against a real loopback server
// ----------------------------------------

// A plain HTTP server on loopback that gives every connection the same raw bytes, so answers a
// well-behaved server never sends (a status line without its phrase) can be tried too.
class RawServer {
public:
    // The thread is started last, once the socket listens and the port is known. A client may
    // connect as soon as the constructor returns, because the listen queue holds the connection
    // until serve() accepts it.
    RawServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which asks the system for a free one.
        // getsockname() then tells which it was, so tests running side by side don't fight over a
        // fixed port.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("the test server did not start");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = tw::testing::TestThread([this] { serve(); });
    }
    // The order matters. Shutting the listening socket down makes the waiting accept() fail, which
    // ends serve() and lets join() return. Closing comes after the join, so that the thread never
    // uses a descriptor number that has been given to something else.
    ~RawServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/files/Tallyworth-version.json";
    }
    // Holds for every connection from now on until it is replaced, so a test sets it before it
    // calls fetch().
    void answer(std::string bytes) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(bytes);
    }
    // Returns a copy made under the lock, which the caller can walk through while the server
    // thread goes on recording.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    // Stands before the members that serve() uses, yet it is only started in the constructor's
    // body, when they all exist, and the destructor joins it before they go.
    tw::testing::TestThread thread_;
    // Guards answer_ and requests_, which the test and the server thread both touch. The
    // descriptor and the port are set before the thread starts and need no lock.
    std::mutex mutex_;
    std::string answer_;
    std::vector<std::string> requests_;

    // Handles one connection at a time, each to its end, so the requests are recorded in the order
    // in which they were accepted.
    void serve() {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            // A failed accept() is the signal to stop, raised by the destructor's shutdown.
            if (c < 0)
                return;
            std::string request;
            char buf[4096];
            // The empty line ends the headers, and a GET has no body to wait for. The search
            // covers the whole text so far because the four bytes may arrive split over two reads.
            // The size limit ends the loop for a client that never sends them.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            std::string out;
            {
                std::lock_guard lock(mutex_);
                // Recorded before a byte of the answer is sent. Once fetch() has its answer, its
                // request is therefore sure to be in the list, and tests can count requests
                // without waiting.
                requests_.push_back(request);
                // Copied so that the lock is released before sending; a slow client then can't
                // hold up answer() or requests().
                out = answer_;
            }
            std::size_t sent = 0;
            // send() may take only part of a large body, so it is repeated from where the last
            // call stopped.
            while (sent < out.size()) {
                // A client that has read enough of an oversized body may hang up early. Without
                // MSG_NOSIGNAL the next send would raise SIGPIPE, which by default ends the whole
                // test program.
                const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            // Waits until the client closes its side. Closing with unread bytes still in the
            // socket can reset the connection and cost the client the end of the answer.
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }
};

// Builds one whole raw answer. Each line in more_headers has to bring its own line end, because
// the empty line that closes the headers is added directly after it.
std::string http(const std::string& status_line, const std::string& body,
                 const std::string& more_headers = "") {
    return status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + more_headers + "\r\n" + body;
}

TEST(Transport, ReadsTheFileAndEachAnswerAsThePartSays) {
    RawServer server;
    const std::string good = file("1.10.5").dump();
    const std::string padded = good + std::string(nv::MAX_BYTES - good.size(), ' ');
    // The same sentences as with a canned opener, now with the status, phrase and body taken from
    // real bytes. The redirect points at another port: had it been followed, the error would be
    // about that address and not the 302.
    const std::pair<std::string, std::string> cases[] = {
        {http("HTTP/1.1 200 OK", good), ""},
        {http("HTTP/1.1 200 OK", padded), ""},
        {http("HTTP/1.1 200 OK", padded + " "), "the website answered 200"},
        {http("HTTP/1.1 200 OK", padded + std::string(500000, ' ')), "the website answered 200"},
        {http("HTTP/1.1 200 OK", "\xEF\xBB\xBF" + good), ""},
        {http("HTTP/1.1 200 OK", "not json"), "the version file isn't readable"},
        {http("HTTP/1.1 204 No Content", ""), "the website answered 204"},
        {http("HTTP/1.1 404 Not Found", "gone"), "the website answered 404 (Not Found)"},
        {http("HTTP/1.1 500 ", ""), "the website answered 500 (error)"},
        {http("HTTP/1.1 302 Found", "", "Location: http://127.0.0.1:1/elsewhere.json\r\n"),
         "the website answered 302"},
    };
    for (const auto& [raw, error] : cases) {
        server.answer(raw);
        // Without an opener the default transport is used, which is what this test is about.
        const auto got = nv::fetch(server.url());
        // Only the start of the raw answer is printed, since the padded ones are very large.
        EXPECT_EQ(got.error, error) << raw.substr(0, 60);
        EXPECT_EQ(got.record.has_value(), error.empty()) << raw.substr(0, 60);
        if (got.record) {
            EXPECT_EQ((*got.record)["version"], "1.10.5");
        }
    }
    // One request per read: the redirect was not followed.
    const auto seen = server.requests();
    // Stops the test here if the count is wrong, so front() below is never called on an empty
    // list.
    ASSERT_EQ(seen.size(), std::size(cases));
    // Exactly the three headers beside the Host line every HTTP/1.1 request carries.
    const std::string& request = seen.front();
    EXPECT_TRUE(request.starts_with("GET /files/Tallyworth-version.json HTTP/1.1\r\n")) << request;
    std::vector<std::string> names;
    // Starts behind the request line. The loop then takes one header at a time and stops at the
    // empty line, where the next line end is found at the very start.
    std::size_t line = request.find("\r\n") + 2;
    while (line < request.size()) {
        const std::size_t end = request.find("\r\n", line);
        if (end == line || end == std::string::npos)
            break;
        const std::string header = request.substr(line, end - line);
        names.push_back(header);
        line = end + 2;
    }
    ASSERT_EQ(names.size(), 4u) << request;
    EXPECT_TRUE(names[0].starts_with("Host: 127.0.0.1:")) << request;
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
              (std::vector<std::string>{"User-Agent: Tallyworth", "Accept: application/json",
                                        "Cache-Control: no-cache"}));
}

TEST(Transport, AClosedPortAndAStrangeSchemeCantBeReached) {
    int port = 0;
    {
        RawServer gone;
        // stoi() stops at the slash after the digits, so the path needn't be cut off. The server
        // is destroyed at the end of this block, which leaves a port number that was just in use
        // and no longer has a listener.
        port = std::stoi(gone.url().substr(std::string("http://127.0.0.1:").size()));
    }
    // Both items have to be std::string for the braces to form one list, hence the explicit type
    // on the second.
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(port) + "/v.json",
                                   std::string("file:///etc/hostname")}) {
        const auto got = nv::fetch(url);
        EXPECT_FALSE(got.record);
        // Only the frame of the sentence is checked, because the reason inside the brackets is the
        // transport's own wording.
        EXPECT_TRUE(got.error.starts_with("couldn't reach the website (")) << got.error;
        EXPECT_TRUE(got.error.ends_with(")")) << got.error;
    }
}

TEST(Transport, ReadsOverVerifiedTls) {
    HttpsServer server;
    server.put("other.example", "/files/Tallyworth-version.json", file("1.11").dump());
    const std::string url = "https://other.example/files/Tallyworth-version.json";
    // In curl's connect-to form: connections for other.example on port 443 go to the test server's
    // port on loopback. The address keeps its name, so the certificate is still checked against
    // other.example and no name lookup is needed.
    const std::vector<std::string> to = {"other.example:443:127.0.0.1:" +
                                         std::to_string(server.port())};
    const auto trusted = nv::fetch(url, [&](const nv::Request& rq, std::chrono::seconds t) {
        return nv::curl_open(rq, t, {server.ca_file(), to, {}});
    });
    ASSERT_TRUE(trusted.record) << trusted.error;
    EXPECT_EQ((*trusted.record)["version"], "1.11");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].user_agent, "Tallyworth");
    EXPECT_EQ(seen[0].accept, "application/json");
    // The same server without its authority: the certificate is refused.
    const auto untrusted = nv::fetch(url, [&](const nv::Request& rq, std::chrono::seconds t) {
        return nv::curl_open(rq, t, {"", to, {}});
    });
    EXPECT_FALSE(untrusted.record);
    EXPECT_TRUE(untrusted.error.starts_with("couldn't reach the website (")) << untrusted.error;
}

// ---- The schedule and the two settings
// -----------------------------------------------------------

class VersionCheck : public EncryptedDb {
protected:
    // Stores the text as it is, without building JSON, so tests can put broken or incomplete tries
    // in place.
    void tried(const std::string& value) { db::set_setting(conn_, nv::S_TRIED, value); }
    std::string setting(const char* key) { return db::get_setting(conn_, key); }
    bool due(const std::string& now) { return nv::is_due(conn_, at(now)); }
};

TEST_F(VersionCheck, IsDueADayAfterAGoodTrySixHoursAfterAFailedOneAndAtOnceWithoutOne) {
    EXPECT_TRUE(due("2026-12-05T10:00:00")) << "no try yet";
    struct Case {
        std::string tried, now;
        bool due;
    };
    const std::string good = R"({"at": "2026-12-05T10:00:00", "ok": true, "error": ""})";
    const std::string bad = R"({"at": "2026-12-05T10:00:00", "ok": false, "error": "x"})";
    // The wait is 24 hours after a good try and 6 after a failed one, and a read is due at the
    // exact second the wait ends. A try without "ok" counts as failed: it is due at 16:00, six
    // hours on. A stamp may have a space and no seconds, but one that can't be read counts as no
    // try. For stamps ahead of the clock the limit is inclusive: exactly 24 hours ahead still
    // waits, one second more doesn't.
    const Case cases[] = {
        {good, "2026-12-06T09:59:59", false},
        {good, "2026-12-06T10:00:00", true},
        {bad, "2026-12-05T15:59:59", false},
        {bad, "2026-12-05T16:00:00", true},
        {R"({"at": "2026-12-05T10:00:00"})", "2026-12-05T16:00:00", true},
        {R"({"at": "2026-12-05T10:00:00", "ok": "yes"})", "2026-12-05T15:00:00", false},
        {R"({"at": "2026-12-05 10:00", "ok": true})", "2026-12-06T09:00:00", false},
        {R"({"at": "", "ok": true})", "2026-12-05T10:00:01", true},
        {R"({"at": "soon", "ok": true})", "2026-12-05T10:00:01", true},
        {R"({"at": 1765000000, "ok": true})", "2026-12-05T10:00:01", true},
        // A try stamped with its offset is that moment (09:00 UTC here), an hour before.
        {R"({"at": "2026-12-05T10:00:00+01:00", "ok": true})", "2026-12-05T10:00:01", false},
        {R"({"at": "2026-12-05T10:00:00+01:00", "ok": true})", "2026-12-06T09:00:00", true},
        {R"({"ok": true})", "2026-12-05T10:00:01", true},
        {"[1]", "2026-12-05T10:00:01", true},
        {"not json", "2026-12-05T10:00:01", true},
        {"", "2026-12-05T10:00:01", true},
        // A stamp ahead of the clock: within one wait it is waited for...
        {good, "2026-12-04T11:00:00", false},
        {good, "2026-12-04T10:00:00", false},
        {bad, "2026-12-05T04:00:00", false},
        // ...further ahead it came from a clock set wrong, and the read is due.
        {good, "2026-12-04T09:59:59", true},
        {bad, "2026-12-05T03:59:59", true},
        {R"({"at": "2062-12-05T10:00:00", "ok": true})", "2026-12-05T10:00:00", true},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same setting, so no case depends on the one before it.
        tried(c.tried);
        EXPECT_EQ(due(c.now), c.due) << c.tried << " at " << c.now;
    }
}

TEST_F(VersionCheck, AGoodReadWritesTheTryAndTheRecordAFailedOneOnlyTheTry) {
    // The stamps carry their offset from UTC now, so the check shows the same moment on any
    // company's clock; on the clock of UTC that is "+00:00".
    local_time::ZoneScope utc{"UTC"};
    Canned c;
    json doc = file("1.10.4");
    doc["released"] = "2026-12-05";
    c.answer.body = doc.dump();
    // The fraction of the second is dropped from both stamps, as the expected texts below show.
    const auto r = nv::run_check(conn_, at("2026-12-05T10:00:00.75"), c.opener());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.error, "");
    const std::string record =
        R"({"version":"1.10.4","released":"2026-12-05","built":"","important":false,)"
        R"("notes":[],"checked_at":"2026-12-05T10:00:00+00:00"})";
    // The record handed back and the one stored are the same text: the cleaned fields with
    // checked_at added at the end.
    EXPECT_EQ(r.latest.dump(), record);
    EXPECT_EQ(setting(nv::S_TRIED), R"({"at":"2026-12-05T10:00:00+00:00","ok":true,"error":""})");
    EXPECT_EQ(setting(nv::S_LATEST), record);
    EXPECT_FALSE(nv::is_due(conn_, at("2026-12-06T09:59:59")));

    c.answer = {404, "Not Found", ""};
    const auto failed = nv::run_check(conn_, at("2026-12-06T10:00:00"), c.opener());
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.latest.is_null());
    EXPECT_EQ(failed.error, "the website answered 404 (Not Found)");
    // The raw string needs its own delimiter because the sentence ends in a bracket followed by a
    // quote, which would close a plain raw string early.
    EXPECT_EQ(
        setting(nv::S_TRIED),
        R"j({"at":"2026-12-06T10:00:00+00:00","ok":false,"error":"the website answered 404 (Not Found)"})j");
    EXPECT_EQ(setting(nv::S_LATEST), record) << "a failed try keeps the record read before";
    EXPECT_FALSE(nv::is_due(conn_, at("2026-12-06T15:59:59")));
    EXPECT_TRUE(nv::is_due(conn_, at("2026-12-06T16:00:00")));

    // Check now after the failed try reads at once; the next background read is a day later.
    c.answer = {200, "OK", file("1.10.5").dump()};
    // run_check() doesn't ask is_due(). At 11:00 the failed try of 10:00 still has five hours to
    // wait, yet the read takes place, and its success starts a new wait of a full day.
    EXPECT_TRUE(nv::run_check(conn_, at("2026-12-06T11:00:00"), c.opener()).ok);
    EXPECT_FALSE(nv::is_due(conn_, at("2026-12-07T10:59:59")));
    EXPECT_TRUE(nv::is_due(conn_, at("2026-12-07T11:00:00")));
    EXPECT_EQ((*nv::load(conn_, nv::S_LATEST))["version"], "1.10.5");
}

TEST_F(VersionCheck, TheBackgroundReadRunsOnlyWhenDueAndLogsOneLine) {
    Canned c;
    c.answer.body = file("1.10.6").dump();
    // maybe_run() is called without an opener here, so the shared override supplies it. It points
    // at the local object and has to be cleared before that object goes away, which the last line
    // does.
    nv::testing::opener() = c.opener();
    ::testing::internal::CaptureStdout();
    const auto first = nv::maybe_run(conn_, at("2026-12-05T10:00:00"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " Tallyworth version check: newest is 1.10.6\n");
    // An empty result means that no read was made. A failed read still gives a result, with ok
    // false, so both have to be checked.
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ok);
    EXPECT_EQ(c.calls, 1);

    const std::string tried_before = setting(nv::S_TRIED);
    ::testing::internal::CaptureStdout();
    // One second short of a day after the good try.
    EXPECT_FALSE(nv::maybe_run(conn_, at("2026-12-06T09:59:59")));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "not due: nothing printed";
    EXPECT_EQ(c.calls, 1) << "not due: no request";
    EXPECT_EQ(setting(nv::S_TRIED), tried_before) << "not due: nothing written";

    c.answer = {500, "", ""};
    ::testing::internal::CaptureStdout();
    // Exactly a day after the good try, the first moment at which the next read is due. The
    // failure is printed with the same prefix as a success.
    const auto second = nv::maybe_run(conn_, at("2026-12-06T10:00:00"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " Tallyworth version check: the website answered 500 (error)\n");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->ok);
    nv::testing::opener() = nullptr;
}

TEST_F(VersionCheck, ABackgroundReadToldToStopGivesUpWithinASecondAndWritesNothing) {
    // A server that takes the connection and never answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // No accept() is needed: the system completes the connection from the listen queue, so the
    // client connects, sends its request and then waits for an answer.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    nv::testing::version_url() =
        "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/Tallyworth-version.json";
    const auto start = std::chrono::steady_clock::now();
    // Turns true 200 milliseconds after the start, when the read is already waiting on the silent
    // server. It stays true, so it doesn't matter at which later moment it is asked.
    const auto stop = [&] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200);
    };
    // Being told to stop isn't a failed read. The exception passes through to the caller instead
    // of becoming a "couldn't reach" sentence, which would have been stored as a try.
    EXPECT_THROW(nv::maybe_run(conn_, at("2026-12-05T10:00:00"), stop),
                 official_sources::Cancelled);
    // 200 milliseconds until the stop plus at most a second to notice it make 1.2 seconds, with
    // some room left. Waiting for the 15 second timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // With no try written, the stopped read doesn't push back the next one, which is still due at
    // once.
    EXPECT_EQ(setting(nv::S_TRIED), "");
    EXPECT_EQ(setting(nv::S_LATEST), "");
    nv::testing::version_url().reset();
    ::close(fd);
}

// ---- The banner ---------------------------------------------------------------------------------

TEST(NewerKind, ComparesVersionsByNumberAndBuildsByTime) {
    const json plain = {{"version", "1.10.4"}};
    const json build = {{"version", "1.10.3"}, {"built", "2026-12-05 14:10"}};
    struct Case {
        json latest;
        std::string running;
        std::optional<std::string> built;
        std::string kind;
    };
    // Versions are compared group by group as numbers, so 1.9.10 is below 1.10.0 though its text
    // sorts higher. A higher version wins whatever its build time, and a lower one is never newer.
    // Build times count only between equal versions, and only when both are known. They are
    // compared by the minute: 14:10:59 is the same build as 14:10, while 14:09:59 is an earlier
    // one.
    const Case cases[] = {
        {nullptr, "1.10.3", "", ""},
        {json::object(), "1.10.3", "", ""},
        {plain, "1.10.3", "", "version"},
        {plain, "1.10.4", "", ""},
        {{{"version", "1.10"}}, "1.10.0", "", ""},
        {{{"version", "1.9.10"}}, "1.10.0", "", ""},
        {{{"version", "1.10.0"}}, "1.9.9", "", "version"},
        {{{"version", "2"}}, "1.9.9", "", ""},
        {build, "1.10.3", "2026-12-01 20:31", "build"},
        {build, "1.10.3", "", ""},
        {build, "1.10.3", std::nullopt, ""},
        {build, "1.10.3", "2026-12-05 14:10", ""},
        {build, "1.10.3", "2026-12-05 14:10:59", ""},
        {build, "1.10.3", "2026-12-05 14:09:59", "build"},
        {build, "1.10.2", "2026-12-06 00:00", "version"},
        {build, "1.10.4", "2026-12-01 00:00", ""},
        {{{"version", "1.10.3"}, {"built", ""}}, "1.10.3", "2026-12-01 20:31", ""},
        {plain, "1.10-beta", "", ""},
        {plain, "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nv::newer(c.latest, c.running, c.built), c.kind)
            << c.latest.dump() << " against " << c.running << " " << c.built.value_or("(none)");
    // A running build stamped the same minute as the published one is that build itself.
    EXPECT_EQ(nv::newer({{"version", "1.10.3"}, {"built", "2026-12-01 20:31"}}, "1.10.3",
                        "2026-12-01 20:31"),
              "");
}

class Banner : public EncryptedDb {
protected:
    // Writes straight to the setting, past fetch() and clean(), so a test can store records with
    // missing or wrongly typed fields.
    void latest(const json& record) { db::set_setting(conn_, nv::S_LATEST, record.dump()); }
    // Unless told otherwise the running program is 1.10.3, built 2026-12-01 20:31; the expected
    // kinds and texts below rest on these two values.
    std::vector<json> banner(const std::string& running = "1.10.3",
                             const std::string& built = "2026-12-01 20:31") {
        return nv::notices(conn_, running, built);
    }
};

TEST_F(Banner, NothingStoredShowsNothing) {
    EXPECT_EQ(nv::state(conn_, "1.10.3", "").dump(), R"({"latest":null,"kind":"","tried":{}})");
    EXPECT_TRUE(banner().empty());
    // Settings that can't be read are treated like missing ones and don't throw. The same goes for
    // valid JSON that isn't an object, such as the list stored next.
    db::set_setting(conn_, nv::S_LATEST, "not json");
    db::set_setting(conn_, nv::S_TRIED, "{broken");
    EXPECT_EQ(nv::state(conn_, "1.10.3", "").dump(), R"({"latest":null,"kind":"","tried":{}})");
    db::set_setting(conn_, nv::S_LATEST, R"(["1.10.4"])");
    EXPECT_EQ(nv::state(conn_, "1.10.3", "")["latest"], nullptr);
    EXPECT_TRUE(banner().empty());
}

TEST_F(Banner, StateGivesTheWholeRecordItsKindAndTheLastTry) {
    const json record = {
        {"version", "1.10.4"}, {"released", "2026-12-05"}, {"built", ""},
        {"important", false},  {"notes", json::array()},   {"checked_at", "2026-12-06T10:00:00"}};
    latest(record);
    db::set_setting(conn_, nv::S_TRIED, R"({"at":"2026-12-06T10:00:00","ok":true,"error":""})");
    const json st = nv::state(conn_, "1.10.3", "");
    // The record comes back whole, including checked_at, which plays no part in choosing the kind.
    EXPECT_EQ(st["latest"], record);
    EXPECT_EQ(st["kind"], "version");
    EXPECT_EQ(st["tried"].dump(), R"({"at":"2026-12-06T10:00:00","ok":true,"error":""})");
}

TEST_F(Banner, SaysWhatIsOutInTheWordsOfItsKind) {
    struct Case {
        json record;
        std::string notice;
    };
    // The shared end of each expected notice. It closes the JSON object, so the raw strings below
    // stop after the comma that follows the message.
    const std::string link =
        "\"url\":\"https://www.alderbrook-software.example/tallyworth/download\"}";
    // The id is the version alone when the version is higher, and version@build time when only the
    // build is newer. Just the first note goes into the message, so "Faster." is left out behind
    // another note. The value true raises the level to "warning" and adds the sentence about a
    // fix; the text "true" in the last case does neither.
    const Case cases[] = {
        {{{"version", "1.10.4"}, {"important", false}, {"notes", json::array()}},
         R"({"level":"info","code":"new_version","id":"1.10.4","message":"Tallyworth 1.10.4 is out (you have 1.10.3).",)" +
             link},
        {{{"version", "1.10.3"}, {"built", "2026-12-05 14:10"}},
         R"({"level":"info","code":"new_version","id":"1.10.3@2026-12-05 14:10","message":"A newer build of Tallyworth 1.10.3 is out (built 2026-12-05 14:10).",)" +
             link},
        {{{"version", "1.10.4"},
          {"important", true},
          {"notes", {"Fixes the 2027 tables.", "Faster."}}},
         R"({"level":"warning","code":"new_version","id":"1.10.4","message":"Tallyworth 1.10.4 is out (you have 1.10.3). It has a tax or law fix: install it before your next payroll. Fixes the 2027 tables.",)" +
             link},
        {{{"version", "1.10.4"}, {"important", "true"}, {"notes", {"Faster."}}},
         R"({"level":"info","code":"new_version","id":"1.10.4","message":"Tallyworth 1.10.4 is out (you have 1.10.3). Faster.",)" +
             link},
    };
    for (const auto& c : cases) {
        latest(c.record);
        const auto got = banner();
        ASSERT_EQ(got.size(), 1u) << c.record.dump();
        EXPECT_EQ(got[0].dump(), c.notice);
    }
    // A running version that doesn't read as one never shows a banner.
    EXPECT_TRUE(banner("1.10-dev").empty());
}

TEST_F(Banner, ADismissedTagStaysAwayUntilANewTag) {
    latest({{"version", "1.10.4"}, {"built", "2026-12-05 14:10"}});
    ASSERT_EQ(banner().size(), 1u);
    nv::dismiss(conn_, "1.10.4");
    EXPECT_TRUE(banner().empty());
    // A later build of a version that is newer keeps the same tag: still dismissed.
    latest({{"version", "1.10.4"}, {"built", "2026-12-09 08:00"}});
    EXPECT_TRUE(banner().empty());
    // A higher version is a new tag.
    latest({{"version", "1.10.5"}});
    // at() throws on an empty list, so a missing banner fails the test instead of reading past the
    // end.
    EXPECT_EQ(banner().at(0)["id"], "1.10.5");
    // Builds of the running version: each later build has a tag of its own.
    latest({{"version", "1.10.3"}, {"built", "2026-12-05 14:10"}});
    // Replaces the tag dismissed before, as there is one setting and it holds one tag.
    nv::dismiss(conn_, "1.10.3@2026-12-05 14:10");
    EXPECT_TRUE(banner().empty());
    latest({{"version", "1.10.3"}, {"built", "2026-12-06 09:00"}});
    EXPECT_EQ(banner().at(0)["id"], "1.10.3@2026-12-06 09:00");
    // An empty dismissal matches nothing, so what was dismissed shows again.
    latest({{"version", "1.10.3"}, {"built", "2026-12-05 14:10"}});
    nv::dismiss(conn_, "");
    EXPECT_EQ(banner().size(), 1u);
    // The stored tag is cut to 60 characters, never mid-character.
    nv::dismiss(conn_, std::string(80, '9'));
    EXPECT_EQ(db::get_setting(conn_, nv::S_DISMISSED), std::string(60, '9'));
    std::string accents;
    // 70 letters of two bytes each, 140 bytes in all. The 60 that are kept take 120 bytes, which
    // is the length compared below; a cut at 60 bytes would keep only 30 letters.
    for (int i = 0; i < 70; ++i)
        accents += "\xC3\xA9";
    nv::dismiss(conn_, accents);
    EXPECT_EQ(db::get_setting(conn_, nv::S_DISMISSED), accents.substr(0, 120));
}

TEST_F(Banner, NotNewerShowsNothing) {
    // In turn: the same version without a build time, a lower version with a later build, the very
    // build that is running, an earlier build, and a version that has only one group and so
    // doesn't read as one.
    const json cases[] = {
        {{"version", "1.10.3"}},
        {{"version", "1.10.2"}, {"built", "2027-01-01 00:00"}},
        {{"version", "1.10.3"}, {"built", "2026-12-01 20:31"}},
        {{"version", "1.10.3"}, {"built", "2026-11-30 23:59"}},
        {{"version", 7}},
    };
    for (const auto& record : cases) {
        latest(record);
        EXPECT_TRUE(banner().empty()) << record.dump();
    }
}

} // namespace
} // namespace tw::testing
