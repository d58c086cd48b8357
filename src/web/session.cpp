/*
 * Turns a session's JSON record into signed cookie text and back, reads its values leniently, and
 * queues messages in memory. A cookie passes its signature check before its payload is decoded or
 * parsed, and only a JSON object comes out. The typed readers then fall back to empty defaults for
 * values of the wrong type, while changes raise a flag that nothing here lowers. Session takes no
 * lock, whereas the message store's methods share one mutex and bound what they keep by age,
 * number of ids, and count and bytes per id.
 */
#include "web/session.hpp"

#include "store/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <stdexcept>

namespace tw::web {

namespace {

constexpr auto kFlashAge = std::chrono::hours(2);
constexpr std::size_t kFlashMaxIds = 10000;
// Per session: a page shows a handful of messages; a burst of refusals must not grow memory.
constexpr std::size_t kFlashMaxMessages = 20;
constexpr std::size_t kFlashMaxBytes = 64 * 1024;

std::string hmac_sha256(const std::string& key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
    // The digest is raw bytes and may contain zeros, so the string is built from its length.
    return std::string(reinterpret_cast<char*>(out), len);
}

} // namespace

Session::json Session::get(const std::string& key) const {
    auto it = data_.find(key);
    // Absent and stored null look alike here; has() tells them apart.
    return it == data_.end() ? json() : *it;
}

bool Session::truthy(const std::string& key) const {
    auto it = data_.find(key);
    if (it == data_.end() || it->is_null())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0.0;
    // Only emptiness counts for text: "0" and "false" are both true.
    if (it->is_string())
        return !it->get_ref<const std::string&>().empty();
    return !it->empty();
}

std::string Session::text(const std::string& key) const {
    auto it = data_.find(key);
    if (it == data_.end() || !it->is_string())
        return "";
    return it->get<std::string>();
}

SignIn Session::sign_in() const {
    namespace k = session_keys;
    SignIn s;
    s.auth = truthy(k::AUTH);
    s.user = text(k::USER);
    s.role = text(k::ROLE);
    s.needs_pw = truthy(k::NEEDS_PW);
    s.remote = truthy(k::REMOTE);
    s.gen = text(k::GEN);
    s.xgen = text(k::XGEN);
    // The JSON parser gives non-negative whole numbers the unsigned type. A signed integer passed
    // to set() is not unsigned even when positive, so it would read as 0 here.
    if (auto it = data_.find(k::UGEN); it != data_.end() && it->is_number_unsigned())
        s.ugen = it->get<std::uint64_t>();
    if (auto it = data_.find(k::LAST); it != data_.end() && it->is_number())
        s.last = WallTime(std::chrono::duration<double>(it->get<double>()));
    s.sid = text(k::SID);
    s.csrf = text(k::CSRF);
    s.flash_id = text(k::FLASH_ID);
    s.recovery_token = text(k::RECOVERY_TOKEN);
    s.company_id = text(k::COMPANY_ID);
    // An id stored as the number 7 was left "" by text() above and becomes "7" here; 7.0 is not an
    // integer and stays "".
    if (auto it = data_.find(k::COMPANY_ID); it != data_.end() && it->is_number_integer())
        s.company_id = std::to_string(it->get<std::int64_t>());
    s.seen_startup = truthy(k::SEEN_STARTUP);
    return s;
}

void Session::set(const std::string& key, json value) {
    data_[key] = std::move(value);
    modified_ = true;
}

void Session::erase(const std::string& key) {
    if (data_.erase(key))
        modified_ = true;
}

void Session::clear() {
    if (!data_.empty())
        modified_ = true;
    // An empty object rather than null, because decode() accepts nothing but an object.
    data_ = json::object();
}

std::string token_urlsafe(std::size_t n) {
    // The text is longer than `n`: 32 bytes give 43 characters.
    return crypto::urlsafe_b64encode_unpadded(crypto::random_bytes(n));
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must match
    // first.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace session_cookie {

std::string encode(const nlohmann::ordered_json& data, const std::string& key) {
    std::string payload = crypto::urlsafe_b64encode_unpadded(data.dump());
    // The signature covers the Base64 text, not the JSON, so decode() can check it on the text as
    // received. The dot is outside the URL-safe alphabet and splits the two cleanly.
    return payload + "." + crypto::urlsafe_b64encode_unpadded(hmac_sha256(key, payload));
}

std::optional<nlohmann::ordered_json> decode(std::string_view cookie, const std::string& key) {
    auto dot = cookie.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    auto payload = cookie.substr(0, dot);
    auto sig = crypto::urlsafe_b64decode_unpadded(cookie.substr(dot + 1));
    if (!sig || !constant_time_equal(*sig, hmac_sha256(key, payload)))
        return std::nullopt;
    auto text = crypto::urlsafe_b64decode_unpadded(payload);
    if (!text)
        return std::nullopt;
    // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
    auto data = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (data.is_discarded() || !data.is_object())
        return std::nullopt;
    return data;
}

} // namespace session_cookie

// The caller must hold mutex_.
void FlashStore::prune_locked() {
    auto now = std::chrono::steady_clock::now();
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->second.touched > kFlashAge)
            it = entries_.erase(it);
        else
            ++it;
    }
    // Leaves room for the entry add() is about to insert: at 10000 ids one goes, and the new one
    // makes 10000 again. The first in the map is the lowest id, not the oldest.
    while (entries_.size() >= kFlashMaxIds)
        entries_.erase(entries_.begin());
}

