// Wrong-password throttling per client computer: one Limiter for this computer and one per
// other address, chosen by the current request.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "security/throttle.hpp"

namespace tw::security {

class AddressLimiter {
public:
    static constexpr std::size_t MAX_ADDRESSES = 1000;

    // The entry of the current request's client ("local" for this computer or no request).
    std::shared_ptr<Limiter> one();
    std::chrono::seconds wait() { return one()->wait(); }
    // The one-step try of Limiter::attempt on the current client's entry.
    template <class Check> Attempt attempt(Check check) { return one()->attempt(std::move(check)); }
    void fail() { one()->fail(); }
    void ok() { one()->ok(); }
    int failures() { return one()->failures(); }
    double until() { return one()->until(); }
    void set_until(double value) { one()->set_until(value); }
    std::size_t size() const;
    bool has(const std::string& key) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Limiter>> by_;
};

} // namespace tw::security
