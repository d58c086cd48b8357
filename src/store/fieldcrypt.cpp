/*
 * Encrypts chosen database columns, and the bank numbers inside pay-line JSON, under a key derived
 * from the database's data key. A sealed value is PREFIX followed by a Fernet token, so sealed and
 * plain text can share a column and be told apart on reading. Sealing and opening both go through
 * fernet(), which keeps derived ciphers in a cache, and hand a value back unchanged when there is
 * no key. seal_all brings plain values up to date and reseal moves sealed ones to a new key; both
 * walk COLUMNS and then the pay lines. forget_keys drops the cached ciphers and digests.
 */
#include "store/fieldcrypt.hpp"

#include <cstring>

#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/secretbox.hpp"
#include "store/vault.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tw::fieldcrypt {
namespace {

// Guards cache(). It isn't held while digests_mutex is taken, or the other way round, so the two
// can't deadlock.
std::mutex cache_mutex;
// Never destroyed: a key may still be forgotten by a static's destructor at exit.
std::map<std::string, std::shared_ptr<const crypto::Fernet>>& cache() {
    static auto& c = *new std::map<std::string, std::shared_ptr<const crypto::Fernet>>;
    return c;
}

// The digests held_digest remembers, by cipher (while it lives) and sealed text. Never destroyed,
// as the field-key cache.
struct HeldDigests {
    // Weak, so that remembered digests don't keep a cipher, and the key in it, alive after
    // forget_keys.
    std::weak_ptr<const crypto::Fernet> cipher;
    // The key is the shape's address in bytes followed by the sealed text; the value is the
    // digest.
    std::unordered_map<std::string, std::string> by_text;
};
std::mutex digests_mutex;
std::vector<HeldDigests>& held_digests() {
    static auto& d = *new std::vector<HeldDigests>;
    return d;
}
// The most remembered for one cipher: a few companies' people, many times over.
constexpr std::size_t MAX_HELD_DIGESTS = 20000;

// Drawn at random once per process, so digests compare equal only within one run and are of no use
// if stored.
const std::string& digest_key() {
    static const std::string& key = *new std::string(crypto::random_bytes(32));
    return key;
}

// The pointer leads into v and is good only while v lives; null for a value that isn't text.
const std::string* text_of(const db::Value& v) {
    return std::get_if<std::string>(&v);
}

// json member value as a db value (strings, numbers, null; anything else as null).
db::Value from_json(const json& j) {
    if (j.is_string())
        return j.get<std::string>();
    if (j.is_number_integer())
        return j.get<std::int64_t>();
    if (j.is_number_float())
        return j.get<double>();
    return std::monostate{};
}

// Only text is replaced. A number, boolean or object comes back as the original, so what from_json
// turned into null isn't lost on the way through sealing or opening.
json to_json(const db::Value& v, const json& original) {
    if (auto* s = text_of(v))
        return *s;
    return original;
}

json seal_member(const json& member, std::string_view dk) {
    return to_json(seal_value(from_json(member), dk), member);
}

json open_member(const json& member, std::string_view dk) {
    return to_json(open_value(from_json(member), dk), member);
}

// A pay line's stored detail when it is readable JSON holding a non-empty list of deposits.
std::optional<json> detail_with_deposits(const db::Value& stored) {
    auto* text = text_of(stored);
    if (!text)
        return std::nullopt;
    try {
        json detail = stored_json::loads(*text);
        if (detail.is_object() && detail.contains("deposits") && detail["deposits"].is_array() &&
            !detail["deposits"].empty())
            return detail;
    } catch (const std::exception&) {
        // not JSON: there is no deposit detail in it
    }
    return std::nullopt;
}

} // namespace

// The HKDF context that sets the column key apart from other keys made from the same data key.
// Another text gives another key, and values already sealed would no longer open.
const std::string_view INFO = "tallyworth-sealed-column-v1";
static_assert(std::string_view("tallyworth-sealed-column-v1").size() == 27);

