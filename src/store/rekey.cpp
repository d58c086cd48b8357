/*
 * Replaces the data key when a new Recovery Key is made, and repairs a replacement that was cut
 * short. new_recovery writes the new key file aside, re-keys the database after saving a copy of
 * it, stages re-keyed safety copies, and then renames the new key file into place; from that
 * rename on the new key counts. A failure before it goes back to the old key. A stop in between is
 * settled by repair_pre_rekey, which tries the files against the key it is given and leaves its
 * findings in two maps for the take_ functions to collect.
 */
#include "store/rekey.hpp"
#include "core/atomic_file.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "store/crypto.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace tw::rekey {

namespace fs = std::filesystem;

namespace {

constexpr const char* SAFETY_SIDE = ".rekey-tmp";
constexpr const char* PRE_REKEY = ".pre-rekey";
// The copy's temporary name while it is written; the sign-in clean-up removes a leftover.
constexpr const char* PRE_REKEY_PART = ".tmp";
// The name a copy being put back in the database's place has until it is whole.
constexpr const char* RESTORE_PART = ".restore-tmp";
std::string g_fail_at;
std::mutex g_maps_mutex;
std::map<std::string, std::string> g_repaired;
std::map<std::string, std::vector<std::string>> g_not_opening;

void fail_point(const char* step) {
    if (g_fail_at == step)
        throw std::runtime_error(std::string("Stopped at ") + step + ".");
}

void log(const std::string& level, const std::string& message) {
    std::cerr << "payroll " << level << ": " << message << "\n" << std::flush;
}

std::string norm(const std::string& p) {
    return fs::absolute(p).lexically_normal().string();
}
bool exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}
std::string file_name(const std::string& p) {
    return fs::path(p).filename().string();
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
        out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// A missing file is no error here and a real failure is only logged, so a leftover that can't be
// deleted does not turn a finished change into a failed one.
void remove_quiet(const std::string& p) {
    std::error_code ec;
    if (!fs::remove(p, ec) && ec && ec != std::errc::no_such_file_or_directory)
        log("WARNING", "Could not delete " + p + ": " + ec.message());
}

void copy_with_times(const std::string& src, const std::string& dst) {
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    fs::last_write_time(dst, fs::last_write_time(src));
}

// Streams `src` into a crash-safe writer.
void stream_into(atomic_file::Writer& out, const std::string& src) {
    std::ifstream in(src, std::ios::binary);
    if (!in)
        throw std::runtime_error("Could not read " + file_name(src) + ".");
    std::string chunk(1 << 20, '\0');
    // The last read usually comes up short and fails, yet gcount still counts its bytes: 2.5 MiB
    // goes out as two full chunks and one of half a MiB. The next read gets 0 bytes and ends the
    // loop.
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0)
        out.write(std::string_view(chunk.data(), std::size_t(in.gcount())));
    if (in.bad())
        throw std::runtime_error("Could not read " + file_name(src) + ".");
}

// The copy a stopped re-key is put back from: whole and on the disk before the key changes, so a
// power cut just after can't leave the database moved on and its copy half-written.
void copy_forced(const std::string& src, const std::string& dst) {
    atomic_file::Writer out(dst, 0600, atomic_file::Sync::forced, PRE_REKEY_PART);
    stream_into(out, src);
    out.commit();
    fs::last_write_time(dst, fs::last_write_time(src));
}

// The engine's companion files of a database: a journal or write-ahead log belongs to its file
// and must never meet another one.
const char* const COMPANIONS[] = {"-journal", "-wal", "-shm"};

void move_with_companions(const std::string& src, const std::string& dst) {
    fs::rename(src, dst);
    for (const char* c : COMPANIONS)
        if (exists(src + c))
            fs::rename(src + c, dst + c);
}

// Puts `copy` in the database's place only once a copy of it is proven to open with `dk`; the
// copy is on the disk before it takes the database's name.
void restore_copy(const std::string& copy, const std::string& db_path, const std::string& dk) {
    atomic_file::Writer out(db_path, 0600, atomic_file::Sync::forced, RESTORE_PART);
    stream_into(out, copy);
    if (opens(out.temp_path().string(), dk) != db::OpenStatus::Ok)
        throw std::runtime_error("The saved copy of the data does not open.");
    // The replaced file's journal or log goes before the restored copy takes the name; otherwise
    // the engine could apply it to the wrong file.
    for (const char* c : COMPANIONS)
        remove_quiet(db_path + c);
    out.commit();
    fs::last_write_time(db_path, fs::last_write_time(copy));
}

