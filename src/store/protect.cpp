/*
 * Creates the encrypted database on first run, or turns a plain one into an encrypted one in steps
 * that can be resumed. encrypt_existing exports into a work file, verifies it, saves the key file
 * and only then swaps the names, so the files present tell how far a stopped run got. resume acts
 * on that before sign-in, when no key is at hand; finish_after_unlock does the rest once the key
 * is known. undo_unfinished_restore runs early in both setup and resume, so that neither builds on
 * a half-installed restore.
 */
#include "store/protect.hpp"

#include "core/atomic_file.hpp"
#include "core/text.hpp"
#include "store/crypto.hpp"
#include "store/secretbox.hpp"
#include "store/vault.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tw::protect {
namespace fs = std::filesystem;
namespace {

std::atomic<int> stop_step{0};

// Fires once: the exchange sets stop_step back to 0 when it matches, so a retry in the same
// process passes the step. 0 matches no step, because the steps in use start at 4.
void checkpoint(int step) {
    int expected = step;
    if (stop_step.compare_exchange_strong(expected, 0))
        throw std::runtime_error("stopped after step " + std::to_string(step));
}

bool file_exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::string counts_text(const Counts& c) {
    std::string out = "{";
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (i)
            out += ", ";
        out += "'" + c[i].first + "': " + std::to_string(c[i].second);
    }
    return out + "}";
}

std::optional<std::string> read_old_key(const std::string& db_path) {
    std::string file = secretbox::key_path_for_db(db_path);
    if (!file_exists(file))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return text::strip(ss.str());
}

// An empty result becomes "", which is not "ok", so an integrity check that answers nothing counts
// as failed.
std::string first_text(db::Connection& conn, const std::string& sql) {
    auto rows = conn.query_stored(sql);
    if (rows.empty() || rows[0].size() == 0)
        return "";
    return db::value_text(rows[0][0]);
}

} // namespace

namespace testing {
void stop_after(int step) {
    stop_step = step;
}
} // namespace testing

