/*
 * Keeps the data key of a database sealed in a JSON key file beside it, and holds the opened key
 * in memory while it is in use. Each slot of the file wraps the same data key under a key derived
 * from a password (scrypt) or from the Recovery Key (HKDF), so changing a password rewrites a slot
 * and leaves the database as it is. unlock loads the file, opens a slot, runs the repair and then
 * calls set_key; get_key finds the key there until forget wipes it. Changes to an existing key
 * file hold keyfile_lock from load to save, and the maps in memory are guarded by store_lock.
 * Where both locks are needed, keyfile_lock is taken first.
 */
#include "store/vault.hpp"
#include "core/local_time.hpp"

#include "core/atomic_file.hpp"
#include "core/digest.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "core/zoned_stamp.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"
#include "store/rekey.hpp"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

namespace tw::vault {
namespace fs = std::filesystem;
namespace {

// Fixed labels: changing any of them makes existing key files and sealed data unopenable.
constexpr std::string_view WRAP_LABEL = "tallyworth-vault-wrap1";
constexpr std::string_view RECOVERY_LABEL = "tallyworth-vault-recovery-v1";
constexpr std::string_view PENDING_LABEL = "tallyworth-vault-pending-seal-v1";
constexpr std::string_view PENDING_NAME = "pending-recovery";
constexpr std::string_view KEY_ID_LABEL = "tallyworth-data-key-id1";
// Pins the lengths, so that an edit which adds or drops a character stops the build. A change that
// keeps the length is not caught here.
static_assert(WRAP_LABEL.size() == 22 && RECOVERY_LABEL.size() == 28);
static_assert(PENDING_LABEL.size() == 32 && PENDING_NAME.size() == 16);
static_assert(KEY_ID_LABEL.size() == 23);

// The key store is never destroyed: a static's destructor may still forget a key at exit.
std::recursive_mutex& store_lock() {
    // Being local to the function, the object is built on first use, so code that runs during
    // static initialization of another source file can already call this.
    static auto& m = *new std::recursive_mutex;
    return m;
}
// Raw data keys by the path norm gives. An entry means the database is unlocked; hold store_lock
// while using the map or a reference into it.
std::map<std::string, std::string>& keystore() {
    static auto& m = *new std::map<std::string, std::string>;
    return m;
}
// What the last repair of a database reported, by normalized path, kept until take_repaired
// collects it.
std::map<std::string, std::string>& repaired_map() {
    static auto& m = *new std::map<std::string, std::string>;
    return m;
}
// Names of copies that a repair could not open, by normalized path, kept until
// take_copies_not_opening collects them.
std::map<std::string, std::vector<std::string>>& copies_map() {
    static auto& m = *new std::map<std::string, std::vector<std::string>>;
    return m;
}

void warn(const std::string& message) {
    std::cerr << "payroll WARNING: " << message << "\n";
}

// Because it never returns, callers can use it where a value is still owed: whole ends in it, and
// the catch blocks around unb64 need no fallback salt.
[[noreturn]] void damaged_slot() {
    throw VaultError("The key file is damaged. Restore it (and the database) from a backup.");
}

// Entries must be in lower case: check_password_rules lowers the typed password before comparing,
// so an entry with a capital would never match.
const std::vector<std::string>& common_passwords() {
    static const std::vector<std::string> list = {
        "password12", "password123", "password1234", "passw0rd123", "iloveyou123",   "welcome123",
        "letmein123", "sunshine123", "football123",  "qwertyuiop",  "qwerty12345",   "1q2w3e4r5t",
        "1234567890", "0123456789",  "1111111111",   "abcd123456",  "administrator", "tallyworth",
        "ledgerbay",  "payroll123",  "michigan123"};
    return list;
}

// A slot without a user name in text form counts as the owner's. The name also goes into the data
// authenticated with the wrapped key, so this fallback must stay as it is for such slots to open.
std::string slot_user(const json& slot) {
    if (slot.contains("user") && slot["user"].is_string())
        return slot["user"].get<std::string>();
    return "owner";
}

// A slot without a type yields null here, which compares unequal to "password" instead of
// throwing.
bool is_password_slot_of(const json& slot, const std::string& user) {
    return slot.is_object() && slot.value("type", json()) == "password" && slot_user(slot) == user;
}

// Data that GCM authenticates along with the wrapped key, such as
// "tallyworth-vault-wrap1password|owner". It ties the sealed key to its slot: if the user in a
// slot is edited from "ann" to "owner", the label no longer matches and the slot does not open.
std::string aad_for(std::string_view slot_label) {
    std::string aad(WRAP_LABEL);
    aad.append(slot_label);
    return aad;
}

// Reads a cost number stored as 17, 17.0 or "17" alike. A fraction is cut off, and null, true or
// text that is no int counts as damage.
int whole(const json& v) {
    if (v.is_number_integer())
        return v.get<int>();
    if (v.is_number_float())
        return static_cast<int>(v.get<double>());
    if (v.is_string())
        if (auto n = numbers::read_int(v.get<std::string>()); n && *n >= INT_MIN && *n <= INT_MAX)
            return static_cast<int>(*n);
    damaged_slot();
}

} // namespace

std::string local_iso_now() {
    // With its offset from UTC: the key file is read on whatever clock a page then uses.
    return zoned_stamp::now();
}

// Gives the spellings of one path a single map key: with /srv as the working folder,
// "data/../pay.db" and "/srv/pay.db" both become "/srv/pay.db". Links are not resolved, so a link
// and its target remain two entries. The loop stops at one character to keep the root "/".
std::string norm(const std::string& db_path) {
    std::string s = fs::absolute(fs::path(db_path)).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Unlocks the database for the whole process. The old key is wiped before the assignment, which
// could otherwise free its buffer with the key still in it. For the same reason dk must not be a
// view of the stored string itself.
void set_key(const std::string& db_path, std::string_view dk) {
    std::lock_guard lock(store_lock());
    auto& slot = keystore()[norm(db_path)];
    crypto::cleanse(slot);
    slot = std::string(dk);
}

// Swaps the key only while the database is unlocked. If it was forgotten in the meantime it stays
// locked, where set_key would open it again.
void replace_key(const std::string& db_path, std::string_view dk) {
    std::lock_guard lock(store_lock());
    auto it = keystore().find(norm(db_path));
    if (it == keystore().end())
        return;
    crypto::cleanse(it->second);
    it->second = std::string(dk);
}

// Hands out a copy, so it stays usable after forget or replace_key; wiping that copy is up to the
// caller. An empty path or ":memory:" has no key.
std::optional<std::string> get_key(const std::string& db_path) {
    if (db_path.empty() || db_path == ":memory:")
        return std::nullopt;
    std::string key = norm(db_path);
    std::lock_guard lock(store_lock());
    auto it = keystore().find(key);
    if (it == keystore().end())
        return std::nullopt;
    return it->second;
}

// With an error code passed in, a folder that can't be read gives false instead of an exception.
bool exists(const std::string& db_path) {
    if (db_path.empty() || db_path == ":memory:")
        return false;
    std::error_code ec;
    return fs::exists(vault_path_for_db(db_path), ec);
}

// The x'...' form hands SQLCipher the raw key in hex, 64 digits for 32 bytes, instead of a
// passphrase to derive one from. The returned text contains the key, so it must not reach a log or
// an error message.
std::string sqlcipher_key_pragma(std::string_view dk) {
    return "PRAGMA key = \"x'" + crypto::hex(dk) + "'\"";
}

std::string hkdf(std::string_view key, std::string_view info, std::size_t length,
                 std::optional<std::string_view> salt) {
    return crypto::hkdf_sha256(key, info, length, salt);
}

// The first 24 hex digits (96 bits) of a labelled SHA-256. It lets set_user_password check that
// the key in hand belongs to the key file without a password to open a slot. Changing the label or
// the length would make the id stored in existing files mismatch.
std::string key_id(std::string_view dk) {
    std::string data(KEY_ID_LABEL);
    data.append(dk);
    return digest::sha256_hex(data).substr(0, 24);
}

// Overwrites a regular file with random bytes, then removes it. A path that doesn't exist counts
// as done. Overwriting is best effort: if opening or writing fails, the file is still removed and
// only a failure to look at it or to remove it is thrown.
void secure_delete(const std::string& path) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw std::system_error(errno, std::generic_category(), "Could not delete " + path);
    }
    // Only a regular file of this name is overwritten: a link is removed as a link and its
    // target, wherever it is, never touched; nothing else (a folder, a pipe) is opened.
    if (S_ISREG(seen.st_mode)) {
        // O_NOFOLLOW and O_NONBLOCK cover a change since lstat: a link put there is refused, and a
        // pipe can't leave the open waiting for a reader.
        int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            // The file opened must be the one looked at, not one put in its place meanwhile.
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == seen.st_dev &&
                st.st_ino == seen.st_ino) {
                off_t left = st.st_size;
                bool ok = true;
                while (ok && left > 0) {
                    // Works in blocks of at most 1 MiB to bound the memory used: a file of 2.5 MiB
                    // takes blocks of 1, 1 and 0.5 MiB.
                    std::size_t block = static_cast<std::size_t>(std::min<off_t>(left, 1 << 20));
                    std::string noise = crypto::random_bytes(block);
                    std::size_t done = 0;
                    // write may take fewer bytes than asked, so the rest of the block is offered
                    // again from where it stopped.
                    while (done < block) {
                        ssize_t n = ::write(fd, noise.data() + done, block - done);
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n <= 0) {
                            ok = false;
                            break;
                        }
                        done += static_cast<std::size_t>(n);
                    }
                    left -= static_cast<off_t>(done);
                }
                if (ok)
                    ::fsync(fd);
            }
            ::close(fd);
        }
    }
    fs::remove(path); // an error of the deletion reaches the caller
}

