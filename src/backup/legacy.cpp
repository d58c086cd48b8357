// Backups of the older format: opening (the Fernet token, the members and their digests, the test
// of the plain database), staging their database under a data key, and the old unencrypted ones
// of the backup folder.
#include "backup/legacy.hpp"

#include "backup/members.hpp"
#include "backup/names.hpp"
#include "backup/plain_db.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/zip_memory.hpp"
#include "store/crypto.hpp"
#include "store/vault.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tw::backup {

namespace fs = std::filesystem;

namespace {

constexpr const char* INCOMPLETE = "The backup is incomplete (database missing).";
// scrypt cost of every format-1 passphrase key.
constexpr std::uint64_t LEGACY_N = std::uint64_t(1) << 15;

// Answers null for a missing key or a non-object, so callers can test the value's type without a
// lookup that might throw.
json member(const json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) ? obj[key] : json();
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The copies made before a restore or a company's deletion count as well as the regular names.
bool named_like_a_backup(std::string_view name) {
    if (!ends_with(name, ".zip"))
        return false;
    for (std::string_view prefix : {SAFETY_PREFIX, OLD_SAFETY_PREFIX, DELETE_PREFIX})
        if (name.substr(0, prefix.size()) == prefix)
            return true;
    return is_backup_name(name);
}

// The manifest of the zip file at the path: only its directory and that member are read, and
// only from a regular file reached without following a link.
std::optional<std::string> manifest_text(const std::string& path) {
    // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open from
    // hanging on a named pipe. The type is then checked on the open descriptor, so it is the type
    // of the very file that gets read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    int err = 0;
    // libzip takes over the descriptor only when this succeeds, which is why the failure path
    // still has to close it.
    zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &err);
    if (!za) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<std::string> out;
    zip_stat_t zs;
    zip_stat_init(&zs);
    const zip_int64_t index = zip_name_locate(za, "manifest.json", 0);
    // Both sizes must be known, and the declared one within the limit for its compressed size,
    // before a buffer of that declared size is allocated.
    if (index >= 0 && zip_stat_index(za, zip_uint64_t(index), 0, &zs) == 0 &&
        (zs.valid & ZIP_STAT_SIZE) && (zs.valid & ZIP_STAT_COMP_SIZE) &&
        zs.size <= members::allowed(members::small(), zs.comp_size)) {
        if (zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(index), 0)) {
            std::string text(std::size_t(zs.size), '\0');
            const zip_int64_t got = zip_fread(zf, text.data(), zs.size);
            // A short read or an error on closing gives no manifest rather than part of one.
            if (zip_fclose(zf) == 0 && got == zip_int64_t(zs.size))
                out = std::move(text);
        }
    }
    zip_discard(za); // closes fd
    return out;
}

// Anything that can't be opened, parsed or read as an object answers false. delete_legacy_plain
// deletes what this accepts, so a doubtful file has to stay out.
bool is_plain_legacy(const std::string& path) {
    auto text = manifest_text(path);
    if (!text)
        return false;
    json manifest;
    try {
        manifest = stored_json::loads(*text, members::MOST_NESTING);
    } catch (const std::invalid_argument&) {
        return false;
    } catch (const json::exception&) {
        return false;
    }
    if (!manifest.is_object())
        return false;
    return json_value::equal(member(manifest, "format"), LEGACY_FORMAT) &&
           !numbers::truthy(member(manifest, "encrypted"));
}

} // namespace

// Stretches the passphrase to 32 raw bytes and returns them as URL-safe base64, the text form a
// Fernet key has. With N = 32768 and r = 8, scrypt needs 128 * 32768 * 8 bytes, about 32 MiB, for
// each call. The raw bytes are wiped here; wiping the returned text is up to the caller.
std::string derive(std::string_view passphrase, std::string_view salt) {
    std::string raw = crypto::scrypt(passphrase, salt, LEGACY_N, 8, 1, 32);
    std::string key = crypto::urlsafe_b64encode(raw);
    crypto::cleanse(raw);
    return key;
}

// A database that passes the check but holds no companies is refused too.
void plain_integrity(std::string_view data) {
    const PlainCheck found = check_plain(data);
    if (found.result != "ok" || !found.has_companies)
        throw BackupError(FAILED_CHECK);
}

