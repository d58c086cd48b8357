// The backup file's layout: writing it, screening its manifest, finding its data key from a
// credential, and opening it a part at a time.
#include "backup/backup.hpp"
#include "backup/legacy.hpp"
#include "backup/members.hpp"
#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/scratch_file.hpp"
#include "core/zoned_stamp.hpp"

#include "core/digest.hpp"
#include "core/json_value.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "core/zip_memory.hpp"
#include "platform/build_info.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/vault.hpp"
#include "tw/version.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>

namespace tw::backup {

namespace {

// Fixed for good: each seal opens only under the label it was made with.
constexpr std::string_view BK_SEAL_LABEL = "bk-wrap-v1";
constexpr std::string_view PP_SEAL_LABEL = "pp-wrap-v1";
static_assert(AAD.size() == 22 && BK_SEAL_LABEL.size() == 10 && PP_SEAL_LABEL.size() == 10);

constexpr const char* NOT_A_BACKUP = "This is not a Tallyworth backup file (no valid manifest).";
constexpr const char* PAYLOAD_MISSING = "The backup is incomplete (encrypted data missing).";
// A payload begins with its nonce and ends with its tag.
constexpr std::size_t NONCE_BYTES = 12, TAG_BYTES = 16;

json member(const json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) ? obj[key] : json();
}

bool format_is(const json& manifest, int n) {
    return json_value::equal(member(manifest, "format"), n);
}

// A text credential as typed, then trimmed when that differs and is not empty.
std::vector<std::string> forms(std::string_view typed) {
    std::vector<std::string> out{std::string(typed)};
    std::string trimmed = text::strip(typed);
    if (trimmed != typed && !trimmed.empty())
        out.push_back(trimmed);
    return out;
}

std::optional<std::int64_t> whole_number(std::string part) {
    part = text::strip(part);
    std::size_t i = 0;
    if (i < part.size() && (part[i] == '+' || part[i] == '-'))
        ++i;
    if (i == part.size() || part.size() - i > 18)
        return std::nullopt;
    for (std::size_t j = i; j < part.size(); ++j)
        if (part[j] < '0' || part[j] > '9')
            return std::nullopt;
    return std::stoll(part);
}

// A foreign file chooses its own scrypt cost; more than this much memory is refused.
constexpr double MAX_KDF_MEMORY = double(1u << 30);

std::string local_stamp(std::chrono::system_clock::time_point t, const char* format) {
    return local_time::at(std::chrono::system_clock::to_time_t(t), format);
}

std::optional<double> cost_number(const json& v, double fallback) {
    if (v.is_null())
        return fallback;
    if (v.is_number())
        return v.get<double>();
    if (v.is_string()) {
        try {
            return std::stod(v.get<std::string>());
        } catch (const std::exception&) {
            // not a number: answered as damaged below
        }
    }
    return std::nullopt; // left to the reader that takes it, which calls it damaged
}

// Whether deriving a key with these parameters stays within the memory a check may use.
bool affordable(const json& kdf, double default_log_n) {
    auto log_n = cost_number(member(kdf, "log_n"), default_log_n);
    auto r = cost_number(member(kdf, "r"), 8), p = cost_number(member(kdf, "p"), 1);
    if (!log_n || !r || !p)
        return true;
    if (*log_n > 40 || *r > 1e6 || *p > 64)
        return false;
    // The cost as the number it is: a fractional or unreadable (NaN) one is never cut to an int.
    return 128.0 * *r * std::exp2(*log_n) <= MAX_KDF_MEMORY && *p <= 16;
}

// BackupError when the backup's key file copy asks for a key derivation no backup of this
// program needs (a forged file could otherwise hold the computer for hours).
void screen_costs(const json& manifest) {
    const char* forged = "The backup's key doesn't match its data (damaged backup).";
    const json slots = member(member(manifest, "vault"), "slots");
    if (slots.is_array())
        for (const json& slot : slots)
            if (!affordable(member(slot, "kdf"), 17))
                throw BackupError(forged);
    const json wrap = member(member(manifest, "wraps"), "passphrase");
    if (wrap.is_object() && !affordable(wrap, 15))
        throw BackupError(forged);
}

// The build record's date; a build without one counts as made on the backup's day.
std::string build_date(std::chrono::system_clock::time_point moment) {
    const std::string built = build_info::BUILT_AT();
    return built.size() >= 10 ? built.substr(0, 10) : local_stamp(moment, "%Y-%m-%d");
}

// The passphrase wrap's data key, or nothing when this form does not open it.
std::optional<std::string> open_passphrase_wrap(const json& wrap, const std::string& form) {
    const json salt_text = member(wrap, "salt");
    if (!salt_text.is_string())
        return std::nullopt;
    auto salt = crypto::b64decode(salt_text.get<std::string>());
    if (!salt)
        return std::nullopt;
    int log_n = 15;
    if (json n = member(wrap, "log_n"); !n.is_null()) {
        if (!n.is_number_integer())
            return std::nullopt;
        log_n = n.get<int>();
    }
    std::string kek = pp_kek(form, *salt, log_n);
    auto dk = open_seal(kek, wrap, PP_SEAL_LABEL);
    crypto::cleanse(kek);
    return dk;
}

constexpr const char* REKEYED =
    "The data was re-keyed while the backup was being made; make the backup again.";
constexpr const char* TOO_LARGE = "The database is too large for a backup (more than 2 GB), so no "
                                  "backup was made.";
// Room in the payload for the inner zip's own records, the nonce and the tag.
constexpr std::uint64_t PAYLOAD_HEADROOM = 1u << 16;

std::atomic<std::uint64_t> payload_limit{MAX_MEMBER};
std::mutex build_hook_lock;
std::function<void(std::string_view)> build_hook;

std::uint64_t largest_payload() {
    return std::min<std::uint64_t>(payload_limit.load(), MAX_MEMBER);
}

void build_step(std::string_view step) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard hold(build_hook_lock);
        hook = build_hook;
    }
    if (hook)
        hook(step);
}