// Uses dk when the caller already has it; otherwise it opens the key file with the password and
// returns nothing if that ends in a VaultError. Errors from the repair itself reach the caller.
// Besides returning the result, it leaves what rekey reports for the two take functions.
std::optional<std::string> repair_pre_rekey(const std::string& db_path,
                                            std::optional<std::string> password,
                                            std::optional<std::string> dk) {
    std::string key;
    if (dk) {
        key = std::move(*dk);
    } else {
        try {
            key = unwrap_with_password(load(db_path),
                                       password ? std::optional<std::string_view>(*password)
                                                : std::nullopt);
        } catch (const VaultError&) {
            return std::nullopt;
        }
    }
    // One repair of a database at a time: two sign-ins at once must not both put a copy back.
    std::lock_guard repair_lock(keyfile_lock());
    // Declared outside the try block so that the key can be wiped on both ways out, after a repair
    // that threw and after one that finished.
    std::optional<std::string> kept;
    try {
        kept = rekey::repair_pre_rekey(rekey::vault_key_file(), db_path, key);
    } catch (...) {
        crypto::cleanse(key);
        throw;
    }
    crypto::cleanse(key);
    std::lock_guard lock(store_lock());
    // An entry is replaced only when rekey reports something new, so an earlier result not yet
    // collected survives a repair that found nothing to do.
    if (auto r = rekey::take_repaired(db_path))
        repaired_map()[norm(db_path)] = *r;
    if (auto lost = rekey::take_copies_not_opening(db_path); !lost.empty())
        copies_map()[norm(db_path)] = lost;
    return kept;
}

