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

void screen(const zip_memory::Reader& zip) {
    if (zip.count() > MOST_MEMBERS)
        throw zip_memory::ZipError("more members than a backup has");
}

std::optional<std::string> read(const zip_memory::Reader& zip, const std::string& name,
                                const Bound& bound) {
    if (!zip.has(name))
        return std::nullopt;
    const auto packed = zip.packed_size(name);
    if (!packed)
        throw zip_memory::ZipError("cannot read the size of " + name);
    // A directory may claim any packed size: no member holds more bytes than the file does.
    return zip.read(name, allowed(bound, std::min(*packed, zip.archive_size())));
}

} // namespace tw::backup::members