// Table, column and row key. The names are joined into SQL as they stand, so they have to be plain
// literals. A column added here has its existing plain values sealed by the next seal_all.
const std::array<SealedColumn, 20> COLUMNS = {{
    {"employees", "ssn", "id"},
    {"bank_accounts", "routing", "id"},
    {"bank_accounts", "account", "id"},
    {"pay_deposits", "routing", "id"},
    {"pay_deposits", "account", "id"},
    {"ach_files", "content", "id"},
    {"employees", "photo", "id"},
    {"companies", "fund_gen_routing", "id"},
    {"companies", "fund_gen_account", "id"},
    {"companies", "fund_pay_routing", "id"},
    {"companies", "fund_pay_account", "id"},
    {"companies", "check_routing", "id"},
    {"companies", "check_account", "id"},
    {"companies", "ach_offset_routing", "id"},
    {"companies", "ach_offset_account", "id"},
    {"companies", "efw2_employer_pin", "id"}, // the SSA e-file PIN: a secret like a password
    {"tax_bank_accounts", "routing", "id"},
    {"tax_bank_accounts", "account", "id"},
    {"contractors", "tin", "id"},
    {"filed_forms", "filed_text", "id"}, // a W-2 as made carries SSNs
}};

// Picked out of COLUMNS once, on first use, so the two lists can't drift apart.
const std::set<std::string>& company_sealed() {
    static const std::set<std::string> s = [] {
        std::set<std::string> out;
        for (const auto& c : COLUMNS)
            if (std::string_view(c.table) == "companies")
                out.insert(c.column);
        return out;
    }();
    return s;
}

// The cipher for a data key, or null for an empty one: seal_value and open_value test for that
// before they dereference. The key is derived outside the lock, so two threads may both derive it;
// the first entry stays, and the other thread's cipher works just the same.
std::shared_ptr<const crypto::Fernet> fernet(std::string_view dk) {
    if (dk.empty())
        return nullptr;
    std::string key(dk);
    {
        std::lock_guard lock(cache_mutex);
        auto it = cache().find(key);
        if (it != cache().end()) {
            crypto::cleanse(key);
            return it->second;
        }
    }
    std::string field_key = vault::hkdf(dk, INFO);
    auto cipher = std::make_shared<const crypto::Fernet>(field_key);
    crypto::cleanse(field_key);
    std::lock_guard lock(cache_mutex);
    // Tested before adding, so up to nine ciphers are held and the tenth key empties the cache
    // first. A cipher still in use lives on through its shared pointer.
    if (cache().size() > 8) {
        // The map's keys are the data keys themselves. Overwriting them in place spoils the map's
        // order, so clear() has to follow under the same lock, with no lookup between.
        for (auto& [k, v] : cache())
            crypto::cleanse(const_cast<std::string&>(k));
        cache().clear();
    }
    cache().emplace(std::move(key), cipher);
    return cipher;
}

void forget_keys() {
    {
        std::lock_guard lock(cache_mutex);
        for (auto& [k, v] : cache())
            crypto::cleanse(const_cast<std::string&>(k));
        cache().clear();
    }
    std::lock_guard lock(digests_mutex);
    held_digests().clear();
}

std::size_t cache_size() {
    std::lock_guard lock(cache_mutex);
    return cache().size();
}

// Nothing when the connection has no path or the vault holds no key for it; callers turn that into
// an empty key, which leaves values as they are.
std::optional<std::string> dk_of(db::Connection& conn) {
    auto path = secretbox::db_path_of(conn);
    if (!path)
        return std::nullopt;
    return vault::get_key(*path);
}

// Looks at the prefix alone, not at whether the token opens. Text shorter than the prefix simply
// compares unequal.
bool is_sealed(std::string_view v) {
    return v.substr(0, PREFIX.size()) == PREFIX;
}

bool is_sealed(const db::Value& v) {
    auto* s = text_of(v);
    return s && is_sealed(*s);
}

// Sealing twice changes nothing, since text that already has the prefix is returned as it is. So
// are empty text, non-text values and anything given with an empty key.
db::Value seal_value(const db::Value& v, std::string_view dk) {
    auto* s = text_of(v);
    if (!s || s->empty() || is_sealed(*s) || dk.empty())
        return v;
    return std::string(PREFIX) + fernet(dk)->encrypt(*s);
}

