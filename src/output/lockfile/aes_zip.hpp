// A zip archive whose every entry is WinZip AES-256 (AE-2): the archive 7-Zip and WinZip open
// with the password. Laid out record by record here: a library's writer stores the real CRC,
// which tells a guesser whether a small file holds what they think.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::lockfile {

inline constexpr int ROUNDS = 1000;
inline constexpr std::size_t KEY_LEN = 32;
inline constexpr std::size_t SALT_LEN = 16;

// A local date and time without zone.
struct LocalTime {
    int year, month, day, hour, minute, second;
};

// The archive of the files (name, bytes), in order, every entry under the password, all stamped
// `when` (the computer's local time now when none). Names are stored exactly as given and must
// be UTF-8. std::invalid_argument when a name, a size or the date does not fit its field.
std::string aes_zip(const std::vector<std::pair<std::string, std::string>>& files,
                    std::string_view password, const std::optional<LocalTime>& when = std::nullopt);

// The files of such an archive, in the order of its central directory (a later file of the same
// name replaces an earlier one in its place). std::invalid_argument "Wrong password." or "The
// file is damaged."; zip_memory::ZipError when the bytes are no zip archive, its directory or a
// local header runs past the end, or a file's stream does not inflate.
std::vector<std::pair<std::string, std::string>> open_aes_zip(std::string_view data,
                                                              std::string_view password);

// The pieces of one entry, for known-answer checks.
namespace detail {

// PBKDF2-HMAC-SHA1 key material of the password and salt, cut in three.
struct Keys {
    std::string aes;   // 32 bytes
    std::string hmac;  // 32 bytes
    std::string check; // 2 bytes, the password verification value
};
Keys keys(std::string_view password, std::string_view salt);

// The 16-byte counter block of block number `n`: a 128-bit little-endian integer.
std::string counter_block(std::uint64_t n);

// AES-256 in counter mode with the little-endian counter from 1; its own inverse.
std::string ctr_le(std::string_view key, std::string_view data);

// Raw deflate (no header or trailer) at level 9.
std::string deflate_raw(std::string_view raw);

// An entry's stored bytes: salt, verification value, encrypted deflate stream, 10-byte code.
// An empty salt is replaced by fresh random bytes.
std::string encrypt_entry(std::string_view raw, std::string_view password,
                          std::string_view salt = {});

// The DOS (time, date) of a moment; std::invalid_argument for a year past 2107 or a field out of
// its range. A year before 1980 is stored as 1980.
std::pair<std::uint16_t, std::uint16_t> dos_time(const LocalTime& when);

} // namespace detail

} // namespace tw::lockfile
