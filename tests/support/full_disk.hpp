// A disk that is full for some files: while a FullDisk lives, the database engine's file layer
// answers every write to a file whose path holds `piece` with SQLITE_FULL, as it does when the
// disk has no room left, and passes every other call to the file layer in place before it. The
// layer stays registered (not the default) afterwards, so a connection opened meanwhile keeps
// working.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tw::testing {

namespace full_disk_detail {

// Guards piece(), which a FullDisk sets and clears while connections on other threads may be
// reading it in open() and write().
inline std::mutex& piece_mutex() {
    static std::mutex m;
    return m;
}
inline std::string& piece() {
    static std::string p;
    return p;
}
// Atomic, so a test can read the count without the mutex while write() adds to it on another
// thread.
inline std::atomic<int>& refused() {
    static std::atomic<int> n{0};
    return n;
}

// The engine allocates szOsFile bytes and hands them over as a sqlite3_file*, so `base` has to
// stay the first member for the casts to hold. `real` points just past this struct, into the same
// allocation, so nothing here is freed separately.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool full;
};

// Null until the first FullDisk is made; every function below that forwards to it relies on that.
inline sqlite3_vfs*& below() {
    static sqlite3_vfs* v = nullptr;
    return v;
}

inline sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->real;
}

inline int close(sqlite3_file* f) {
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    return rc;
}
inline int read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    return real(f)->pMethods->xRead(real(f), p, n, at);
}
inline int write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    // Two conditions meet here: the path matched when the file was opened, and a piece is still
    // set now. A file opened during a FullDisk therefore writes normally again once the destructor
    // has cleared the piece, while one opened with no piece set is never refused.
    if (reinterpret_cast<File*>(f)->full) {
        std::lock_guard hold(piece_mutex());
        if (!piece().empty()) {
            // Refused before the layer below is called, so no part of the data reaches the file.
            ++refused();
            return SQLITE_FULL;
        }
    }
    return real(f)->pMethods->xWrite(real(f), p, n, at);
}
inline int truncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
inline int sync(sqlite3_file* f, int flags) {
    return real(f)->pMethods->xSync(real(f), flags);
}
inline int file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
inline int lock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}
inline int unlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
inline int reserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
inline int control(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
inline int sector(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
inline int characteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
// This and the next three carry the shared memory that write-ahead logging needs. They go straight
// through, so the index of a "full" database still works and is not counted.
inline int shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
inline int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
inline void shm_barrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}
inline int shm_unmap(sqlite3_file* f, int drop) {
    return real(f)->pMethods->xShmUnmap(real(f), drop);
}

// Version 2 of the file methods: no memory mapping, so every write goes through write().
inline const sqlite3_io_methods METHODS = {
    2,         close,    read,    write,  truncate,        sync,    file_size, lock,
    unlock,    reserved, control, sector, characteristics, shm_map, shm_lock,  shm_barrier,
    shm_unmap, nullptr,  nullptr,
};

inline int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    File* file = reinterpret_cast<File*>(f);
    // The bytes after File belong to the layer below; layer().szOsFile must include them.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    // Cleared first, so an open that fails below without touching the field reads as not opened.
    file->real->pMethods = nullptr;
    {
        std::lock_guard hold(piece_mutex());
        // Temporary files come with a null name and are never full. The empty check matters
        // because strstr finds an empty piece in any path. A piece "payroll.db" also matches
        // "payroll.db-journal" and "payroll.db-wal".
        file->full = name && !piece().empty() && std::strstr(name, piece().c_str()) != nullptr;
    }
    const int rc = below()->xOpen(below(), name, file->real, flags, out);
    // The layer below answers whether the file opened by setting its methods.
    f->pMethods = file->real->pMethods ? &METHODS : nullptr;
    // Returned unchanged even on failure; the engine closes a file whose methods are set whether
    // or not its open succeeded.
    return rc;
}
inline int remove(sqlite3_vfs*, const char* name, int dir_sync) {
    return below()->xDelete(below(), name, dir_sync);
}
inline int access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return below()->xAccess(below(), name, flags, out);
}
inline int full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return below()->xFullPathname(below(), name, n, out);
}
inline void* dl_open(sqlite3_vfs*, const char* name) {
    return below()->xDlOpen(below(), name);
}
inline void dl_error(sqlite3_vfs*, int n, char* out) {
    below()->xDlError(below(), n, out);
}
// Takes a library handle and a symbol name, and returns a pointer to a function.
inline void (*dl_sym(sqlite3_vfs*, void* h, const char* name))(void) {
    return below()->xDlSym(below(), h, name);
}
inline void dl_close(sqlite3_vfs*, void* h) {
    below()->xDlClose(below(), h);
}
inline int randomness(sqlite3_vfs*, int n, char* out) {
    return below()->xRandomness(below(), n, out);
}
inline int sleep(sqlite3_vfs*, int micros) {
    return below()->xSleep(below(), micros);
}
inline int current_time(sqlite3_vfs*, double* out) {
    return below()->xCurrentTime(below(), out);
}
inline int last_error(sqlite3_vfs*, int n, char* out) {
    return below()->xGetLastError ? below()->xGetLastError(below(), n, out) : 0;
}
// The version is tested before the field, since a version 1 layer's struct may end before it.
inline int current_time64(sqlite3_vfs*, sqlite3_int64* out) {
    return below()->iVersion >= 2 && below()->xCurrentTimeInt64
               ? below()->xCurrentTimeInt64(below(), out)
               : SQLITE_ERROR;
}

