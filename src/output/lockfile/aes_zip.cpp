// The WinZip AES-256 (AE-2) archive, written record by record. The key stream is made here from
// single AES blocks: the format's counter is a little-endian number and OpenSSL's counter mode
// counts big-endian.
#include "output/lockfile/aes_zip.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/zip_memory.hpp"
#include "store/crypto.hpp"

namespace tw::lockfile {

namespace {

// put32 writes the low byte first, so 0x04034B50 lands in the archive as 50 4B 03 04, the "PK"
// mark that starts a local header. directory() compares against the same values after get() has
// read them back in that order.
constexpr std::uint32_t LOCAL_SIG = 0x04034B50, CENTRAL_SIG = 0x02014B50, END_SIG = 0x06054B50;
// METHOD_AES goes in the headers' method field, and the real method, METHOD_DEFLATE, goes inside
// the extra field. The two bits set in FLAGS are bit 0, encrypted, and bit 11, names in UTF-8.
constexpr std::uint16_t VERSION = 51, FLAGS = 0x0801, METHOD_AES = 99, METHOD_DEFLATE = 8;
constexpr std::uint32_t EXTERNAL_ATTRS = 0x20; // the MS-DOS archive attribute
// The fixed parts of the three records. Names, extra fields and comments come after them and are
// counted separately.
constexpr std::size_t LOCAL_LEN = 30, CENTRAL_LEN = 46, END_LEN = 22;
constexpr std::size_t CHECK_LEN = 2, MAC_LEN = 10;
// 4096 blocks of 16 bytes make 64 KiB of key stream per cipher call, well inside the int length
// that EVP_EncryptUpdate takes.
constexpr std::size_t BATCH_BLOCKS = 4096;
// The archive uses the plain 32-bit and 16-bit zip fields, so these two limits bound sizes,
// offsets, name lengths and the file count.
constexpr std::uint64_t MAX_32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t MAX_16 = std::numeric_limits<std::uint16_t>::max();

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Appends two bytes, low byte first: 0x9901 becomes 01 99. A value that does not fit throws
// instead of losing its high bits, so callers can pass a size_t directly.
void put16(std::string& out, std::uint64_t v) {
    if (v > MAX_16)
        throw std::invalid_argument("A value is too large for the zip archive.");
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& out, std::uint64_t v) {
    if (v > MAX_32)
        throw std::invalid_argument("The zip archive would be 4 GB or more.");
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The AES extra field: header 0x9901, 7 bytes of data, AE-2, "AE", 256-bit, deflate inside.
std::string extra_field() {
    // The length 7 counts what follows it: 2 for the version, 2 for "AE", 1 for the key strength
    // and 2 for the method. With the id and the length itself the field is 11 bytes.
    std::string out;
    put16(out, 0x9901);
    put16(out, 7);
    put16(out, 2);
    out += "AE";
    out.push_back(3);
    put16(out, METHOD_DEFLATE);
    return out;
}

// SHA-1 gives 20 bytes and the format keeps the first 10. A null return or too short a result
// throws, so the returned code has exactly MAC_LEN bytes.
std::string hmac_sha1_10(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t n = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(), bytes(data),
                   data.size(), out, sizeof out, &n) ||
        n < MAC_LEN)
        throw std::runtime_error("HMAC-SHA1 failed");
    return std::string(reinterpret_cast<char*>(out), MAC_LEN);
}

LocalTime local_now() {
    const std::time_t now = tw::clock::seconds_now();
    std::tm tm{};
    if (!::localtime_r(&now, &tm))
        throw std::runtime_error("the local time is unknown");
    // struct tm counts years from 1900 and months from 0, while LocalTime holds them as people
    // write them.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Reading: every field is bounded by the caller before it is read.
std::uint32_t get(std::string_view data, std::size_t at, int width) {
    std::uint32_t v = 0;
    // Goes from the highest byte down, so the bytes 50 4B read as 0x4B50. The result has room for
    // a width of 4 at most.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return v;
}

// A Python-style slice: the part of [from, from + n) that lies inside the data.
std::string_view cut(std::string_view data, std::uint64_t from, std::uint64_t n) {
    // substr would throw for a start beyond the end, so that case returns an empty view. Comparing
    // n with what is left, rather than adding it to from, can't overflow: 2 bytes from position 16
    // of a 17-byte body give 1 byte.
    if (from >= data.size())
        return {};
    return data.substr(static_cast<std::size_t>(from),
                       static_cast<std::size_t>(std::min<std::uint64_t>(n, data.size() - from)));
}

struct DirEntry {
    std::string name;
    std::uint32_t compressed = 0;
    std::uint32_t offset = 0;
};

// The central directory as the end record gives it.
std::vector<DirEntry> directory(std::string_view data) {
    const auto not_zip = [] { return zip_memory::ZipError("The file is not a zip archive."); };
    if (data.size() < END_LEN)
        throw not_zip();
    // The end record is the last one whose comment reaches no further than the data.
    std::size_t end = std::string_view::npos;
    // An archive comment has at most 65,535 bytes, so the end record can't start earlier than
    // this.
    const std::size_t lowest = data.size() > END_LEN + MAX_16 ? data.size() - END_LEN - MAX_16 : 0;
    // The test runs before the decrement, so the body sees size - END_LEN first and lowest last,
    // and the unsigned index never goes below zero there. With 22 bytes of data, at starts at 1
    // and the body runs once, at 0.
    for (std::size_t at = data.size() - END_LEN + 1; at-- > lowest;) {
        if (get(data, at, 4) == END_SIG && at + END_LEN + get(data, at + 20, 2) <= data.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos)
        throw not_zip();
    const std::uint32_t count = get(data, end + 10, 2);
    // Held in 64 bits so that start + size can't wrap in the check below, which requires the
    // directory to end at or before the end record.
    const std::uint64_t size = get(data, end + 12, 4), start = get(data, end + 16, 4);
    if (start + size > end)
        throw zip_memory::ZipError("The zip archive's directory is damaged.");
    const std::string_view dir =
        data.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(size));
    std::vector<DirEntry> out;
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The subtraction can't wrap: at grows only by lengths that the check further down has
        // found inside dir.
        if (dir.size() - at < CENTRAL_LEN || get(dir, at, 4) != CENTRAL_SIG)
            throw zip_memory::ZipError("The zip archive's directory is damaged.");
        const std::size_t name_len = get(dir, at + 28, 2), extra_len = get(dir, at + 30, 2),
                          comment_len = get(dir, at + 32, 2);
        if (dir.size() - at - CENTRAL_LEN < name_len + extra_len + comment_len)
            throw zip_memory::ZipError("The zip archive's directory is damaged.");
        DirEntry e;
        e.name = std::string(dir.substr(at + CENTRAL_LEN, name_len));
        e.compressed = get(dir, at + 20, 4);
        e.offset = get(dir, at + 42, 4);
        out.push_back(std::move(e));
        at += CENTRAL_LEN + name_len + extra_len + comment_len;
    }
    return out;
}

// The stored bytes of one entry: after its local header, as long as the directory says, cut at
// the end of the data.
std::string_view stored_bytes(std::string_view data, const DirEntry& e) {
    // The two lengths read next lie at 26 and 28 in the local header, so all 30 fixed bytes must
    // be present first.
    if (std::uint64_t{e.offset} + LOCAL_LEN > data.size())
        throw zip_memory::ZipError("The zip archive is cut short.");
    // The name and extra lengths come from the local header, not the directory, because the two
    // copies of the extra field may differ in length in a zip archive.
    const std::uint64_t start = std::uint64_t{e.offset} + LOCAL_LEN + get(data, e.offset + 26, 2) +
                                get(data, e.offset + 28, 2);
    return cut(data, start, e.compressed);
}

std::string inflate_raw(std::string_view stream) {
    z_stream z{};
    // Negative window bits mean a raw deflate stream without zlib header or checksum, matching
    // deflate_raw.
    if (inflateInit2(&z, -15) != Z_OK)
        throw std::runtime_error("zlib could not start");
    // Set up only after a successful start, the guard frees zlib's state on every way out, the
    // throws included.
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, inflateEnd);
    std::string out;
    char buf[65536];
    z.next_in = const_cast<Bytef*>(bytes(stream));
    std::size_t left = stream.size();
    for (;;) {
        // avail_in is a 32-bit count, so a longer stream is handed over in pieces. zlib moves
        // next_in forward itself, so only the count is refilled.
        if (z.avail_in == 0 && left > 0) {
            z.avail_in = static_cast<uInt>(std::min<std::size_t>(left, MAX_32));
            left -= z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        // Checked after each 64 KiB piece, so a small stream that expands enormously is stopped
        // soon after the limit.
        if (out.size() > MAX_32)
            throw zip_memory::ZipError("A file in the zip archive is 4 GB or more.");
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_BUF_ERROR) // no input left and no output pending: the stream stops early
            throw zip_memory::ZipError("A file in the zip archive is cut short.");
        if (rc != Z_OK)
            throw zip_memory::ZipError("A file in the zip archive does not decompress.");
    }
    return out;
}

} // namespace