// An encrypted backup is a zip holding a token whose plaintext is another zip; a plain one is that
// inner zip itself. Once the token is decrypted, both take the same path: screen the archive, read
// the members, compare their digests, then check the database. Missing or wrong credentials have
// exceptions of their own, so a caller can tell them from damage.
Opened open_legacy(const json& manifest, const Source& backup,
                   std::optional<std::string_view> passphrase) {
    std::optional<std::string> inner;
    if (numbers::truthy(member(manifest, "encrypted"))) {
        // An empty passphrase counts as none given, so the user is asked before any costly key
        // derivation.
        if (!passphrase || passphrase->empty())
            throw NeedsCredentials("This older backup is encrypted. Enter its backup passphrase.");
        const json salt_text = member(manifest, "salt");
        const json file = member(manifest, "payload_file");
        if (!salt_text.is_string() || !file.is_string())
            throw BackupError(DAMAGED);
        std::string salt;
        try {
            salt = crypto::b64decode_loose(salt_text.get<std::string>());
        } catch (const std::invalid_argument&) {
            throw BackupError(DAMAGED);
        }
        std::string key = derive(*passphrase, salt);
        auto fernet = crypto::Fernet::from_text(key);
        // Wiped before the result is tested, so the failing path leaves no key text behind either.
        crypto::cleanse(key);
        if (!fernet)
            throw BackupError(DAMAGED);
        std::optional<std::string> token;
        try {
            const auto outer = members::open(backup);
            token = members::read(*outer, file.get<std::string>(), members::sealed(MAX_MEMBER));
        } catch (const zip_memory::ZipError&) {
            throw BackupError(DAMAGED);
        }
        if (!token)
            throw BackupError(DAMAGED);
        // Fernet authenticates the token, so a wrong key and altered bytes fail in the same way;
        // the message below has to name both.
        inner = fernet->decrypt(*token);
        token.reset(); // the archive's database is read next: hold one copy less meanwhile
        if (!inner)
            throw WrongCredentials("Wrong passphrase (or the backup is damaged).");
    }
    const bool with_key = numbers::truthy(member(manifest, "key_file"));
    std::optional<std::string> image, key_file;
    try {
        // An encrypted one's archive is the token's plaintext; a plain one's is the file.
        const auto zip = inner ? std::make_unique<zip_memory::Reader>(std::string_view(*inner))
                               : members::open(backup);
        members::screen(*zip);
        image = members::read(*zip, "payroll.db", members::database(MAX_MEMBER));
        if (with_key)
            key_file = members::read(*zip, "payroll.key", members::small());
    } catch (const zip_memory::ZipError&) {
        if (inner)
            crypto::cleanse(*inner);
        throw BackupError(DAMAGED);
    }
    if (inner) {
        crypto::cleanse(*inner); // the whole database in clear, no longer needed
        inner.reset();
    }
    // The key file is required only when the manifest announces one. This test comes before the
    // digests, which dereference both members.
    if (!image || (with_key && !key_file))
        throw BackupError(INCOMPLETE);
    // A digest absent from the manifest reads as null and can't equal a computed one, so such a
    // backup is refused rather than accepted unverified.
    if (member(manifest, "db_sha256") != json(sha(*image)) ||
        (key_file && member(manifest, "key_sha256") != json(sha(*key_file))))
        throw BackupError(DAMAGED);
    plain_integrity(*image);
    return Opened{manifest, std::move(*image), std::nullopt, true, std::move(key_file), {}};
}

// A missing folder gives an empty list, and an error partway ends the listing with the names
// gathered so far. The name is tested first, so only likely files are opened for their manifest.
std::vector<std::string> legacy_plain_backups(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return {};
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end()); // byte order: code points, capitals first
    std::vector<std::string> out;
    for (const auto& name : names)
        if (named_like_a_backup(name) && is_plain_legacy((fs::path(folder) / name).string()))
            out.push_back(name);
    return out;
}

// Works from a fresh listing and handles each file by itself: a failure is recorded with its
// reason and the rest are still tried.
PlainDeletion delete_legacy_plain(const std::string& folder) {
    PlainDeletion out;
    for (const auto& name : legacy_plain_backups(folder)) {
        const std::string path = (fs::path(folder) / name).string();
        struct stat st {};
        // The entry may have changed since it was listed. lstat looks at the entry itself, so a
        // link put in its place is reported instead of followed. A file that has vanished goes
        // into neither list.
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                out.failed.push_back(
                    {name, std::string("Could not delete it: ") + std::strerror(errno) + "."});
            continue; // already gone
        }
        if (!S_ISREG(st.st_mode)) {
            out.failed.push_back({name, "It is no longer a plain file, so it was left alone."});
            continue;
        }
        try {
            vault::secure_delete(path);
            // Reached only when the deletion didn't throw, so a name in `deleted` is never one
            // that failed.
            out.deleted.push_back(name);
        } catch (const std::system_error& e) {
            // Must come before the std::exception handler, which would catch this type too. It
            // reports the system's message alone, without the context that what() may add.
            out.failed.push_back({name, "Could not delete it: " + e.code().message() + "."});
        } catch (const std::exception& e) {
            out.failed.push_back({name, std::string("Could not delete it: ") + e.what()});
        }
    }
    return out;
}

} // namespace tw::backup