// The key file as it is now, read while no key-file change is under way; nothing when it can't
// be read.
json key_file_of_now(const std::string& db_path) {
    try {
        std::lock_guard hold(vault::keyfile_lock());
        return vault::load(db_path);
    } catch (const std::exception&) {
        return json();
    }
}

// The key file, which must be that of the data key with this id.
json key_file_of(const std::string& db_path, const std::string& key_id) {
    json doc;
    {
        std::lock_guard hold(vault::keyfile_lock());
        doc = vault::load(db_path);
    }
    if (member(doc, "key_id") != json(key_id))
        throw BackupError(REKEYED);
    return doc;
}

} // namespace

std::string sha(std::string_view bytes) {
    return digest::sha256_hex(bytes);
}

json seal(std::string_view kek, std::string_view secret, std::string_view label) {
    std::string nonce = crypto::random_bytes(12);
    return {{"nonce", crypto::b64encode(nonce)},
            {"wrapped", crypto::b64encode(crypto::gcm_seal(kek, nonce, secret, label))}};
}

std::optional<std::string> open_seal(std::string_view kek, const json& sealed,
                                     std::string_view label) {
    const json nonce = member(sealed, "nonce"), wrapped = member(sealed, "wrapped");
    if (!nonce.is_string() || !wrapped.is_string())
        return std::nullopt;
    auto n = crypto::b64decode(nonce.get<std::string>());
    auto w = crypto::b64decode(wrapped.get<std::string>());
    if (!n || !w || n->size() != 12)
        return std::nullopt;
    return crypto::gcm_open(kek, *n, *w, label);
}

