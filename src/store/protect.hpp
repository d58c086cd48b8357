// First-run encryption set-up, and the crash-safe encryption of an unencrypted database left by an
// earlier version: the plain data stays on disk until an encrypted copy has been checked twice,
// and an interrupted run is completed at the next start and sign-in.
#pragma once

#include "core/errors.hpp"
#include "store/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::protect {

// A failure of set-up or encryption; its sentence is shown to the user unchanged.
class MigrationError : public UserError {
public:
    using UserError::UserError;
};

inline constexpr const char* ENC_SUFFIX = ".encrypting";
inline constexpr const char* OLD_SUFFIX = ".plaintext-old";
// A new-computer restore copies the backup's database into "<db>.restoring" and keeps the marker
// "<db>.restore-pending" on disk from before that copy until the installation is complete.
inline constexpr const char* RESTORE_PART = ".restoring";
inline constexpr const char* RESTORE_PENDING = ".restore-pending";

// Row counts per table, in the order the database lists its tables.
using Counts = std::vector<std::pair<std::string, std::int64_t>>;

// What set-up did; the numbers are present only when old data was encrypted.
struct Info {
    bool migrated = false;
    std::optional<std::int64_t> rows;
    std::optional<std::int64_t> tables;
    std::optional<std::int64_t> secrets_rewrapped;
    std::optional<std::int64_t> secrets_cleared;
};
struct SetupResult {
    std::string dk;
    std::optional<std::string> recovery_key;
    Info info;
};

// Whether the database still needs first-run set-up (no key file).
bool needs_setup(const std::string& db_path);
// Whether an unencrypted database (the file itself or its moved-aside copy) is there to protect.
bool has_plaintext_data(const std::string& db_path);
// First run: key file plus a new encrypted database, or the encryption of old plain data.
// Leaves the data unlocked.
SetupResult setup(const std::string& db_path, std::optional<std::string_view> password,
                  bool keep_pending = false);
// Encrypts the old plain database in place (with a new key file, or with `dk` when one exists).
SetupResult encrypt_existing(const std::string& db_path,
                             std::optional<std::string_view> password = std::nullopt,
                             std::optional<std::string> dk = std::nullopt,
                             bool keep_pending = false);
// At start, before sign-in: completes or undoes an encryption a stop interrupted, and undoes a
// new-computer restore that never finished.
void resume(const std::string& db_path);
// A restore marker without a key file is an installation a stop cut short: its part file,
// database, key file, their temporary files and the marker are deleted, so set-up or the restore
// can start over; answers whether it did. A marker beside a key file is only left over (the
// installation got its key file) and goes alone.
bool undo_unfinished_restore(const std::string& db_path);
// After each sign-in: finishes a pending encryption; answers the messages for the screen.
std::vector<std::string> finish_after_unlock(const std::string& db_path, const std::string& dk,
                                             std::optional<Counts> counts = std::nullopt);

// The encrypted copy of a plain database; answers the source's row counts.
Counts export_encrypted(const std::string& src_path, const std::string& dst_path,
                        const std::string& dk);
// Checks an encrypted file against row counts; MigrationError when it does not match.
void verify(const std::string& path, const std::string& dk, const Counts& counts);
// Row counts of an open database.
Counts counts(db::Connection& conn);
// Text as an SQL string literal.
std::string sql_str(std::string_view s);

namespace testing {
// Makes the next encryption stop with an error right after the numbered step (0: never).
void stop_after(int step);
} // namespace testing

} // namespace tw::protect
