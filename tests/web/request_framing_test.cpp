// The pieces both page listeners read a request's framing with: a chunked body's framing read
// within small bounds and handed on plainly, and a head's long lines held from the HTTP library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "web/request_bounds.hpp"

using namespace tw::server;

namespace {

struct Framed {
    std::string out;    // what the library would read
    bool ended = false; // handed on whole
    // Kept apart from `ended` because a refused body and a connection that stops early both end
    // the reads with a negative result.
    bool refused = false;
    std::size_t taken = 0; // bytes of the client's taken
};

// Reads `sent` through the framing reader, in reads of `step` bytes.
Framed frame(const std::string& sent, std::size_t step = 7) {
    ChunkFraming framing;
    Framed f;
    // Gives as much as is asked for until `sent` runs out, then 0, which stands for a connection
    // the client has closed.
    const ChunkFraming::Source source = [&](char* p, std::size_t most) -> std::ptrdiff_t {
        const std::size_t n = std::min(most, sent.size() - f.taken);
        std::memcpy(p, sent.data() + f.taken, n);
        f.taken += n;
        return std::ptrdiff_t(n);
    };
    for (;;) {
        char buf[64];
        const std::ptrdiff_t n = framing.read(buf, std::min(step, sizeof buf), source);
        // Zero means the whole body was handed on, and a negative result means it never will be;
        // refused() then tells which kind of failure it was.
        if (n <= 0) {
            f.ended = n == 0;
            f.refused = framing.refused();
            return f;
        }
        f.out.append(buf, std::size_t(n));
    }
}

} // namespace

TEST(ChunkFraming, IsHandedOnPlainlyAndRefusedPastItsBounds) {
    // The bound is tried from both sides. Dropping two zeros and adding the 1 gives SIZE_LINE - 1
    // characters before the line end, which is accepted; the full string and the 1 give SIZE_LINE
    // + 1, which is refused.
    const std::string size_line(ChunkFraming::SIZE_LINE, '0');
    struct Case {
        const char* what;
        std::string sent;
        std::string out; // when handed on whole
        bool refused;
    } cases[] = {
        {"plain, the chunks joined", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "5\r\nabcde\r\n0\r\n\r\n",
         false},
        {"chunks of a byte, handed on in blocks",
         [] {
             std::string s;
             // Three bytes more than a block, so the expected output needs one full block and a
             // short one of 3.
             for (std::size_t i = 0; i < ChunkFraming::BLOCK + 3; ++i)
                 s += "1\r\n" + std::string(1, char('a' + i % 26)) + "\r\n";
             return s + "0\r\n\r\n";
         }(),
         [] {
             std::string bytes;
             for (std::size_t i = 0; i < ChunkFraming::BLOCK + 3; ++i)
                 bytes += char('a' + i % 26);
             // The 4000 is hexadecimal for 16,384, so this case also fixes the value of BLOCK:
             // changing the constant means changing this text.
             return "4000\r\n" + bytes.substr(0, ChunkFraming::BLOCK) + "\r\n3\r\n" +
                    bytes.substr(ChunkFraming::BLOCK) + "\r\n0\r\n\r\n";
         }(),
         false},
        {"extensions, upper case and leading zeros",
         "000A;name=value ; x\r\n0123456789\r\n0\r\n\r\n", "A\r\n0123456789\r\n0\r\n\r\n", false},
        {"line ends of LF alone", "2\nab\n0\n\n", "2\r\nab\r\n0\r\n\r\n", false},
        {"trailers let go", "1\r\nz\r\n0\r\nX-One: 1\r\nX-Two: 2\r\n\r\n", "1\r\nz\r\n0\r\n\r\n",
         false},
        {"a size line at its bound", size_line.substr(2) + "1\r\nq\r\n0\r\n\r\n",
         "1\r\nq\r\n0\r\n\r\n", false},
        {"a size line past its bound", size_line + "1\r\nq\r\n0\r\n\r\n", "", true},
        {"an extension past its bound", "1;e=" + std::string(ChunkFraming::SIZE_LINE, 'e') + "\r\n",
         "", true},
        {"a trailer line past its bound",
         "0\r\nX: " + std::string(ChunkFraming::TRAILER_LINE, 't') + "\r\n\r\n", "", true},
        {"too many trailer lines",
         [] {
             std::string s = "0\r\n";
             // The `<=` sends one line more than the bound allows, each of them short, so that
             // only their number can be the cause of the refusal.
             for (std::size_t i = 0; i <= ChunkFraming::TRAILER_LINES; ++i)
                 s += "X: 1\r\n";
             return s + "\r\n";
         }(),
         "", true},
        {"no size", ";e\r\n", "", true},
        {"a size that is no number", "1g\r\n", "", true},
        {"a size past any body", "1000000000000000\r\n", "", true},
        {"bytes past a chunk's size", "1\r\nab\r\n0\r\n\r\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The size of the caller's reads must not change the outcome; at one byte a read, every
        // size line and line end is split.
        for (std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(64)}) {
            const Framed f = frame(c.sent, step);
            EXPECT_EQ(f.refused, c.refused);
            EXPECT_EQ(f.ended, !c.refused);
            // What was handed on before a refusal is not compared; only the refusal itself counts.
            if (!c.refused) {
                EXPECT_EQ(f.out, c.out);
                // Everything sent has been taken, trailers and the last line end included, so
                // nothing of this body stays behind to be read as the next request.
                EXPECT_EQ(f.taken, c.sent.size());
            }
        }
    }
    // A connection that ends mid-body is no body, and no refusal.
    const Framed cut = frame("5\r\nab");
    // Three of the five declared bytes never come, so the source's 0 has to give a negative read,
    // not the 0 that means a whole body.
    EXPECT_FALSE(cut.ended);
    EXPECT_FALSE(cut.refused);
}