std::vector<std::int64_t> vtuple(const json& version) {
    const std::string text = json_value::str(version);
    std::vector<std::int64_t> out;
    std::size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        std::size_t dot = text.find('.', start);
        auto n = whole_number(
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (!n)
            return {};
        out.push_back(*n);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return out;
}

void refuse_newer(const json& manifest) {
    json version = member(manifest, "schema_version");
    if (!numbers::truthy(version))
        version = member(manifest, "app_version");
    if (!numbers::truthy(version))
        version = "";
    auto theirs = vtuple(version);
    if (theirs.empty() || !(theirs > vtuple(db::SCHEMA_VERSION)))
        return;
    json made_by = member(manifest, "app_version");
    if (!numbers::truthy(made_by))
        made_by = version;
    throw BackupError("This backup was made by Tallyworth " + json_value::str(made_by) +
                      ", which is newer than this copy (" + kVersion + "). Install version " +
                      json_value::str(version) +
                      " or later first, then restore the backup. Your current data was not "
                      "changed.");
}

Source Source::of_file(std::string path) {
    Source source{std::string_view()};
    source.file = std::move(path);
    return source;
}

std::uint64_t Source::size() const {
    if (file.empty())
        return bytes.size();
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    return ec ? 0 : std::uint64_t(n);
}

json read_manifest(const Source& backup) {
    std::unique_ptr<zip_memory::Reader> zip;
    json manifest;
    try {
        zip = members::open(backup);
        members::screen(*zip);
        auto text = members::read(*zip, "manifest.json", members::small());
        if (!text)
            throw BackupError(NOT_A_BACKUP);
        manifest = stored_json::loads(*text, members::MOST_NESTING);
    } catch (const zip_memory::ZipError&) {
        throw BackupError(NOT_A_BACKUP);
    } catch (const std::invalid_argument&) {
        throw BackupError(NOT_A_BACKUP);
    } catch (const json::exception&) {
        throw BackupError(NOT_A_BACKUP);
    }
    if (!manifest.is_object())
        throw BackupError(NOT_A_BACKUP);
    const json app = member(manifest, "app");
    bool ours = false;
    for (const auto& name : MANIFEST_APPS)
        ours = ours || (app.is_string() && app == name);
    if (!ours || !(format_is(manifest, FORMAT) || format_is(manifest, LEGACY_FORMAT)))
        throw BackupError("This backup was made by a different program or an unsupported version.");
    refuse_newer(manifest);
    if (numbers::truthy(member(manifest, "encrypted"))) {
        const json file = member(manifest, "payload_file");
        if (!file.is_string() || !zip->has(file.get<std::string>()))
            throw BackupError(PAYLOAD_MISSING);
        // Hashed as it unpacks: a payload of any size costs a piece of memory.
        digest::Sha256 hash;
        bool found = false;
        try {
            found = members::read_each(*zip, file.get<std::string>(), members::sealed(MAX_MEMBER),
                                       [&](std::string_view piece) { hash.update(piece); });
        } catch (const zip_memory::ZipError&) {
            // a payload whose stream is damaged, or larger than any backup written
            throw BackupError(DAMAGED);
        }
        if (!found || member(manifest, "payload_sha256") != json(hash.hex()))
            throw BackupError(DAMAGED);
    }
    return manifest;
}

std::string backup_dk(const json& manifest, std::optional<std::string_view> dk,
                      std::optional<std::string_view> password,
                      std::optional<std::string_view> recovery,
                      std::optional<std::string_view> passphrase) {
    if (dk && member(manifest, "key_id").is_string() &&
        vault::key_id(*dk) == member(manifest, "key_id").get<std::string>())
        return std::string(*dk);
    const json doc = member(manifest, "vault");
    screen_costs(manifest);
    bool tried = false;
    if (password && !password->empty()) {
        tried = true;
        for (const auto& form : forms(*password)) {
            try {
                return vault::unwrap_with_password(doc, form, "owner");
            } catch (const vault::WrongPassword&) {
                // not this form of what was typed: the next one may open it
            }
        }
    }
    if (recovery && !recovery->empty()) {
        tried = true;
        for (const auto& form : forms(*recovery)) {
            try {
                return vault::unwrap_with_recovery(doc, form);
            } catch (const vault::WrongPassword&) {
                // not this form of what was typed: the next one may open it
            }
        }
    }
    const json wrap = member(member(manifest, "wraps"), "passphrase");
    if (passphrase && !passphrase->empty() && wrap.is_object()) {
        tried = true;
        for (const auto& form : forms(*passphrase))
            if (auto key = open_passphrase_wrap(wrap, form))
                return *key;
    }
    if (tried)
        throw WrongCredentials("Wrong password, Recovery Key or passphrase for this backup.");
    throw NeedsCredentials(
        std::string("This backup was made with a different Tallyworth password. Enter the password "
                    "you had when it was made, or your Recovery Key") +
        (numbers::truthy(member(manifest, "has_passphrase")) ? " or the backup passphrase" : "") +
        ".");
}

Built build(const std::string& db_path, std::optional<std::string_view> passphrase,
            std::optional<std::chrono::system_clock::time_point> now,
            std::optional<std::string> dk) {
    const auto moment = now.value_or(tw::clock::now());
    if (!dk)
        dk = vault::get_key(db_path);
    if (!dk || dk->empty())
        throw BackupError(
            "Tallyworth is locked or no password is set up, so a backup can't be made.");
    build_step("key taken");
    // The key file copy must wrap the very key the payload is sealed for; a new Recovery Key
    // made meanwhile would leave a backup that only its passphrase opens.
    const std::string key_id = vault::key_id(*dk);
    const json key_file = key_file_of(db_path, key_id);
    build_step("key file read");
    // A backup must open again: its payload is read whole, and GCM is fed at most 1 GiB a time.
    const std::uint64_t limit = largest_payload();
    std::error_code size_error;
    const std::uintmax_t live_size = std::filesystem::file_size(db_path, size_error);
    if (!size_error && live_size > limit - std::min<std::uint64_t>(limit, PAYLOAD_HEADROOM))
        throw BackupError(TOO_LARGE);
    std::string image;
    try {
        image = snapshot(db_path, *dk);
    } catch (const BackupError&) {
        throw;
    } catch (...) {
        // The snapshot opens the database with the key taken above: after a re-key it can't.
        if (member(key_file_of_now(db_path), "key_id") != json(key_id))
            throw BackupError(REKEYED);
        throw;
    }
    const std::string inner_json =
        stored_json::dumps(json{{"db_sha256", sha(image)}, {"db_size", image.size()}});
    const std::string inner = zip_memory::write({{"payroll.db", image}, {"inner.json", inner_json}},
                                                zip_memory::Method::stored);

    std::string backup_key = crypto::random_bytes(32);
    const std::string nonce = crypto::random_bytes(12);
    if (inner.size() + 12 + 16 > limit) {
        crypto::cleanse(backup_key);
        throw BackupError(TOO_LARGE);
    }
    const std::string payload =
        nonce + crypto::gcm_seal(backup_key, nonce, inner, std::string(AAD) + key_id);
    std::string kek = bk_kek(*dk);
    json wraps = {{"backup_key", seal(kek, backup_key, BK_SEAL_LABEL)}};
    crypto::cleanse(kek);
    crypto::cleanse(backup_key);
    const bool with_passphrase = passphrase && !passphrase->empty();
    if (with_passphrase) {
        const std::string salt = crypto::random_bytes(16);
        const int log_n = vault::scrypt_log_n();
        std::string pkek = pp_kek(*passphrase, salt, log_n);
        json wrap = seal(pkek, *dk, PP_SEAL_LABEL);
        crypto::cleanse(pkek);
        wrap["kdf"] = "scrypt";
        wrap["log_n"] = log_n;
        wrap["r"] = 8;
        wrap["p"] = 1;
        wrap["salt"] = crypto::b64encode(salt);
        wraps["passphrase"] = wrap;
    }
    json manifest = {
        {"app", MANIFEST_APP},
        {"format", FORMAT},
        {"app_version", kVersion},
        {"app_build_date", build_date(moment)},
        {"schema_version", db::SCHEMA_VERSION},
        {"created_at", local_stamp(moment, "%Y-%m-%dT%H:%M:%S")},
        // The zone that wall clock is of, so the stamp reads the same moment on any computer.
        {"created_zone", zoned_stamp::zone_name()},
        {"encrypted", true},
        {"cipher", "AES-256-GCM"},
        {"db_cipher",
         key_file.is_object() && key_file.contains("cipher") ? key_file["cipher"] : json()},
        {"key_id", key_id},
        {"vault", key_file},
        {"wraps", wraps},
        {"has_passphrase", with_passphrase},
        {"payload_file", "payload.enc"},
        {"payload_sha256", sha(payload)},
        {"payload_size", payload.size()},
    };
    stored_json::DumpOptions indented;
    indented.indent = 1;
    // Stored, not deflated: the payload is ciphertext, which no compression makes smaller, and
    // deflating a whole database's worth of it was most of a backup's time.
    std::string bytes = zip_memory::write(
        {{"payload.enc", payload}, {"manifest.json", stored_json::dumps(manifest, indented)}},
        zip_memory::Method::stored);
    return {std::string(PREFIX) + local_stamp(moment, "%Y%m%d-%H%M%S") + ".zip", std::move(bytes),
            std::move(manifest)};
}

Opened open_backup(const Source& backup, std::optional<std::string_view> passphrase,
                   std::optional<std::string_view> password,
                   std::optional<std::string_view> recovery, std::optional<std::string_view> dk) {
    json manifest = read_manifest(backup);
    if (!format_is(manifest, FORMAT))
        return open_legacy(manifest, backup, passphrase);
    const json sealed_key = member(member(manifest, "wraps"), "backup_key");
    const json key_id = member(manifest, "key_id");
    const json file = member(manifest, "payload_file");
    if (!sealed_key.is_object() || !key_id.is_string() || !file.is_string() ||
        !member(manifest, "vault").is_object())
        throw BackupError(PAYLOAD_MISSING);

    std::string data_key = backup_dk(manifest, dk, password, recovery, passphrase);
    std::string kek = bk_kek(data_key);
    auto backup_key = open_seal(kek, sealed_key, BK_SEAL_LABEL);
    crypto::cleanse(kek);
    if (!backup_key)
        throw BackupError("The backup's key doesn't match its data (damaged backup).");

    // The inner archive and the database come out into unnamed scratch files of the scratch
    // folder, which go with this call or its answer and which a stop leaves nothing of.
    const std::string folder = std::filesystem::path(tmp_path()).parent_path().string();

    // The payload is a nonce, the sealed inner archive and its tag. It is decrypted as it
    // unpacks into an unnamed scratch file, and nothing of that is read before the tag verifies.
    ScratchFile inner(folder);
    std::optional<crypto::GcmOpening> opening;
    std::string held; // the nonce until it is whole, then the last bytes, which may be the tag
    std::string plain;
    int write_error = 0;
    bool found = false;
    try {
        const auto zip = members::open(backup);
        found = members::read_each(
            *zip, file.get<std::string>(), members::sealed(MAX_MEMBER),
            [&](std::string_view piece) {
                if (!opening) {
                    const std::size_t take = std::min(piece.size(), NONCE_BYTES - held.size());
                    held.append(piece.substr(0, take));
                    piece.remove_prefix(take);
                    if (held.size() < NONCE_BYTES)
                        return;
                    opening.emplace(*backup_key, held,
                                    std::string(AAD) + key_id.get<std::string>());
                    held.clear();
                }
                held.append(piece);
                if (held.size() <= TAG_BYTES)
                    return;
                opening->update(std::string_view(held).substr(0, held.size() - TAG_BYTES), plain);
                held.erase(0, held.size() - TAG_BYTES);
                if (write_error == 0 && !inner.write(plain))
                    write_error = errno ? errno : EIO;
            });
    } catch (const zip_memory::ZipError&) {
        crypto::cleanse(*backup_key);
        throw BackupError(DAMAGED);
    }
    crypto::cleanse(*backup_key);
    if (!found || !opening || held.size() != TAG_BYTES || !opening->finish(held))
        throw BackupError(DAMAGED);
    if (write_error != 0)
        throw std::system_error(write_error, std::generic_category(),
                                "Could not write a scratch file");

    // The database is hashed as it goes to its file, still encrypted under its data key.
    ScratchFile db_file(folder);
    bool image = false;
    std::optional<std::string> inner_text;
    digest::Sha256 hash;
    try {
        const zip_memory::Reader inner_zip(zip_memory::OnDisk{inner.path()});
        members::screen(inner_zip);
        image = members::read_each(inner_zip, "payroll.db", members::database(MAX_MEMBER),
                                   [&](std::string_view piece) {
                                       hash.update(piece);
                                       if (write_error == 0 && !db_file.write(piece))
                                           write_error = errno ? errno : EIO;
                                   });
        inner_text = members::read(inner_zip, "inner.json", members::small());
    } catch (const zip_memory::ZipError&) {
        throw BackupError(DAMAGED);
    }
    if (write_error != 0)
        throw std::system_error(write_error, std::generic_category(),
                                "Could not write a scratch file");
    if (!image || !inner_text)
        throw BackupError(PAYLOAD_MISSING);
    json inner_doc;
    try {
        inner_doc = stored_json::loads(*inner_text, members::MOST_NESTING);
    } catch (const std::exception&) {
        throw BackupError(DAMAGED);
    }
    if (member(inner_doc, "db_sha256") != json(hash.hex()))
        throw BackupError(DAMAGED);
    integrity(db_file, data_key);
    Opened opened{std::move(manifest), std::string(), std::move(data_key), false, std::nullopt, {}};
    opened.db_file.emplace(std::move(db_file));
    return opened;
}

namespace testing {
void on_build_step(std::function<void(std::string_view step)> hook) {
    std::lock_guard hold(build_hook_lock);
    build_hook = std::move(hook);
}
void largest_payload(std::uint64_t bytes) {
    payload_limit = bytes == 0 ? MAX_MEMBER : bytes;
}
} // namespace testing

} // namespace tw::backup
