#include "office/network.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/digest.hpp"
#include "core/log.hpp"
#include "store/vault.hpp"
#include "web/application.hpp"
#include "web/security.hpp"

namespace tw::network {

namespace {

std::mutex opener_mutex;
Opener installed_opener;

Opener current_opener() {
    std::lock_guard lock(opener_mutex);
    return installed_opener;
}

bool truthy(const nlohmann::ordered_json& v) {
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    if (v.is_string() || v.is_array() || v.is_object())
        return !v.empty();
    return false;
}

// This computer's names (a name without a dot in upper case) and private IPv4 addresses.
std::vector<std::string> own_addresses() {
    std::vector<std::string> names, addresses;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
        std::string h = host;
        if (h.find('.') == std::string::npos)
            std::transform(h.begin(), h.end(), h.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        names.push_back(h);
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a && addresses.size() < 2; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                continue;
            std::string t = text;
            if (private_address(t) && !is_loopback(t) &&
                std::find(addresses.begin(), addresses.end(), t) == addresses.end())
                addresses.push_back(t);
        }
        ::freeifaddrs(list);
    }
    if (names.size() > 2)
        names.resize(2);
    names.insert(names.end(), addresses.begin(), addresses.end());
    return names;
}

std::string fingerprint_of(const std::string& der) {
    std::string hex = digest::sha256_hex(der), out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (!out.empty())
            out += ':';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i + 1])));
    }
    return out;
}

} // namespace

void set_opener(Opener opener) {
    std::lock_guard lock(opener_mutex);
    installed_opener = std::move(opener);
}

std::string folder_for(const std::string& db_path) {
    return std::filesystem::absolute(db_path).parent_path().string();
}

Config load_config(const std::string& folder) {
    Config c;
    try {
        std::ifstream in(std::filesystem::path(folder) / "network.json", std::ios::binary);
        if (!in)
            return c;
        std::stringstream text;
        text << in.rdbuf();
        auto doc = nlohmann::ordered_json::parse(text.str());
        if (!doc.is_object())
            return c;
        c.on = truthy(doc.value("on", nlohmann::ordered_json(false)));
        auto port = doc.value("port", nlohmann::ordered_json(DEFAULT_PORT));
        if (port.is_number_integer()) {
            auto p = port.get<long long>();
            c.port = (p == 0 || (p >= 1024 && p <= 65535)) ? static_cast<int>(p) : DEFAULT_PORT;
        }
    } catch (...) {
        return Config{};
    }
    return c;
}

void save_config(const std::string& folder, bool on, int port) {
    nlohmann::ordered_json doc = {{"on", on}, {"port", port}};
    atomic_file::write(std::filesystem::path(folder) / "network.json", doc.dump());
}

nlohmann::ordered_json info(web::Application& app) {
    const std::string folder = folder_for(security::db_path(app));
    Config c = load_config(folder);
    auto st = state_for(app);
    nlohmann::ordered_json out = {{"on", c.on}, {"port", c.port}};
    bool is_running = false;
    int port_now = 0;
    {
        std::lock_guard lock(st->mutex);
        is_running = st->running.load();
        port_now = st->port_now;
        out["running"] = is_running;
        out["error"] = st->error;
    }
    out["port_now"] = is_running ? nlohmann::ordered_json(port_now) : nlohmann::ordered_json();
    auto urls = nlohmann::ordered_json::array();
    if (is_running) {
        for (const auto& name : own_addresses())
            urls.push_back("https://" + name + ":" + std::to_string(port_now));
        if (urls.empty())
            urls.push_back("https://THIS-COMPUTER'S-NAME:" + std::to_string(port_now));
    }
    out["urls"] = urls;
    std::string fp;
    try {
        fp = fingerprint_of(ca_der(folder));
    } catch (...) {
        // no office certificate yet: there is no fingerprint to show
    }
    out["fingerprint"] = fp;
    return out;
}

std::string start(web::Application& app) {
    const std::string folder = folder_for(security::db_path(app));
    auto st = state_for(app);
    std::lock_guard lock(st->mutex);
    if (st->running.load())
        return "";
    const int port = load_config(folder).port;
    try {
        Opener open = current_opener();
        if (!open)
            throw std::runtime_error("the office network listener is not part of this version");
        st->close = open(app, port);
    } catch (const std::exception& e) {
        std::string why = e.what();
        if (auto* se = dynamic_cast<const std::system_error*>(&e))
            why = se->code().message();
        st->error = "Tallyworth couldn't answer on the office network on port " +
                    std::to_string(port) + ": " + why +
                    ". Another program may be using that port; choose another one.";
        return st->error;
    }
    st->port_now = port;
    st->error.clear();
    st->names.clear();
    for (auto name : own_addresses()) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        st->names.insert(name);
    }
    st->running = true;
    return "";
}

void stop(web::Application& app) {
    auto st = state_for(app);
    std::function<void()> close;
    bool was = false;
    {
        std::lock_guard lock(st->mutex);
        was = st->running.exchange(false);
        close = std::move(st->close);
        st->close = nullptr;
        st->port_now = 0;
        st->names.clear();
        if (was && close) {
            try {
                close();
            } catch (...) {
                tw::log_ignored("Stopping the office network");
            }
        }
    }
    if (was)
        security::end_remote_sessions(app);
}

void resume(web::Application& app) {
    std::string why;
    try {
        if (!load_config(folder_for(security::db_path(app))).on)
            return;
        why = start(app);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty())
        std::printf(" Office network not started: %s\n", why.c_str());
}

std::string ca_der(const std::string& folder) {
    const auto path = std::filesystem::path(folder) / "office-ca.crt";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::filesystem::filesystem_error(
            "can't read the office certificate", path,
            std::make_error_code(std::errc::no_such_file_or_directory));
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    auto b = text.find(begin);
    if (b == std::string::npos)
        return text;
    auto e = text.find(end, b);
    std::string body;
    for (char ch : text.substr(b + begin.size(),
                               e == std::string::npos ? std::string::npos : e - b - begin.size()))
        if (!std::isspace(static_cast<unsigned char>(ch)))
            body += ch;
    return vault::unb64(body);
}

} // namespace tw::network
