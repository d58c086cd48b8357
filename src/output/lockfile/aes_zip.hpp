// A zip archive whose every entry is WinZip AES-256 (AE-2): the archive 7-Zip and WinZip open
// with the password. Laid out record by record here: a library's writer stores the real CRC,
// which tells a guesser whether a small file holds what they think.
#pragma once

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
// `when` (the computer's local time now when none).
std::string aes_zip(const std::vector<std::pair<std::string, std::string>>& files,
                    std::string_view password, const std::optional<LocalTime>& when = std::nullopt);

// The files of such an archive, in the order of its central directory. std::invalid_argument
// "Wrong password." or "The file is damaged.".
std::vector<std::pair<std::string, std::string>> open_aes_zip(std::string_view data,
                                                              std::string_view password);

} // namespace tw::lockfile