void rekey_statement(db::Connection& conn, const std::string& new_dk) {
    conn.execute("PRAGMA rekey = \"x'" + hex(new_dk) + "'\"");
}

bool plaintext(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    char head[16] = {};
    if (!in.read(head, 16))
        return false;
    // The length is given because the header's sixteenth byte is a NUL, at which a conversion from
    // the bare literal would stop.
    return std::string(head, 16) == std::string("SQLite format 3\0", 16);
}

std::vector<std::string> matching(const std::string& db_path, const std::string& tail) {
    std::vector<std::string> out;
    const fs::path db(db_path);
    const fs::path folder = db.parent_path().empty() ? fs::path(".") : db.parent_path();
    const std::string head = db.filename().string() + ".before-";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // The length test keeps head and tail from overlapping in a short name. A side file ends
        // in .rekey-tmp, so it is not listed among the .bak copies.
        if (name.size() >= head.size() + tail.size() && name.starts_with(head) &&
            name.ends_with(tail))
            out.push_back((folder / name).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

void testing::fail_at(const std::string& step) {
    g_fail_at = step;
}

// Connecting alone does not prove a key: the engine reads the first page only at a query, and
// under a wrong key that read fails as SQLITE_NOTADB. Other failures, such as a busy file, become
// Error, so that callers don't take a file that is merely unavailable for one under another key.
db::OpenStatus opens(const std::string& path, const std::string& dk) {
    if (!exists(path))
        return db::OpenStatus::Error;
    try {
        db::Connection conn = db::connect(path, dk);
        conn.query("SELECT count(*) FROM sqlite_master");
        conn.close();
        return db::OpenStatus::Ok;
    } catch (const db::DatabaseError& e) {
        return e.code() == SQLITE_NOTADB ? db::OpenStatus::NotDatabase : db::OpenStatus::Error;
    } catch (...) {
        return db::OpenStatus::Error;
    }
}

// The .pre-rekey copy stays after success, since the key file in force still holds the old key;
// the caller deletes it later. On a failure the copy is put back here before the error goes on.
std::string rekey(const KeyFile& kf, const std::string& db_path, const std::string& dk,
                  const std::string& new_dk) {
    const std::string pre = db_path + PRE_REKEY;
    db::Connection conn = db::connect(db_path, dk);
    try {
        // Moves the write-ahead log into the main file, because only the main file is copied
        // below.
        conn.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (...) {
        tw::log_ignored("Checkpointing the database before changing its key");
    }
    // Tells a failure before the copy was complete, when the key is unchanged and there is nothing
    // to put back, from one after it.
    bool copied = false;
    try {
        fail_point("copy");
        copy_forced(db_path, pre);
        copied = true;
        // Runs after the copy is made, so the copy still holds the values sealed to the old key.
        if (kf.reseal)
            kf.reseal(conn, dk, new_dk, false);
        fail_point("rekey");
        rekey_statement(conn, new_dk);
        conn.commit();
        conn.close();
    } catch (...) {
        // Closed first, so that this connection no longer holds the old file when another one
        // takes its name.
        conn.close();
        if (copied)
            restore_copy(pre, db_path, dk);
        throw;
    }
    return new_dk;
}

void rekey_file(const KeyFile& kf, const std::string& path, const std::string& dk,
                const std::string& new_dk) {
    db::Connection conn = db::connect(path, dk);
    try {
        if (kf.reseal)
            kf.reseal(conn, dk, new_dk, false);
        rekey_statement(conn, new_dk);
        conn.commit();
    } catch (...) {
        conn.close();
        throw;
    }
    conn.close();
}

// The keys come in the order of the undoing, from new_dk back to dk. Re-keying in place is tried
// first and proven by opening the file; a throw counts as a failure, and then the saved copy is
// put back if there is one.
void rekey_back(const KeyFile& kf, const std::string& db_path, const std::string& new_dk,
                const std::string& dk) {
    bool back = false;
    try {
        rekey_file(kf, db_path, new_dk, dk);
        back = opens(db_path, dk) == db::OpenStatus::Ok;
    } catch (...) {
        back = false;
    }
    if (back)
        return;
    if (exists(db_path + PRE_REKEY))
        restore_copy(db_path + PRE_REKEY, db_path, dk);
}

std::vector<std::string> safety_copies(const std::string& db_path) {
    return matching(db_path, ".bak");
}
std::vector<std::string> safety_side_files(const std::string& db_path) {
    return matching(db_path, std::string(".bak") + SAFETY_SIDE);
}

Staged stage_safety_copies(const KeyFile& kf, const std::string& db_path, const std::string& dk,
                           const std::string& new_dk) {
    Staged out;
    if (new_dk == dk)
        return out;
    for (const auto& copy : safety_copies(db_path)) {
        const std::string side = copy + SAFETY_SIDE;
        // A plain copy has no key to change, so it is neither staged nor reported as failed.
        if (plaintext(copy))
            continue;
        try {
            if (opens(copy, dk) == db::OpenStatus::Ok) {
                copy_with_times(copy, side);
                rekey_file(kf, side, dk, new_dk);
                // Only a side file that opens with the new key is staged. The copy itself keeps
                // the old key until install_safety_copies, so a renewal that fails only has to
                // delete the side files.
                if (opens(side, new_dk) == db::OpenStatus::Ok) {
                    out.staged.emplace_back(copy, side);
                    continue;
                }
            }
        } catch (...) {
            tw::log_ignored("Re-keying a safety copy");
        }
        remove_quiet(side);
        out.failed.push_back(file_name(copy));
    }
    return out;
}

json install_safety_copies(const Staged& staged) {
    json rekeyed = json::array();
    std::vector<std::string> not_opening = staged.failed;
    for (const auto& [copy, side] : staged.staged) {
        std::error_code ec;
        fs::rename(side, copy, ec);
        if (!ec) {
            rekeyed.push_back(file_name(copy));
        } else {
            remove_quiet(side);
            not_opening.push_back(file_name(copy));
        }
    }
    std::sort(not_opening.begin(), not_opening.end());
    return {{"copies_rekeyed", rekeyed}, {"copies_not_opening", not_opening}};
}

std::vector<std::string> finish_safety_copies(const std::string& db_path, const std::string& dk) {
    for (const auto& side : safety_side_files(db_path)) {
        // For payroll.db.before-a.bak.rekey-tmp the last 10 characters go, which leaves
        // payroll.db.before-a.bak.
        const std::string copy = side.substr(0, side.size() - std::strlen(SAFETY_SIDE));
        // dk is the key in force now. If the side file opens with it and the copy does not, the
        // stop came after the new key file was in place, so the install is finished here.
        // Otherwise the side file is dropped.
        if (opens(side, dk) == db::OpenStatus::Ok && opens(copy, dk) != db::OpenStatus::Ok) {
            std::error_code ec;
            fs::rename(side, copy, ec); // on failure the next sign-in tries again
        } else {
            remove_quiet(side);
        }
    }
    std::vector<std::string> out;
    for (const auto& copy : safety_copies(db_path))
        if (!plaintext(copy) && opens(copy, dk) == db::OpenStatus::NotDatabase)
            out.push_back(file_name(copy));
    return out;
}

std::string new_recovery(const KeyFile& kf, const std::string& db_path, const std::string& password,
                         const std::function<void(const std::string&)>& on_new_key, json* report) {
    // One key-file change at a time, from reading the old key file to the last clean-up: the
    // side files below have fixed names, and a password change meanwhile would be overwritten.
    std::unique_lock<std::recursive_timed_mutex> hold;
    if (kf.lock)
        hold = std::unique_lock(*kf.lock);
    json old = kf.load(db_path);
    const std::string dk = kf.unwrap_with_password(old, password);
    const std::string vault_path = kf.vault_path_for_db(db_path);
    const std::string vault_new = vault_path + ".new";
    const std::string pre = db_path + PRE_REKEY;
    if (exists(db_path)) {
        // What an earlier, interrupted attempt left is the sign-in repair's to judge; from here on
        // every side file belongs to this renewal, which alone may remove or put it back.
        auto leftovers = [&] {
            return exists(pre) || exists(vault_new) || !safety_side_files(db_path).empty();
        };
        // The repair clears leftovers only when the database opens with dk. The second test
        // therefore stops the renewal if anything remains, since its own files would overwrite
        // them.
        if (leftovers())
            repair_pre_rekey(kf, db_path, dk);
        if (leftovers())
            throw std::runtime_error(
                "files left by an earlier interrupted attempt could not be cleared up");
        if (opens(db_path, dk) != db::OpenStatus::Ok)
            throw std::runtime_error("your data file does not open with your key file; sign out "
                                     "and in again so that Tallyworth can repair it");
    }
    // What waits sealed to the old key (the clock's punches) is taken in while it still opens.
    if (exists(db_path) && kf.before_rekey)
        kf.before_rekey(db_path, dk);
    const std::string recovery = kf.new_recovery_key();
    // Handed out before the key file or the database's key changes, so if the callback throws, the
    // old key file still stands.
    if (on_new_key)
        on_new_key(recovery);
    std::string new_dk = dk;
    // Without a database there is nothing to re-key: the data key stays and only the Recovery Key
    // is new.
    if (exists(db_path)) {
        crypto::cleanse(new_dk); // the copy of the old key goes before its buffer is let go
        new_dk = crypto::random_bytes(32);
    }
    json doc = kf.build(new_dk, password, recovery);
    // A renewal changes neither the password nor the date of creation, so the old values replace
    // what build put in; null and empty ones are not carried over.
    for (const char* field : {"created_at", "password_changed_at"})
        if (old.contains(field) && !old[field].is_null() && old[field] != "")
            doc[field] = old[field];
    doc["pending_recovery"] = kf.seal_pending(new_dk, recovery);
    bool rekeyed = false;
    Staged staged;
    try {
        // Written aside before the database changes, so that the key of a re-keyed database is
        // already in a file if the run stops right after.
        kf.write_vault_side(vault_new, doc);
        if (exists(db_path)) {
            rekey(kf, db_path, dk, new_dk);
            rekeyed = true;
            fail_point("stage");
            staged = stage_safety_copies(kf, db_path, dk, new_dk);
        }
        fail_point("replace");
        // Up to here the old key file is in force and the block below goes back to the old key.
        // Once this rename succeeds the database needs the new one, so no step that can fail may
        // follow it inside this try.
        fs::rename(vault_new, vault_path);
    } catch (...) {
        for (const auto& side : safety_side_files(db_path))
            remove_quiet(side);
        // rekeyed is still false when rekey itself threw, because it has then dealt with its saved
        // copy already.
        if (rekeyed)
            rekey_back(kf, db_path, new_dk, dk);
        // The saved copy is deleted only once the database opens with the old key; otherwise it is
        // kept for repair_pre_rekey.
        if (!exists(db_path) || opens(db_path, dk) == db::OpenStatus::Ok) {
            remove_quiet(vault_new);
            remove_quiet(pre);
            remove_quiet(pre + PRE_REKEY_PART);
        } else {
            remove_quiet(vault_new);
        }
        throw;
    }
    kf.set_key(db_path, new_dk);
    if (new_dk != dk && kf.after_rekey)
        kf.after_rekey(db_path, new_dk);
    json result = {{"copies_rekeyed", json::array()}, {"copies_not_opening", json::array()}};
    // The change is final by now and the caller must still get the new Recovery Key, so an error
    // in the clean-up is logged and not passed on.
    try {
        remove_quiet(pre);
        remove_quiet(vault_new);
        result = install_safety_copies(staged);
    } catch (const std::exception& e) {
        log("ERROR", std::string("Clean-up after a new Recovery Key failed: ") + e.what());
        result = {{"copies_rekeyed", json::array()}, {"copies_not_opening", json::array()}};
    }
    if (report) {
        (*report)["copies_rekeyed"] = result["copies_rekeyed"];
        (*report)["copies_not_opening"] = result["copies_not_opening"];
    }
    return recovery;
}

// Finds a database that opens with dk but holds values dk can't read, while the saved copy has
// more readable ones. With 3 readable and 2 unreadable against 5 readable in the copy the answer
// is true; with none unreadable it is false whatever the copy holds. A count that fails answers
// false, so the database is not replaced on a doubt.
bool sealed_lost(const KeyFile& kf, const std::string& db_path, const std::string& pre,
                 const std::string& dk) {
    if (!kf.readable)
        return false;
    try {
        auto count = [&](const std::string& p) {
            db::Connection c = db::connect(p, dk);
            auto r = kf.readable(c, dk);
            c.close();
            return r;
        };
        auto [db_ok, db_bad] = count(db_path);
        auto [pre_ok, pre_bad] = count(pre);
        (void)pre_bad;
        return db_bad >= 1 && pre_ok > db_ok;
    } catch (...) {
        return false;
    }
}

std::optional<std::string> repair_pre_rekey(const KeyFile& kf, const std::string& db_path,
                                            const std::string& dk) {
    const std::string pre = db_path + PRE_REKEY;
    if (!exists(db_path))
        return std::nullopt;
    std::optional<std::string> kept;
    // The state Error leads to neither the restore nor the clean-up below, so the files stay as
    // they are for a later try.
    db::OpenStatus state = opens(db_path, dk);
    if (state == db::OpenStatus::Ok && exists(pre) && opens(pre, dk) == db::OpenStatus::Ok &&
        sealed_lost(kf, db_path, pre, dk))
        state = db::OpenStatus::NotDatabase;
    if (state == db::OpenStatus::NotDatabase && exists(pre) &&
        opens(pre, dk) == db::OpenStatus::Ok) {
        const fs::path folder = fs::absolute(db_path).parent_path();
        const std::string base =
            (folder / ("payroll-replaced-" + local_time::now("%Y%m%d-%H%M%S"))).string();
        const std::string vault_new = kf.vault_path_for_db(db_path) + ".new";
        // The unreadable file stays where it is until the copy is proven to open in its place.
        atomic_file::Writer out(db_path, 0600, atomic_file::Sync::forced, RESTORE_PART);
        stream_into(out, pre);
        if (opens(out.temp_path().string(), dk) != db::OpenStatus::Ok)
            throw std::runtime_error("The saved copy of the data does not open.");
        move_with_companions(db_path, base + ".db");
        // The key file set aside was written for the key the database was being changed to, so it
        // is kept under the same base name as the unreadable database.
        if (exists(vault_new))
            fs::rename(vault_new, base + ".vault");
        out.commit();
        fs::last_write_time(db_path, fs::last_write_time(pre));
        kept = file_name(base + ".db");
        {
            std::lock_guard lock(g_maps_mutex);
            g_repaired[norm(db_path)] = *kept;
        }
        log("WARNING",
            file_name(db_path) +
                " could not be read with the key file; the copy made before the "
                "interrupted new Recovery Key was put back (the unreadable file was kept as " +
                *kept + ").");
        state = opens(db_path, dk);
    }
    // The saved copy and the other leftovers go only after the database has opened with dk, either
    // at once or after the restore. An error here is logged and does not stop the sign-in.
    if (state == db::OpenStatus::Ok) {
        try {
            remove_quiet(pre);
            remove_quiet(pre + PRE_REKEY_PART);
            const std::string vault_path = kf.vault_path_for_db(db_path);
            remove_quiet(vault_path + ".new");
            remove_quiet(vault_path + ".tmp");
            auto lost = finish_safety_copies(db_path, dk);
            if (!lost.empty()) {
                std::lock_guard lock(g_maps_mutex);
                g_not_opening[norm(db_path)] = lost;
            }
        } catch (const std::exception& e) {
            log("ERROR", std::string("Clean-up at sign-in failed: ") + e.what());
        }
    }
    return kept;
}

// Answers once: the entry is erased as it is read, so a second call gets nothing until another
// repair. The path is normalised as it was when stored, so a relative and an absolute spelling
// find the same entry.
std::optional<std::string> take_repaired(const std::string& db_path) {
    std::lock_guard lock(g_maps_mutex);
    auto it = g_repaired.find(norm(db_path));
    if (it == g_repaired.end())
        return std::nullopt;
    std::string v = it->second;
    g_repaired.erase(it);
    return v;
}

std::vector<std::string> take_copies_not_opening(const std::string& db_path) {
    std::lock_guard lock(g_maps_mutex);
    auto it = g_not_opening.find(norm(db_path));
    if (it == g_not_opening.end())
        return {};
    auto v = it->second;
    g_not_opening.erase(it);
    return v;
}

} // namespace tw::rekey