std::string sql_str(std::string_view s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

Counts counts(db::Connection& conn) {
    Counts out;
    for (const db::Row& r : conn.query_stored(
             "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")) {
        std::string name = r.text("name");
        std::string quoted;
        // A double quote inside a table name is doubled so that the name stays one quoted
        // identifier: a"b becomes "a""b".
        for (char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        auto n = conn.query_stored("SELECT COUNT(*) FROM \"" + quoted + "\"");
        out.emplace_back(name, std::get<std::int64_t>(n[0][0]));
    }
    return out;
}

bool needs_setup(const std::string& db_path) {
    return !vault::exists(db_path);
}

bool has_plaintext_data(const std::string& db_path) {
    if (db::is_plaintext_file(db_path))
        return true;
    // Between the two renames of encrypt_existing the plain data exists only under this name.
    return db::is_plaintext_file(db_path + OLD_SUFFIX);
}

SetupResult setup(const std::string& db_path, std::optional<std::string_view> password,
                  bool keep_pending) {
    if (vault::exists(db_path))
        throw MigrationError("A password is already set up.");
    // A database a stopped restore put in place has no key file yet and is no one's data.
    undo_unfinished_restore(db_path);
    if (has_plaintext_data(db_path))
        return encrypt_existing(db_path, password, std::nullopt, keep_pending);
    std::error_code ec;
    // An encrypted database without its key file: a new key file would make data that no key
    // opens, so nothing is touched.
    if (file_exists(db_path) && fs::file_size(db_path, ec) > 0 && !ec)
        throw MigrationError(
            "Your payroll.db is encrypted but its key file is missing. Put the key file back, or "
            "restore both from a backup; nothing was changed.");
    vault::Created created = vault::create(db_path, password, false, keep_pending);
    for (const std::string& p : {db_path, db_path + "-journal"})
        if (file_exists(p) && fs::file_size(p, ec) == 0 && !ec)
            fs::remove(p);
    {
        // The key file is saved before the database is created, so a stop here does not leave an
        // encrypted database without the key file that opens it.
        std::lock_guard lock(vault::keyfile_lock());
        vault::save(db_path, created.doc);
    }
    // connect is given no key below, so the key is set for the path first.
    vault::set_key(db_path, created.dk);
    {
        db::Connection conn = db::connect(db_path);
        db::init_db(conn);
    }
    return {created.dk, created.recovery_key, Info{}};
}

Counts export_encrypted(const std::string& src_path, const std::string& dst_path,
                        const std::string& dk) {
    // A work file left by a stopped run would otherwise be attached as it is, and the export would
    // meet tables that already exist.
    if (file_exists(dst_path))
        fs::remove(dst_path);
    db::Connection conn = db::sqlc_connect(src_path);
    if (first_text(conn, "PRAGMA integrity_check") != "ok")
        throw MigrationError(
            "Your existing payroll.db failed its integrity check. Nothing was changed; restore it "
            "from a backup first.");
    Counts source = counts(conn);
    std::string attach =
        "ATTACH DATABASE " + sql_str(dst_path) + " AS enc KEY \"x'" + crypto::hex(dk) + "'\"";
    conn.execute(attach);
    // The statement's text holds the data key in hex, so it is wiped once the engine has run it.
    crypto::cleanse(attach);
    conn.query_stored("SELECT sqlcipher_export('enc')");
    // sqlcipher_export copies the schema and the rows but not user_version, so that number is
    // carried over by hand.
    std::int64_t version =
        std::get<std::int64_t>(conn.query_stored("PRAGMA main.user_version")[0][0]);
    conn.execute("PRAGMA enc.user_version = " + std::to_string(version));
    conn.execute("DETACH DATABASE enc");
    return source;
}

void verify(const std::string& path, const std::string& dk, const Counts& expected) {
    db::Connection conn = db::connect(path, dk);
    if (first_text(conn, "PRAGMA integrity_check") != "ok")
        throw MigrationError(
            "The encrypted copy failed its integrity check. Your original data was kept.");
    Counts found = counts(conn);
    // The two databases may list their tables in a different order, so both lists are sorted
    // before names and counts are compared.
    auto sorted = [](Counts c) {
        std::sort(c.begin(), c.end());
        return c;
    };
    if (sorted(found) != sorted(expected))
        throw MigrationError("The encrypted copy does not match the original (" +
                             counts_text(found) + " vs " + counts_text(expected) +
                             "). Your original data was kept.");
}

SetupResult encrypt_existing(const std::string& db_path, std::optional<std::string_view> password,
                             std::optional<std::string> dk, bool keep_pending) {
    std::optional<vault::Created> created;
    if (!dk) {
        created = vault::create(db_path, password, false, keep_pending);
        dk = created->dk;
    }
    std::string old_copy = db_path + OLD_SUFFIX;
    bool source_is_db = db::is_plaintext_file(db_path);
    std::string source = source_is_db ? db_path : old_copy;
    if (!source_is_db && !db::is_plaintext_file(old_copy))
        throw MigrationError("No unencrypted database was found to protect.");
    std::string work = db_path + ENC_SUFFIX;
    Counts source_counts = export_encrypted(source, work, *dk);
    checkpoint(4);
    verify(work, *dk, source_counts);
    auto old_key = read_old_key(db_path);
    std::pair<int, int> moved;
    {
        // The stored secrets are rewrapped in the work file only, so the plain source still goes
        // with the old key file if the run stops here.
        db::Connection conn = db::connect(work, *dk);
        moved = secretbox::rewrap_legacy(
            conn, old_key ? std::optional<std::string_view>(*old_key) : std::nullopt, *dk);
    }
    checkpoint(7);
    // The key file decides what a stopped run becomes. Without it, resume deletes the work file
    // and the plain data is the starting point again; with it, the run is completed by resume or
    // finish_after_unlock under the same key.
    if (created) {
        std::lock_guard lock(vault::keyfile_lock());
        vault::save(db_path, created->doc);
    }
    checkpoint(8);
    // When the source is the moved-aside copy, db_path holds no plain database and an earlier run
    // has already done this rename.
    if (source_is_db)
        fs::rename(db_path, old_copy);
    checkpoint(9);
    // A stop between the two renames leaves no file at db_path; resume then finds the work file
    // beside the old copy and does this rename itself.
    fs::rename(work, db_path);
    checkpoint(10);
    Info info;
    info.migrated = true;
    std::int64_t total = 0;
    for (const auto& [name, n] : source_counts)
        total += n;
    info.rows = total;
    info.tables = static_cast<std::int64_t>(source_counts.size());
    info.secrets_rewrapped = moved.first;
    info.secrets_cleared = moved.second;
    vault::set_key(db_path, *dk);
    // db_path now holds the encrypted file, so finish_after_unlock does not call back into this
    // function. Passing the counts spares it a second count of the old copy before it verifies and
    // deletes.
    finish_after_unlock(db_path, *dk, source_counts);
    std::optional<std::string> rk;
    if (created)
        rk = created->recovery_key;
    return {*dk, rk, info};
}

bool undo_unfinished_restore(const std::string& db_path) {
    if (db_path.empty() || db_path == ":memory:")
        return false;
    const std::string marker = db_path + RESTORE_PENDING;
    // symlink_status does not follow links, so a dangling link counts as present. So does a path
    // whose status can't be read, and the removal then reports the error.
    const auto present = [](const std::string& p) {
        std::error_code ec;
        return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
    };
    const auto gone = [&](const std::string& p) {
        for (const char* side : {"", "-journal", "-wal", "-shm"})
            if (present(p + side))
                fs::remove(p + side); // a file that can't go stops set-up with its error
    };
    // Never while a restore of this process is installing.
    std::lock_guard hold(vault::keyfile_lock());
    if (!present(marker)) {
        // Stopped while the marker itself was written: nothing else had been made.
        if (present(marker + ".tmp"))
            fs::remove(marker + ".tmp");
        return false;
    }
    const fs::path folder = fs::absolute(db_path).parent_path();
    if (vault::exists(db_path)) {
        gone(marker + ".tmp");
        gone(marker);
        atomic_file::sync_folder(folder);
        return false;
    }
    const std::string key_file = vault::vault_path_for_db(db_path);
    for (const std::string& p : {db_path + RESTORE_PART, db_path, key_file + ".tmp", key_file})
        gone(p);
    // The marker goes last, once nothing it speaks for is left.
    atomic_file::sync_folder(folder);
    // The other deletions were flushed first: if the marker's removal reached the disk before
    // them, a power cut could leave remains with nothing to say that they are unfinished.
    gone(marker + ".tmp");
    gone(marker);
    atomic_file::sync_folder(folder);
    return true;
}

void resume(const std::string& db_path) {
    undo_unfinished_restore(db_path);
    std::string work = db_path + ENC_SUFFIX;
    if (vault::exists(db_path)) {
        if (!file_exists(db_path) && file_exists(work) && file_exists(db_path + OLD_SUFFIX))
            fs::rename(work, db_path);
        return;
    }
    // Without a key file nothing on the disk holds the work file's key, so the copy is of no use;
    // the plain source has not been moved yet.
    if (file_exists(work))
        fs::remove(work);
}

std::vector<std::string> finish_after_unlock(const std::string& db_path, const std::string& dk,
                                             std::optional<Counts> given) {
    std::vector<std::string> messages;
    // A stop after the key file was saved but before the first rename leaves plain data at
    // db_path. The run is repeated with the key of this sign-in, so no second key file is made.
    if (db::is_plaintext_file(db_path)) {
        encrypt_existing(db_path, std::nullopt, dk);
        return {"Finished encrypting your data."};
    }
    std::string old_copy = db_path + OLD_SUFFIX;
    if (file_exists(old_copy)) {
        // A copy that no longer reads as a plain database was already being overwritten: its
        // check passed before that began, so only the deletion is left to finish.
        if (db::is_plaintext_file(old_copy)) {
            Counts c;
            if (given) {
                c = *given;
            } else {
                db::Connection plain = db::sqlc_connect(old_copy);
                c = counts(plain);
            }
            verify(db_path, dk, c);
        }
        // The copy's journal and write-ahead log can hold the same plain rows, so they go with it.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            vault::secure_delete(old_copy + suffix);
        messages.push_back("The unencrypted copy of your data was overwritten and deleted.");
        checkpoint(13);
    }
    std::string key_file = secretbox::key_path_for_db(db_path);
    if (file_exists(key_file)) {
        {
            db::Connection conn = db::connect(db_path, dk);
            std::int64_t left = 0;
            // The table may be absent, and counting the rows of a missing table would be an error.
            if (conn.query_stored(
                        "SELECT 1 FROM sqlite_master WHERE type='table' AND name='app_settings'")
                    .size())
                left = std::get<std::int64_t>(conn.query_stored(
                    "SELECT COUNT(*) FROM app_settings WHERE value LIKE 'fernet1:%'")[0][0]);
            for (const db::Row& r : secretbox::company_tokens(conn))
                if (db::value_text(r[1]).starts_with("fernet1:"))
                    ++left;
            // Secrets still in the old format are rewrapped before the old key file is deleted,
            // since that file holds the key that reads them.
            if (left > 0) {
                auto key = read_old_key(db_path);
                secretbox::rewrap_legacy(
                    conn, key ? std::optional<std::string_view>(*key) : std::nullopt, dk);
            }
        }
        vault::secure_delete(key_file);
        messages.push_back("The old key file payroll.key is no longer needed and was deleted.");
    }
    return messages;
}

} // namespace tw::protect
