// The members of a backup file read within bounds: every size a file declares (how many
// members, each member's unpacked size) is checked against what the file itself can hold before
// anything is allocated, so a crafted file of a megabyte never makes the program hold a gigabyte.
#pragma once

#include "backup/backup.hpp"
#include "core/zip_memory.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw::backup::members {

// More members than any backup has (two in the current format, three in the older one).
inline constexpr std::uint64_t MOST_MEMBERS = 64;
// The largest manifest, inner record or old key file: a few kilobytes in every backup written.
inline constexpr std::uint64_t MOST_SMALL = 1u << 20;
// The deepest nesting of a manifest or inner record (they nest two or three levels).
inline constexpr int MOST_NESTING = 64;

// How large a member may unpack: at most `largest`, and at most `ratio` times its packed size,
// or `floor` bytes for a small one.
struct Bound {
    std::uint64_t largest;
    std::uint64_t ratio;
    std::uint64_t floor;
};

// Encrypted data (a payload, an old backup's token): it packs to no less than itself.
Bound sealed(std::uint64_t largest);
// A database image: real ones pack to a few times smaller, a nearly empty one to much less.
Bound database(std::uint64_t largest);
// A manifest, inner record or key file.
Bound small();

// The most bytes a member of that packed size may unpack to under the bound.
std::uint64_t allowed(const Bound& bound, std::uint64_t packed);

// The backup's archive, over its bytes or its file; ZipError when it is not one.
std::unique_ptr<zip_memory::Reader> open(const Source& backup);

// ZipError when the archive lists more members than any backup has.
void screen(const zip_memory::Reader& zip);
// The member's bytes, nothing when it is absent; ZipError when its declared size is beyond the
// bound (before anything is read) or its data is damaged. The bound scales with the packed size
// the directory claims, but never with more bytes than the archive really holds.
std::optional<std::string> read(const zip_memory::Reader& zip, const std::string& name,
                                const Bound& bound);
// The same member given to `sink` a piece at a time; false when it is absent.
bool read_each(const zip_memory::Reader& zip, const std::string& name, const Bound& bound,
               const std::function<void(std::string_view piece)>& sink);

} // namespace tw::backup::members
