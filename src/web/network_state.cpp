/*
 * Gathers the names and IPv4 addresses this computer goes by, and tells loopback and private
 * addresses from others. The gathering functions ask the system, then hand the raw findings to
 * names_from and addresses_from, which only filter and order them. allowed_hosts joins the names
 * held in the application's shared NetworkState with addresses looked up afresh, and gives an
 * empty set while the network is not running. Until a state is set, as state_for does,
 * network_running answers false.
 */
#include "web/network_state.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cstring>

#include "core/text.hpp"
#include "web/application.hpp"

namespace tw::web {

namespace {

enum class Kind { none, v4, v6 };

Kind parse(const std::string& address, unsigned char out[16]) {
    // A scope such as the %eth0 of fe80::1%eth0 is cut off, as inet_pton would not read it;
    // without a % the whole text is kept.
    std::string text = address.substr(0, address.find('%'));
    if (inet_pton(AF_INET, text.c_str(), out) == 1)
        return Kind::v4;
    if (inet_pton(AF_INET6, text.c_str(), out) == 1) {
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(out, mapped, 12) == 0) {
            std::memmove(out, out + 12, 4);
            return Kind::v4;
        }
        return Kind::v6;
    }
    return Kind::none;
}

std::optional<std::string> host_name() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        return std::nullopt;
    return std::string(host);
}

// The resolver's entry for the host name: the first of its canonical name and aliases that holds
// a dot, else its canonical name; the host name itself when the look-up fails.
std::optional<std::string> full_name(const std::optional<std::string>& host) {
    if (!host)
        return std::nullopt;
    hostent entry{};
    hostent* found = nullptr;
    int err = 0;
    // The entry's name and aliases point into this buffer, so they are copied out as strings
    // before it goes.
    std::vector<char> buffer(16384);
    if (::gethostbyname_r(host->c_str(), &entry, buffer.data(), buffer.size(), &found, &err) != 0 ||
        !found || !found->h_name)
        return host;
    std::vector<std::string> candidates{found->h_name};
    for (char** alias = found->h_aliases; alias && *alias; ++alias)
        candidates.emplace_back(*alias);
    for (const auto& c : candidates)
        if (c.find('.') != std::string::npos)
            return c;
    return candidates.front();
}

} // namespace

std::shared_ptr<NetworkState> state_of(const web::Application& app) {
    return app.extensions.network.get();
}

std::shared_ptr<NetworkState> state_for(web::Application& app) {
    // Held from the look to the set, so two first callers can't each make a state and work on
    // different ones.
    static std::mutex making;
    std::lock_guard lock(making);
    if (auto st = state_of(app))
        return st;
    auto st = std::make_shared<NetworkState>();
    app.extensions.network.set(st);
    return st;
}

bool is_loopback(const std::string& address) {
    unsigned char b[16] = {};
    switch (parse(address, b)) {
    case Kind::v4:
        return b[0] == 127;
    case Kind::v6: {
        static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::memcmp(b, one, 16) == 0;
    }
    default:
        return false;
    }
}

// Only the ranges an office computer's own address can lie in: the documentation, benchmark and
// reserved ranges are no client's address, so they are refused rather than trusted.
bool private_address(const std::string& address) {
    unsigned char b[16] = {};
    switch (parse(address, b)) {
    case Kind::v4:
        // The mask keeps the upper four bits: 172.16 to 172.31 pass, 31 & 0xF0 being 16, while
        // 172.32 gives 32 and fails.
        return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) ||
               (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254);
    case Kind::v6:
        // Beyond ::1 these are fc00::/7, where the mask lets both fc and fd through, and
        // fe80::/10, with a second byte of 0x80 to 0xBF.
        return is_loopback(address) || (b[0] & 0xFE) == 0xFC ||
               (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
    default:
        return false;
    }
}

bool network_running(const web::Application& app) {
    auto st = state_of(app);
    return st && st->view()->running;
}

