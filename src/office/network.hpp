// The office network listener as the pages see it: its stored switch and port, starting and
// stopping it, and its status. Whether it runs, this computer's names and addresses, and how
// client addresses are judged are the frame's (web/network_state.hpp); the certificates are
// office/certificates.hpp's.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "office/certificates.hpp"
#include "web/network_state.hpp"

namespace tw::network {

inline constexpr int DEFAULT_PORT = 5443;
inline constexpr const char* CONFIG = "network.json";

// A listener that runs: the function that closes it and the port it holds.
struct Opened {
    std::function<void()> close;
    int port = 0;
};
// Opens the HTTPS listener of the application on a port with the server certificate and key;
// throws (std::system_error where the system said why) when it can't listen.
using Opener =
    std::function<Opened(web::Application& app, int port, const CertificatePaths& files)>;

struct Config {
    bool on = false;
    int port = DEFAULT_PORT;
};

// Replaces the HTTPS listener start() opens (tests); nullptr restores the real one.
void set_opener(Opener opener);
// The folder of the database file, which holds network.json and the office certificates.
std::string folder_for(const std::string& db_path);
// The stored switch and port; off and 5443 for what is missing, unreadable or out of range.
Config load_config(const std::string& folder);
// Stores the switch and port (written aside, then put in place) and answers what it stored.
Config save_config(const std::string& folder, bool on, int port);
// What the Users page shows: on, port, running, error, port_now, urls, fingerprint.
nlohmann::ordered_json info(web::Application& app);
// Starts listening at `port`, else the stored one; empty when listening (or already), else the
// sentence saying why not, which the status keeps.
std::string start(web::Application& app, std::optional<int> port = std::nullopt);
// Stops the listener, if any, and then ends every sign-in made from another computer.
void stop(web::Application& app);
// At program start: starts the listener again when it was left on; never fails.
void resume(web::Application& app);

} // namespace tw::network
