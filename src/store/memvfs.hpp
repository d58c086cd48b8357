// Plain SQLite database images read straight from memory, never from a file: a read-only file
// layer of the engine's own (a VFS named "twmem") serves each image under a random name for as
// long as its handle lives. The linked engine cannot load an image from memory by itself, and a
// plain database is payroll data in clear, so it never touches the disk, not even for a moment.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::memvfs {

inline constexpr const char* VFS_NAME = "twmem";

// One database image opened read-only, without a key, through the memory file layer. The image's
// bytes stay the caller's and must outlive the handle; the handle's connection is closed before
// the image stops being served, so no file of the engine can read them afterwards. Nothing is
// ever written through it: the engine is told the file is immutable, the connection is read-only
// and every write, journal or temporary file is refused.
class ReadOnlyDatabase {
public:
    // db::DatabaseError when the engine cannot open it; bytes that are no database fail here or
    // at the first statement, as a file would.
    explicit ReadOnlyDatabase(std::string_view image);
    ~ReadOnlyDatabase();
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    sqlite3* handle() const { return db_; }
    // The address the image is opened at ("file:twmem-<random>?vfs=twmem&immutable=1").
    const std::string& uri() const { return uri_; }

private:
    std::string name_;
    std::string uri_;
    sqlite3* db_ = nullptr;
};

// How many images are being served now (every handle's image is, until the handle is gone).
std::size_t images_served();

} // namespace tw::memvfs