// Expects text that starts with PREFIX. On failure it returns the sealed text itself, so a caller
// sees a value that is still sealed; reseal relies on this.
std::string open_with(const crypto::Fernet& cipher, const std::string& sealed) {
    std::string_view token = std::string_view(sealed).substr(PREFIX.size());
    // A Fernet token is base64 text, so a byte above 127 means this isn't one.
    for (unsigned char c : token)
        if (c > 127)
            return sealed;
    auto plain = cipher.decrypt(token);
    if (!plain || !text::valid_utf8(*plain))
        return sealed;
    return *plain;
}

std::string held_digest(const std::shared_ptr<const crypto::Fernet>& cipher,
                        const std::string& text) {
    return held_digest(cipher, text, nullptr);
}

// Lets sealed values be compared without keeping their plain text. Fernet uses a random IV, so one
// number sealed twice gives two different texts, yet both open to the same plain value and get the
// same digest.
std::string held_digest(const std::shared_ptr<const crypto::Fernet>& cipher,
                        const std::string& text, DigestShape shape) {
    // The digest of what the shape makes of a plain value; with no shape, of the value itself.
    const auto digest_of = [&](const std::string& plain) {
        // A shape that leaves nothing gives an empty digest, not the HMAC of empty text.
        if (!shape)
            return crypto::hmac_sha256(digest_key(), plain);
        std::string shaped = shape(plain);
        std::string digest =
            shaped.empty() ? std::string() : crypto::hmac_sha256(digest_key(), shaped);
        crypto::cleanse(shaped);
        return digest;
    };
    // Plain text is digested directly and not remembered, as there is no decryption to save.
    if (!cipher || !is_sealed(text))
        return digest_of(text);
    // Each shape's digests are remembered apart, under its address before the text.
    std::string key(sizeof shape, '\0');
    // The address has a fixed width, so keys of two shapes can't run into each other.
    std::memcpy(key.data(), &shape, sizeof shape);
    key += text;
    {
        std::lock_guard lock(digests_mutex);
        // Matched by the cipher object, not by its key. An expired entry locks to null and can't
        // match, as a null cipher has returned above.
        for (const auto& held : held_digests())
            if (held.cipher.lock() == cipher) {
                if (const auto it = held.by_text.find(key); it != held.by_text.end())
                    return it->second;
                break;
            }
    }
    // Decrypted outside the lock. If two threads do it at once they get equal digests, and the
    // first one stored stays.
    std::string plain = open_with(*cipher, text);
    std::string digest = digest_of(plain);
    crypto::cleanse(plain);
    std::lock_guard lock(digests_mutex);
    auto& all = held_digests();
    // A cipher gone (its key forgotten or replaced) takes its digests with it.
    std::erase_if(all, [](const HeldDigests& h) { return h.cipher.expired(); });
    // Searched afresh, since the list may have changed while the lock was released.
    auto held = std::find_if(all.begin(), all.end(),
                             [&](const HeldDigests& h) { return h.cipher.lock() == cipher; });
    if (held == all.end())
        held = all.insert(all.end(), HeldDigests{cipher, {}});
    // A full table is emptied whole; its digests are worked out again as they are asked for.
    if (held->by_text.size() >= MAX_HELD_DIGESTS)
        held->by_text.clear();
    held->by_text.emplace(std::move(key), digest);
    return digest;
}

// The reverse of seal_value. A result that is still sealed means there was no key or the token
// didn't open.
db::Value open_value(const db::Value& v, std::string_view dk) {
    auto* s = text_of(v);
    if (!s || !is_sealed(*s) || dk.empty())
        return v;
    return open_with(*fernet(dk), *s);
}

db::Value seal(db::Connection& conn, const db::Value& v) {
    auto dk = dk_of(conn);
    return seal_value(v, dk.value_or(""));
}

