// The browser session: a small JSON record in a cookie signed with HMAC-SHA256 under a key made
// at every start, and flashed messages kept on the server under the session's own id so the
// cookie never grows with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::web {

// The names the session cookie keeps its values under.
namespace session_keys {
inline constexpr char AUTH[] = "auth";
inline constexpr char USER[] = "user";
inline constexpr char ROLE[] = "role";
inline constexpr char NEEDS_PW[] = "needs_pw";
inline constexpr char REMOTE[] = "remote";
inline constexpr char GEN[] = "gen";
inline constexpr char XGEN[] = "xgen";
inline constexpr char UGEN[] = "ugen";
inline constexpr char LAST[] = "last";
inline constexpr char SID[] = "sid";
inline constexpr char CSRF[] = "csrf";
inline constexpr char FLASH_ID[] = "_fid";
inline constexpr char RECOVERY_TOKEN[] = "recovery_token";
inline constexpr char COMPANY_ID[] = "company_id";
inline constexpr char SEEN_STARTUP[] = "seen_startup";
} // namespace session_keys

// A wall-clock moment, in the fractional seconds the cookie keeps.
using WallTime = std::chrono::sys_time<std::chrono::duration<double>>;

// What the session holds about the sign-in, read in one go. A missing or mistyped value reads as
// its empty default, so a doctored or outdated cookie signs nobody in and names nobody.
struct SignIn {
    bool auth = false; // signed in and not locked since
    std::string user;
    std::string role;       // empty is never the owner
    bool needs_pw = false;  // must choose an own password before anything else
    bool remote = false;    // signed in from another computer
    std::string gen;        // the program's sign-in generation at sign-in
    std::string xgen;       // this computer's or the other computers' generation at sign-in
    std::uint64_t ugen = 0; // the person's generation at sign-in
    WallTime last{};        // the last activity counted
    std::string sid;        // this sign-in among the active ones
    std::string csrf;
    std::string flash_id;
    std::string recovery_token;
    std::string company_id; // the chosen company's id as text (a whole number reads as its text)
    bool seen_startup = false;
};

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
    // The sign-in values as they stand now (pages change the session as they go).
    SignIn sign_in() const;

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
    // Takes one message of the id back, leaving the others for the next page.
    void take_back(const std::string& fid, const std::string& category, const std::string& message);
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
