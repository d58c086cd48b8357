#include "backup/backup.hpp"
#include "backup/plain_db.hpp"
#include "backup/restored.hpp"

#include "core/atomic_file.hpp"
#include "core/json_value.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/schema_gate.hpp"
#include "store/secretbox.hpp"
#include "store/transaction.hpp"
#include "store/vault.hpp"
#include "taxes/tables/store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tw::backup {

namespace fs = std::filesystem;

namespace {

// Fixed for good: every backup's own key is sealed under a key derived with this label.
constexpr std::string_view WRAP_LABEL = "tallyworth backup-key wrap1";
static_assert(WRAP_LABEL.size() == 27);

std::atomic<int> stop_step{0};
std::atomic<std::int64_t> busy_bound_ms{0};
std::atomic<int> kill_step{0};

void maybe_stop(int step) {
    if (kill_step.load() == step)
        ::raise(SIGKILL);
    if (stop_step.load() == step) {
        stop_step = 0;
        throw std::runtime_error("The restore was stopped for a test.");
    }
}

bool given(const std::optional<std::string>& v) {
    return v && !v->empty();
}

// Writes a scratch file readable by this user only.
void write_whole(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Could not write " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "Could not write " + path);
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "Could not write " + path);
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "Could not read " + path);
    // One read of the whole size, not a character at a time: a snapshot is the whole database.
    const std::streamoff size = in.tellg();
    std::string out(size > 0 ? std::size_t(size) : 0, '\0');
    in.seekg(0);
    if (size > 0 && !in.read(out.data(), size))
        throw std::system_error(EIO, std::generic_category(), "Could not read " + path);
    return out;
}

void remove_quietly(const std::string& path) noexcept {
    try {
        remove(path);
    } catch (...) {
        // A file that can't be deleted is left as it is.
    }
}

// Appends the file's bytes to the writer a piece at a time.
void write_file_into(atomic_file::Writer& out, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "Could not read " + path);
    std::string piece(std::size_t(1) << 20, '\0');
    while (in) {
        in.read(piece.data(), std::streamsize(piece.size()));
        const auto n = in.gcount();
        if (n > 0)
            out.write(std::string_view(piece.data(), std::size_t(n)));
    }
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(), "Could not read " + path);
}

} // namespace

void copy_pages(db::Connection& src, db::Connection& dst, std::string_view busy) {
    using clock = std::chrono::steady_clock;
    const std::int64_t set = busy_bound_ms.load();
    const auto bound =
        set > 0 ? std::chrono::milliseconds(set) : std::chrono::milliseconds(BUSY_BOUND);
    const auto until = clock::now() + bound;
    sqlite3_backup* b = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
    if (!b)
        throw db::DatabaseError(sqlite3_errmsg(dst.handle()), sqlite3_errcode(dst.handle()) & 0xff);
    int rc;
    // Another connection's write only delays the copy, which then sees its committed state; a
    // write left open for good (a stuck request) must not hang the page or the payroll that
    // asked for the copy, so the wait has an end.
    while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        const auto now = clock::now();
        if (now >= until)
            break;
        std::this_thread::sleep_for(
            std::min<clock::duration>(std::chrono::milliseconds(250), until - now));
    }
    const int finish = sqlite3_backup_finish(b);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        throw BackupError(std::string(busy));
    if (rc != SQLITE_DONE)
        throw db::DatabaseError(sqlite3_errstr(rc), rc & 0xff);
    if (finish != SQLITE_OK)
        throw db::DatabaseError(sqlite3_errmsg(dst.handle()), finish & 0xff);
}

std::string bk_kek(std::string_view dk) {
    return vault::hkdf(dk, WRAP_LABEL, 32);
}

std::string pp_kek(std::string_view passphrase, std::string_view salt, int log_n) {
    return vault::scrypt(passphrase, salt, log_n, 8, 1);
}

namespace {

std::mutex scratch_mutex;
// The scratch folder of the data opened at start; empty until then.
fs::path scratch_folder;

// Makes the folder when it is missing and holds it to its owner alone; a link or a file in
// its place is refused rather than written through.
void make_scratch(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "Could not create " + dir.string());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::system_error(ENOTDIR, std::generic_category(),
                                "Could not use the scratch folder " + dir.string());
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "Could not protect " + dir.string());
}

std::string fresh_in(const fs::path& dir) {
    for (;;) {
        const std::string path =
            (dir / ("lb-" + crypto::hex(crypto::random_bytes(8)) + ".db")).string();
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "Could not create " + path);
        ::close(fd);
        fs::remove(path);
        return path;
    }
}

} // namespace