db::Value open_(db::Connection& conn, const db::Value& v) {
    auto dk = dk_of(conn);
    return open_value(v, dk.value_or(""));
}

std::string last4(const db::Value& v) {
    std::string t = db::value_text(v);
    // Letters and digits, as the change history keeps them.
    std::string masked = audit::mask("ssn", t);
    // Cuts off the mask's three bullets, three bytes each in UTF-8: from three bullets and 6789,
    // 13 bytes, the last 4 remain.
    return masked.empty() ? "" : masked.substr(std::string("\u2022\u2022\u2022").size());
}

std::set<std::string> cols(db::Connection& conn, const std::string& table) {
    std::set<std::string> out;
    std::string quoted = "\"";
    for (char c : table)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    for (const db::Row& r : conn.query_stored("PRAGMA table_info(" + quoted + ")"))
        out.insert(r.text("name"));
    return out;
}

// Takes accounts plain or sealed, since the last four are read from the opened value. They are
// stored in the clear beside the sealed number, and their member name is also how seal_all knows a
// line is done.
json seal_deposits_dk(const json& deps, std::string_view dk) {
    json out = json::array();
    if (!deps.is_array())
        return out;
    for (const json& rec : deps) {
        json copy = rec.is_object() ? rec : json::object();
        json account = copy.contains("account") ? copy["account"] : json();
        json routing = copy.contains("routing") ? copy["routing"] : json();
        copy["account_last4"] = last4(from_json(open_member(account, dk)));
        copy["routing"] = seal_member(routing, dk);
        copy["account"] = seal_member(account, dk);
        out.push_back(std::move(copy));
    }
    return out;
}

json seal_deposits(db::Connection& conn, const json& deps) {
    auto dk = dk_of(conn);
    return seal_deposits_dk(deps, dk.value_or(""));
}

// Returns how many column values and pay lines were sealed; corrected ssn_last4 values aren't
// counted. With commit false the caller has to commit.
std::int64_t seal_all(db::Connection& conn, std::optional<std::string> dk_in, bool commit) {
    std::string dk = dk_in && !dk_in->empty() ? *dk_in : dk_of(conn).value_or("");
    if (dk.empty())
        return 0;
    std::int64_t count = 0;
    std::map<std::string, std::set<std::string>> known;
    // Remembers a table's columns for this run, as COLUMNS names companies nine times. The
    // reference stays good because a std::map doesn't move its entries.
    auto columns_of = [&](const std::string& table) -> const std::set<std::string>& {
        auto it = known.find(table);
        if (it == known.end())
            it = known.emplace(table, cols(conn, table)).first;
        return it->second;
    };
    for (const auto& c : COLUMNS) {
        if (!columns_of(c.table).count(c.column))
            continue;
        std::string col = c.column, table = c.table, key = c.key;
        db::Rows rows =
            conn.query_stored("SELECT " + key + ", " + col + " FROM " + table + " WHERE " + col +
                              " IS NOT NULL AND " + col + "<>'' AND " + col + " NOT LIKE 'fv1:%'");
        for (const db::Row& r : rows) {
            // A number or blob would come back from seal_value unchanged and be counted for
            // nothing.
            if (!text_of(r[1]))
                continue;
            conn.execute("UPDATE " + table + " SET " + col + "=? WHERE " + key + "=?",
                         {seal_value(r[1], dk), r[0]});
            ++count;
        }
    }
    if (columns_of("employees").count("ssn_last4")) {
        for (const db::Row& r : conn.query_stored("SELECT id, ssn, ssn_last4 FROM employees")) {
            const db::Value& ssn = r[1];
            bool has_value = !std::holds_alternative<std::monostate>(ssn) &&
                             !(text_of(ssn) && text_of(ssn)->empty());
            // Opened first, because by now the column holds sealed text; a missing SSN gives an
            // empty last four.
            std::string wanted = has_value ? last4(open_value(ssn, dk)) : "";
            std::string stored = db::value_text(r[2]);
            if (stored != wanted)
                conn.execute("UPDATE employees SET ssn_last4=? WHERE id=?", {wanted, r[0]});
        }
    }
    if (columns_of("pay_lines").count("detail")) {
        db::Rows lines =
            conn.query_stored("SELECT id, detail FROM pay_lines WHERE detail LIKE '%\"routing\"%' "
                              "AND detail NOT LIKE '%\"account_last4\"%'");
        // The LIKE filter only narrows the rows by their text; a line is rewritten only if its
        // detail parses and holds deposits.
        for (const db::Row& r : lines) {
            auto detail = detail_with_deposits(r[1]);
            if (!detail)
                continue;
            (*detail)["deposits"] = seal_deposits_dk((*detail)["deposits"], dk);
            conn.execute("UPDATE pay_lines SET detail=? WHERE id=?",
                         {stored_json::dumps(*detail), r[0]});
            ++count;
        }
    }
    if (commit)
        conn.commit();
    return count;
}