TEST(HeldHead, LongLinesAreHeldAsideAndTheRestKept) {
    const std::string target = "/employees/?q=" + std::string(9000, 'e');
    const std::string cookie(9000, 'c');
    // The space after the cookie is there to show that a held value is trimmed: the value compared
    // below has none.
    const std::string head = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nCookie: " + cookie +
                             " \r\nAccept: */*\r\n\r\n";
    const HeldHead held = hold_long_lines(head);
    // The long target leaves a plain / in its place, since a request line needs one, while the
    // Cookie line is taken out altogether.
    EXPECT_EQ(held.text, "GET / HTTP/1.1\r\nHost: localhost\r\nAccept: */*\r\n\r\n");
    ASSERT_TRUE(held.target);
    EXPECT_EQ(*held.target, target);
    ASSERT_EQ(held.headers.size(), 1u);
    EXPECT_EQ(held.headers[0].first, "Cookie");
    EXPECT_EQ(held.headers[0].second, cookie);

    const std::string short_head = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const HeldHead kept = hold_long_lines(short_head);
    EXPECT_EQ(kept.text, short_head);
    EXPECT_FALSE(kept.target);
    EXPECT_TRUE(kept.headers.empty());
}

TEST(HeadReader, KnowsItsLongestLine) {
    RequestBounds bounds;
    HeadReader reader(bounds);
    const std::string head = "GET / HTTP/1.1\r\nX-Long: " + std::string(100, 'x') + "\r\n\r\n";
    ASSERT_EQ(reader.scan(head), HeadReader::Verdict::ready);
    // The line's own CRLF counts: 8 + 100 + 2 = 110, against 16 for the request line.
    EXPECT_EQ(reader.longest_line(), std::strlen("X-Long: ") + 100 + 2);
}

