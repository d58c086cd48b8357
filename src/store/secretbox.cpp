/*
 * Seals stored passwords into text tokens and opens them again, the token's prefix deciding which
 * key applies. encrypt and decrypt take the data key from the caller or, failing that, from the
 * vault by the database's path; "fernet1:" tokens use the legacy key instead. The token readers
 * collect sealed values from companies, app_settings and employees, and readable, rewrap_legacy
 * and reseal build on them to test a key or change it. Unusable passwords raise ValueError, which
 * the bulk operations turn into a count or an emptied value.
 */
#include "store/secretbox.hpp"

#include "core/text.hpp"
#include "store/crypto.hpp"
#include "store/fieldcrypt.hpp"
#include "store/vault.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tw::secretbox {
namespace fs = std::filesystem;
namespace {

// Input to the key derivation: any change to this text gives a different key, and existing "dk1:"
// tokens would no longer open.
constexpr std::string_view LABEL = "tallyworth-secretbox-dk-1";
// Stops the build if an edit changes the label's length.
static_assert(LABEL.size() == 25);

// substr cuts to what is there, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// NULL and every other non-text value become "", which matches no prefix and is therefore passed
// over by the callers.
std::string text_or_empty(const db::Value& v) {
    auto* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

// Asked before a SELECT, which would fail on a database whose table lacks the column.
bool has_column(db::Connection& conn, const std::string& table, const std::string& column) {
    return fieldcrypt::cols(conn, table).count(column) > 0;
}

std::string ascii_or_throw(std::string_view token) {
    for (unsigned char c : token)
        if (c > 127)
            throw ValueError("A saved password holds characters that are not ASCII.");
    return std::string(token);
}

std::string utf8_or_throw(std::string plain) {
    if (!text::valid_utf8(plain))
        throw ValueError("A saved password is not valid UTF-8 text.");
    return plain;
}

// The process-wide key of databases in memory; never written anywhere.
const std::string& memory_legacy_key() {
    // Made once, on first use, and shared by later calls. It ends with the process, so tokens
    // sealed under it cannot be opened after a restart.
    static const std::string key = [] {
        std::string raw = crypto::random_bytes(32);
        std::string text = crypto::urlsafe_b64encode(raw);
        crypto::cleanse(raw);
        return text;
    }();
    return key;
}

} // namespace

// The data key never encrypts passwords directly; a key derived from it does, and that copy is
// wiped once the cipher is built.
crypto::Fernet fernet_for_dk(std::string_view dk) {
    std::string key = vault::hkdf(dk, LABEL);
    crypto::Fernet f(key);
    crypto::cleanse(key);
    return f;
}

// SQLite lists attached databases too, so only "main" counts. Its file name is empty for a
// database in memory.
std::optional<std::string> db_path_of(db::Connection& conn) {
    for (const db::Row& r : conn.query_stored("PRAGMA database_list")) {
        if (r.text("name") == "main") {
            std::string file = r.text("file");
            if (file.empty())
                return std::nullopt;
            return file;
        }
    }
    return std::nullopt;
}

std::optional<std::string> dk(db::Connection& conn) {
    auto path = db_path_of(conn);
    if (!path)
        return std::nullopt;
    return vault::get_key(*path);
}

// For example, /data/payroll.db gives /data/payroll.key. Only the last extension is replaced.
std::string key_path_for_db(const std::string& db_path) {
    fs::path p = fs::absolute(fs::path(db_path));
    p.replace_extension(".key");
    return p.string();
}

// Three outcomes: a database in memory gets the process-wide key, a missing file gives nothing,
// and a file that exists but cannot be opened throws runtime_error, which handlers of ValueError
// do not catch.
std::optional<std::string> legacy_key(db::Connection& conn) {
    auto path = db_path_of(conn);
    if (!path)
        return memory_legacy_key();
    std::string file = key_path_for_db(*path);
    std::error_code ec;
    if (!fs::exists(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("The key file " + fs::path(file).filename().string() +
                                 " cannot be read.");
    std::stringstream ss;
    ss << in.rdbuf();
    // Drops surrounding whitespace such as a final newline. An empty file gives "" rather than
    // nothing, so callers test for both.
    return text::strip(ss.str());
}

std::string encrypt(db::Connection& conn, std::string_view plaintext,
                    std::optional<std::string_view> dk_in) {
    if (plaintext.empty())
        return "";
    // A non-empty key from the caller wins; an empty one counts as not given and falls back to the
    // vault.
    std::string key = dk_in && !dk_in->empty() ? std::string(*dk_in) : dk(conn).value_or("");
    if (!key.empty()) {
        std::string token = std::string(PREFIX) + fernet_for_dk(key).encrypt(plaintext);
        crypto::cleanse(key);
        return token;
    }
    // Without a data key only an existing legacy key may seal: a key file stored in clear beside
    // the data it protects is never made.
    auto legacy = legacy_key(conn);
    if (!legacy || legacy->empty())
        throw ValueError("Tallyworth is locked, so passwords cannot be saved. Sign in first.");
    auto f = crypto::Fernet::from_text(*legacy);
    if (!f)
        throw ValueError("The key file is not a valid key.");
    return std::string(LEGACY_PREFIX) + f->encrypt(plaintext);
}

std::string decrypt(db::Connection& conn, std::string_view token,
                    std::optional<std::string_view> dk_in) {
    if (token.empty())
        return "";
    // A "dk1:" token is tried with the data key only; there is no fallback to the legacy key.
    if (starts(token, PREFIX)) {
        std::string key = dk_in && !dk_in->empty() ? std::string(*dk_in) : dk(conn).value_or("");
        if (key.empty())
            throw ValueError(
                "Tallyworth is locked, so saved passwords cannot be read. Sign in first.");
        std::string body = ascii_or_throw(token.substr(PREFIX.size()));
        auto plain = fernet_for_dk(key).decrypt(body);
        crypto::cleanse(key);
        if (!plain)
            throw ValueError(
                "A saved password cannot be decrypted (it belongs to other data); enter it again.");
        return utf8_or_throw(std::move(*plain));
    }
    if (!starts(token, LEGACY_PREFIX))
        throw ValueError("Stored password is in an unknown format; enter it again.");
    auto legacy = legacy_key(conn);
    if (!legacy || legacy->empty()) {
        auto path = db_path_of(conn);
        // Only the file name goes into the message, not its full path.
        std::string name =
            fs::path(key_path_for_db(path ? *path : db::default_db())).filename().string();
        throw ValueError("The key file (" + name +
                         ") is missing, so saved passwords cannot be read. Enter the passwords "
                         "again.");
    }
    auto f = crypto::Fernet::from_text(*legacy);
    if (!f)
        throw ValueError("The key file is not a valid key.");
    std::string body = ascii_or_throw(token.substr(LEGACY_PREFIX.size()));
    auto plain = f->decrypt(body);
    if (!plain)
        throw ValueError("Saved password cannot be decrypted with this key file; enter it again.");
    return utf8_or_throw(std::move(*plain));
}

// Includes companies whose value is NULL or empty, unlike acct_tokens, so callers check the prefix
// themselves.
db::Rows company_tokens(db::Connection& conn) {
    if (!has_column(conn, "companies", "email_password_enc"))
        return {};
    return conn.query_stored("SELECT id, email_password_enc FROM companies");
}

db::Rows acct_tokens(db::Connection& conn) {
    if (!has_column(conn, "companies", "acct_password_enc"))
        return {};
    return conn.query_stored(
        "SELECT id, acct_password_enc FROM companies WHERE acct_password_enc IS NOT NULL AND "
        "acct_password_enc<>''");
}

std::vector<std::string> sealed_tokens(db::Connection& conn) {
    std::vector<std::string> all;
    for (const db::Row& r : company_tokens(conn))
        all.push_back(text_or_empty(r[1]));
    for (const db::Row& r : acct_tokens(conn))
        all.push_back(text_or_empty(r[1]));
    // An underscore is a wildcard in LIKE, so it is escaped: "mail_enc" matches, "mailXenc" does
    // not.
    for (const db::Row& r :
         conn.query_stored("SELECT value FROM app_settings WHERE key LIKE '%\\_enc' ESCAPE '\\'"))
        all.push_back(text_or_empty(r[0]));
    if (has_column(conn, "employees", "stub_pin_enc"))
        for (const db::Row& r : conn.query_stored(
                 "SELECT stub_pin_enc FROM employees WHERE stub_pin_enc IS NOT NULL AND "
                 "stub_pin_enc<>''"))
            all.push_back(text_or_empty(r[0]));
    // Keeps the "dk1:" values and drops empty and legacy ones, which the data key does not open.
    std::vector<std::string> out;
    for (auto& t : all)
        if (starts(t, PREFIX))
            out.push_back(std::move(t));
    return out;
}

std::pair<int, int> readable(db::Connection& conn, std::optional<std::string_view> dk_in) {
    int ok = 0, bad = 0;
    for (const std::string& t : sealed_tokens(conn)) {
        // The plaintext is discarded; only success or failure matters. With no key at hand every
        // token counts as bad, so three tokens give {0, 3}. Other exceptions pass through to the
        // caller.
        try {
            decrypt(conn, t, dk_in);
            ++ok;
        } catch (const ValueError&) {
            ++bad;
        }
    }
    return {ok, bad};
}

// Reports every failure as nothing instead of throwing, so one bad token does not stop
// rewrap_legacy. The prefix is cut off without being checked; callers check it first.
std::optional<std::string> legacy_decrypt(std::string_view token,
                                          std::optional<std::string_view> key) {
    if (!key || key->empty())
        return std::nullopt;
    auto f = crypto::Fernet::from_text(*key);
    if (!f)
        return std::nullopt;
    // substr throws when the start lies past the end. The prefix has 8 characters, so a token of 5
    // gives an empty body instead.
    std::string_view body = token.substr(std::min(token.size(), LEGACY_PREFIX.size()));
    for (unsigned char c : body)
        if (c > 127)
            return std::nullopt;
    auto plain = f->decrypt(body);
    if (!plain || !text::valid_utf8(*plain))
        return std::nullopt;
    return plain;
}

std::pair<int, int> rewrap_legacy(db::Connection& conn, std::optional<std::string_view> key,
                                  std::string_view dk_new) {
    int rewrapped = 0, cleared = 0;
    // Call it once per stored token, as each call adds to one of the counters. A token that does
    // not open, or opens to an empty password, becomes "" and counts as cleared: three tokens of
    // which two open give {2, 1}.
    auto convert = [&](const std::string& value) -> std::string {
        auto plain = legacy_decrypt(value, key);
        if (plain && !plain->empty()) {
            ++rewrapped;
            return encrypt(conn, *plain, dk_new);
        }
        ++cleared;
        return "";
    };
    for (const db::Row& r : company_tokens(conn)) {
        std::string v = text_or_empty(r[1]);
        if (!starts(v, LEGACY_PREFIX))
            continue;
        conn.execute("UPDATE companies SET email_password_enc=? WHERE id=?", {convert(v), r[0]});
    }
    if (has_column(conn, "employees", "stub_pin_enc"))
        for (const db::Row& r : conn.query_stored(
                 "SELECT id, stub_pin_enc FROM employees WHERE stub_pin_enc LIKE 'fernet1:%'"))
            conn.execute("UPDATE employees SET stub_pin_enc=? WHERE id=?",
                         {convert(text_or_empty(r[1])), r[0]});
    for (const db::Row& r : conn.query_stored(
             "SELECT key, value FROM app_settings WHERE key LIKE '%\\_enc' ESCAPE '\\'")) {
        std::string v = text_or_empty(r[1]);
        if (!starts(v, LEGACY_PREFIX))
            continue;
        conn.execute("UPDATE app_settings SET value=? WHERE key=?", {convert(v), r[0]});
    }
    conn.commit();
    return {rewrapped, cleared};
}

void reseal(db::Connection& conn, std::string_view old_dk, std::string_view new_dk, bool commit) {
    // Values without the "dk1:" prefix come back unchanged, so NULL stays NULL and legacy tokens
    // stay as they are. A token the old key cannot open becomes "", since it would be just as
    // unreadable under the new key.
    auto conv = [&](const db::Value& value) -> db::Value {
        std::string v = text_or_empty(value);
        if (!starts(v, PREFIX))
            return value;
        try {
            return encrypt(conn, decrypt(conn, v, old_dk), new_dk);
        } catch (const ValueError&) {
            return std::string();
        }
    };
    for (const db::Row& r : company_tokens(conn))
        conn.execute("UPDATE companies SET email_password_enc=? WHERE id=?", {conv(r[1]), r[0]});
    for (const db::Row& r : acct_tokens(conn))
        conn.execute("UPDATE companies SET acct_password_enc=? WHERE id=?", {conv(r[1]), r[0]});
    for (const db::Row& r : conn.query_stored(
             "SELECT key, value FROM app_settings WHERE key LIKE '%\\_enc' ESCAPE '\\'"))
        conn.execute("UPDATE app_settings SET value=? WHERE key=?", {conv(r[1]), r[0]});
    if (has_column(conn, "employees", "stub_pin_enc"))
        for (const db::Row& r : conn.query_stored(
                 "SELECT id, stub_pin_enc FROM employees WHERE stub_pin_enc IS NOT NULL AND "
                 "stub_pin_enc<>''"))
            conn.execute("UPDATE employees SET stub_pin_enc=? WHERE id=?", {conv(r[1]), r[0]});
    // The encrypted column values must move to the new key along with the tokens, or the two would
    // need different data keys.
    fieldcrypt::reseal(conn, old_dk, new_dk);
    // With commit false the caller must commit, which lets it add its own changes first.
    if (commit)
        conn.commit();
}

} // namespace tw::secretbox