std::string scratch_dir(const std::string& db_path) {
    return (fs::absolute(db_path).parent_path() / SCRATCH_DIR).string();
}

int open_scratch(const std::string& db_path) {
    if (db_path.empty() || db_path == ":memory:")
        return 0;
    const fs::path dir = scratch_dir(db_path);
    if (!fs::is_directory(dir.parent_path()))
        return 0;
    make_scratch(dir);
    // Whatever is here was left by a stop: encrypted pages nobody will read again.
    int swept = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::error_code ec;
        if (fs::remove_all(e.path(), ec) > 0 && !ec)
            ++swept;
    }
    std::lock_guard hold(scratch_mutex);
    scratch_folder = dir;
    return swept;
}

std::string tmp_path() {
    fs::path dir;
    {
        std::lock_guard hold(scratch_mutex);
        dir = scratch_folder;
    }
    // Before any data is opened (a lone tool, a test of the file format) there is no data
    // folder to hold the copies.
    if (dir.empty() || !fs::is_directory(dir.parent_path()))
        return fresh_in(fs::temp_directory_path());
    make_scratch(dir);
    return fresh_in(dir);
}

std::string tmp_path(const std::string& db_path) {
    const fs::path dir = scratch_dir(db_path);
    make_scratch(dir);
    return fresh_in(dir);
}

std::string save_file(const Built& built, const std::string& folder) {
    const std::string& name = built.file_name;
    const bool zip = name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
    const std::string stem = zip ? name.substr(0, name.size() - 4) : name;
    fs::path target = fs::path(folder) / name;
    std::error_code ec;
    for (int n = 2; fs::symlink_status(target, ec).type() != fs::file_type::not_found; ++n)
        target = fs::path(folder) / (stem + "-" + std::to_string(n) + (zip ? ".zip" : ""));
    // A backup is the copy of last resort: it is on the disk before anyone is told it exists.
    atomic_file::write(target, built.bytes, atomic_file::Sync::forced, 0600, ".part");
    return target.string();
}

void remove(const std::string& path) {
    for (const char* side : {"", "-journal", "-wal", "-shm"}) {
        const fs::path p = path + side;
        std::error_code ec;
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec)
            fs::remove(p);
    }
}

namespace {

// The live file's own bytes copied into `path` under a shared lock, which keeps every write off
// the file meanwhile (a write begun elsewhere waits for it; one left half-done was rolled back by
// taking it): its pages are already sealed under the data key, so none is opened and sealed
// again, which made a page-by-page copy most of a backup's time. False when the file can't be
// read so (the lock not taken at once, no file under the connection): the page copy does it.
bool copy_file_under_lock(db::Connection& src, const std::string& path) {
    sqlite3* h = src.handle();
    // A read transaction holds the shared lock until its end (a rollback); reading the schema
    // proves the key opens the file.
    std::optional<db::Transaction> reading;
    try {
        reading.emplace(src, db::Transaction::Kind::read);
        src.query("SELECT count(*) FROM sqlite_master");
    } catch (const std::exception&) {
        return false;
    }
    bool copied = false;
    sqlite3_file* file = nullptr;
    sqlite3_int64 size = 0;
    if (sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
        file->pMethods && file->pMethods->xFileSize(file, &size) == SQLITE_OK && size > 0) {
        // Written through the engine's own file layer, as the page copy writes it: the copy is
        // for its owner only, so the file is made first.
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        std::vector<sqlite3_int64> room(std::size_t(vfs->szOsFile) / sizeof(sqlite3_int64) + 1);
        auto* out = reinterpret_cast<sqlite3_file*>(room.data());
        int opened = 0;
        if (made >= 0 && ::close(made) == 0 &&
            vfs->xOpen(vfs, path.c_str(), out,
                       SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                       &opened) == SQLITE_OK) {
            // The engine's file layer writes at most 128 KiB less a byte at a call (a larger
            // write is cut to the low bits of its size and met as a full disk): 64 KiB pieces.
            std::string piece(std::size_t(64) << 10, '\0');
            copied = true;
            for (sqlite3_int64 at = 0; copied && at < size;) {
                const int n = int(std::min<sqlite3_int64>(sqlite3_int64(piece.size()), size - at));
                copied = file->pMethods->xRead(file, piece.data(), n, at) == SQLITE_OK &&
                         out->pMethods->xWrite(out, piece.data(), n, at) == SQLITE_OK;
                at += n;
            }
        }
        if (out->pMethods)
            copied = out->pMethods->xClose(out) == SQLITE_OK && copied;
    }
    return copied;
}

} // namespace