TEST(HeldHead, TheLinesTheLibraryReadsItselfGetShortStandIns) {
    const std::string pad(9000, 'p');
    // Each of the six headers is made long in a different place: by a quoted parameter, by blanks
    // before the number, or by a value ahead of the one that matters. The short lines have to keep
    // the boundary, the length, chunked and close.
    const std::string head = "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; x=\"" + pad +
                             "\"; boundary=\"a b\"\r\nContent-Length:" + std::string(9000, ' ') +
                             "12\r\nTransfer-Encoding: " + pad + ", chunked\r\nConnection: " + pad +
                             ", Close\r\nExpect: " + pad + "\r\nRange: " + pad + "\r\n\r\n";
    const HeldHead held = hold_long_lines(head);
    EXPECT_EQ(held.text, "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=a b\r\n"
                         "Content-Length: 12\r\nTransfer-Encoding: chunked\r\n"
                         "Connection: close\r\n\r\n");
    // All six lines are held with their values, but only four get a short line in the text; Expect
    // and Range have none.
    EXPECT_EQ(held.headers.size(), 6u);
    ASSERT_EQ(held.stand_ins.size(), 4u);
    EXPECT_EQ(held.stand_ins[0], std::make_pair(std::string("Content-Type"),
                                                std::string("multipart/form-data; boundary=a b")));
    // A boundary no form may have: the library is given none, and the page refuses the form.
    const HeldHead refused =
        hold_long_lines("POST / HTTP/1.1\r\nContent-Type: multipart/form-data; "
                        "boundary=" +
                        pad + "\r\n\r\n");
    // The 9,000 characters are far past BOUNDARY_LIMIT, so the type stays and the parameter goes.
    EXPECT_EQ(refused.text, "POST / HTTP/1.1\r\nContent-Type: multipart/form-data\r\n\r\n");
}

