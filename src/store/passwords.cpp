/*
 * Suggests passphrases from a word list that is loaded once and then shared, and rates their
 * strength. Both go through words, which asks WORDLIST for the path and keeps the loaded list in
 * held; use_wordlist drops that list, so the next call loads it again. One mutex guards the path
 * and the list.
 */
#include "store/passwords.hpp"

#include "core/text.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace tw::passwords {
namespace {

std::mutex list_mutex;
std::shared_ptr<const std::vector<std::string>> held;
std::string override_path;

// A uniform draw from 0 to n-1 by rejection, so no value is favoured.
std::uint32_t uniform(std::uint32_t n) {
    // Cuts the range to a multiple of n, so that each remainder is equally likely: for n = 90 the
    // limit is 4294967220, and a draw from there up is thrown away. n must not be 0.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % n;
    for (;;) {
        std::string b = crypto::random_bytes(4);
        std::uint32_t v = (std::uint32_t)(unsigned char)b[0] << 24 |
                          (std::uint32_t)(unsigned char)b[1] << 16 |
                          (std::uint32_t)(unsigned char)b[2] << 8 | (unsigned char)b[3];
        if (v < limit)
            return v % n;
    }
}

} // namespace

std::string WORDLIST() {
    std::lock_guard lock(list_mutex);
    if (!override_path.empty())
        return override_path;
    return (std::filesystem::path(db::base_dir()) / "payroll_app" / "static" / "wordlist.txt")
        .string();
}

const std::vector<std::string>& words() {
    // Fetched before the lock is taken: WORDLIST locks the same mutex, which is not recursive.
    std::string path = WORDLIST();
    std::lock_guard lock(list_mutex);
    if (held)
        return *held;
    std::ifstream in(path);
    if (!in)
        throw std::system_error(errno ? errno : ENOENT, std::generic_category(), path);
    auto list = std::make_shared<std::vector<std::string>>();
    std::string line;
    while (std::getline(in, line)) {
        std::string w = text::strip(line);
        if (!w.empty())
            list->push_back(std::move(w));
    }
    held = list;
    return *held;
}

std::string suggest(int n_words) {
    const auto& list = words();
    if (n_words > 0 && list.empty())
        throw std::runtime_error("The word list has no words.");
    std::string out;
    for (int i = 0; i < n_words; ++i) {
        std::string w = text::lower(list[uniform(static_cast<std::uint32_t>(list.size()))]);
        if (!w.empty())
            w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        out += w + "-";
    }
    // 10 plus 0 to 89 gives 10 to 99, so the number has two digits; entropy_bits counts these 90
    // values as log2(90).
    return out + std::to_string(10 + uniform(90));
}

double entropy_bits(int n_words) {
    const auto& list = words();
    if (list.empty())
        throw std::domain_error("math domain error");
    return n_words * std::log2(static_cast<double>(list.size())) + std::log2(90.0);
}

namespace testing {
void use_wordlist(const std::string& path) {
    std::lock_guard lock(list_mutex);
    override_path = path;
    held.reset();
}
} // namespace testing

} // namespace tw::passwords
