// Sealed column values ("fv1:" + Fernet token under a key derived from the data key): sealing
// and opening one value, the field-key cache, the sealing sweep, re-sealing under a new data
// key, deposit lines inside paycheck details, and the recorded reveal of one full value.
#pragma once

#include "store/db.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tw::crypto {
class Fernet;
}

namespace tw::fieldcrypt {

using json = nlohmann::ordered_json;

inline constexpr std::string_view PREFIX = "fv1:";
extern const std::string_view INFO;

struct SealedColumn {
    const char* table;
    const char* column;
    const char* key;
};
// The sealed columns in sweep order.
extern const std::array<SealedColumn, 20> COLUMNS;
// The sealed columns of companies.
const std::set<std::string>& company_sealed();

// The field cipher of a data key (cached); null for an empty key.
std::shared_ptr<const crypto::Fernet> fernet(std::string_view dk);
// Empties the field-key cache and the digests held_digest remembers.
void forget_keys();
// Entries in the field-key cache (for checks).
std::size_t cache_size();
// The data key held for the connection's database file.
std::optional<std::string> dk_of(db::Connection& conn);

bool is_sealed(std::string_view v);
inline bool is_sealed(const std::string& v) {
    return is_sealed(std::string_view(v));
}
inline bool is_sealed(const char* v) {
    return is_sealed(std::string_view(v));
}
bool is_sealed(const db::Value& v);
// The sealed form of non-empty plain text; every other value unchanged.
db::Value seal_value(const db::Value& v, std::string_view dk);
// The plain text of a sealed value that opens under the key; every other value unchanged.
db::Value open_value(const db::Value& v, std::string_view dk);
// Opens sealed text with a cipher; the text itself when it does not open.
std::string open_with(const crypto::Fernet& cipher, const std::string& sealed);
// A keyed digest (32 bytes) of what `text` holds: a sealed text opened with `cipher` first (with
// none, or when it does not open, the text itself). Its key is made at every start and never
// leaves the process, so two digests of this run of the program are equal just when the values
// are, and a digest tells nothing of its value. A sealed text's digest is remembered by its text,
// which opens to one value only, so a page of many sealed values opens each once.
std::string held_digest(const std::shared_ptr<const crypto::Fernet>& cipher,
                        const std::string& text);
// The same of what a shape makes of the value (its digits, say): empty where the shape gives
// nothing. Remembered by shape and sealed text.
using DigestShape = std::string (*)(std::string_view plain);
std::string held_digest(const std::shared_ptr<const crypto::Fernet>& cipher,
                        const std::string& text, DigestShape shape);
// seal_value / open_value with the connection's data key.
db::Value seal(db::Connection& conn, const db::Value& v);
db::Value open_(db::Connection& conn, const db::Value& v);
// The last four letters or digits of the value's text.
std::string last4(const db::Value& v);

// The table's column names ("PRAGMA table_info"); none for a missing table.
std::set<std::string> cols(db::Connection& conn, const std::string& table);
// Seals every plain sensitive value, corrects ssn_last4 and seals deposit lines; answers the count.
std::int64_t seal_all(db::Connection& conn, std::optional<std::string> dk = std::nullopt,
                      bool commit = true);
// Deposit-line records with account_last4 set and the numbers sealed.
json seal_deposits(db::Connection& conn, const json& deps);
json seal_deposits_dk(const json& deps, std::string_view dk);
// Moves every sealed value from the old data key to the new one; never commits.
std::int64_t reseal(db::Connection& conn, std::string_view old_dk, std::string_view new_dk);
// Records that a full SSN or bank number is shown, then answers it; fails when the record fails.
// The history's note says what was shown; `note` replaces the one made from `what`.
std::string reveal(db::Connection& conn, std::optional<std::int64_t> company_id,
                   std::optional<std::int64_t> employee_id, const std::string& what,
                   const std::string& value, const std::string& entity,
                   std::optional<std::int64_t> entity_id, const std::string& note = "");

} // namespace tw::fieldcrypt