void FlashStore::add(const std::string& fid, std::string category, std::string message) {
    std::lock_guard lock(mutex_);
    // Only a new id can grow the map, so adding to a known one skips the scan.
    if (!entries_.count(fid))
        prune_locked();
    auto& e = entries_[fid];
    auto& msgs = e.messages;
    // The same message again moves to the end rather than being kept twice.
    std::erase_if(msgs, [&](const auto& m) { return m.first == category && m.second == message; });
    if (category.size() + message.size() > kFlashMaxBytes) {
        category.resize(std::min(category.size(), std::size_t(64)));
        message.resize(kFlashMaxBytes - category.size());
        // Never end inside a UTF-8 character.
        std::size_t keep = message.size();
        // Steps back over continuation bytes to the lead byte. If the cut left two bytes of a
        // three-byte character, one step finds the lead and both bytes go.
        while (keep > 0 && (static_cast<unsigned char>(message[keep - 1]) & 0xC0) == 0x80)
            --keep;
        if (keep > 0 && static_cast<unsigned char>(message[keep - 1]) >= 0xC0)
            message.resize(keep - 1);
    }
    msgs.emplace_back(std::move(category), std::move(message));
    std::size_t total = 0;
    for (const auto& m : msgs)
        total += m.first.size() + m.second.size();
    std::size_t drop = 0;
    // Drops from the front, oldest first, and never the message just added. Three messages of
    // 30000 bytes total 90000, over 65536; dropping one leaves 60000 and the loop stops.
    while (msgs.size() - drop > kFlashMaxMessages ||
           (total > kFlashMaxBytes && msgs.size() - drop > 1)) {
        total -= msgs[drop].first.size() + msgs[drop].second.size();
        ++drop;
    }
    msgs.erase(msgs.begin(), msgs.begin() + static_cast<std::ptrdiff_t>(drop));
    // Each add restarts the id's two hours.
    e.touched = std::chrono::steady_clock::now();
}

std::vector<std::pair<std::string, std::string>> FlashStore::take(const std::string& fid) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(fid);
    if (it == entries_.end())
        return {};
    auto out = std::move(it->second.messages);
    // The whole entry goes, so a second take finds nothing.
    entries_.erase(it);
    return out;
}

void FlashStore::take_back(const std::string& fid, const std::string& category,
                           const std::string& message) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(fid);
    if (it == entries_.end())
        return;
    std::erase_if(it->second.messages, [&](const auto& m) {
        // add() may have stored a shortened message, so the stored text is matched as a beginning
        // of the full one.
        return m.first == category && message.starts_with(m.second);
    });
    // An id without messages would still count towards the limit on ids.
    if (it->second.messages.empty())
        entries_.erase(it);
}

std::size_t FlashStore::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace tw::web
