// The office network listener as the frame sees it: its shared state, whether it runs, which host
// names other computers may use, this computer's names and addresses, and how client addresses
// are judged. The listener itself (its settings, start and stop) is the office module's.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw::web {

struct Application;

// What the readers see of the listener, replaced whole by start and stop, so that a reader racing
// either sees the state just before or just after it and never waits for it.
struct NetworkView {
    bool running = false;
    int port = 0;                // the port the running listener holds; 0 while stopped
    std::set<std::string> names; // this computer's names at start, plus "localhost"
    std::string error;           // the last failed start's sentence; "" after a good one
};

// The listener's shared state, kept in the application's extensions.
struct NetworkState {
    std::mutex lock;             // serialises start and stop; readers never take it
    std::function<void()> close; // closes the running listener; read and written under `lock`

    std::shared_ptr<const NetworkView> view() const { return view_.load(); }
    void publish(NetworkView v) { view_.store(std::make_shared<const NetworkView>(std::move(v))); }

private:
    std::atomic<std::shared_ptr<const NetworkView>> view_{std::make_shared<const NetworkView>()};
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
bool network_running(const web::Application& app);
// Host names other computers may use while the listener runs (the names recorded at its start
// and this computer's addresses now); empty while it doesn't.
std::set<std::string> allowed_hosts(const web::Application& app);

// This computer's names in lower case (host name, its part before the first dot, the fully
// qualified name), sorted, without "localhost"; never fails, may be empty.
std::vector<std::string> computer_names();
// This computer's private or link-local IPv4 addresses other than loopback, in numeric order.
std::vector<std::string> computer_addresses();

// The rules behind the two above, apart from the system's answers (nothing: that query failed).
std::vector<std::string> names_from(const std::optional<std::string>& host_name,
                                    const std::optional<std::string>& full_name);
std::vector<std::string> addresses_from(const std::vector<std::string>& found);

} // namespace tw::web
