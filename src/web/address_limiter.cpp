/*
 * Picks the Limiter for the current request's client, creating it on first use, with a mutex
 * guarding the shared map.
 */
#include "web/address_limiter.hpp"

#include "web/network_state.hpp"
#include "web/request.hpp"

namespace tw::security {

std::shared_ptr<Limiter> AddressLimiter::one() {
    std::string key = "local";
    try {
        if (auto* rq = web::current_request()) {
            std::string addr = rq->remote_addr;
            if (!web::is_loopback(addr.empty() ? "127.0.0.1" : addr))
                key = addr;
        }
    } catch (...) {
        key = "local";
    }
    std::lock_guard lock(mutex_);
    auto it = by_.find(key);
    if (it != by_.end())
        return it->second;
    // At 1000 entries the map is cut back to "local" before the new one goes in; a Limiter already
    // handed out lives on through its shared pointer.
    if (by_.size() >= MAX_ADDRESSES) {
        std::map<std::string, std::shared_ptr<Limiter>> kept;
        if (auto local = by_.find("local"); local != by_.end())
            kept.insert(*local);
        by_ = std::move(kept);
    }
    return by_[key] = std::make_shared<Limiter>();
}

std::size_t AddressLimiter::size() const {
    std::lock_guard lock(mutex_);
    return by_.size();
}

bool AddressLimiter::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return by_.count(key) > 0;
}

} // namespace tw::security
