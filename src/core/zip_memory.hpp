// Zip archives (libzip): reading named members with a size ceiling from bytes in memory or from
// a file read a part at a time, and writing a new archive from named byte strings. Nothing is
// ever extracted to disk here; a member too large to hold is given to its reader piece by piece.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct zip;

namespace tw::zip_memory {

// A failure of the zip reader or writer (not a zip, a damaged stream, a member too large).
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An archive file on the disk, read where it lies.
struct OnDisk {
    std::string path;
};

// An archive opened read-only over bytes the caller keeps alive while it is open, or over a file.
class Reader {
public:
    // ZipError when the bytes are not a zip archive.
    explicit Reader(std::string_view bytes);
    // ZipError when the file can't be read or is not a zip archive.
    explicit Reader(const OnDisk& file);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Whether a member of exactly that name (letter case included) exists.
    bool has(const std::string& name) const;
    // The member's declared uncompressed size, or nothing when it is absent.
    std::optional<std::uint64_t> size(const std::string& name) const;
    // The member's stored (compressed) size in the archive as its directory claims it, or
    // nothing when it is absent.
    std::optional<std::uint64_t> packed_size(const std::string& name) const;
    // The bytes of the whole archive: no member holds more of them than this.
    std::uint64_t archive_size() const { return archive_size_; }
    // How many members the archive's directory lists.
    std::uint64_t count() const;
    // The member's bytes, or nothing when it is absent; ZipError when its declared size exceeds
    // `max_size` (checked before anything is read), or its data is damaged or unpacks to more
    // than it declared. Memory grows with the bytes that really come, never the claim.
    std::optional<std::string> read(const std::string& name, std::uint64_t max_size) const;
    // The same read given to `sink` a piece at a time (at most 64 KiB each), so a member of any
    // size costs a piece of memory; false when the member is absent. A ZipError may come after
    // some pieces were given: what the sink kept of them is not the member's.
    bool read_each(const std::string& name, std::uint64_t max_size,
                   const std::function<void(std::string_view piece)>& sink) const;
    // Member names in archive order.
    std::vector<std::string> names() const;

private:
    ::zip* za_ = nullptr;
    std::uint64_t archive_size_ = 0;
};

enum class Method { stored, deflated };

// A new archive holding the members in the given order, each compressed with `method`; every
// entry stamped `mtime` when given (so the same members give the same bytes), else now.
std::string write(const std::vector<std::pair<std::string, std::string>>& members, Method method,
                  std::optional<std::time_t> mtime = std::nullopt);

} // namespace tw::zip_memory
