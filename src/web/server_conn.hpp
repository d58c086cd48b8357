// Internal to the server: one client connection and the stream a request is read through.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::server::detail {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Worker threads: slow requests (a sign-in runs scrypt) must not starve the probe.
constexpr int kWorkers = 16;
// Requests whose body a worker reads from the network (large, chunked or announced with
// "Expect: 100-continue") at one time; the other workers stay free for everything else.
constexpr int kBodySlots = 8;
// A kept-alive connection may wait this long for its next request.
constexpr auto kIdleTime = 5s;
// From a request's first byte until its headers (and a small body) are all here.
constexpr auto kHeaderTime = 5s;
// The whole request read, body included, once a worker took it.
constexpr auto kRequestTime = 60s;
// An answer must make progress this often, and be sent whole within the second limit.
constexpr auto kWriteStall = 10s;
constexpr auto kWriteTime = 300s;
constexpr std::size_t kHeaderBytes = 64 * 1024;
// Bodies up to this size arrive before a worker is given the request.
constexpr std::size_t kSmallBody = 64 * 1024;
constexpr std::size_t kMaxConnections = 512;

// A whole number of bytes, or nothing.
std::optional<std::uint64_t> parse_length(std::string_view text);
bool is_chunked(std::string_view transfer_encoding);

// What the header block of a request says about its body.
struct BodyShape {
    bool valid = true;
    bool chunked = false;
    bool expect_continue = false;
    std::optional<std::uint64_t> length;
};
BodyShape body_shape(std::string_view head);

// One client connection: the bytes received that no request has taken yet.
struct Conn {
    int fd = -1;
    std::string buf;
    std::size_t off = 0;
    Clock::time_point deadline;
    bool started = false;    // the next request's first byte is here
    bool holds_slot = false; // counted among the body slots while a worker has it
    bool registered = false; // known to the poller's epoll set
    std::size_t available() const { return buf.size() - off; }
    void compact();
};

// The connection's bytes as the library reads one request, within that request's deadlines,
// counting the body so that a body larger than the page accepts stops being read.
class ConnStream final : public httplib::Stream {
public:
    explicit ConnStream(Conn& c) : c_(c), deadline_(Clock::now() + kRequestTime) {}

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
    // The connection can't serve another request (a body was left unread).
    void end_after() { end_after_ = true; }
    bool reusable() const { return !broken_ && !end_after_; }

private:
    Clock::time_point write_deadline() const;
    bool wait(short events, Clock::time_point until) const;
    ssize_t receive(char* ptr, std::size_t size);

    Conn& c_;
    Clock::time_point deadline_;
    mutable bool write_started_ = false;
    mutable Clock::time_point write_deadline_;
    bool in_body_ = false;
    bool broken_ = false;
    bool over_limit_ = false;
    bool end_after_ = false;
    std::uint64_t body_limit_ = UINT64_MAX;
    std::uint64_t body_read_ = 0;
};

} // namespace tw::server::detail
