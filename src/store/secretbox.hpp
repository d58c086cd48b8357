// Stored passwords sealed on their own ("dk1:" tokens under a key derived from the data key),
// the older "fernet1:" tokens under the legacy key file payroll.key (only ever read, never made
// on disk), their conversion, and the re-sealing of every token under a new data key.
#pragma once

#include "core/errors.hpp"
#include "store/db.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::crypto {
class Fernet;
}

namespace tw::secretbox {

inline constexpr std::string_view PREFIX = "dk1:";
inline constexpr std::string_view LEGACY_PREFIX = "fernet1:";

// A stored password that cannot be used; carries one sentence for the user.
class ValueError : public UserError {
public:
    using UserError::UserError;
};

// Seals one password ("" for an empty one).
std::string encrypt(db::Connection& conn, std::string_view plaintext,
                    std::optional<std::string_view> dk = std::nullopt);
// Opens one stored value ("" for an empty one); ValueError when it cannot.
std::string decrypt(db::Connection& conn, std::string_view token,
                    std::optional<std::string_view> dk = std::nullopt);
// The Fernet cipher of the stored-password key of a data key.
crypto::Fernet fernet_for_dk(std::string_view dk);
// The file of the connection's main database; nothing for one in memory.
std::optional<std::string> db_path_of(db::Connection& conn);
// The data key held for the connection's database.
std::optional<std::string> dk(db::Connection& conn);
// Every "dk1:" token in the database.
std::vector<std::string> sealed_tokens(db::Connection& conn);
// How many tokens the key opens and how many it does not.
std::pair<int, int> readable(db::Connection& conn, std::optional<std::string_view> dk);
// (id, email_password_enc) of every company; none without the column.
db::Rows company_tokens(db::Connection& conn);
// (id, acct_password_enc) of companies with a value; none without the column.
db::Rows acct_tokens(db::Connection& conn);

// The legacy key file's path: the database path with its extension replaced by ".key".
std::string key_path_for_db(const std::string& db_path);
// The legacy key of the connection's database (files are read, never made); nothing without one.
std::optional<std::string> legacy_key(db::Connection& conn);
// The plaintext of a legacy token, or nothing.
std::optional<std::string> legacy_decrypt(std::string_view token,
                                          std::optional<std::string_view> legacy_key);
// Converts every legacy token to a "dk1:" token under dk and commits: (re-sealed, emptied).
std::pair<int, int> rewrap_legacy(db::Connection& conn, std::optional<std::string_view> legacy_key,
                                  std::string_view dk);
// Re-seals every "dk1:" token and sealed column value from old_dk to new_dk.
void reseal(db::Connection& conn, std::string_view old_dk, std::string_view new_dk,
            bool commit = true);

} // namespace tw::secretbox