std::string snapshot(const std::string& db_path, std::string_view dk) {
    const std::string path = tmp_path(db_path);
    try {
        const db::schema_gate::Reading reading;
        db::Connection src = db::connect(db_path, std::string(dk));
        if (!copy_file_under_lock(src, path)) {
            remove(path);
            db::Connection dst = db::connect(path, std::string(dk));
            copy_pages(src, dst, BUSY_BACKUP);
            dst.close();
        }
        src.close();
    } catch (...) {
        remove_quietly(path);
        throw;
    }
    std::string bytes;
    try {
        bytes = read_whole(path);
    } catch (...) {
        remove_quietly(path);
        throw;
    }
    remove(path);
    return bytes;
}

void integrity_file(const std::string& path, std::string_view dk) {
    std::string result;
    bool has_companies = false;
    try {
        std::error_code size_error;
        const std::uintmax_t size = fs::file_size(path, size_error);
        db::Connection conn = db::connect(path, std::string(dk));
        // The engine's check sizes its work by the pages the header claims: the file must hold
        // them all before it is checked.
        auto whole = [&](const char* pragma) -> std::int64_t {
            const auto row = conn.query_one(pragma);
            const auto* n =
                row && row->size() > 0 ? std::get_if<std::int64_t>(&(*row)[0]) : nullptr;
            return n ? *n : 0;
        };
        const std::int64_t page_bytes = whole("PRAGMA page_size");
        const std::int64_t count = whole("PRAGMA page_count");
        if (size_error || page_bytes <= 0 || count < 0 ||
            std::uint64_t(count) > std::uint64_t(size) / std::uint64_t(page_bytes))
            throw db::DatabaseError("the database claims more pages than it holds", 11);
        auto row = conn.query_one("PRAGMA integrity_check");
        if (row && row->size() > 0)
            result = db::value_text((*row)[0]);
        has_companies =
            conn.query_one("SELECT name FROM sqlite_master WHERE name='companies'").has_value();
    } catch (const db::DatabaseError&) {
        result.clear();
    }
    if (result != "ok" || !has_companies)
        throw BackupError(FAILED_CHECK);
}

void integrity(std::string_view image, std::string_view dk) {
    const std::string path = tmp_path();
    try {
        write_whole(path, image);
        integrity_file(path, dk);
    } catch (...) {
        remove_quietly(path);
        throw;
    }
    remove(path);
}

void integrity(const ScratchFile& file, std::string_view dk) {
    // The engine opens a database by its name: the file takes one for the check, without a copy
    // where the system can.
    const std::string path = tmp_path();
    try {
        if (!file.link_to(path))
            fs::copy_file(file.path(), path);
        integrity_file(path, dk);
    } catch (...) {
        remove_quietly(path);
        throw;
    }
    remove(path);
}

std::string staged_db(const Opened& opened, std::string_view dk) {
    if (opened.legacy) {
        const std::string path = tmp_path();
        try {
            stage_plain(opened.db, opened.legacy_key, path, dk);
        } catch (...) {
            remove_quietly(path);
            throw;
        }
        return path;
    }
    if (!opened.dk)
        throw std::logic_error("A backup of the current format is opened with its data key.");
    if (!opened.db_file)
        throw std::logic_error("A backup of the current format is opened into a scratch file.");
    const std::string path = tmp_path();
    try {
        // A copy, so the opened backup stays as it was; the file system copies it without it
        // passing through memory.
        fs::copy_file(opened.db_file->path(), path);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        if (*opened.dk != dk) {
            db::Connection conn = db::connect(path, *opened.dk);
            std::string pragma = "PRAGMA rekey = \"x'" + crypto::hex(dk) + "'\"";
            try {
                conn.execute(pragma);
                crypto::cleanse(pragma);
                secretbox::reseal(conn, *opened.dk, dk);
            } catch (...) {
                crypto::cleanse(pragma);
                conn.close();
                throw;
            }
            conn.close();
        }
    } catch (...) {
        remove_quietly(path);
        throw;
    }
    return path;
}