// Doesn't commit: the caller decides when the new values take effect. Returns 0 without touching a
// row when either key is empty or both are equal.
std::int64_t reseal(db::Connection& conn, std::string_view old_dk, std::string_view new_dk) {
    if (old_dk.empty() || new_dk.empty() || old_dk == new_dk)
        return 0;
    std::int64_t count = 0;
    for (const auto& c : COLUMNS) {
        if (!cols(conn, c.table).count(c.column))
            continue;
        std::string col = c.column, table = c.table, key = c.key;
        db::Rows rows = conn.query_stored("SELECT " + key + ", " + col + " FROM " + table +
                                          " WHERE " + col + " LIKE 'fv1:%'");
        for (const db::Row& r : rows) {
            db::Value opened = open_value(r[1], old_dk);
            // Unchanged means the old key didn't open it, so the row keeps its sealed text and
            // isn't counted.
            if (opened == r[1])
                continue;
            conn.execute("UPDATE " + table + " SET " + col + "=? WHERE " + key + "=?",
                         {seal_value(opened, new_dk), r[0]});
            ++count;
        }
    }
    if (cols(conn, "pay_lines").count("detail")) {
        db::Rows lines =
            conn.query_stored("SELECT id, detail FROM pay_lines WHERE detail LIKE '%fv1:%'");
        for (const db::Row& r : lines) {
            auto detail = detail_with_deposits(r[1]);
            if (!detail)
                continue;
            json deps = json::array();
            for (const json& rec : (*detail)["deposits"]) {
                json copy = rec.is_object() ? rec : json::object();
                for (const char* m : {"routing", "account"}) {
                    json member = copy.contains(m) ? copy[m] : json();
                    // A member the old key can't open keeps its prefix and passes through unsealed
                    // twice over, while a plain one is sealed under the new key. The last four
                    // stay valid, as the number itself doesn't change.
                    copy[m] = seal_member(open_member(member, old_dk), new_dk);
                }
                deps.push_back(std::move(copy));
            }
            (*detail)["deposits"] = deps;
            conn.execute("UPDATE pay_lines SET detail=? WHERE id=?",
                         {stored_json::dumps(*detail), r[0]});
            ++count;
        }
    }
    return count;
}

// The value arrives already opened; this records the viewing and then returns it. The entry is
// given the field's name and a note, not the value.
std::string reveal(db::Connection& conn, std::optional<std::int64_t> company_id,
                   std::optional<std::int64_t> employee_id, const std::string& what,
                   const std::string& value, const std::string& entity,
                   std::optional<std::int64_t> entity_id, const std::string& shown_note) {
    // The caller's note wins. Otherwise "routing", for example, gives "Full bank routing number
    // shown".
    std::string note = !shown_note.empty() ? shown_note
                       : what == "ssn"     ? "Full SSN shown"
                                           : "Full bank " + what + " number shown";
    // A reveal that cannot be recorded is not made.
    audit::log_or_throw(conn, "viewed",
                        {.company_id = company_id,
                         .entity = entity,
                         .entity_id = entity_id,
                         .employee_id = employee_id,
                         .field = what,
                         .note = note,
                         .commit = true});
    return value;
}

} // namespace tw::fieldcrypt