std::set<std::string> allowed_hosts(const web::Application& app) {
    auto st = state_of(app);
    if (!st)
        return {};
    auto view = st->view();
    if (!view->running)
        return {};
    std::set<std::string> out = view->names;
    // Looked up on each call, so an address gained since the last one counts at once; the price is
    // a host look-up and an adapter walk each time.
    for (auto& address : computer_addresses())
        out.insert(std::move(address));
    return out;
}

std::vector<std::string> names_from(const std::optional<std::string>& host_name,
                                    const std::optional<std::string>& full) {
    std::set<std::string> names;
    if (host_name && !host_name->empty()) {
        const std::string lower = text::lower(*host_name);
        names.insert(lower);
        // Office-PC.lan gives office-pc.lan and office-pc; a name without a dot gives the same
        // word twice, which the set holds once.
        names.insert(lower.substr(0, lower.find('.')));
    }
    if (full && !full->empty()) {
        const std::string lower = text::lower(*full);
        if (lower != "localhost" && lower != "localhost.localdomain")
            names.insert(lower);
    }
    names.erase("");
    names.erase("localhost");
    return {names.begin(), names.end()};
}

std::vector<std::string> addresses_from(const std::vector<std::string>& found) {
    std::vector<std::pair<std::uint32_t, std::string>> kept;
    for (const auto& text : found) {
        in_addr a{};
        if (inet_pton(AF_INET, text.c_str(), &a) != 1)
            continue;
        // private_address also accepts 127.x.x.x, by which no other computer can reach this one,
        // so loopback is dropped separately.
        if (!private_address(text) || is_loopback(text))
            continue;
        std::pair<std::uint32_t, std::string> entry{ntohl(a.s_addr), text};
        if (std::find(kept.begin(), kept.end(), entry) == kept.end())
            kept.push_back(std::move(entry));
    }
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> out;
    for (auto& [number, text] : kept)
        out.push_back(std::move(text));
    return out;
}

std::vector<std::string> computer_names() {
    try {
        const auto host = host_name();
        return names_from(host, full_name(host));
    } catch (...) {
        return {};
    }
}

// Three sources are asked in turn, and a look-up that fails only adds nothing. An address found by
// several is kept once by addresses_from, which also drops loopback and public ones.
std::vector<std::string> computer_addresses() {
    std::vector<std::string> found;
    try {
        if (auto host = host_name()) {
            addrinfo hints{};
            // Only IPv4 results are asked for, which is what makes the cast to sockaddr_in below
            // valid.
            hints.ai_family = AF_INET;
            addrinfo* list = nullptr;
            if (::getaddrinfo(host->c_str(), nullptr, &hints, &list) == 0) {
                for (addrinfo* a = list; a; a = a->ai_next) {
                    char text[INET_ADDRSTRLEN] = {};
                    auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
                    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                        found.emplace_back(text);
                }
                ::freeaddrinfo(list);
            }
        }
        // Connecting a datagram socket sends nothing: the system only picks the local address of
        // its route toward the office network.
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s >= 0) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(1);
            ::inet_pton(AF_INET, "10.255.255.255", &to.sin_addr);
            if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                sockaddr_in own{};
                socklen_t len = sizeof own;
                char text[INET_ADDRSTRLEN] = {};
                if (::getsockname(s, reinterpret_cast<sockaddr*>(&own), &len) == 0 &&
                    ::inet_ntop(AF_INET, &own.sin_addr, text, sizeof text))
                    found.emplace_back(text);
            }
            ::close(s);
        }
        // Every adapter's own address: a second network card's LAN has no default route.
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            for (ifaddrs* i = list; i; i = i->ifa_next) {
                if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                    continue;
                char text[INET_ADDRSTRLEN] = {};
                auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
                if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                    found.emplace_back(text);
            }
            ::freeifaddrs(list);
        }
    } catch (...) {
        // what was found so far stands
    }
    return addresses_from(found);
}

} // namespace tw::web