// Hands out the result once: the entry is erased, so a second call returns nothing until another
// repair reports.
std::optional<std::string> take_repaired(const std::string& db_path) {
    std::lock_guard lock(store_lock());
    auto it = repaired_map().find(norm(db_path));
    if (it == repaired_map().end())
        return std::nullopt;
    std::string kept = std::move(it->second);
    repaired_map().erase(it);
    return kept;
}

std::vector<std::string> take_copies_not_opening(const std::string& db_path) {
    std::lock_guard lock(store_lock());
    auto it = copies_map().find(norm(db_path));
    if (it == copies_map().end())
        return {};
    std::vector<std::string> names = std::move(it->second);
    copies_map().erase(it);
    return names;
}

// Has to be recursive: unlock and reset_with_recovery hold it when they call repair_pre_rekey,
// which takes it again, and a plain mutex would deadlock there.
std::recursive_timed_mutex& keyfile_lock() {
    static auto& m = *new std::recursive_timed_mutex;
    return m;
}

// Replaces the extension: "/data/pay.db" gets "/data/pay.vault". "pay.db" and "pay.sqlite" in one
// folder would therefore share a key file, so databases side by side need different base names.
std::string vault_path_for_db(const std::string& db_path) {
    fs::path p = fs::absolute(fs::path(db_path));
    p.replace_extension(".vault");
    return p.string();
}

// A missing file, damaged content and an unknown format are each thrown as VaultError with their
// own message, while other failures to open or read are a system_error. Callers that catch only
// VaultError, such as password_users, thus let a disk or permission error through.
json load(const std::string& db_path) {
    std::string path = vault_path_for_db(db_path);
    std::string name = fs::path(path).filename().string();
    std::string damaged =
        "The key file " + name + " is damaged. Restore it (and the database) from a backup.";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            throw VaultError("No password has been set up yet.");
        throw std::system_error(errno, std::generic_category(), path);
    }
    std::string bytes;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            int e = errno;
            ::close(fd);
            throw std::system_error(e, std::generic_category(), path);
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!text::valid_utf8(bytes))
        throw VaultError(damaged);
    json doc;
    try {
        doc = stored_json::loads(bytes);
    } catch (const std::exception&) {
        throw VaultError(damaged);
    }
    if (!doc.is_object())
        throw VaultError(damaged);
    // The number 1 is accepted as 1, 1.0 or true. Any other value, or no format at all, is refused
    // before a slot is looked at.
    const json* f = doc.contains("format") ? &doc["format"] : nullptr;
    bool one = f && ((f->is_number_integer() && f->get<long long>() == 1) ||
                     (f->is_number_float() && f->get<double>() == 1.0) ||
                     (f->is_boolean() && f->get<bool>()));
    if (!one)
        throw VaultError("The key file was made by a newer version of Tallyworth.");
    return doc;
}

std::string dumps(const json& doc) {
    return stored_json::dumps(doc, {1, true, false});
}

