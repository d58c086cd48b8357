/*
 * Registers a SQLite file layer (VFS) as the default, so that connections opened afterwards read
 * the time from tw::clock. Only the two time callbacks are answered here; the others pass to the
 * previous default layer, whose pointer is kept in pAppData. A file is opened by that layer
 * itself, so reads, writes and locks on it don't come back through these functions.
 */
#include "store/sql_clock.hpp"

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/clock.hpp"

namespace tw::sql_clock {

namespace {

// SQLite counts time in milliseconds since noon of 24 November 4714 BC; 1970 began this many
// milliseconds after.
constexpr sqlite3_int64 UNIX_EPOCH_MS = 210866760000000LL;

// Each forwarder passes this layer as the first argument, not its own `v`, because the engine's
// layer may read its own pAppData.
sqlite3_vfs* base(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

sqlite3_int64 now_ms() {
    using namespace std::chrono;
    // tw::clock counts from 1970, so the offset is added after the cast to milliseconds: a clock
    // at exactly 1970 gives 210866760000000.
    return duration_cast<milliseconds>(tw::clock::now().time_since_epoch()).count() + UNIX_EPOCH_MS;
}

int current_time64(sqlite3_vfs*, sqlite3_int64* now) {
    *now = now_ms();
    return SQLITE_OK;
}

// The same moment as a Julian day number: 210866760000000 / 86400000 = 2440587.5, the half because
// these days begin at noon.
int current_time(sqlite3_vfs*, double* now) {
    *now = double(now_ms()) / 86400000.0;
    return SQLITE_OK;
}

int vfs_open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* out) {
    return base(v)->xOpen(base(v), name, f, flags, out);
}
int vfs_delete(sqlite3_vfs* v, const char* name, int sync) {
    return base(v)->xDelete(base(v), name, sync);
}
int vfs_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return base(v)->xAccess(base(v), name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return base(v)->xFullPathname(base(v), name, n, out);
}
void* vfs_dl_open(sqlite3_vfs* v, const char* name) {
    return base(v)->xDlOpen(base(v), name);
}
void vfs_dl_error(sqlite3_vfs* v, int n, char* out) {
    base(v)->xDlError(base(v), n, out);
}
void (*vfs_dl_sym(sqlite3_vfs* v, void* h, const char* name))(void) {
    return base(v)->xDlSym(base(v), h, name);
}
void vfs_dl_close(sqlite3_vfs* v, void* h) {
    base(v)->xDlClose(base(v), h);
}
int vfs_randomness(sqlite3_vfs* v, int n, char* out) {
    return base(v)->xRandomness(base(v), n, out);
}
int vfs_sleep(sqlite3_vfs* v, int micros) {
    return base(v)->xSleep(base(v), micros);
}
int vfs_last_error(sqlite3_vfs* v, int n, char* out) {
    return base(v)->xGetLastError ? base(v)->xGetLastError(base(v), n, out) : 0;
}
int vfs_set_system_call(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr p) {
    // the_vfs declares version 3 whatever the engine's layer is, and these three members exist
    // only from version 3 on, so the version is checked before they are touched.
    return base(v)->iVersion >= 3 ? base(v)->xSetSystemCall(base(v), name, p) : SQLITE_NOTFOUND;
}
sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs* v, const char* name) {
    return base(v)->iVersion >= 3 ? base(v)->xGetSystemCall(base(v), name) : nullptr;
}
const char* vfs_next_system_call(sqlite3_vfs* v, const char* name) {
    return base(v)->iVersion >= 3 ? base(v)->xNextSystemCall(base(v), name) : nullptr;
}

sqlite3_vfs the_vfs = {
    .iVersion = 3,
    .szOsFile = 0,
    .mxPathname = 0,
    .pNext = nullptr,
    .zName = "tw-clock",
    .pAppData = nullptr,
    .xOpen = vfs_open,
    .xDelete = vfs_delete,
    .xAccess = vfs_access,
    .xFullPathname = vfs_full_pathname,
    .xDlOpen = vfs_dl_open,
    .xDlError = vfs_dl_error,
    .xDlSym = vfs_dl_sym,
    .xDlClose = vfs_dl_close,
    .xRandomness = vfs_randomness,
    .xSleep = vfs_sleep,
    .xCurrentTime = current_time,
    .xGetLastError = vfs_last_error,
    .xCurrentTimeInt64 = current_time64,
    .xSetSystemCall = vfs_set_system_call,
    .xGetSystemCall = vfs_get_system_call,
    .xNextSystemCall = vfs_next_system_call,
};

} // namespace

void install() {
    // The outcome is kept beside the flag: a failed first call is not tried again, and every later
    // call throws the same error.
    static std::once_flag once;
    static int rc = SQLITE_OK;
    std::call_once(once, [] {
        // Looked up before registering; afterwards the default would be the_vfs itself and each
        // forwarder would call itself without end.
        sqlite3_vfs* engine = sqlite3_vfs_find(nullptr);
        if (!engine) {
            rc = SQLITE_ERROR;
            return;
        }
        // SQLite allocates this many bytes for the file object that the engine's xOpen fills, so
        // the size must be the engine's.
        the_vfs.szOsFile = engine->szOsFile;
        the_vfs.mxPathname = engine->mxPathname;
        the_vfs.pAppData = engine;
        rc = sqlite3_vfs_register(&the_vfs, 1);
    });
    if (rc != SQLITE_OK)
        throw std::runtime_error(std::string("The database's clock could not be set up: ") +
                                 sqlite3_errstr(rc));
}

} // namespace tw::sql_clock
