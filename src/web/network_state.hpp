// The office network listener as the frame sees it: its shared state, whether it runs, which host
// names other computers may use, and how client addresses are judged. The listener itself (its
// settings, start and stop) is the office module's.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tw::web {
struct Application;
}

namespace tw::network {

// The listener's shared state, kept in the application's extensions.
struct NetworkState {
    std::atomic<bool> running{false};
    std::mutex mutex;            // serialises start and stop; guards the members below
    std::set<std::string> names; // lower-case names and addresses recorded at start
    int port_now = 0;
    std::string error; // the last start failure's sentence
    std::function<void()> close;
};

// The application's listener state, or nothing before the listener was first touched.
std::shared_ptr<NetworkState> state_of(const web::Application& app);
// The application's listener state, made on first use.
std::shared_ptr<NetworkState> state_for(web::Application& app);

// Whether the text (cut at "%") is an IPv4 or IPv6 loopback address; false when it isn't an
// address.
bool is_loopback(const std::string& address);
// Whether the address is loopback, private or link-local; false when it isn't an address.
bool private_address(const std::string& address);
// Whether the office listener runs for this application.
bool running(const web::Application& app);
// Host names other computers may use while the listener runs; empty while it doesn't.
std::set<std::string> allowed_hosts(const web::Application& app);

} // namespace tw::network