// Readable and writable by the file's owner only (0600). It takes no lock itself: code that loads,
// edits and saves must hold keyfile_lock across all three steps, or of two changes at once the
// later save would drop the other's slot.
void save(const std::string& db_path, const json& doc) {
    atomic_file::write(vault_path_for_db(db_path), dumps(doc), atomic_file::Sync::forced, 0600,
                       ".tmp");
}

std::string b64(std::string_view bytes) {
    return crypto::b64encode(bytes);
}

// Both kinds of bad text throw invalid_argument, which unwrap turns into "doesn't open" and the
// code reading a salt into a damaged slot.
std::string unb64(std::string_view text) {
    for (unsigned char c : text)
        if (c > 127)
            throw std::invalid_argument("base64 text must be ASCII");
    auto out = crypto::b64decode(text);
    if (!out)
        throw std::invalid_argument("Incorrect base64 text");
    return *out;
}

// Read from the environment once; later changes to the variable have no effect. The default 17
// means 2^17 = 131072 rounds of N, which with r = 8 needs 128 * 8 * 131072 bytes = 128 MiB. Slots
// store the cost they were made with, so a different setting affects new slots only.
int scrypt_log_n() {
    static const int value = [] {
        const char* env = std::getenv("PAYROLL_KDF_LOG_N");
        return env && *env ? std::stoi(env) : 17;
    }();
    return value;
}

// A cost beyond any the program writes is a damaged slot, not a reason to claim gigabytes.
std::string scrypt(std::string_view password, std::string_view salt, int log_n, int r, int p) {
    // The ranges are tested first so that the shift stays within 64 bits: at most 128 * 64 * 2^20
    // = 2^33. The last test caps memory at 1 GiB: r = 8 with log_n = 20 comes to exactly that and
    // passes, while r = 9 is refused.
    if (log_n < 1 || log_n > 20 || r < 1 || r > 64 || p < 1 || p > 16 ||
        (128ull * static_cast<unsigned>(r) << log_n) > (1ull << 30))
        damaged_slot();
    return crypto::scrypt(password, salt, 1ull << log_n, static_cast<std::uint64_t>(r),
                          static_cast<std::uint64_t>(p));
}

// Draws a new nonce on each call, because GCM breaks down when a nonce repeats under the same key.
// slot_label must be the text later given to unwrap, or the result can't be opened.
json wrap(std::string_view kek, std::string_view dk, std::string_view slot_label) {
    std::string nonce = crypto::random_bytes(12);
    std::string sealed = crypto::gcm_seal(kek, nonce, dk, aad_for(slot_label));
    return json{{"nonce", b64(nonce)}, {"wrapped", b64(sealed)}};
}

