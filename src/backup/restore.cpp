#include "backup/restore.hpp"

#include "backup/names.hpp"
#include "backup/restored.hpp"
#include "backup/safety.hpp"
#include "core/json_value.hpp"
#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "store/commits.hpp"
#include "store/db.hpp"
#include "store/secretbox.hpp"
#include "store/vault.hpp"
#include "store/write_gate.hpp"
#include "taxes/tables/store.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace tw::backup {

namespace fs = std::filesystem;

namespace {

std::mutex hook_mutex;
std::function<void(std::string_view)> restore_hook;
std::atomic<int> parts_pages{0};

void reached(std::string_view step) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = restore_hook;
    }
    if (hook)
        hook(step);
}

std::optional<std::string_view> typed(const std::optional<std::string>& v) {
    if (!v || v->empty())
        return std::nullopt;
    return std::string_view(*v);
}

void remove_quietly(const std::string& path) noexcept {
    try {
        remove(path);
    } catch (...) {
        // a scratch file of encrypted pages that can't be deleted waits for the next clean-up
    }
}

// A key file's field as text, missing and null alike empty.
std::string field(const json& record, const char* key) {
    if (!record.is_object())
        return "";
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Whether key-file stamp `a` names an earlier moment than `b`: a stamp with its offset is that
// moment, one without (an older program's) the local clock's; text that is no stamp compares as
// text.
bool earlier_stamp(const std::string& a, const std::string& b) {
    const auto ma = local_time::local_moment(a), mb = local_time::local_moment(b);
    if (ma && mb)
        return *ma < *mb;
    return a < b;
}

// A key file's recovery slot; null when it has none.
json recovery_slot(const json& record) {
    if (!record.is_object() || !record.contains("slots") || !record["slots"].is_array())
        return json();
    for (const json& slot : record["slots"])
        if (slot.is_object() && slot.value("type", json()) == json("recovery"))
            return slot;
    return json();
}

// The NeedsCredentials to raise for a backup no given credential could be tried on: a backup
// made here before a new Recovery Key re-keyed the data says which credentials open it.
NeedsCredentials hinted(const std::string& conn_path, const Source& backup,
                        const NeedsCredentials& first) {
    json manifest;
    try {
        manifest = read_manifest(backup);
    } catch (const BackupError&) {
        return first;
    }
    json live = json::object();
    try {
        live = vault::load(conn_path);
    } catch (const std::exception&) {
        live = json::object(); // missing, damaged or of another format: no hint
    }
    const json copy =
        manifest.is_object() && manifest.contains("vault") && manifest["vault"].is_object()
            ? manifest["vault"]
            : json::object();
    const std::string created = field(live, "created_at");
    if (!json_value::equal(manifest.value("format", json()), FORMAT) || created.empty() ||
        field(copy, "created_at") != created)
        return first;
    // A new Recovery Key shows in the key file: another data key (key id) than the copy's, and
    // another recovery slot, made no earlier. A backup whose own key id differs from its copy's,
    // or whose copy has the key or the recovery slot of now, was altered, not made before a
    // re-key.
    const std::string copy_id = field(copy, "key_id");
    const json live_slot = recovery_slot(live), copy_slot = recovery_slot(copy);
    if (copy_id.empty() || field(manifest, "key_id") != copy_id ||
        field(live, "key_id") == copy_id || live_slot.is_null() || live_slot == copy_slot ||
        earlier_stamp(field(live, "recovery_created_at"), field(copy, "recovery_created_at")))
        return first;
    const bool same_password =
        field(copy, "password_changed_at") == field(live, "password_changed_at");
    const bool passphrase = numbers::truthy(manifest.value("has_passphrase", json()));
    return NeedsCredentials(
        std::string("This backup was made before you made a new Recovery Key, so it is locked "
                    "with the data key you had then. Enter ") +
        (same_password ? "your Tallyworth password (the same as now)"
                       : "the Tallyworth password you had when it was made") +
        ", or the Recovery Key you had then" + (passphrase ? ", or the backup passphrase" : "") +
        ".");
}

// This process's writers of the live file wait at its gate while the restore holds it; a
// transaction of the restore's own thread passes.
class WriterTurn {
public:
    explicit WriterTurn(const std::string& path) : gate_(db::gate_for(path)) {
        if (!gate_)
            return;
        try {
            held_ = gate_->enter(std::chrono::duration_cast<std::chrono::milliseconds>(BUSY_BOUND));
        } catch (const std::exception& e) {
            if (db::is_busy(e))
                throw BackupError(BUSY_RESTORE);
            throw;
        }
    }
    ~WriterTurn() {
        if (held_)
            gate_->leave();
    }
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

private:
    std::shared_ptr<db::WriteGate> gate_;
    bool held_ = false;
};

// The copy a test stops half-way: a few pages at a time, each part written through to the file
// as a large database's would be, with a look in after each.
void copy_in_steps(db::Connection& src, db::Connection& dst, int pages) {
    dst.execute("PRAGMA cache_size = 2");
    sqlite3_backup* b = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
    if (!b)
        throw db::DatabaseError(sqlite3_errmsg(dst.handle()), sqlite3_errcode(dst.handle()) & 0xff);
    int rc;
    while ((rc = sqlite3_backup_step(b, pages)) == SQLITE_OK || rc == SQLITE_BUSY ||
           rc == SQLITE_LOCKED) {
        if (rc == SQLITE_OK)
            reached("copying");
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int finish = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw db::DatabaseError(sqlite3_errstr(rc), rc & 0xff);
    if (finish != SQLITE_OK)
        throw db::DatabaseError(sqlite3_errmsg(dst.handle()), finish & 0xff);
}

// Copies the staged database into the live file in place. The engine writes it as one
// transaction of the live file with its rollback journal, so a stop half-way leaves a hot
// journal that puts the old data back at the next open.
void copy_into_live(const std::string& staged, const std::string& conn_path, std::string_view dk) {
    db::Connection src = db::connect(staged, std::string(dk));
    db::Connection dst = db::connect(conn_path, std::string(dk));
    try {
        const auto mode = dst.query_one("PRAGMA journal_mode");
        const std::string journal = mode && mode->size() > 0 ? db::value_text((*mode)[0]) : "";
        if (journal != "delete" && journal != "truncate" && journal != "persist")
            throw std::logic_error("The live database must keep a rollback journal for a restore.");
        // The copy's commit is on the disk before the restore says it is done.
        dst.execute("PRAGMA synchronous = FULL");
        const int pages = parts_pages.load();
        if (pages > 0)
            copy_in_steps(src, dst, pages);
        else
            copy_pages(src, dst, BUSY_RESTORE);
        db::note_pages_replaced();
    } catch (...) {
        // A copy stopped partway has replaced some pages too.
        db::note_pages_replaced();
        src.close();
        dst.close();
        throw;
    }
    src.close();
    dst.close();
}

} // namespace

Restored restore(const std::string& conn_path, const Source& backup,
                 std::optional<std::string> passphrase, std::optional<std::string> password,
                 std::optional<std::string> recovery, const Exclusive& exclusive) {
    const std::optional<std::string> dk = vault::get_key(conn_path);
    if (!dk || dk->empty())
        throw BackupError("Sign in before restoring a backup.");

    Opened opened;
    try {
        opened = open_backup(backup, typed(passphrase), typed(password), typed(recovery), *dk);
    } catch (const NeedsCredentials& e) {
        throw hinted(conn_path, backup, e);
    }

    Restored result;
    result.manifest = opened.manifest;
    auto steps = [&] {
        // The gates keep every other writer out from here to the schema update: what anyone
        // commits is either in the safety backup or comes after the restored data.
        const WriterTurn turn(conn_path);
        // A new Recovery Key made while the backup was being opened re-keyed the data: the
        // staging would then be under a key the data no longer has.
        if (vault::get_key(conn_path) != dk)
            throw BackupError("The data's key changed while the backup was being opened; "
                              "nothing was restored. Try again.");
        reached("held");

        std::string saved;
        std::string folder;
        Places before;
        {
            db::Connection conn = db::connect(conn_path);
            const auto settings = db::all_settings(conn);
            folder = local_dir(settings);
            before = places_of(settings);
            fs::create_directories(folder);
            if (auto it = settings.find("backup_passphrase_enc");
                it != settings.end() && !it->second.empty()) {
                try {
                    saved = secretbox::decrypt(conn, it->second);
                } catch (const secretbox::ValueError&) {
                    saved.clear(); // the safety backup still opens with the password
                }
            }
            conn.close();
        }

        // The safety backup is whole on the disk, under a name of its own, before the live data
        // is touched.
        const Built built = saved.empty() ? build(conn_path) : build(conn_path, saved);
        const Built safety{std::string(SAFETY_PREFIX) + stamp(built.file_name), built.bytes,
                           built.manifest};
        result.safety_file = save_file(safety, folder);
        reached("safety written");

        const std::string staged = staged_db(opened, *dk);
        try {
            reached("staged");
            copy_into_live(staged, conn_path, *dk);
        } catch (...) {
            remove_quietly(staged);
            throw;
        }
        remove(staged);
        reached("copied");

        db::Connection conn = db::connect(conn_path);
        try {
            db::init_db(conn);
            taxtables::after_schema(conn);
            note_restored(conn, opened.manifest, before);
        } catch (...) {
            conn.close();
            throw;
        }
        conn.close();
        reached("schema");
    };
    if (exclusive)
        exclusive(steps);
    else
        steps();
    return result;
}

namespace testing {
void on_restore_step(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(hook_mutex);
    restore_hook = std::move(hook);
}
void copy_in_parts(int pages) {
    parts_pages = pages;
}
} // namespace testing

} // namespace tw::backup
