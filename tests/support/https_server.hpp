// A real HTTPS server on loopback standing in for the agencies' websites: https_server.py
// started in a folder of its own, with a test certificate authority it makes, serving the files
// a test writes by host and path, stopped with the test. The fetcher reaches it through the
// real agency addresses: options() trusts the test authority and sends every site's port 443
// to the server, so the certificate is checked as a real site's would be.
#pragma once

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/source_dir.hpp"
#include "support/temp_folder.hpp"
#include "taxes/sources/fetcher.hpp"

namespace tw::testing {

// The host names the test certificate is made for: the agencies' sites and a stranger.
inline const std::vector<std::string>& https_test_hosts() {
    static const std::vector<std::string> hosts = {
        "www.irs.gov", "irs.gov",        "www.michigan.gov", "michigan.gov",
        "www.ssa.gov", "oui.doleta.gov", "other.example"};
    return hosts;
}

// One request the server saw, in order.
struct SeenRequest {
    std::string host, path, user_agent, accept, if_none_match, if_modified_since;
};

class HttpsServer {
public:
    HttpsServer() {
        std::string names;
        for (const auto& h : https_test_hosts())
            names += (names.empty() ? "" : ",") + h;
        std::vector<std::string> argv = {
            "/usr/bin/python3", source_path("/tests/support/https_server.py"),
            "--folder",         dir_.path().string(),
            "--names",          names};
        const auto log = dir_.path() / "server.log";
        pid_ = spawn_logged(argv, log);
        const auto port_file = dir_.path() / "port";
        wait_until_ready(pid_, port_file, log, "the test web server");
        port_ = std::stoi(read_file(port_file));
    }
    ~HttpsServer() { stop(); }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }
    std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }

    // Fetcher options that reach this server for every test host, trusting its authority.
    official_sources::FetchOptions options() const {
        official_sources::FetchOptions o;
        o.ca_file = ca_file();
        for (const auto& h : https_test_hosts())
            o.connect_to.push_back(h + ":443:127.0.0.1:" + std::to_string(port_));
        return o;
    }

    // Serves `bytes` at https://<host><path> (the path starting with "/").
    void put(const std::string& host, const std::string& path, const std::string& bytes) const {
        const auto file = dir_.path() / "site" / (host + path);
        std::filesystem::create_directories(file.parent_path());
        write_file(file, bytes);
    }
    void remove(const std::string& host, const std::string& path) const {
        std::filesystem::remove(dir_.path() / "site" / (host + path));
    }

    // Answers "<host><path>" another way: {"status": 503}, {"redirect": "...", "status": 301},
    // {"no_validators": true}, {"delay": seconds} (then answers as usual). Replaces what was set
    // for that address before.
    void route(const std::string& host_and_path, const nlohmann::json& answer) {
        routes_[host_and_path] = answer;
        write_file(dir_.path() / "routes.json", routes_.dump());
    }

    std::vector<SeenRequest> requests() const {
        std::vector<SeenRequest> out;
        const auto f = dir_.path() / "requests.jsonl";
        if (!std::filesystem::exists(f))
            return out;
        const std::string all = read_file(f);
        std::size_t at = 0;
        while (at < all.size()) {
            const std::size_t nl = all.find('\n', at);
            const std::string line = all.substr(at, nl - at);
            at = nl == std::string::npos ? all.size() : nl + 1;
            if (line.empty())
                continue;
            const auto j = nlohmann::json::parse(line);
            const auto text = [&](const char* k) {
                return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : "";
            };
            out.push_back({text("host"), text("path"), text("User-Agent"), text("Accept"),
                           text("If-None-Match"), text("If-Modified-Since")});
        }
        return out;
    }

private:
    TempDir dir_{"tw-https-"};
    nlohmann::json routes_ = nlohmann::json::object();
    pid_t pid_ = -1;
    int port_ = 0;

    void stop() { stop_child(pid_); }
};

} // namespace tw::testing
