// The plain SQLite database of an older backup, read from memory only (store/memvfs): its test,
// and its import into a new encrypted database of this program's schema. Nothing stored in the
// old file (its triggers, views or any statement text) is ever run, and no name read from it is
// ever put into a statement.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw::backup {

// What the test of a plain image found: the first row of its integrity check and whether any
// object is named companies; an empty result when the engine refused the bytes.
struct PlainCheck {
    std::string result;
    bool has_companies = false;
};
PlainCheck check_plain(std::string_view data);

// Makes a new database at `target` (no file there yet), encrypted with `dk`, of this program's
// schema, filled with the columns of the plain image that the schema also has, in one
// transaction; the moves of the columns the old data lacked follow. The caller removes `target`
// when this throws.
void import_plaintext(std::string_view data, const std::string& target, std::string_view dk);
// import_plaintext, then every stored password sealed with the old key file (its contents, or
// none) is sealed again under `dk`, or cleared when it doesn't open.
void stage_plain(std::string_view data, std::optional<std::string_view> legacy_key,
                 const std::string& target, std::string_view dk);

namespace testing {
// Called inside the import after each table is copied, before anything is committed (a test's
// stop point; empty for none).
void on_table_copied(std::function<void(const std::string& table)> hook);
} // namespace testing

} // namespace tw::backup
