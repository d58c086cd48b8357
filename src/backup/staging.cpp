/*
 * Seals a waiting backup into a file of separately encrypted parts, opens it again and empties the
 * folder such files wait in. stage and unstage derive the same key from the data key and build the
 * same associated data for each part, so both must agree on label, token, index and last mark. The
 * file is a clear marker followed by parts of length, nonce and sealed bytes. unstage answers
 * nothing when the content doesn't fit and throws when the system fails.
 */
#include "backup/staging.hpp"

#include "core/atomic_file.hpp"
#include "core/staged_bytes.hpp"
#include "store/crypto.hpp"
#include "store/vault.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tw::backup {

namespace fs = std::filesystem;

namespace {

// Fixed for good: a staged file opens only under the key of this label.
constexpr std::string_view STAGE_LABEL = "tallyworth restore-staging v1";
// Stored in clear at the front, so a file of another kind is turned away before a key is derived.
constexpr std::string_view MAGIC = "TWSTAGE1";
// Each part is sealed on its own, so neither side ever holds more than a part of a large file.
constexpr std::size_t PART = std::size_t(16) << 20;
// In bytes. A part takes 32 bytes more on disk than its content: 4 for the length, 12 for the
// nonce and 16 for the tag.
constexpr std::size_t NONCE = 12, TAG = 16, LENGTH = 4;

// The associated data of one part: the token, the part's place and whether it is the last, so
// parts can't be moved, dropped or cut off at the end unseen.
std::string part_aad(std::string_view token, std::uint64_t index, bool last) {
    return std::string(STAGE_LABEL) + '\n' + std::string(token) + '\n' + std::to_string(index) +
           (last ? "\nlast" : "\nmore");
}

// Highest byte first, whatever the machine's own order; read_length reverses it. A full part is
// 16777232 bytes sealed, written as 01 00 00 10 in hex.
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

void stage(const std::string& path, const Source& backup, std::string_view dk,
           std::string_view token) {
    const std::uint64_t total = backup.size();
    std::ifstream file;
    if (!backup.file.empty()) {
        file.open(backup.file, std::ios::binary);
        if (!file)
            throw std::system_error(errno, std::generic_category(), "Could not read the upload");
    }
    std::string key = vault::hkdf(dk, STAGE_LABEL, 32);
    atomic_file::Writer out(path, 0600, atomic_file::Sync::forced, ".part");
    std::string piece;
    try {
        out.write(MAGIC);
        std::uint64_t index = 0;
        std::uint64_t at = 0;
        // The body runs at least once, so an empty backup still gets one sealed part marked last;
        // without it unstage would find no end and answer nothing.
        do {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(PART, total - at));
            std::string_view plain;
            if (backup.file.empty()) {
                plain = backup.bytes.substr(std::size_t(at), n);
            } else {
                piece.resize(n);
                file.read(piece.data(), std::streamsize(n));
                // The size was taken before reading, so a file that has shrunk since ends here
                // instead of being sealed short. EIO is given because a short read need not set
                // errno.
                if (std::size_t(file.gcount()) != n)
                    throw std::system_error(EIO, std::generic_category(),
                                            "Could not read the upload");
                plain = piece;
            }
            // A 40 MiB backup makes parts of 16, 16 and 8 MiB with indexes 0, 1 and 2; only at the
            // third does at + n reach the total.
            const bool last = at + n == total;
            const std::string nonce = crypto::random_bytes(NONCE);
            const std::string sealed =
                crypto::gcm_seal(key, nonce, plain, part_aad(token, index, last));
            out.write(length_bytes(std::uint32_t(sealed.size())));
            out.write(nonce);
            out.write(sealed);
            at += n;
            ++index;
        } while (at < total);
        // The target name appears only now, after the last part, so a failure in the loop never
        // leaves a partial file under it.
        out.commit();
    } catch (...) {
        // Strings don't wipe themselves when destroyed, so the key and the clear piece are wiped
        // on this path as well as on the normal one.
        crypto::cleanse(key);
        crypto::cleanse(piece);
        out.abandon();
        throw;
    }
    crypto::cleanse(key);
    crypto::cleanse(piece);
}

std::optional<ScratchFile> unstage(const std::string& sealed_path, std::string_view dk,
                                   std::string_view token, const std::string& folder) {
    std::ifstream in(sealed_path, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "Could not read " + sealed_path);
    std::error_code size_error;
    const std::uint64_t size = fs::file_size(sealed_path, size_error);
    if (size_error)
        throw std::system_error(size_error, "Could not read " + sealed_path);
    // Reads exactly `n` bytes at the reading place into `into`; false at the end of the file.
    auto take = [&](std::string& into, std::size_t n) {
        into.resize(n);
        in.read(into.data(), std::streamsize(n));
        return std::size_t(in.gcount()) == n;
    };
    std::string head, body;
    if (size < MAGIC.size() || !take(head, MAGIC.size()) || head != MAGIC)
        return std::nullopt;
    std::string key = vault::hkdf(dk, STAGE_LABEL, 32);
    ScratchFile out(folder);
    std::uint64_t at = MAGIC.size();
    std::uint64_t index = 0;
    bool ended = false, written = true;
    while (!ended && written && at < size) {
        if (size - at < LENGTH + NONCE || !take(head, LENGTH + NONCE))
            break;
        const std::size_t n = read_length(head);
        const std::uint64_t after = at + LENGTH + NONCE + n;
        // The length comes straight from the file, so it is held to the size of a full part and to
        // the bytes that remain before memory is sized by it.
        if (n < TAG || n > PART + TAG || after > size || !take(body, n))
            break;
        // Worked out from the position, not stored. If a file of three parts is cut after the
        // second, that part is opened as "last" though it was sealed as "more", and opening fails.
        const bool last = after == size;
        auto part = crypto::gcm_open(key, std::string_view(head).substr(LENGTH, NONCE), body,
                                     part_aad(token, index, last));
        if (!part)
            break;
        written = out.write(*part);
        crypto::cleanse(*part);
        at = after;
        ended = last;
        ++index;
    }
    crypto::cleanse(key);
    if (!written)
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                "Could not write a scratch file");
    // Each break above leaves ended false. Parts already opened sit in the scratch file, which is
    // dropped with them, so a caller never gets a partial backup.
    if (!ended)
        return std::nullopt;
    return out;
}

std::string staged_id(std::string_view token) {
    return "restore:" + std::string(token);
}

void purge_staging(const std::string& db_path) {
    const fs::path folder = fs::absolute(db_path).parent_path() / STAGING_FOLDER;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        // The status of the entry itself, not of a link's target, decides how it is removed.
        const auto kind = it->symlink_status(kind_ec).type();
        try {
            if (kind == fs::file_type::regular)
                vault::secure_delete(it->path().string());
            else if (kind == fs::file_type::symlink)
                fs::remove(it->path()); // a link holds no upload; its target is never touched
            // Reached only when the removal didn't throw, so a file that stays on disk also stays
            // counted. The name without its extension serves as the token.
            staged_bytes::release(staged_id(it->path().stem().string()));
        } catch (const std::exception&) {
            // A file that can't be deleted is left; the next purge tries again.
        }
    }
}

} // namespace tw::backup
