// What one request may cost a listener, and the reader that holds a request's head to it. The
// three listeners (the loopback server, the office listener, the phone listener) each choose
// their numbers; the rules are the same for all: a head of at most so many bytes and header
// lines, a body refused from its declared length before any of it is read, a head that must be
// whole within its time, a whole request within its own (longer only for a body that keeps
// coming at a useful rate), and a bound on the connections one client address may hold.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::server {

using BoundsClock = std::chrono::steady_clock;

struct RequestBounds {
    std::size_t head_bytes = 64 * 1024; // request line and header lines, the blank line included
    std::size_t header_lines = 100;
    std::uint64_t body_bytes = 0;                  // the largest body read at all; 0: no bound
    std::chrono::milliseconds head_time{5000};     // from a request's first byte to its blank line
    std::chrono::milliseconds request_time{60000}; // from the first byte until the body is read,
    std::uint64_t body_rate =
        0; // one second more for every this many body bytes received (0: none)
    std::size_t per_address = 0; // connections one client address may hold at once (0: no bound)
    std::size_t connections = 0; // connections at once, all addresses together (0: no bound)
};

// A whole number of bytes, or nothing.
std::optional<std::uint64_t> parse_length(std::string_view text);
bool is_chunked(std::string_view transfer_encoding);

// What the header block of a request says about its body.
struct BodyShape {
    bool valid = true; // no Content-Length that is no number or that disagrees with another
    bool chunked = false;
    bool other_coding = false; // a Transfer-Encoding that is not "chunked" alone (gzip, chunked)
    bool type_after_boundary = false; // a Content-Type with a parameter after its boundary
    bool expect_continue = false;
    std::optional<std::uint64_t> length;
};
BodyShape body_shape(std::string_view head);

// Reads a request's head as its bytes arrive, never looking at a byte twice. A line ends at LF
// (CR LF included); the head ends at its first empty line.
class HeadReader {
public:
    enum class Verdict {
        more,      // not whole yet, and within its bounds
        ready,     // whole: size() and shape() say what it holds
        too_long,  // more bytes than the head may have
        too_many,  // more header lines than it may have
        too_large, // whole, but its declared body is above the body bound
        bad,       // its Content-Length can't be believed
        coded,     // its body is sent in a transfer coding other than chunked alone
    };
    explicit HeadReader(const RequestBounds& bounds) : bounds_(bounds) {}

    // `received` is every byte since the request's first, growing between calls.
    Verdict scan(std::string_view received);
    // Bytes of the head, its blank line included (once ready).
    std::size_t size() const { return size_; }
    // The longest line seen so far, its line end included.
    std::size_t longest_line() const { return longest_; }
    const BodyShape& shape() const { return shape_; }
    // For the connection's next request.
    void reset() { *this = HeadReader(bounds_); }

private:
    RequestBounds bounds_;
    std::size_t seen_ = 0;       // bytes looked at
    std::size_t line_start_ = 0; // where the line being read began
    std::size_t lines_ = 0;      // header lines so far (the request line not counted)
    std::size_t size_ = 0;
    std::size_t longest_ = 0;
    BodyShape shape_;
    std::optional<Verdict> done_;
};

// The complete answer a listener gives a head it refuses: Connection: close, and a sentence
// saying why (none for a head that never came whole).
std::string_view refusal(HeadReader::Verdict verdict);

// The HTTP library that parses a head takes no line longer than this (its own fixed limit, well
// under a listener's bound). A longer line is given to it as a short stand-in, and put back in
// the request before any page sees it.
inline constexpr std::size_t PARSED_LINE = 8000;

// A head whose long lines are held aside: `text` is what the library reads.
struct HeldHead {
    std::string text;
    std::optional<std::string> target; // the request line's target, when it was held
    std::vector<std::pair<std::string, std::string>> headers; // header lines held: name, value
    // Where the library reads a held header for itself (its body's type and framing, whether the
    // connection closes), the short line of the same meaning it reads in its place: name, value.
    std::vector<std::pair<std::string, std::string>> stand_ins;
};
// `head` (whole, its blank line included) with each line longer than PARSED_LINE held aside, and
// a Content-Type line with a parameter after its boundary, however short.
HeldHead hold_long_lines(std::string_view head);

// The most characters a multipart body's boundary may have.
inline constexpr std::size_t BOUNDARY_LIMIT = 70;
// The boundary parameter of a Content-Type value (unquoted), whichever parameter it is; nothing
// when it is missing, empty or longer than BOUNDARY_LIMIT.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// A chunked body's framing, as the client sends it, read a line at a time within small bounds
// (a chunk's size line with its extensions, each trailer line, the number of trailer lines), and
// handed on in the plain framing the library reads: its bytes in blocks of BLOCK (the client's
// chunks joined, however small they came, so that how a client cut its body never changes what
// the library reads of it), the last block shorter, and at the end "0" and a blank line. A line
// past its bound, or framing that is no chunked body, ends the read.
class ChunkFraming {
public:
    // The connection's bytes, as a stream's read: bytes given, 0 at its end, below 0 when broken.
    using Source = std::function<std::ptrdiff_t(char*, std::size_t)>;
    static constexpr std::size_t SIZE_LINE = 1024; // a size line, its extensions included
    static constexpr std::size_t TRAILER_LINE = 4096;
    static constexpr std::size_t TRAILER_LINES = 32;
    // The body's bytes handed on in one chunk: a whole number of the library's reads.
    static constexpr std::size_t BLOCK = 16 * 1024;