json restore_new_install(const std::string& db_path, const Source& backup,
                         std::optional<std::string> password, std::optional<std::string> recovery,
                         std::optional<std::string> new_password) {
    if (vault::exists(db_path))
        throw BackupError(
            "This installation already has a password; restore from the Backup page instead.");
    json manifest = read_manifest(backup);
    if (!json_value::equal(manifest.value("format", json()), FORMAT))
        throw BackupError("This backup was made by version 1.4 or earlier. Set a password first, "
                          "then restore it on the Backup page.");
    const bool with_recovery = given(recovery) && !given(password);
    if (with_recovery) {
        if (auto rule = vault::check_password_rules(new_password.value_or("")))
            throw BackupError("To restore with your Recovery Key, also choose a new password. " +
                              *rule);
    }
    Opened opened;
    try {
        opened =
            open_backup(backup, std::nullopt,
                        given(password) ? std::optional<std::string_view>(*password) : std::nullopt,
                        given(recovery) ? std::optional<std::string_view>(*recovery) : std::nullopt,
                        std::nullopt);
    } catch (const WrongCredentials&) {
        throw vault::WrongPassword("Wrong password or Recovery Key for this backup.");
    }
    const std::string dk = *opened.dk;

    // One installation at a time, and never while set-up clears what a stopped one left.
    std::lock_guard hold(vault::keyfile_lock());
    // A restore that a stop cut short left a database without its key file: that goes first.
    protect::undo_unfinished_restore(db_path);
    if (vault::exists(db_path))
        throw BackupError(
            "This installation already has a password; restore from the Backup page instead.");
    for (const std::string& p : {db_path, db_path + "-journal"}) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec) && fs::file_size(p) == 0)
            fs::remove(p);
    }
    std::error_code ec;
    if (fs::symlink_status(db_path, ec).type() != fs::file_type::not_found)
        throw BackupError("A database already exists here; restore from the Backup page instead.");

    const std::string part = db_path + protect::RESTORE_PART;
    const std::string marker = db_path + protect::RESTORE_PENDING;
    const std::string key_file = vault::vault_path_for_db(db_path);
    const fs::path folder = fs::absolute(db_path).parent_path();
    try {
        // A part file left by a restore that was killed goes, with its side files.
        remove(part);
        // On the disk before anything of the installation is, so that a stop at any later
        // moment is undone at the next start (protect::undo_unfinished_restore).
        atomic_file::write(marker, "A restore from a backup is being installed.\n",
                           atomic_file::Sync::forced, 0600, ".tmp");
        maybe_stop(1);
        {
            // The backup's database as it is, still encrypted with its own data key, goes beside
            // its place, is forced to disk and is then renamed there with the folder synced: no
            // copy of it is made in the temporary folder, and a key file is never on the disk
            // without the database it opens.
            atomic_file::Writer part_file(db_path, 0600, atomic_file::Sync::forced,
                                          protect::RESTORE_PART);
            write_file_into(part_file, opened.db_file->path());
            maybe_stop(2);
            part_file.commit();
        }
        maybe_stop(3);
        vault::save(db_path, manifest["vault"]);
        maybe_stop(4);
        vault::set_key(db_path, dk);
        maybe_stop(5);
        if (with_recovery)
            vault::reset_with_recovery(db_path, *recovery, new_password);
        maybe_stop(6);
        {
            db::Connection conn = db::connect(db_path);
            db::init_db(conn);
            taxtables::after_schema(conn);
            note_restored(conn, manifest, std::nullopt);
            conn.close();
        }
        maybe_stop(7);
    } catch (...) {
        vault::forget(db_path);
        bool left = false;
        for (const std::string& p : {part, db_path, key_file, key_file + ".tmp"}) {
            remove_quietly(p);
            std::error_code still;
            left = left || fs::symlink_status(p, still).type() != fs::file_type::not_found;
        }
        // The marker stays while anything it speaks for does, so the next start clears that.
        if (!left)
            for (const std::string& p : {marker + ".tmp", marker})
                remove_quietly(p);
        throw;
    }
    // Installed: a marker that stays beside the key file is only a leftover, and goes at the next
    // start.
    remove_quietly(marker);
    try {
        atomic_file::sync_folder(folder);
    } catch (const std::exception&) {
        // the marker's deletion may not last a power cut; the next start removes it then
    }
    return manifest;
}

namespace testing {
void stop_after(int step) {
    stop_step = step;
}
void busy_bound(std::chrono::milliseconds bound) {
    busy_bound_ms = bound.count();
}
void kill_after(int step) {
    kill_step = step;
}
} // namespace testing

} // namespace tw::backup