TEST(MultipartBoundary, IsAnyParameterOfOneToSeventyCharacters) {
    const std::string seventy(BOUNDARY_LIMIT, 'b');
    struct Case {
        std::string type;
        // No value stands alike for a boundary that is missing, empty or too long. In the third
        // case the boundary=x inside the quoted charset is not a parameter, the name matches in
        // upper case with blanks around the equals sign, and the escaped quote comes out as a
        // plain one.
        std::optional<std::string> boundary;
    } cases[] = {
        {"multipart/form-data; boundary=tw", "tw"},
        {"multipart/form-data;boundary=tw;charset=utf-8", "tw"},
        {"multipart/form-data; charset=\"a;boundary=x\"; BOUNDARY = \"t\\\"w\" ", "t\"w"},
        {"multipart/form-data; boundary=" + seventy, seventy},
        {"multipart/form-data; boundary=" + seventy + "b", std::nullopt},
        {"multipart/form-data; boundary=\"" + seventy + "b\"", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=\"\"", std::nullopt},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; xboundary=tw", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(multipart_boundary(c.type), c.boundary) << c.type;
}

// The library's reads of a body are whole (as much as it asks, up to the body's end) however
// the client cut it: in writes, packets or chunks of a byte or a few.
TEST(LibraryFeed, ABodysReadsAreTheSameHoweverItsClientCutIt) {
    std::string body;
    // The letters repeat every 26 bytes, so lost, doubled or swapped bytes show up when the bodies
    // are compared.
    for (int i = 0; body.size() < 20000; ++i)
        body += char('a' + i % 26);
    struct Case {
        const char* what;
        bool chunked;
        std::size_t cut; // the client's bytes come this many at a time
    };
    const Case cases[] = {{"declared, a byte at a time", false, 1},
                          {"declared, 16 bytes at a time", false, 16},
                          {"chunks of a byte", true, 1},
                          {"chunks of 13 bytes", true, 13},
                          {"chunks of 5000 bytes", true, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string sent;
        if (c.chunked) {
            for (std::size_t at = 0; at < body.size(); at += c.cut) {
                const std::string piece = body.substr(at, c.cut);
                char size[16];
                // The size is written in hexadecimal, as chunked framing has it: a piece of 5,000
                // bytes starts with 1388.
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                sent += size + piece + "\r\n";
            }
            sent += "0\r\n\r\n";
        } else {
            sent = body;
        }
        const std::string head =
            "POST / HTTP/1.1\r\n" +
            std::string(c.chunked ? "Transfer-Encoding: chunked\r\n"
                                  : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
            "\r\n";
        RequestBounds bounds;
        HeadReader reader(bounds);
        // The reader has to have found the head complete before it is given to the feed along with
        // that head.
        ASSERT_EQ(reader.scan(head), HeadReader::Verdict::ready);
        LibraryFeed feed;
        feed.begin(head, reader);
        std::size_t taken = 0;
        const LibraryFeed::Source raw = [&](char* p, std::size_t most) -> std::ptrdiff_t {
            // Never more than `cut` bytes a call, however many are asked for, so a full read has
            // to be put together from many calls.
            const std::size_t n = std::min({most, c.cut, sent.size() - taken});
            std::memcpy(p, sent.data() + taken, n);
            taken += n;
            return std::ptrdiff_t(n);
        };
        // What the library reads: for a chunked body, its framing, then each chunk's bytes in
        // reads of 4,096 (the library's own buffer) as a declared body's are.
        std::vector<std::size_t> reads;
        std::string got;
        char buf[4096];
        // Every byte read lands in `got`, framing included, so the chunked branch takes the
        // framing bytes out again.
        const auto read = [&](std::size_t n) {
            const std::ptrdiff_t r = feed.read(buf, n, true, raw, [] {});
            if (r > 0)
                got.append(buf, std::size_t(r));
            return r;
        };
        if (!c.chunked) {
            while (got.size() < body.size())
                reads.push_back(std::size_t(read(std::min(sizeof buf, body.size() - got.size()))));
        } else {
            std::string framed;
            for (;;) {
                std::string line;
                // A size line's length isn't known beforehand, so it is read a byte at a time up
                // to its LF, each byte being moved from `got` to `line`.
                while (line.empty() || line.back() != '\n') {
                    ASSERT_EQ(read(1), 1);
                    line += got.back();
                    got.pop_back();
                }
                // The number ends at the CR, where stoul stops by itself.
                const std::size_t len = std::stoul(line, nullptr, 16);
                if (len == 0)
                    break;
                for (std::size_t left = len; left > 0;) {
                    const std::ptrdiff_t r = read(std::min(sizeof buf, left));
                    ASSERT_GT(r, 0);
                    reads.push_back(std::size_t(r));
                    left -= std::size_t(r);
                }
                // The CRLF that closes a chunk is read on its own and dropped from `got`, leaving
                // only the body there.
                ASSERT_EQ(read(2), 2);
                got.resize(got.size() - 2);
            }
        }
        EXPECT_EQ(got, body);
        // Every read whole: 4,096 bytes each but the last.
        for (std::size_t i = 0; i + 1 < reads.size(); ++i)
            EXPECT_EQ(reads[i], sizeof buf) << "read " << i;
        // Rounded up, 20,000 bytes make 5 reads: four of 4,096 and a last one of 3,616. A chunked
        // body meets this only if each chunk handed on before its last is a multiple of 4,096
        // long.
        EXPECT_EQ(reads.size(), (body.size() + sizeof buf - 1) / sizeof buf);
    }
}

TEST(LettingGo, AClientStillSendingKeepsItsConnectionWithinTheBounds) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // The clock is never read: every time is counted from this fixed point, so forty seconds of
    // sending take no real time.
    const BoundsClock::time_point t0{};
    // Both ends are included, so 1 to 5 gives five sends of 100 bytes.
    const auto each_second = [](int from, int to) {
        std::vector<std::pair<milliseconds, std::uint64_t>> sends;
        for (int at = from; at <= to; ++at)
            sends.emplace_back(seconds(at), 100);
        return sends;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<milliseconds, std::uint64_t>> sends; // when, how many bytes
        bool open;                                                 // still let go after them
        // In these cases it is two seconds after the last send, and at most thirty after the
        // answer: sends up to second 5 give 7, while sends up to second 40 give 30, not 42.
        milliseconds closes;                                       // when, from the answer
    } cases[] = {
        {"nothing more comes", {}, true, seconds(2)},
        {"a send each second for five seconds", each_second(1, 5), true, seconds(7)},
        {"a pause past the pause ends it however much came before",
         {{seconds(1), 100}},
         true,
         seconds(3)},
        {"a sender that never stops is closed on at the whole time", each_second(1, 40), true,
         seconds(30)},
        {"past the bytes",
         {{seconds(1), 8ull * 1024 * 1024}, {seconds(2), 8ull * 1024 * 1024}},
         false,
         seconds(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LettingGo going = begin_letting_go(t0);
        bool open = true;
        // let_go_of stands before the `&&` so that it is called for every send, even once `open`
        // is false; the other way round, later sends would not reach `going`.
        for (const auto& [at, n] : c.sends)
            open = let_go_of(going, n, t0 + at) && open;
        // This turns false over the bytes and not over the time: the sender that goes on to second
        // 40 still has it true, and only closes_at tells that its time ended at 30.
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(closes_at(going) - t0, c.closes);
    }
}