namespace detail {

Keys keys(std::string_view password, std::string_view salt) {
    // One derivation gives 66 bytes: 0 to 31 are the AES key, 32 to 63 the HMAC key, 64 and 65 the
    // check value.
    std::string material(2 * KEY_LEN + CHECK_LEN, '\0');
    // OpenSSL takes the password length as an int, so a longer one is refused before the cast.
    if (password.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes(salt),
                          static_cast<int>(salt.size()), ROUNDS, EVP_sha1(),
                          static_cast<int>(material.size()),
                          reinterpret_cast<unsigned char*>(material.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    Keys k{material.substr(0, KEY_LEN), material.substr(KEY_LEN, KEY_LEN),
           material.substr(2 * KEY_LEN)};
    // Only this working copy is wiped. The returned Keys still hold the secrets, and encrypt_entry
    // and open_aes_zip wipe them after use.
    crypto::cleanse(material);
    return k;
}

// Block 1 is 01 followed by fifteen zero bytes, and block 258 starts 02 01. ctr_le lays out its
// counters the same way within its batches, so the two must stay in step.
std::string counter_block(std::uint64_t n) {
    std::string block(16, '\0');
    for (int i = 0; i < 8; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
    return block; // the high 64 bits stay zero: no entry has 2^64 blocks
}

std::string ctr_le(std::string_view key, std::string_view data) {
    if (key.size() != KEY_LEN)
        throw std::invalid_argument("The AES key must be 32 bytes.");
    std::string out;
    if (data.empty())
        return out;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, bytes(key), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        throw std::runtime_error("AES failed");
    out.reserve(data.size());
    // Rounds up: 33 bytes need 3 blocks, and the last one is used for a single byte.
    const std::uint64_t blocks = (data.size() + 15) / 16;
    std::string counters, stream(BATCH_BLOCKS * 16, '\0');
    std::size_t pos = 0;
    // Block numbers start at 1 and run on across batches. For 70,000 bytes there are 4375 blocks:
    // the first batch covers 1 to 4096 (65,536 bytes), the second 4097 to 4375 (4,464 bytes).
    for (std::uint64_t number = 1; number <= blocks;) {
        const std::uint64_t count = std::min<std::uint64_t>(BATCH_BLOCKS, blocks - number + 1);
        counters.assign(static_cast<std::size_t>(count) * 16, '\0');
        for (std::uint64_t b = 0; b < count; ++b)
            for (int i = 0; i < 8; ++i)
                counters[static_cast<std::size_t>(b * 16) + static_cast<std::size_t>(i)] =
                    static_cast<char>(((number + b) >> (8 * i)) & 0xff);
        int n = 0;
        if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(stream.data()), &n,
                              bytes(counters), static_cast<int>(counters.size())) != 1 ||
            static_cast<std::size_t>(n) != counters.size())
            throw std::runtime_error("AES failed");
        // The key stream comes in whole blocks but the data may end inside one, so the last batch
        // uses only the bytes it needs.
        const std::size_t take = std::min<std::size_t>(counters.size(), data.size() - pos);
        for (std::size_t i = 0; i < take; ++i)
            out.push_back(static_cast<char>(data[pos + i] ^ stream[i]));
        pos += take;
        number += count;
    }
    // The key stream XORed with the stored bytes gives the plain data back, so it is wiped like a
    // key.
    crypto::cleanse(stream);
    return out;
}

std::string deflate_raw(std::string_view raw) {
    // avail_in below is 32 bits wide, so the size must fit before the cast.
    if (raw.size() > MAX_32)
        throw std::invalid_argument("A file for the zip archive is 4 GB or more.");
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib could not start");
    std::unique_ptr<z_stream, decltype(&deflateEnd)> guard(&z, deflateEnd);
    z.next_in = const_cast<Bytef*>(bytes(raw));
    z.avail_in = static_cast<uInt>(raw.size());
    // The bound is what one final call needs; a stream that does not end within 4 GB can't be
    // stored anyway.
    std::string out(std::min<uLong>(deflateBound(&z, static_cast<uLong>(raw.size())), MAX_32),
                    '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = ::deflate(&z, Z_FINISH);
    // With Z_FINISH, either result means the output space ran out before the stream ended.
    if (rc == Z_OK || rc == Z_BUF_ERROR)
        throw std::invalid_argument("A file for the zip archive compresses to 4 GB or more.");
    if (rc != Z_STREAM_END)
        throw std::runtime_error("zlib failed");
    // avail_out is what zlib left unused, so the difference is the stream's true length. Empty
    // input still gives a short valid stream, not an empty one.
    const std::size_t done = out.size() - z.avail_out;
    out.resize(done);
    return out;
}

std::string encrypt_entry(std::string_view raw, std::string_view password, std::string_view salt) {
    // A fresh salt per entry gives each entry its own keys, which matters because the counter
    // starts at 1 every time. A salt passed in must be SALT_LEN bytes, since open_aes_zip cuts
    // that many.
    const std::string own_salt = salt.empty() ? crypto::random_bytes(SALT_LEN) : std::string(salt);
    Keys k = keys(password, own_salt);
    const std::string sealed = ctr_le(k.aes, deflate_raw(raw));
    // The code covers the encrypted bytes, so a reader can check them before decrypting. Salt,
    // check value and code add 16 + 2 + 10 = 28 bytes to the deflate stream.
    std::string out = own_salt + k.check + sealed + hmac_sha1_10(k.hmac, sealed);
    crypto::cleanse(k.aes);
    crypto::cleanse(k.hmac);
    return out;
}

std::pair<std::uint16_t, std::uint16_t> dos_time(const LocalTime& w) {
    // The year gets 7 bits counted from 1980: 2107 is 127, and 128 * 512 would already be 65,536,
    // too large for the field.
    if (w.year > 2107)
        throw std::invalid_argument(
            "A zip archive can't hold a date after 2107; check the computer's clock.");
    if (w.month < 1 || w.month > 12 || w.day < 1 || w.day > 31 || w.hour < 0 || w.hour > 23 ||
        w.minute < 0 || w.minute > 59 || w.second < 0 || w.second > 59)
        throw std::invalid_argument("The date and time for the zip archive are not valid.");
    const int years = std::max(w.year, 1980) - 1980;
    // Seconds are kept in steps of two: 13:45:31 becomes 26,624 + 1,440 + 15 = 28,079 and reads
    // back as 13:45:30.
    return {static_cast<std::uint16_t>(w.hour * 2048 + w.minute * 32 + w.second / 2),
            static_cast<std::uint16_t>(years * 512 + w.month * 32 + w.day)};
}

} // namespace detail

std::string aes_zip(const std::vector<std::pair<std::string, std::string>>& files,
                    std::string_view password, const std::optional<LocalTime>& when) {
    // Taken once before the loop, so all entries carry the same stamp and a bad date fails before
    // any encryption.
    const auto [time, date] = detail::dos_time(when ? *when : local_now());
    if (files.size() > MAX_16)
        throw std::invalid_argument("A zip archive can't hold 65,536 files or more.");
    const std::string extra = extra_field();
    std::string out, central;
    for (const auto& [name, raw] : files) {
        // FLAGS declares the names to be UTF-8, so a name that isn't would make the header untrue.
        if (!text::valid_utf8(name))
            throw std::invalid_argument("A file name for the zip archive is not UTF-8 text.");
        if (name.size() > MAX_16)
            throw std::invalid_argument("A file name for the zip archive is too long.");
        if (raw.size() > MAX_32)
            throw std::invalid_argument("A file for the zip archive is 4 GB or more.");
        const std::string stored = detail::encrypt_entry(raw, password);
        // Must be taken before the local header is appended: the directory points readers to the
        // header's first byte.
        const std::uint64_t offset = out.size();
        // The fields the local and the central header share, from "version needed" on.
        std::string common;
        put16(common, VERSION);
        put16(common, FLAGS);
        put16(common, METHOD_AES);
        put16(common, time);
        put16(common, date);
        put32(common, 0); // AE-2 stores no CRC: the code checks the data instead
        // The stored size includes the salt, check value and code, while the next field is the
        // size of the original file.
        put32(common, stored.size());
        put32(common, raw.size());
        put16(common, name.size());
        put16(common, extra.size());

        put32(out, LOCAL_SIG);
        out += common;
        out += name;
        out += extra;
        out += stored;

        // The directory grows alongside the local records and is appended after the last one, when
        // every offset is known.
        put32(central, CENTRAL_SIG);
        put16(central, VERSION); // made by: 5.1, MS-DOS attributes
        central += common;
        put16(central, 0); // comment length
        put16(central, 0); // disk number start
        put16(central, 0); // internal attributes
        put32(central, EXTERNAL_ATTRS);
        put32(central, offset);
        central += name;
        central += extra;
        if (out.size() > MAX_32)
            throw std::invalid_argument("The zip archive would be 4 GB or more.");
    }
    const std::uint64_t start = out.size();
    out += central;
    put32(out, END_SIG);
    put16(out, 0);
    put16(out, 0);
    // Two counts, entries on this disk and entries in all, are equal because the archive is a
    // single piece. With no files, the whole archive is this 22-byte record, which open_aes_zip
    // reads as an empty list.
    put16(out, files.size());
    put16(out, files.size());
    put32(out, central.size());
    put32(out, start);
    put16(out, 0);
    // Checks again because the directory and the end record were added after the loop's last
    // check.
    if (out.size() > MAX_32)
        throw std::invalid_argument("The zip archive would be 4 GB or more.");
    return out;
}

std::vector<std::pair<std::string, std::string>> open_aes_zip(std::string_view data,
                                                              std::string_view password) {
    std::vector<std::pair<std::string, std::string>> files;
    // Maps a name to its index in files. For entries a, b, a the result is a with the second
    // content, then b.
    std::map<std::string, std::size_t> at;
    for (const DirEntry& e : directory(data)) {
        const std::string_view body = stored_bytes(data, e);
        // Split as slices are: a short body leaves a short check value or an overlapping code.
        const std::string_view salt = cut(body, 0, SALT_LEN);
        const std::string_view check = cut(body, SALT_LEN, CHECK_LEN);
        // Subtracts without wrapping below zero: a 5-byte body gives 0. A body of 28 bytes gives
        // 18, which leaves sealed empty.
        const std::size_t sealed_end = std::max(body.size(), MAC_LEN) - MAC_LEN;
        const std::string_view sealed =
            sealed_end > SALT_LEN + CHECK_LEN
                ? body.substr(SALT_LEN + CHECK_LEN, sealed_end - SALT_LEN - CHECK_LEN)
                : std::string_view{};
        const std::string_view code = body.substr(body.size() - std::min(body.size(), MAC_LEN));
        detail::Keys k = detail::keys(password, salt);
        // A body too short for a full check value also ends as "Wrong password.". A wrong password
        // matches these two bytes about once in 65,536 tries, and the code check below then
        // reports damage instead.
        const bool right = check.size() == CHECK_LEN &&
                           CRYPTO_memcmp(check.data(), k.check.data(), CHECK_LEN) == 0;
        if (!right) {
            crypto::cleanse(k.aes);
            crypto::cleanse(k.hmac);
            throw std::invalid_argument("Wrong password.");
        }
        const std::string mac = hmac_sha1_10(k.hmac, sealed);
        crypto::cleanse(k.hmac);
        // The code is compared before anything is decrypted or inflated, so altered bytes don't
        // reach zlib. CRYPTO_memcmp takes the same time wherever the first difference lies.
        if (code.size() != MAC_LEN || CRYPTO_memcmp(code.data(), mac.data(), MAC_LEN) != 0) {
            crypto::cleanse(k.aes);
            throw std::invalid_argument("The file is damaged.");
        }
        // Decrypting is the same XOR as encrypting, so ctr_le serves both ways.
        std::string stream = detail::ctr_le(k.aes, sealed);
        crypto::cleanse(k.aes);
        std::string raw = inflate_raw(stream);
        // A later entry of the same name replaces the earlier one in its place.
        if (auto it = at.find(e.name); it != at.end()) {
            files[it->second].second = std::move(raw);
        } else {
            at.emplace(e.name, files.size());
            files.emplace_back(e.name, std::move(raw));
        }
    }
    // Reached only when every entry has passed: one failing entry throws and no files are
    // returned.
    return files;
}

} // namespace tw::lockfile