    // Up to `size` bytes of the body in the library's framing; 0 once it was handed on whole,
    // -1 when the client's framing was refused or the connection broke.
    std::ptrdiff_t read(char* out, std::size_t size, const Source& source);
    // The client's framing passed a bound or was no chunked body.
    bool refused() const { return refused_; }

private:
    enum class Part { size_line, data, data_end, trailers, last, done };
    static constexpr std::size_t SIZE_ROOM = 8; // a block's size in hex and its line end
    // Reads the rest of a line of at most `bound` bytes into line_; false when it isn't whole.
    bool take_line(std::size_t bound, const Source& source);
    bool size_line_read(); // line_ as a chunk size, or refused
    // The client's chunks read into the next block of out_, in the library's framing; false
    // when the framing was refused or the connection broke.
    bool gather(const Source& source);
    Part part_ = Part::size_line;
    std::uint64_t left_ = 0; // bytes of the client's chunk still to read
    std::string line_;
    std::size_t trailers_ = 0;
    std::string out_; // framing and bytes still to hand on, from out_at_
    std::size_t out_at_ = 0;
    bool refused_ = false;
    bool broken_ = false;
};

// What the HTTP library reads of one request through a listener's stream: the head's stand-in
// when its long lines were held, a chunked body through its framing reader, and otherwise the
// connection's own bytes.
class LibraryFeed {
public:
    using Source = ChunkFraming::Source;
    // A new request, whose whole head `reader` read is `head`.
    void begin(std::string_view head, const HeadReader& reader);
    // One read of the library's: `raw` reads the connection's own bytes; `take_head` is called
    // once, when the stand-in head begins, to take the client's own bytes of it.
    std::ptrdiff_t read(char* out, std::size_t size, bool in_body, const Source& raw,
                        const std::function<void()>& take_head);
    // The head's long lines, held from the library (null when none was).
    const HeldHead* held() const { return held_ ? &*held_ : nullptr; }
    // The chunked body's framing was refused: the answer goes out, the connection ends.
    bool refused() const { return chunks_ && chunks_->refused(); }
    // Part of the stand-in head is still unread by the library.
    bool head_unread() const { return stand_in_left_ > 0; }

private:
    // A read of the body filled as far as `size`, or to the body's end or break: the library's
    // form reader then sees the same pieces of a body however the client's writes, packets or
    // chunks cut it (it loses a boundary that a short read cuts in two).
    std::ptrdiff_t fill(char* out, std::size_t size, const Source& raw);
    std::optional<HeldHead> held_;
    std::optional<ChunkFraming> chunks_;
    std::size_t stand_in_left_ = 0;
};

// The deadlines of one request, from its first byte.
class RequestDeadline {
public:
    explicit RequestDeadline(const RequestBounds& bounds,
                             BoundsClock::time_point start = BoundsClock::now())
        : bounds_(bounds), start_(start) {}
    BoundsClock::time_point head() const { return start_ + bounds_.head_time; }
    // The whole request's, with `received` bytes of body in.
    BoundsClock::time_point body(std::uint64_t received) const;
    // The same of a body of form fields alone: from the head's time, not the request's.
    BoundsClock::time_point form(std::uint64_t received) const;

private:
    RequestBounds bounds_;
    BoundsClock::time_point start_;
};

// What a connection whose answer is sent lets go of what the client still sends, before it is
// closed: closing on unread bytes resets the connection, and the answer with it, before a client
// that sends its whole body first reads it. The connection stays while the client keeps sending
// (no pause of `pause`), up to `bytes` and `whole` at most, so that a refusal reaches a client
// still sending on a busy machine and a sender that never stops is closed on all the same.
struct LettingGo {
    static constexpr auto pause = std::chrono::seconds(2);
    static constexpr auto whole = std::chrono::seconds(30);
    BoundsClock::time_point began, last;
    std::uint64_t left = 16ull * 1024 * 1024;
};
LettingGo begin_letting_go(BoundsClock::time_point now = BoundsClock::now(),
                           std::uint64_t bytes = 16ull * 1024 * 1024);
// `n` more bytes came and were let go at `now`: false once they reach the bound.
bool let_go_of(LettingGo& going, std::uint64_t n, BoundsClock::time_point now = BoundsClock::now());
// When the connection is closed unless more comes before.
BoundsClock::time_point closes_at(const LettingGo& going);

// The connections each client address holds, for a listener that refuses past its bounds. At a
// bound, a connection whose head hasn't come whole yet gives way to the new one: its socket is
// shut down, and its own thread ends it and gives its place back.
class AddressSlots {
public:
    using Ticket = std::uint64_t; // 0: no place
    explicit AddressSlots(const RequestBounds& bounds) : bounds_(bounds) {}
    // A place for the connection `fd` from `address`. At the address's bound the oldest of its
    // own connections still waiting for a head gives way; at the listener's, the oldest of the
    // address holding the most, so one computer's crowd never pushes out another's one. 0 when
    // none can give way.
    Ticket take(const std::string& address, int fd);
    // The connection's head is whole: it never gives way from now on. False when it gave way
    // already: its request, though here, is never answered.
    bool heard(Ticket ticket);
    // Called before the connection's socket is closed.
    void give_back(Ticket ticket);
    // The connections holding a place (one that gave way no longer does); `heard_only`: those
    // of them whose head is whole.
    std::size_t held(bool heard_only = false) const;

private:
    struct Place {
        std::string address;
        int fd = -1;
        bool waiting = true; // its head isn't whole yet
        bool gave_way = false;
    };
    RequestBounds bounds_;
    mutable std::mutex mutex_;
    std::map<Ticket, Place> places_; // oldest first
    Ticket last_ = 0;
};

} // namespace tw::server
