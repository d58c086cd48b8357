#include "store/memvfs.hpp"

#include "store/crypto.hpp"
#include "store/db.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace tw::memvfs {

namespace {

// The images being served, by name; an open file keeps a view of its bytes.
std::mutex registry_mutex;
std::map<std::string, std::string_view, std::less<>> registry;

// The engine allocates this much for each open file and hands it back as a sqlite3_file.
struct MemFile {
    sqlite3_file base; // first, so the engine's pointer is ours
    const char* data;
    sqlite3_int64 size;
};

MemFile& mem(sqlite3_file* f) {
    return *reinterpret_cast<MemFile*>(f);
}

int file_close(sqlite3_file*) {
    return SQLITE_OK;
}

int file_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    const MemFile& m = mem(f);
    char* to = static_cast<char*>(out);
    sqlite3_int64 got = 0;
    if (offset < m.size)
        got = std::min<sqlite3_int64>(amount, m.size - offset);
    if (got > 0)
        std::memcpy(to, m.data + offset, std::size_t(got));
    // A database that was in WAL mode has no WAL file beside its image: its pages are all in the
    // image, so it is read as a rollback-journal database (a WAL one would need shared memory).
    static constexpr std::string_view MAGIC("SQLite format 3\0", 16);
    if (m.size >= 100 && std::string_view(m.data, 16) == MAGIC)
        for (sqlite3_int64 at : {18, 19})
            if (at >= offset && at < offset + got && m.data[at] == 2)
                to[at - offset] = 1;
    if (got < amount) {
        std::memset(to + got, 0, std::size_t(amount - got));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int file_write(sqlite3_file*, const void*, int, sqlite3_int64) {
    return SQLITE_IOERR_WRITE;
}

int file_truncate(sqlite3_file*, sqlite3_int64) {
    return SQLITE_IOERR_TRUNCATE;
}

int file_sync(sqlite3_file*, int) {
    return SQLITE_OK;
}

int file_size(sqlite3_file* f, sqlite3_int64* size) {
    *size = mem(f).size;
    return SQLITE_OK;
}

// One reader, nothing ever written: locks are not needed.
int file_lock(sqlite3_file*, int) {
    return SQLITE_OK;
}

int file_check_reserved(sqlite3_file*, int* reserved) {
    *reserved = 0;
    return SQLITE_OK;
}

int file_control(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}

int file_sector_size(sqlite3_file*) {
    return 512;
}

int file_characteristics(sqlite3_file*) {
    return SQLITE_IOCAP_IMMUTABLE;
}

const sqlite3_io_methods METHODS = {
    1,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_lock,
    file_check_reserved,
    file_control,
    file_sector_size,
    file_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

sqlite3_vfs* fallback(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// Only a served image opens: a journal, a WAL file or a temporary file would be a file on disk
// (or a name nobody serves), so the engine is refused one.
int vfs_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    f->pMethods = nullptr;
    if (!name || !(flags & SQLITE_OPEN_MAIN_DB))
        return SQLITE_CANTOPEN;
    std::lock_guard lock(registry_mutex);
    auto it = registry.find(std::string_view(name));
    if (it == registry.end())
        return SQLITE_CANTOPEN;
    MemFile& m = mem(f);
    m.data = it->second.data();
    m.size = sqlite3_int64(it->second.size());
    f->pMethods = &METHODS;
    if (out_flags)
        *out_flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs*, const char*, int) {
    return SQLITE_OK; // nothing of this layer is ever on disk
}

int vfs_access(sqlite3_vfs*, const char*, int, int* result) {
    *result = 0; // no journal or WAL file exists beside an image
    return SQLITE_OK;
}

int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    const std::size_t n = std::strlen(name);
    if (size <= 0 || n >= std::size_t(size))
        return SQLITE_CANTOPEN;
    std::memcpy(out, name, n + 1);
    return SQLITE_OK;
}

void* vfs_dl_open(sqlite3_vfs*, const char*) {
    return nullptr;
}

void vfs_dl_error(sqlite3_vfs*, int size, char* out) {
    if (size > 0)
        std::snprintf(out, std::size_t(size), "%s", "Extensions are not loaded here.");
}

void (*vfs_dl_sym(sqlite3_vfs*, void*, const char*))(void) {
    return nullptr;
}

void vfs_dl_close(sqlite3_vfs*, void*) {}

int vfs_randomness(sqlite3_vfs* vfs, int n, char* out) {
    return fallback(vfs)->xRandomness(fallback(vfs), n, out);
}

int vfs_sleep(sqlite3_vfs* vfs, int micros) {
    return fallback(vfs)->xSleep(fallback(vfs), micros);
}

int vfs_current_time(sqlite3_vfs* vfs, double* now) {
    return fallback(vfs)->xCurrentTime(fallback(vfs), now);
}

int vfs_last_error(sqlite3_vfs* vfs, int size, char* out) {
    return fallback(vfs)->xGetLastError(fallback(vfs), size, out);
}

int vfs_current_time64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    sqlite3_vfs* base = fallback(vfs);
    if (base->iVersion >= 2 && base->xCurrentTimeInt64)
        return base->xCurrentTimeInt64(base, now);
    double days = 0;
    const int rc = base->xCurrentTime(base, &days);
    *now = sqlite3_int64(days * 86400000.0);
    return rc;
}

sqlite3_vfs the_vfs = {
    2,
    int(sizeof(MemFile)),
    512,
    nullptr,
    VFS_NAME,
    nullptr,
    vfs_open,
    vfs_delete,
    vfs_access,
    vfs_full_pathname,
    vfs_dl_open,
    vfs_dl_error,
    vfs_dl_sym,
    vfs_dl_close,
    vfs_randomness,
    vfs_sleep,
    vfs_current_time,
    vfs_last_error,
    vfs_current_time64,
    nullptr,
    nullptr,
    nullptr,
};

void register_once() {
    static std::once_flag once;
    static int rc = SQLITE_OK;
    std::call_once(once, [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (!base) {
            rc = SQLITE_ERROR;
            return;
        }
        the_vfs.pAppData = base;
        rc = sqlite3_vfs_register(&the_vfs, 0);
    });
    if (rc != SQLITE_OK)
        throw db::DatabaseError(std::string("The memory file layer could not be set up: ") +
                                    sqlite3_errstr(rc),
                                rc & 0xff);
}

} // namespace

