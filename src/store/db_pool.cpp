#include "store/db_pool.hpp"

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "store/crypto.hpp"
#include "store/vault.hpp"

namespace tw::db_pool {

namespace {

constexpr std::size_t MAX_IDLE = 16; // one per server worker
// The most page cache an idle connection keeps: the pages of a company's pay it reads again and
// again stay, while those a large upload wrote go back to the allocator, and from it to the
// system, rather than wait in every idle connection until it closes.
constexpr int IDLE_CACHE = 16 * 1024 * 1024;

// The file a connection was opened on. While the connection is open its file stays allocated, so
// no other file on the device can have the same inode number: an equal pair is the same file.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

struct Idle {
    std::string path;
    std::string key_id; // the key's fingerprint, never the key
    FileId file;
    std::unique_ptr<db::Connection> conn;
};

struct Pool {
    std::mutex mutex;
    std::vector<Idle> idle;
};

Pool& pool() {
    static Pool* p = [] {
        auto* made = new Pool; // outlives every request thread at exit
        vault::on_forget([] { clear(); });
        return made;
    }();
    return *p;
}

std::optional<std::string> current_key_id(const std::string& path) {
    auto key = vault::get_key(path);
    if (!key)
        return std::nullopt;
    std::string id = vault::key_id(*key);
    crypto::cleanse(*key);
    return id;
}

void give_back(std::string path, std::string key_id, std::optional<FileId> file,
               db::Connection* c) {
    std::unique_ptr<db::Connection> conn(c);
    try {
        if (!conn->is_open() || !file)
            return;
        conn->rollback();
        if (conn->in_transaction())
            return;
        // Only while the key is still the one in use: a lock must leave no key in memory.
        if (current_key_id(path) != key_id)
            return;
        int cache = 0, most = 0;
        if (sqlite3_db_status(conn->handle(), SQLITE_DBSTATUS_CACHE_USED, &cache, &most, 0) ==
                SQLITE_OK &&
            cache > IDLE_CACHE)
            sqlite3_db_release_memory(conn->handle());
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        if (p.idle.size() >= MAX_IDLE)
            return;
        p.idle.push_back({std::move(path), std::move(key_id), *file, std::move(conn)});
    } catch (...) {
        // A connection that can't be rolled back is simply closed.
    }
}

} // namespace

std::shared_ptr<db::Connection> take(const std::string& path) {
    std::optional<std::string> key_id = path == ":memory:" ? std::nullopt : current_key_id(path);
    std::optional<FileId> file = key_id ? file_id(path) : std::nullopt;
    std::unique_ptr<db::Connection> conn;
    std::vector<Idle> stale;
    if (key_id && file) {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        // The one given back last first: its page cache is the one still current. A commit
        // drops the page cache of every other connection to the file, so the page drawn after a
        // save, taken from the connection that saved, needn't read and decrypt its pages again.
        for (std::size_t i = p.idle.size(); i-- > 0;) {
            Idle& it = p.idle[i];
            if (it.path != path)
                continue;
            if (it.key_id != *key_id || it.file != *file) {
                stale.push_back(std::move(it));
                p.idle.erase(p.idle.begin() + std::ptrdiff_t(i));
                continue;
            }
            conn = std::move(it.conn);
            p.idle.erase(p.idle.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    stale.clear(); // closed outside the lock
    if (!conn) {
        conn = std::make_unique<db::Connection>(db::connect(path));
        // The file as opened: a database made by this very connect has its inode only now.
        if (key_id && !file)
            file = file_id(path);
    }
    if (!key_id)
        return std::shared_ptr<db::Connection>(conn.release());
    return std::shared_ptr<db::Connection>(
        conn.release(),
        [path, id = *key_id, file](db::Connection* c) { give_back(path, id, file, c); });
}

void clear() {
    std::vector<Idle> closing;
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        closing.swap(p.idle);
    }
}

std::size_t idle() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.idle.size();
}

std::uint64_t idle_cache_bytes() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    std::uint64_t bytes = 0;
    for (const auto& i : p.idle) {
        int cache = 0, most = 0;
        if (sqlite3_db_status(i.conn->handle(), SQLITE_DBSTATUS_CACHE_USED, &cache, &most, 0) ==
            SQLITE_OK)
            bytes += std::uint64_t(cache);
    }
    return bytes;
}

} // namespace tw::db_pool
