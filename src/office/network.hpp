// The office network listener as the rest of the program sees it: whether it runs, which host
// names other computers may use, and how client addresses are judged.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace tw::web {
struct Application;
}

namespace tw::network {

// The listener's shared state, kept in the application's extensions under "payroll_network".
struct NetworkState {
    std::atomic<bool> running{false};
    std::mutex mutex;
    std::set<std::string> names; // lower-case names and addresses recorded at start
};

// Whether the text (cut at "%") is an IPv4 or IPv6 loopback address; false when it isn't an
// address.
bool is_loopback(const std::string &address);
// Whether the address is loopback, private or link-local; false when it isn't an address.
bool private_address(const std::string &address);
// Whether the office listener runs for this application.
bool running(const web::Application &app);
// Host names other computers may use while the listener runs; empty while it doesn't.
std::set<std::string> allowed_hosts(const web::Application &app);

} // namespace tw::network