// Returns nothing both for a key that doesn't fit and for a misshapen slot, so the callers simply
// go on to the next slot. This is where a wrong password shows: it derives another kek, and the
// GCM check fails.
std::optional<std::string> unwrap(std::string_view kek, const json& slot,
                                  std::string_view slot_label) {
    try {
        if (!slot.is_object() || !slot.contains("nonce") || !slot.contains("wrapped") ||
            !slot["nonce"].is_string() || !slot["wrapped"].is_string())
            return std::nullopt;
        std::string nonce = unb64(slot["nonce"].get<std::string>());
        std::string wrapped = unb64(slot["wrapped"].get<std::string>());
        return crypto::gcm_open(kek, nonce, wrapped, aad_for(slot_label));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// Makes a slot with its own salt, so two users with the same password still get different keys.
// The salt and costs are stored in the slot because unwrap_with_password needs the same values to
// derive the kek again.
json password_slot(std::string_view dk, std::string_view password, const std::string& user) {
    std::string salt = crypto::random_bytes(16);
    int log_n = scrypt_log_n();
    std::string kek = scrypt(password, salt, log_n, 8, 1);
    json slot = {
        {"type", "password"},
        {"user", user},
        {"kdf", {{"name", "scrypt"}, {"log_n", log_n}, {"r", 8}, {"p", 1}, {"salt", b64(salt)}}}};
    // Must be the label that unwrap_with_password rebuilds from the "user" field written above.
    json w = wrap(kek, dk, "password|" + user);
    crypto::cleanse(kek);
    slot["nonce"] = w["nonce"];
    slot["wrapped"] = w["wrapped"];
    return slot;
}

// HKDF is enough here, without the slow scrypt, because a Recovery Key from new_recovery_key
// carries 160 random bits, unlike a password someone chose. Text of the wrong shape throws
// WrongPassword from normalize_recovery.
json recovery_slot(std::string_view dk, std::string_view recovery_text) {
    std::string salt = crypto::random_bytes(16);
    std::string raw = normalize_recovery(recovery_text);
    std::string kek = hkdf(raw, RECOVERY_LABEL, 32, salt);
    crypto::cleanse(raw);
    json slot = {{"type", "recovery"}, {"kdf", {{"name", "hkdf-sha256"}, {"salt", b64(salt)}}}};
    json w = wrap(kek, dk, "recovery");
    crypto::cleanse(kek);
    slot["nonce"] = w["nonce"];
    slot["wrapped"] = w["wrapped"];
    return slot;
}

// Tries each password slot of this user until one opens. A slot that doesn't open is passed over,
// but one with broken kdf data stops the search with the damaged message. A missing password is
// tried as an empty one, and an unknown user gets the same "Wrong password." as a bad password.
std::string unwrap_with_password(const json& doc, std::optional<std::string_view> password,
                                 const std::string& user) {
    std::string_view pw = password.value_or("");
    if (doc.is_object() && doc.contains("slots") && doc["slots"].is_array()) {
        for (const json& slot : doc["slots"]) {
            if (!is_password_slot_of(slot, user))
                continue;
            if (!slot.contains("kdf") || !slot["kdf"].is_object())
                damaged_slot();
            const json& kdf = slot["kdf"];
            if (!kdf.contains("log_n") || !kdf.contains("salt") || !kdf["salt"].is_string())
                damaged_slot();
            std::string salt;
            try {
                salt = unb64(kdf["salt"].get<std::string>());
            } catch (const std::invalid_argument&) {
                damaged_slot();
            }
            // Without r or p the values password_slot writes, 8 and 1, are assumed; log_n and the
            // salt have no fallback.
            int r = kdf.contains("r") ? whole(kdf["r"]) : 8;
            int p = kdf.contains("p") ? whole(kdf["p"]) : 1;
            std::string kek = scrypt(pw, salt, whole(kdf["log_n"]), r, p);
            auto dk = unwrap(kek, slot, "password|" + slot_user(slot));
            crypto::cleanse(kek);
            if (dk)
                return *dk;
        }
    }
    throw WrongPassword("Wrong password.");
}

// The typed text is normalized before any slot is read, so a slip in its length or characters gets
// the message about its form rather than "does not match".
std::string unwrap_with_recovery(const json& doc, std::string_view recovery_text) {
    std::string raw = normalize_recovery(recovery_text);
    if (doc.is_object() && doc.contains("slots") && doc["slots"].is_array()) {
        for (const json& slot : doc["slots"]) {
            if (!slot.is_object() || slot.value("type", json()) != "recovery")
                continue;
            if (!slot.contains("kdf") || !slot["kdf"].is_object() ||
                !slot["kdf"].contains("salt") || !slot["kdf"]["salt"].is_string())
                damaged_slot();
            std::string salt;
            try {
                salt = unb64(slot["kdf"]["salt"].get<std::string>());
            } catch (const std::invalid_argument&) {
                damaged_slot();
            }
            std::string kek = hkdf(raw, RECOVERY_LABEL, 32, salt);
            auto dk = unwrap(kek, slot, "recovery");
            crypto::cleanse(kek);
            if (dk) {
                crypto::cleanse(raw);
                return *dk;
            }
        }
    }
    crypto::cleanse(raw);
    throw WrongPassword("That Recovery Key does not match this data.");
}

std::string new_recovery_key() {
    // 20 bytes are 160 bits, which fill exactly 32 base32 characters of 5 bits with no padding.
    // The loop sets a hyphen before each group but the first, giving 8 groups of 4 and 39
    // characters in all.
    std::string raw = crypto::random_bytes(20);
    std::string text = crypto::base32_encode(raw);
    crypto::cleanse(raw);
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        if (i)
            out += '-';
        out += text.substr(i, 4);
    }
    return out;
}

// Turns what was typed back into the 20 raw bytes. Case and separators don't matter, and 0, 1 and
// 8 are read as the letters they resemble: "ab01-8xyz" becomes "ABOIBXYZ". Anything that doesn't
// end up as 32 valid characters throws WrongPassword.
std::string normalize_recovery(std::optional<std::string_view> typed) {
    // Separators of any kind drop out, also non-ASCII ones pasted from a document.
    std::string chars;
    for (char c : typed.value_or("")) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 128 && std::isalnum(u))
            chars += static_cast<char>(std::toupper(u));
    }
    for (char& c : chars) {
        if (c == '0')
            c = 'O';
        else if (c == '1')
            c = 'I';
        else if (c == '8')
            c = 'B';
    }
    const std::string message =
        "A Recovery Key has 32 letters and digits (8 groups of 4). Check what you typed.";
    if (chars.size() != 32)
        throw WrongPassword(message);
    // strchr also finds the zero that ends B32, hence the separate test for 0.
    for (char c : chars)
        if (!std::strchr(B32, c) || c == 0)
            throw WrongPassword(message);
    auto raw = crypto::base32_decode(chars);
    if (!raw || raw->size() != 20)
        throw WrongPassword(message);
    return *raw;
}

