#include "web/network_state.hpp"

#include <arpa/inet.h>

#include <any>
#include <cstring>

#include "web/application.hpp"

namespace tw::network {

namespace {

enum class Kind { none, v4, v6 };

Kind parse(const std::string& address, unsigned char out[16]) {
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

} // namespace

std::shared_ptr<NetworkState> state_of(const web::Application& app) {
    return app.extensions.network.get();
}

std::shared_ptr<NetworkState> state_for(web::Application& app) {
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

bool private_address(const std::string& address) {
    unsigned char b[16] = {};
    switch (parse(address, b)) {
    case Kind::v4:
        return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) ||
               (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254);
    case Kind::v6:
        return is_loopback(address) || (b[0] & 0xFE) == 0xFC ||
               (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
    default:
        return false;
    }
}

bool running(const web::Application& app) {
    auto st = state_of(app);
    return st && st->running.load();
}

std::set<std::string> allowed_hosts(const web::Application& app) {
    auto st = state_of(app);
    if (!st || !st->running.load())
        return {};
    std::lock_guard lock(st->mutex);
    return st->names;
}

} // namespace tw::network
