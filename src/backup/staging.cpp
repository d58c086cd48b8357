#include "backup/staging.hpp"

#include "core/atomic_file.hpp"
#include "store/crypto.hpp"
#include "store/vault.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace tw::backup {

namespace fs = std::filesystem;

namespace {

// Fixed for good: a staged file opens only under the key of this label.
constexpr std::string_view STAGE_LABEL = "tallyworth restore-staging v1";
constexpr std::string_view MAGIC = "TWSTAGE1";
// Each part is sealed on its own, so neither side ever holds a second copy of a large file.
constexpr std::size_t PART = std::size_t(16) << 20;
constexpr std::size_t NONCE = 12, TAG = 16, LENGTH = 4;

// The associated data of one part: the token, the part's place and whether it is the last, so
// parts can't be moved, dropped or cut off at the end unseen.
std::string part_aad(std::string_view token, std::uint64_t index, bool last) {
    return std::string(STAGE_LABEL) + '\n' + std::string(token) + '\n' + std::to_string(index) +
           (last ? "\nlast" : "\nmore");
}

std::string length_bytes(std::uint32_t n) {
    std::string out(LENGTH, '\0');
    for (std::size_t i = 0; i < LENGTH; ++i)
        out[i] = char((n >> (8 * (LENGTH - 1 - i))) & 0xff);
    return out;
}

std::uint32_t read_length(std::string_view b) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < LENGTH; ++i)
        n = (n << 8) | std::uint8_t(b[i]);
    return n;
}

} // namespace

void stage(const std::string& path, std::string_view bytes, std::string_view dk,
           std::string_view token) {
    std::string key = vault::hkdf(dk, STAGE_LABEL, 32);
    atomic_file::Writer out(path, 0600, atomic_file::Sync::forced, ".part");
    try {
        out.write(MAGIC);
        std::uint64_t index = 0;
        std::size_t at = 0;
        do {
            const std::size_t n = std::min(PART, bytes.size() - at);
            const bool last = at + n == bytes.size();
            const std::string nonce = crypto::random_bytes(NONCE);
            const std::string sealed =
                crypto::gcm_seal(key, nonce, bytes.substr(at, n), part_aad(token, index, last));
            out.write(length_bytes(std::uint32_t(sealed.size())));
            out.write(nonce);
            out.write(sealed);
            at += n;
            ++index;
        } while (at < bytes.size());
        out.commit();
    } catch (...) {
        crypto::cleanse(key);
        out.abandon();
        throw;
    }
    crypto::cleanse(key);
}

std::optional<std::string> unstage(std::string_view sealed, std::string_view dk,
                                   std::string_view token) {
    if (sealed.substr(0, MAGIC.size()) != MAGIC)
        return std::nullopt;
    std::string key = vault::hkdf(dk, STAGE_LABEL, 32);
    std::string out;
    out.reserve(sealed.size());
    std::size_t at = MAGIC.size();
    std::uint64_t index = 0;
    bool ended = false;
    while (!ended && at < sealed.size()) {
        if (sealed.size() - at < LENGTH + NONCE)
            break;
        const std::size_t n = read_length(sealed.substr(at, LENGTH));
        const std::size_t body = at + LENGTH + NONCE;
        if (n < TAG || n > PART + TAG || sealed.size() - body < n)
            break;
        const bool last = body + n == sealed.size();
        auto part = crypto::gcm_open(key, sealed.substr(at + LENGTH, NONCE), sealed.substr(body, n),
                                     part_aad(token, index, last));
        if (!part)
            break;
        out += *part;
        crypto::cleanse(*part);
        at = body + n;
        ended = last;
        ++index;
    }
    crypto::cleanse(key);
    if (!ended) {
        crypto::cleanse(out);
        return std::nullopt;
    }
    return out;
}

void purge_staging(const std::string& db_path) {
    const fs::path folder = fs::absolute(db_path).parent_path() / STAGING_FOLDER;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        const auto kind = it->symlink_status(kind_ec).type();
        try {
            if (kind == fs::file_type::regular)
                vault::secure_delete(it->path().string());
            else if (kind == fs::file_type::symlink)
                fs::remove(it->path()); // a link holds no upload; its target is never touched
        } catch (const std::exception&) {
            // A file that can't be deleted is left; the next purge tries again.
        }
    }
}

} // namespace tw::backup