// Wraps the one data key twice, for the owner's password and for the Recovery Key, so either opens
// the data alone. Nothing is written here.
json build(std::string_view dk, std::string_view password, std::string_view recovery_text) {
    std::string now = local_iso_now();
    json doc;
    doc["app"] = "Ledger Bay";
    doc["format"] = FORMAT;
    doc["cipher"] = CIPHER;
    doc["key_id"] = key_id(dk);
    doc["created_at"] = now;
    doc["password_changed_at"] = now;
    doc["recovery_created_at"] = now;
    doc["slots"] =
        json::array({password_slot(dk, password, "owner"), recovery_slot(dk, recovery_text)});
    return doc;
}

// Makes a new data key and Recovery Key and returns both in plain form with the document; wiping
// them is up to the caller. The database is not unlocked by this: set_key is a separate step. With
// write off, saving the document is left to the caller too.
Created create(const std::string& db_path, std::optional<std::string_view> password, bool write,
               bool keep_pending) {
    if (auto msg = check_password_rules(password))
        throw VaultError(*msg);
    Created c;
    c.dk = crypto::random_bytes(32);
    c.recovery_key = new_recovery_key();
    // The rules check above refuses a missing password, so the dereference here always has a
    // value.
    c.doc = build(c.dk, *password, c.recovery_key);
    // The only other plain copy of the Recovery Key is in the returned value. Sealed under the
    // data key, it can be shown again by pending_recovery_key until confirm_recovery erases it.
    if (keep_pending)
        c.doc["pending_recovery"] = seal_pending(c.dk, c.recovery_key);
    if (write) {
        std::lock_guard lock(keyfile_lock());
        save(db_path, c.doc);
    }
    return c;
}

// Opens the data for the process and returns the key. admit can still refuse after the password
// has proved right; it runs while keyfile_lock is held, so it must not wait for another thread
// that needs that lock.
std::string unlock(const std::string& db_path, std::string_view password, const std::string& user,
                   const std::function<bool(const std::string& dk)>& admit) {
    json doc = load(db_path);
    std::string dk = unwrap_with_password(doc, password, user);
    // The slot was opened without the lock (it is slow): when a new Recovery Key or another
    // change replaced the key file meanwhile, the key must come from the file now in place.
    std::lock_guard lock(keyfile_lock());
    json now = load(db_path);
    // Compares the whole document, so the slow derivation runs a second time, under the lock, only
    // when something really changed. If the password was changed meanwhile, the old one fails
    // here.
    if (now != doc) {
        crypto::cleanse(dk);
        dk = unwrap_with_password(now, password, user);
    }
    // Comes before set_key so that get_key doesn't offer the key until the repair is over; if the
    // repair throws, the database stays locked.
    repair_pre_rekey(db_path, std::nullopt, dk);
    // A refusal reads exactly like a wrong password and leaves the key store as it was.
    if (admit && !admit(dk)) {
        crypto::cleanse(dk);
        throw WrongPassword("Wrong password.");
    }
    set_key(db_path, dk);
    return dk;
}

// Checks a password without unlocking: no repair, and no change to the key store. The load stands
// outside the try block, so a missing or damaged key file is thrown and not reported as false.
bool verify_password(const std::string& db_path, std::string_view password,
                     const std::string& user) {
    json doc = load(db_path);
    try {
        std::string dk = unwrap_with_password(doc, password, user);
        crypto::cleanse(dk);
        return true;
    } catch (const WrongPassword&) {
        return false;
    }
}

namespace {
// Never destroyed, like the key store: forgetting at exit still runs its steps.
std::mutex& forget_listeners_lock() {
    static auto& m = *new std::mutex;
    return m;
}
std::vector<std::function<void()>>& forget_listeners() {
    static auto& v = *new std::vector<std::function<void()>>;
    return v;
}
} // namespace

// Wipes the key, then the field keys, then runs the registered steps. Each part catches its own
// errors so that one failure can't keep the rest from running, or escape from a destructor at
// exit. The last two parts run even if this database had no key stored.
void forget(const std::string& db_path) {
    try {
        std::lock_guard lock(store_lock());
        auto it = keystore().find(norm(db_path));
        if (it != keystore().end()) {
            crypto::cleanse(it->second);
            keystore().erase(it);
        }
    } catch (...) {
        tw::log_ignored("Forgetting the database key");
    }
    try {
        fieldcrypt::forget_keys();
    } catch (...) {
        tw::log_ignored("Forgetting the field keys");
    }
    // Works on a copy so that the lock is free while the steps run. A step that calls on_forget
    // would otherwise deadlock on the plain mutex; one added that way runs from the next forget
    // on.
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(forget_listeners_lock());
        listeners = forget_listeners();
    }
    for (auto& fn : listeners) {
        try {
            fn();
        } catch (...) {
            tw::log_ignored("A step run on forgetting the database key");
        }
    }
}

// Steps run in the order they were added, once for each time they were added, and can't be taken
// out again. Whatever fn refers to must therefore live as long as forget can still be called, up
// to exit.
void on_forget(std::function<void()> fn) {
    std::lock_guard lock(forget_listeners_lock());
    forget_listeners().push_back(std::move(fn));
}