// Static because the engine keeps the pointer after registration. The two zero sizes are filled in
// by the first FullDisk, and version 2 means the system call entries are not consulted.
inline sqlite3_vfs& layer() {
    static sqlite3_vfs v = {
        .iVersion = 2,
        .szOsFile = 0,
        .mxPathname = 0,
        .pNext = nullptr,
        .zName = "tw-full-disk",
        .pAppData = nullptr,
        .xOpen = open,
        .xDelete = remove,
        .xAccess = access,
        .xFullPathname = full_pathname,
        .xDlOpen = dl_open,
        .xDlError = dl_error,
        .xDlSym = dl_sym,
        .xDlClose = dl_close,
        .xRandomness = randomness,
        .xSleep = sleep,
        .xCurrentTime = current_time,
        .xGetLastError = last_error,
        .xCurrentTimeInt64 = current_time64,
        .xSetSystemCall = nullptr,
        .xGetSystemCall = nullptr,
        .xNextSystemCall = nullptr,
    };
    return v;
}

} // namespace full_disk_detail

// The piece and the count are shared by the whole process, not held per object, so tests keep one
// alive at a time: a second would replace the first's piece, and either one's end clears it.
class FullDisk {
public:
    explicit FullDisk(std::string piece) {
        namespace d = full_disk_detail;
        static std::once_flag once;
        // Looked up once only: with this layer already the default, a second lookup would find the
        // layer itself and its calls would forward to themselves without end.
        std::call_once(once, [] {
            d::below() = sqlite3_vfs_find(nullptr);
            // Room for both structs in one allocation: with a 24-byte File and 120 bytes below,
            // the engine allocates 144.
            d::layer().szOsFile = int(sizeof(d::File)) + d::below()->szOsFile;
            d::layer().mxPathname = d::below()->mxPathname;
        });
        {
            // Set before the layer becomes the default, so the first file opened through it is
            // already matched.
            std::lock_guard hold(d::piece_mutex());
            d::piece() = std::move(piece);
        }
        d::refused() = 0;
        // Becomes the default for connections opened from now on without naming a layer; those
        // already open keep theirs. Registering the same layer again just moves it.
        if (sqlite3_vfs_register(&d::layer(), 1) != SQLITE_OK)
            throw std::runtime_error("The full disk's file layer could not be registered.");
    }
    ~FullDisk() {
        namespace d = full_disk_detail;
        {
            std::lock_guard hold(d::piece_mutex());
            d::piece().clear();
        }
        // Registered again below the one in place before: no longer the default, still there
        // for a connection opened meanwhile.
        sqlite3_vfs_register(&d::layer(), 0);
        // Needed as well, since the call before only takes the layer off the front and does not
        // choose which one is the default.
        sqlite3_vfs_register(d::below(), 1);
    }
    // A copy's destructor would clear the piece and restore the default while the original still
    // lives.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // How many writes the full disk refused.
    int refused() const { return full_disk_detail::refused(); }
};

} // namespace tw::testing
