// The browser session: a small JSON record in a cookie signed with HMAC-SHA256 under a key made
// at every start, and flashed messages kept on the server under the session's own id so the
// cookie never grows with them.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::web {

class Session {
public:
    using json = nlohmann::ordered_json;

    bool has(const std::string& key) const { return data_.contains(key); }
    // The value, or null when absent.
    json get(const std::string& key) const;
    // A truthy value as Python would judge it (absent, null, false, 0, "" are false).
    bool truthy(const std::string& key) const;
    // The text of a string value, or "" when absent or not text.
    std::string text(const std::string& key) const;
    void set(const std::string& key, json value);
    void erase(const std::string& key);
    void clear();
    bool empty() const { return data_.empty(); }
    bool modified() const { return modified_; }
    const json& data() const { return data_; }
    void load(json data) { data_ = std::move(data); }

private:
    json data_ = json::object();
    bool modified_ = false;
};

// Signs and checks the cookie text with the process's secret key.
namespace session_cookie {
// "payload.signature", both URL-safe Base64 without padding.
std::string encode(const nlohmann::ordered_json& data, const std::string& key);
// The record, or nothing when the signature or the text is not right.
std::optional<nlohmann::ordered_json> decode(std::string_view cookie, const std::string& key);
} // namespace session_cookie

// Messages flashed for the next page, by session id, with an age limit so abandoned ones go.
class FlashStore {
public:
    void add(const std::string& fid, std::string category, std::string message);
    // Takes every message of the id.
    std::vector<std::pair<std::string, std::string>> take(const std::string& fid);
    std::size_t size() const;

private:
    struct Entry {
        std::vector<std::pair<std::string, std::string>> messages;
        std::chrono::steady_clock::time_point touched;
    };
    void prune_locked();
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

// A new random token: `n` random bytes as URL-safe Base64 without padding.
std::string token_urlsafe(std::size_t n);
// Equality in time independent of where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

} // namespace tw::web