bool is_unlocked(const std::string& db_path) {
    return get_key(db_path).has_value();
}

// Returns the message to show, or nothing if the password is acceptable. A missing password is
// treated as too short.
std::optional<std::string> check_password_rules(std::optional<std::string_view> password) {
    if (!password || text::length(*password) < static_cast<std::size_t>(MIN_PASSWORD))
        return "Use at least " + std::to_string(MIN_PASSWORD) +
               " characters. A few random words, like the suggested password, are easy to type.";
    std::string lower = text::lower(*password);
    // Counts different characters, not bytes: the lead byte tells how long a UTF-8 character is,
    // so "é" (C3 A9) is one entry rather than two. "aaabbbccc" has 3 and would be refused. Upper
    // and lower case count separately here, while the list of common passwords is compared in
    // lower case.
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < password->size();) {
        std::size_t n = 1;
        unsigned char c = static_cast<unsigned char>((*password)[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        distinct.insert(std::string(password->substr(i, n)));
        i += n;
    }
    bool common = false;
    for (const auto& entry : common_passwords())
        if (entry == lower)
            common = true;
    if (common || distinct.size() < 4)
        return std::string(
            "That password is too easy to guess. Try the Suggest a strong password button.");
    return std::nullopt;
}

// Drops all password slots of this user, so the old password stops opening the file, and puts the
// new one first. Other users' slots and the recovery slot are kept, which works because they wrap
// the same dk. Only doc changes; the caller saves it.
void replace_password_slot(json& doc, std::string_view dk, std::string_view new_password,
                           const std::string& user) {
    json kept = json::array();
    kept.push_back(password_slot(dk, new_password, user));
    if (doc.contains("slots") && doc["slots"].is_array())
        for (const json& slot : doc["slots"])
            if (!is_password_slot_of(slot, user))
                kept.push_back(slot);
    doc["slots"] = kept;
    doc["password_changed_at"] = local_iso_now();
}

std::string change_password(const std::string& db_path, std::string_view old_password,
                            std::optional<std::string_view> new_password, const std::string& user) {
    if (auto msg = check_password_rules(new_password))
        throw VaultError(*msg);
    // Taken before the load, although opening the slot is slow, so that the document saved is the
    // one just read plus this change. The data key stays the same and is returned.
    std::lock_guard lock(keyfile_lock());
    json doc = load(db_path);
    std::string dk = unwrap_with_password(doc, old_password, user);
    replace_password_slot(doc, dk, *new_password, user);
    save(db_path, doc);
    return dk;
}

// Gives each name once, the owner first and the rest sorted: slots for bob, owner and ann give
// owner, ann, bob. A key file that is missing or damaged gives an empty list.
std::vector<std::string> password_users(const std::string& db_path) {
    json doc;
    try {
        doc = load(db_path);
    } catch (const VaultError&) {
        return {};
    }
    std::set<std::string> names;
    if (doc.contains("slots") && doc["slots"].is_array())
        for (const json& slot : doc["slots"])
            if (slot.is_object() && slot.value("type", json()) == "password")
                names.insert(slot_user(slot));
    std::vector<std::string> out;
    if (names.erase("owner"))
        out.push_back("owner");
    // std::set orders UTF-8 bytes, which is code-point order.
    out.insert(out.end(), names.begin(), names.end());
    return out;
}

// Needs no old password: holding the open data key is what entitles the caller. An existing
// password of this user is replaced. The owner is turned away because that password goes through
// change_password or reset_with_recovery.
void set_user_password(const std::string& db_path, std::string_view dk, const std::string& user,
                       std::optional<std::string_view> password) {
    if (user == "owner")
        throw VaultError("Change the owner's password under Password & security.");
    if (auto msg = check_password_rules(password))
        throw VaultError(*msg);
    std::lock_guard lock(keyfile_lock());
    json doc = load(db_path);
    // The key file may have been replaced since the data was opened. Without this test the new
    // slot could wrap a key other than the one its neighbours wrap, and the user would sign in
    // with a key that doesn't open the database.
    if (!doc.contains("key_id") || doc["key_id"] != key_id(dk))
        throw VaultError(
            "The key file doesn't match the data that is open; sign out and in again first.");
    json kept = json::array();
    if (doc.contains("slots") && doc["slots"].is_array())
        for (const json& slot : doc["slots"])
            if (!is_password_slot_of(slot, user))
                kept.push_back(slot);
    kept.push_back(password_slot(dk, *password, user));
    doc["slots"] = kept;
    save(db_path, doc);
}

// Removing a user who has no slot is no error; the file is saved with the same slots. The data key
// doesn't change, so everyone else's password goes on working.
void remove_user_password(const std::string& db_path, const std::string& user) {
    if (user == "owner")
        throw VaultError("The owner's password can't be removed.");
    std::lock_guard lock(keyfile_lock());
    json doc = load(db_path);
    json kept = json::array();
    if (doc.contains("slots") && doc["slots"].is_array())
        for (const json& slot : doc["slots"])
            if (!is_password_slot_of(slot, user))
                kept.push_back(slot);
    if (doc.contains("slots") || !kept.empty())
        doc["slots"] = kept;
    save(db_path, doc);
}

// Sets a new owner password by means of the Recovery Key, whose slot stays, so the same Recovery
// Key works again next time. set_key comes last: if the repair or the save throws, the database is
// not unlocked by this call.
std::string reset_with_recovery(const std::string& db_path, std::string_view recovery_text,
                                std::optional<std::string_view> new_password) {
    if (auto msg = check_password_rules(new_password))
        throw VaultError(*msg);
    std::lock_guard lock(keyfile_lock());
    json doc = load(db_path);
    std::string dk = unwrap_with_recovery(doc, recovery_text);
    repair_pre_rekey(db_path, std::nullopt, dk);
    replace_password_slot(doc, dk, *new_password, "owner");
    save(db_path, doc);
    set_key(db_path, dk);
    return dk;
}

// Writes to exactly the path given, whereas save derives the key file's name from the database.
void write_vault_side(const std::string& path, const json& doc) {
    atomic_file::write(path, dumps(doc), atomic_file::Sync::forced, 0600);
}

// Goes on after a failure and only warns, so one file that can't be deleted doesn't keep the
// others. A file already gone counts as deleted.
void remove_files(std::initializer_list<std::string> paths) {
    for (const std::string& p : paths) {
        if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
            std::error_code ec(errno, std::generic_category());
            warn("Could not delete " + fs::path(p).filename().string() + ": " + ec.message());
        }
    }
}

