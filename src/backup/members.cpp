#include "backup/members.hpp"

#include <algorithm>
#include <limits>

namespace tw::backup::members {

namespace {

// A payload that unpacks to more than twice what it packs to is no ciphertext.
constexpr std::uint64_t SEALED_RATIO = 2;
constexpr std::uint64_t SEALED_FLOOR = 1u << 16;
// Old payroll databases deflate to a fifth or so of their size; a nearly empty one further, and
// it is small.
constexpr std::uint64_t DATABASE_RATIO = 16;
constexpr std::uint64_t DATABASE_FLOOR = 16u << 20;

} // namespace

Bound sealed(std::uint64_t largest) {
    return {largest, SEALED_RATIO, SEALED_FLOOR};
}

Bound database(std::uint64_t largest) {
    return {largest, DATABASE_RATIO, DATABASE_FLOOR};
}

Bound small() {
    return {MOST_SMALL, 1, MOST_SMALL};
}

std::uint64_t allowed(const Bound& bound, std::uint64_t packed) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = packed > most / bound.ratio ? most : packed * bound.ratio;
    return std::min(bound.largest, std::max(bound.floor, scaled));
}

std::unique_ptr<zip_memory::Reader> open(const Source& backup) {
    if (!backup.file.empty())
        return std::make_unique<zip_memory::Reader>(zip_memory::OnDisk{backup.file});
    return std::make_unique<zip_memory::Reader>(backup.bytes);
}

void screen(const zip_memory::Reader& zip) {
    if (zip.count() > MOST_MEMBERS)
        throw zip_memory::ZipError("more members than a backup has");
}

namespace {

// The most a member may unpack to: a directory may claim any packed size, but no member holds
// more bytes than the file does.
std::optional<std::uint64_t> ceiling(const zip_memory::Reader& zip, const std::string& name,
                                     const Bound& bound) {
    if (!zip.has(name))
        return std::nullopt;
    const auto packed = zip.packed_size(name);
    if (!packed)
        throw zip_memory::ZipError("cannot read the size of " + name);
    return allowed(bound, std::min(*packed, zip.archive_size()));
}

} // namespace

std::optional<std::string> read(const zip_memory::Reader& zip, const std::string& name,
                                const Bound& bound) {
    const auto most = ceiling(zip, name, bound);
    return most ? zip.read(name, *most) : std::nullopt;
}

bool read_each(const zip_memory::Reader& zip, const std::string& name, const Bound& bound,
               const std::function<void(std::string_view piece)>& sink) {
    const auto most = ceiling(zip, name, bound);
    return most && zip.read_each(name, *most, sink);
}

} // namespace tw::backup::members
