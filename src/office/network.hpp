// The office network listener as the pages see it: its stored switch and port, starting and
// stopping it, and the office certificate other computers install. Whether it runs, and how
// client addresses are judged, is the frame's (web/network_state.hpp).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "web/network_state.hpp"

namespace tw::network {

inline constexpr int DEFAULT_PORT = 5443;

// Opens the HTTPS listener of the application on a port and answers the function that closes it;
// throws (std::system_error where the system said why) when it can't listen.
using Opener = std::function<std::function<void()>(web::Application& app, int port)>;

struct Config {
    bool on = false;
    int port = DEFAULT_PORT;
};

// Installs the listener that start() opens (the HTTPS server module sets it at start-up).
void set_opener(Opener opener);
// The folder of the database file, which holds network.json and the office certificates.
std::string folder_for(const std::string& db_path);
// The stored switch and port; off and 5443 when missing, unreadable or out of range.
Config load_config(const std::string& folder);
// Stores the switch and port (written aside, then put in place).
void save_config(const std::string& folder, bool on, int port);
// What the Users page shows: on, port, running, error, port_now, urls, fingerprint.
nlohmann::ordered_json info(web::Application& app);
// Starts listening at the stored port; empty when listening, else the sentence saying why not.
std::string start(web::Application& app);
// Stops the listener, if any, and then ends every sign-in made from another computer.
void stop(web::Application& app);
// At program start: starts the listener again when it was left on.
void resume(web::Application& app);
// The office certificate authority's certificate (office-ca.crt) as DER bytes; throws
// std::filesystem::filesystem_error when it doesn't exist or can't be read.
std::string ca_der(const std::string& folder);

} // namespace tw::network