db::OpenStatus opens(const std::string& db_path, std::string_view key) {
    try {
        db::Connection conn = db::connect(db_path, std::string(key));
        // Reading the schema makes SQLite read and decrypt the first page. With SQLCipher a wrong
        // key shows up as SQLITE_NOTADB, the same code as for a file that is no database, so
        // NotDatabase covers both; other failures, such as a locked file, are Error.
        conn.query("SELECT count(*) FROM sqlite_master");
        return db::OpenStatus::Ok;
    } catch (const db::DatabaseError& e) {
        return e.code() == SQLITE_NOTADB ? db::OpenStatus::NotDatabase : db::OpenStatus::Error;
    } catch (const std::exception&) {
        return db::OpenStatus::Error;
    }
}

// The sealing key is derived from the data key, so the Recovery Key can be read back only once the
// data itself can be opened. The separate label keeps this key apart from others derived from dk.
json seal_pending(std::string_view dk, std::string_view recovery_text) {
    std::string nonce = crypto::random_bytes(12);
    std::string key = hkdf(dk, PENDING_LABEL);
    std::string sealed = crypto::gcm_seal(key, nonce, recovery_text, aad_for(PENDING_NAME));
    crypto::cleanse(key);
    return json{{"nonce", b64(nonce)}, {"sealed", b64(sealed)}};
}

// Returns nothing for every failure, from no key file to a dk that doesn't fit, so an empty result
// doesn't mean that no Recovery Key is waiting to be confirmed.
std::optional<std::string> pending_recovery_key(const std::string& db_path,
                                                std::optional<std::string_view> dk) {
    try {
        json doc = load(db_path);
        if (!doc.contains("pending_recovery"))
            return std::nullopt;
        const json& rec = doc["pending_recovery"];
        if (!rec.is_object() || rec.empty() || !dk || dk->empty())
            return std::nullopt;
        if (!rec.contains("nonce") || !rec.contains("sealed") || !rec["nonce"].is_string() ||
            !rec["sealed"].is_string())
            return std::nullopt;
        std::string nonce = unb64(rec["nonce"].get<std::string>());
        std::string sealed = unb64(rec["sealed"].get<std::string>());
        // Label, length and authenticated data must stay the same as in seal_pending, or copies
        // already sealed can't be opened.
        std::string key = hkdf(*dk, PENDING_LABEL);
        auto text = crypto::gcm_open(key, nonce, sealed, aad_for(PENDING_NAME));
        crypto::cleanse(key);
        if (!text)
            return std::nullopt;
        for (unsigned char c : *text)
            if (c > 127)
                return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Erases only the sealed copy meant for showing again; the recovery slot stays, so the Recovery
// Key itself goes on working. With no pending copy the file is not rewritten, and calling this
// twice does no harm.
void confirm_recovery(const std::string& db_path) {
    std::lock_guard lock(keyfile_lock());
    json doc;
    try {
        doc = load(db_path);
    } catch (const VaultError&) {
        return;
    }
    if (!doc.contains("pending_recovery"))
        return;
    doc.erase("pending_recovery");
    save(db_path, doc);
}

} // namespace tw::vault
