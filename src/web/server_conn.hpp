// Internal to the server: one client connection and the stream a request is read through.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/request_bounds.hpp"

namespace tw::server::detail {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Worker threads: slow requests (a sign-in runs scrypt) must not starve the probe.
constexpr int kWorkers = 16;
// Requests whose body a worker reads from the network (large, chunked or announced with
// "Expect: 100-continue") at one time; the other workers stay free for everything else.
constexpr int kBodySlots = 8;
// Of those, the places only the owner's requests take: no other person's uploads, nor all the
// others' together, keep the owner's out.
constexpr int kOwnerSlots = 2;
// Such requests from clients not signed in have places of their own beside those, so they never
// keep a signed-in person's upload out; their bodies are small and read within the head's time.
constexpr int kSignedOutSlots = 2;
// A request that finds every place taken waits this long for one before it is turned away: a
// place is given back a moment after its answer is sent, and a client that sends its next upload
// as soon as it reads that answer must not meet the moment between.
constexpr auto kSlotWait = 300ms;
// A kept-alive connection may wait this long for its next request.
constexpr auto kIdleTime = 5s;
// From a request's first byte until its headers (and a small body) are all here.
constexpr auto kHeaderTime = 5s;
// The whole request read, from its first byte, body included (longer for a large body that keeps
// coming).
constexpr auto kRequestTime = 60s;
// An answer must make progress this often, and be sent whole within the second limit.
constexpr auto kWriteStall = 10s;
constexpr auto kWriteTime = 300s;
// The thread apart sends each small answer within this, or drops the client: one that leaves
// its answers unread must not keep the next probe waiting. A client that reads finds its
// small answer taken by the connection at once; each wait on one that doesn't is time every
// probe behind it waits too.
constexpr auto kApartWrite = 20ms;
constexpr std::size_t kHeaderBytes = 64 * 1024;
constexpr std::size_t kHeaderLines = 100;
// The largest body any page takes: a backup to restore.
constexpr std::uint64_t kBodyBytes = 500ull * 1024 * 1024;
// Bodies up to this size arrive before a worker is given the request; a body from a client not
// signed in is never read past it.
constexpr std::size_t kSmallBody = 64 * 1024;
constexpr std::size_t kMaxConnections = 512;

// What a request on loopback may cost: the numbers above, a body no larger than the largest a
// page takes (a backup to restore) and a body's time longer by a second for every 64 KiB.
RequestBounds loopback_bounds();

// One client connection: the bytes received that no request has taken yet.
struct Conn {
    explicit Conn(const RequestBounds& b) : bounds(b), head(b) {}
    const RequestBounds& bounds; // the server's
    int fd = -1;
    std::string buf;
    std::size_t off = 0;
    Clock::time_point deadline;
    Clock::time_point began; // the next request's first byte came
    HeadReader head;         // the next request's head as it arrives
    bool started = false;    // the next request's first byte is here
    bool holds_slot = false; // counted among the body slots while a worker has it
    bool signed_out = false; // the request's body is a signed-out one: small, read in the head time
    // The body goes to a page that takes no file: a form's fields, read in the head's time and
    // a second more for every 64 KiB that came.
    bool small_forms = false;
    bool others = false;       // its body slot is one of those anyone but the owner may take
    bool waiting_slot = false; // whole up to its body, waiting for a place until `slot_wait_end`
    Clock::time_point slot_wait_end;
    bool registered = false; // known to the poller's epoll set
    // Answered and its sending side shut: what the client still sends is read and let go
    // until it closes, so that closing on unread bytes doesn't reset the answer away.
    bool closing = false;
    LettingGo letting; // what it let go so far, and when
    std::size_t available() const { return buf.size() - off; }
    void compact();
};

// The connection's bytes as the library reads one request, within that request's deadlines,
// counting the body so that a body larger than the page accepts stops being read.
class ConnStream final : public httplib::Stream {
public:
    // Reads no further than the head the poller saw whole until the body begins.
    explicit ConnStream(Conn& c);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return c_.fd; }

    // The headers are read: what follows is the body.
    void begin_body() { in_body_ = true; }
    void limit_body(std::uint64_t limit) { body_limit_ = limit; }
    bool over_limit() const { return over_limit_; }
    // The body stopped at its deadline, still coming or stalled.
    bool late() const { return in_body_ && Clock::now() >= read_deadline(); }
    // The connection can't serve another request (a body was left unread).
    void end_after() { end_after_ = true; }
    // Nothing of a head the library stopped reading is ever taken as the next request.
    bool reusable() const {
        return !broken_ && !end_after_ && head_left_ == 0 && !feed_.head_unread();
    }
    // The head's long lines, held from the library (null when none was).
    const HeldHead* held() const { return feed_.held(); }
    // Every answer must be sent within `limit`, however the client reads.
    void hurry(Clock::duration limit) { write_stall_ = write_time_ = limit; }

private:
    Clock::time_point write_deadline() const;
    bool wait(short events, Clock::time_point until) const;
    ssize_t receive(char* ptr, std::size_t size);

    Clock::time_point read_deadline() const;
    // The connection's own bytes, within the head or within the body's bounds.
    ssize_t read_raw(char* ptr, std::size_t size);

    Conn& c_;
    LibraryFeed feed_; // the head's stand-in, a chunked body's framing within its bounds
    RequestDeadline deadline_;
    std::size_t head_left_;
    mutable bool write_started_ = false;
    mutable Clock::time_point write_deadline_;
    Clock::duration write_stall_ = kWriteStall, write_time_ = kWriteTime;
    bool in_body_ = false;
    bool broken_ = false;
    bool over_limit_ = false;
    bool end_after_ = false;
    std::uint64_t body_limit_ = UINT64_MAX;
    std::uint64_t body_cap_; // the connection's own bound, whatever the page allows
    std::uint64_t body_read_ = 0;
};

} // namespace tw::server::detail
