#include "timekeeping/punchclock/tags.hpp"

#include "store/crypto.hpp"
#include "store/transaction.hpp"
#include "timekeeping/punchclock/seal.hpp"

namespace tw::punchclock {

namespace {
// Names the tag's purpose, so a tag is never a digest made for something else.
constexpr char TAG_LABEL[] = "pin:";
} // namespace

std::string pin_secret(db::Connection& conn) {
    std::string have = db::get_setting(conn, PIN_SECRET_KEY);
    if (!have.empty())
        return have;
    db::Transaction tx(conn);
    // Two first publishes at once: the second finds the first one's secret and keeps it.
    std::string made = b64(crypto::random_bytes(32));
    tx.execute("INSERT OR IGNORE INTO app_settings (key, value) VALUES (?, '')",
               {std::string(PIN_SECRET_KEY)});
    tx.execute("UPDATE app_settings SET value = ? WHERE key = ? AND COALESCE(value, '') = ''",
               {made, std::string(PIN_SECRET_KEY)});
    auto row = conn.query_one("SELECT value FROM app_settings WHERE key = ?",
                              {std::string(PIN_SECRET_KEY)});
    tx.commit();
    return row ? row->text("value") : made;
}

std::string pin_tag(std::string_view secret_b64, std::string_view pin) {
    auto key = unb64(secret_b64);
    std::string digest =
        crypto::hmac_sha256(key.value_or(std::string()), std::string(TAG_LABEL) + std::string(pin));
    return crypto::hex(digest.substr(0, 16));
}

} // namespace tw::punchclock