ReadOnlyDatabase::ReadOnlyDatabase(std::string_view image) {
    register_once();
    {
        std::lock_guard lock(registry_mutex);
        do
            name_ = "twmem-" + crypto::hex(crypto::random_bytes(16));
        while (!registry.emplace(name_, image).second);
    }
    uri_ = "file:" + name_ + "?vfs=" + VFS_NAME + "&immutable=1";
    const int rc =
        sqlite3_open_v2(uri_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, VFS_NAME);
    std::string failure;
    if (rc != SQLITE_OK) {
        failure = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    } else {
        // Sorting and temporary tables stay in memory, and the connection refuses writes even
        // before the engine would find the file read-only.
        char* err = nullptr;
        if (sqlite3_exec(db_, "PRAGMA temp_store = MEMORY; PRAGMA query_only = 1", nullptr, nullptr,
                         &err) != SQLITE_OK)
            failure = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
    }
    if (!failure.empty()) {
        const int code = db_ ? sqlite3_errcode(db_) : rc;
        sqlite3_close(db_);
        db_ = nullptr;
        std::lock_guard lock(registry_mutex);
        registry.erase(name_);
        throw db::DatabaseError(failure, code & 0xff);
    }
}

ReadOnlyDatabase::~ReadOnlyDatabase() {
    // Every statement goes first, so the close really closes the file before the image is
    // withdrawn.
    while (sqlite3_stmt* st = sqlite3_next_stmt(db_, nullptr))
        sqlite3_finalize(st);
    sqlite3_close(db_);
    std::lock_guard lock(registry_mutex);
    registry.erase(name_);
}

std::size_t images_served() {
    std::lock_guard lock(registry_mutex);
    return registry.size();
}

} // namespace tw::memvfs
