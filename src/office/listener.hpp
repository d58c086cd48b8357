// The office network's HTTPS listener: the same application as the loopback server, answered
// over TLS 1.2 or later on every IPv4 address. Each connection is served on a thread of its own,
// its handshake included, within deadlines; a client address holds at most a few connections
// and a silent one gives way to a new one, so idle or slow clients can't starve the others.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "web/request_bounds.hpp"

namespace tw::web {
struct Application;
}

namespace tw::network {

// Requests one connection may carry before it is closed.
inline constexpr int MAX_REQUESTS = 100;

struct ListenerLimits {
    std::size_t per_address = 16; // connections one client address may hold at once
    std::size_t total = 256;
    std::chrono::milliseconds handshake{10000};  // from accept until TLS is agreed
    std::chrono::milliseconds head{20000};       // from a request's first byte until its headers
    std::chrono::milliseconds idle{30000};       // a kept-alive connection waits for the next
    std::chrono::milliseconds each_wait{120000}; // any wait while an answer is written
    std::size_t head_bytes = 32 * 1024;          // a request's line and headers
    std::size_t header_lines = 100;
    std::uint64_t body_bytes = 500ull * 1024 * 1024; // the largest body a page takes (a backup)
    std::chrono::milliseconds request{60000}; // from a request's first byte until its body is in,
    std::uint64_t body_rate = 64 * 1024;      // a second more for every this many bytes of body

    // The same numbers as every listener's bounds.
    server::RequestBounds bounds() const;
};

class Listener {
public:
    // Loads the TLS pair and binds `host`:`port` (0: any free port); throws std::system_error
    // when the port can't be bound, std::runtime_error when the certificate or key can't be
    // used.
    Listener(web::Application& app, const std::string& cert_path, const std::string& key_path,
             int port, const std::string& host = "0.0.0.0", ListenerLimits limits = {});
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    // Starts the accept loop on a thread of its own.
    void start();
    // Ends the accept loop and waits for it, closes the port and ends the open connections.
    void close();
    // Connections being served now, not counting those ended to make room that are still
    // closing (for tests).
    std::size_t open_connections() const;

private:
    std::shared_ptr<struct ListenerShared> shared_;
    int port_ = 0;
    std::thread accept_thread_;
};

} // namespace tw::network
