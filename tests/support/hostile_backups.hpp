// Crafted backup files that declare more than they hold: a member whose directory entry claims a
// gigabyte, a real deflate bomb, a manifest past any backup's size, an archive of many members.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/backup.hpp"
#include "core/zip_memory.hpp"

namespace tw::testing {

namespace hostile_detail {

inline std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
inline std::uint16_t le16(const std::string& b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}
inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

} // namespace hostile_detail

// An old unencrypted backup (format 1) holding the database image `image` as it was made.
inline std::string unencrypted_backup(const std::string& image,
                                      zip_memory::Method method = zip_memory::Method::deflated) {
    const nlohmann::ordered_json manifest = {{"app", "Ledger Bay"},
                                             {"format", 1},
                                             {"app_version", "1.4.0"},
                                             {"schema_version", "1.4.0"},
                                             {"encrypted", false},
                                             {"key_file", false},
                                             {"db_sha256", backup::sha(image)}};
    return zip_memory::write({{"manifest.json", manifest.dump(1)}, {"payroll.db", image}}, method);
}

// The archive with the unpacked size of member `name` changed to `size` in its local header and
// in the central directory, its data left as it is.
inline std::string declaring(std::string zip, const std::string& name, std::uint32_t size) {
    using namespace hostile_detail;
    int patched = 0;
    for (std::size_t at = 0; at + 46 <= zip.size(); ++at) {
        const std::uint32_t sig = le32(zip, at);
        if (sig == 0x04034b50 && at + 30 <= zip.size()) {
            const std::uint16_t n = le16(zip, at + 26);
            if (zip.compare(at + 30, n, name) == 0)
                put32(zip, at + 22, size), ++patched;
        } else if (sig == 0x02014b50) {
            const std::uint16_t n = le16(zip, at + 28);
            if (zip.compare(at + 46, n, name) == 0)
                put32(zip, at + 24, size), ++patched;
        }
    }
    if (patched != 2)
        throw std::logic_error("member not found twice: " + name);
    return zip;
}

// The archive with member `name`'s packed size set to `packed` and its unpacked size to
// `unpacked`, in its local header and in the central directory, its data left as it is.
inline std::string claiming(std::string zip, const std::string& name, std::uint32_t packed,
                            std::uint32_t unpacked) {
    using namespace hostile_detail;
    zip = declaring(std::move(zip), name, unpacked);
    for (std::size_t at = 0; at + 46 <= zip.size(); ++at) {
        const std::uint32_t sig = le32(zip, at);
        if (sig == 0x04034b50 && zip.compare(at + 30, le16(zip, at + 26), name) == 0)
            put32(zip, at + 18, packed);
        else if (sig == 0x02014b50 && zip.compare(at + 46, le16(zip, at + 28), name) == 0)
            put32(zip, at + 20, packed);
    }
    return zip;
}

inline constexpr std::uint32_t GIGABYTE = std::uint32_t(1) << 30;

// A current-format manifest that says an encrypted payload follows.
inline std::string current_manifest() {
    return nlohmann::ordered_json{{"app", "Tallyworth"},
                                  {"format", 2},
                                  {"app_version", "1.0.0"},
                                  {"schema_version", "1.0.0"},
                                  {"encrypted", true},
                                  {"payload_file", "payload.enc"},
                                  {"payload_sha256", std::string(64, '0')}}
        .dump();
}
// An older-format, unencrypted manifest.
inline std::string old_manifest() {
    return nlohmann::ordered_json{{"app", "Ledger Bay"},
                                  {"format", 1},
                                  {"app_version", "1.4.0"},
                                  {"schema_version", "1.4.0"},
                                  {"encrypted", false},
                                  {"key_file", false},
                                  {"db_sha256", std::string(64, '0')}}
        .dump();
}

// A current-format backup whose payload claims a gigabyte.
inline std::string payload_claiming_a_gigabyte() {
    const std::string zip = zip_memory::write(
        {{"manifest.json", current_manifest()}, {"payload.enc", std::string(4096, 'p')}},
        zip_memory::Method::deflated);
    return declaring(zip, "payload.enc", GIGABYTE);
}
// An older backup whose database claims a gigabyte.
inline std::string database_claiming_a_gigabyte() {
    const std::string zip = zip_memory::write(
        {{"manifest.json", old_manifest()}, {"payroll.db", std::string(4096, 'd')}},
        zip_memory::Method::deflated);
    return declaring(zip, "payroll.db", GIGABYTE);
}
// An older backup whose database truly unpacks to `megabytes` of zeros from a few kilobytes.
inline std::string database_bomb(std::size_t megabytes) {
    return zip_memory::write(
        {{"manifest.json", old_manifest()}, {"payroll.db", std::string(megabytes << 20, '\0')}},
        zip_memory::Method::deflated);
}
// A backup whose manifest claims fifteen megabytes.
inline std::string manifest_claiming(std::uint32_t bytes) {
    const std::string zip = zip_memory::write(
        {{"manifest.json", current_manifest()}, {"payload.enc", std::string(64, 'p')}},
        zip_memory::Method::deflated);
    return declaring(zip, "manifest.json", bytes);
}
// A current-format backup of a couple of kilobytes whose payload claims a gigabyte packed and
// two gigabytes unpacked: within what a payload may unpack to for the packed size it claims.
inline std::string payload_claiming_packed_gigabyte() {
    const std::string zip = zip_memory::write(
        {{"manifest.json", current_manifest()}, {"payload.enc", std::string(1200, 'p')}},
        zip_memory::Method::stored);
    return claiming(zip, "payload.enc", GIGABYTE, std::uint32_t(0x7fffffff));
}
// An older backup of some kilobytes whose database claims 100 MB packed and 1.6 GB unpacked,
// as a real database might pack.
inline std::string database_claiming_packed(std::string image) {
    const std::string zip =
        zip_memory::write({{"manifest.json", old_manifest()}, {"payroll.db", std::move(image)}},
                          zip_memory::Method::deflated);
    return claiming(zip, "payroll.db", 100u << 20, 1600u << 20);
}
// A backup whose manifest is `n` open brackets, packed to a kilobyte or so.
inline std::string manifest_of_brackets(std::size_t n) {
    return zip_memory::write({{"manifest.json", std::string(n, '[')}},
                             zip_memory::Method::deflated);
}
// A backup of far more members than any has.
inline std::string many_members(int n) {
    std::vector<std::pair<std::string, std::string>> members{{"manifest.json", old_manifest()}};
    for (int i = 0; i < n; ++i)
        members.emplace_back("m" + std::to_string(i), "x");
    return zip_memory::write(members, zip_memory::Method::stored);
}

} // namespace tw::testing
