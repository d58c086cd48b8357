// The AES-256 zip: known answers for its keys, entries, stamps and counter blocks, the archive's
// records byte by byte, the reader's refusals, and whole archives opened by 7-Zip and by libzip,
// neither of which shares a line with our writer.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "core/clock.hpp"
#include "core/zip_memory.hpp"
#include "output/lockfile/aes_zip.hpp"
#include "store/crypto.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

using lockfile::LocalTime;
using Files = std::vector<std::pair<std::string, std::string>>;
namespace detail = lockfile::detail;

// The hex answers pinned below for the keys and for whole entries are derived from this exact
// text, so changing one letter here means working all of them out again. wrong_password() builds
// its candidates from the same words without the last letter.
const std::string PASSWORD = "correct horse battery";
// The second is odd on purpose: the stamp keeps seconds in steps of two, so 45 is stored as 22 and
// reads back as 44, which is what 7-Zip is expected to list further down.
const LocalTime MARCH_15{2024, 3, 15, 14, 30, 45};

// Takes two hex digits a step and appends one byte, so "0300" gives the two bytes 3 and 0, the
// zero byte included. A leftover odd digit at the end is dropped by the loop's bound, and a pair
// that does not begin as a number makes std::stoi throw.
std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// The salt of the worked examples: the sixteen bytes 00, 01 and so on up to 0f. Sixteen is the
// length that an AES-256 entry stores ahead of its check value, and the pinned answers hold for
// this salt alone.
std::string salt_00_0f() {
    std::string s;
    for (int i = 0; i < 16; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

// Starts at the highest byte and shifts down to the lowest, so the bytes 50 4B 03 04 build up as
// 04, 0403, 04034B and then 04034B50. The width may be at most 4, or the top bytes are shifted
// out. at() throws past the end, so an archive that is too short fails the test and is not read
// outside its buffer.
std::uint32_t le(std::string_view data, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(data.at(at + static_cast<std::size_t>(i)));
    return v;
}

// Overwrites a field in place, lowest byte first, and leaves the length and all other bytes alone:
// 1000 in four bytes is written as E8 03 00 00. The damage tests use it to change one field of an
// archive that is otherwise right.
void set_le(std::string& data, std::size_t at, int width, std::uint32_t v) {
    for (int i = 0; i < width; ++i)
        data.at(at + static_cast<std::size_t>(i)) = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Bytes that deflate cannot shrink, the same on every run.
std::string incompressible(std::size_t n) {
    // The C++ standard fixes the sequence this generator gives for a seed, but not what its
    // distributions make of it. Taking the low byte of each raw draw therefore gives the same data
    // with every standard library.
    std::mt19937 gen(20260101);
    std::string out(n, '\0');
    for (auto& c : out)
        c = static_cast<char>(gen() & 0xff);
    return out;
}

// Returns the sentence of the std::invalid_argument that the work throws, or an empty string when
// it throws nothing, so one comparison checks both that there was a refusal and what it says. An
// exception of another type passes through and fails the test.
std::string refused(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

// The salt of every entry, walking the local headers.
std::vector<std::string> salts_of(const std::string& zip) {
    std::vector<std::string> out;
    // The walk ends at the first signature that is not a local header, which is the central
    // directory's, or the end record's when the archive has no entries.
    for (std::size_t at = 0; le(zip, at, 4) == 0x04034B50u;) {
        // The data begins after 30 fixed bytes, the name and the extra field. For "a.txt" that is
        // 30 + 5 + 11 = 46, a sum that later tests write out by hand.
        const std::size_t body = at + 30 + le(zip, at + 26, 2) + le(zip, at + 28, 2);
        out.push_back(zip.substr(body, 16));
        // The stored size counts the salt, check value, encrypted data and code together, so
        // adding it lands exactly on the next header. This works because the writer puts the size
        // in the local header itself and not in a record after the data.
        at = body + le(zip, at + 18, 4);
    }
    return out;
}

// A wrong password whose 2-byte check value differs from every entry's, so that no reader can
// take it past the check by the 1-in-65,536 chance.
std::string wrong_password(const std::string& zip) {
    // The first candidate ends in "batter0" and nearly always serves. The loop has no upper bound,
    // since each try clashes only by the small chance of a 2-byte match.
    for (int n = 0;; ++n) {
        const std::string candidate = "correct horse batter" + std::to_string(n);
        bool clashes = false;
        // Every salt is tried because each entry derives its own check value: a password that one
        // entry turns away could still match another, and the libzip test expects the same refusal
        // from all of them.
        for (const auto& salt : salts_of(zip))
            clashes = clashes ||
                      detail::keys(candidate, salt).check == detail::keys(PASSWORD, salt).check;
        if (!clashes)
            return candidate;
    }
}

// ---------------------------------------------------------------------------------------------
// Known answers

TEST(AesZipVectors, TheStampIsTheDosTimeAndDate) {
    struct Case {
        LocalTime when;
        std::uint16_t time, date;
    };
    // The date packs years since 1980, month and day as 7, 4 and 5 bits; the time packs hour,
    // minute and half the seconds as 5, 6 and 5 bits. For MARCH_15 the date is 44 * 512 + 3 * 32 +
    // 15 = 0x586F and the time is 14 * 2048 + 30 * 32 + 22 = 0x73D6. In 2107 the year is 127, the
    // most that 7 bits hold.
    const Case cases[] = {
        {MARCH_15, 0x73D6, 0x586F},
        {{2024, 3, 15, 14, 30, 44}, 0x73D6, 0x586F}, // an odd second rounds down to the even one
        {{1975, 6, 1, 0, 0, 1}, 0x0000, 0x00C1},     // before 1980: the year bits are zero
        {{2026, 12, 31, 23, 59, 59}, 0xBF7D, 0x5D9F},
        {{1980, 1, 1, 0, 0, 0}, 0x0000, 0x0021},
        {{2107, 12, 31, 23, 59, 58}, 0xBF7D, 0xFF9F}, // the last date the field holds
    };
    for (const auto& c : cases) {
        const auto [time, date] = detail::dos_time(c.when);
        EXPECT_EQ(time, c.time) << c.when.year;
        EXPECT_EQ(date, c.date) << c.when.year;
    }
}

// The year 2108 would be 128 in a 7-bit field and would wrap round to 1980, so it must be refused,
// and with a sentence of its own that points at the clock.
TEST(AesZipVectors, AStampTheFieldsCannotHoldIsRefusedNotWrapped) {
    EXPECT_EQ(refused([] {
                  detail::dos_time({2108, 1, 1, 0, 0, 0});
              }),
              "A zip archive can't hold a date after 2107; check the computer's clock.");
    // Each row breaks one field and leaves the rest valid. Month 13, hour 24, minute 60 and second
    // 60 would all fit into their bits, so a check of the field widths alone would let them
    // through; the true ranges have to be checked, at both ends.
    const LocalTime bad[] = {{2026, 13, 1, 0, 0, 0}, {2026, 0, 1, 0, 0, 0},  {2026, 1, 32, 0, 0, 0},
                             {2026, 1, 0, 0, 0, 0},  {2026, 1, 1, 24, 0, 0}, {2026, 1, 1, 0, 60, 0},
                             {2026, 1, 1, 0, 0, 60}, {2026, 1, 1, -1, 0, 0}};
    for (const auto& w : bad)
        EXPECT_EQ(refused([&] { detail::dos_time(w); }),
                  "The date and time for the zip archive are not valid.")
            << w.month << " " << w.day << " " << w.hour << " " << w.minute << " " << w.second;
    // The same refusal has to reach the caller of the whole writer, not just the caller of the
    // stamp function.
    EXPECT_EQ(refused([] {
                  lockfile::aes_zip({{"a.txt", "a"}}, PASSWORD, LocalTime{2200, 1, 1, 0, 0, 0});
              }),
              "A zip archive can't hold a date after 2107; check the computer's clock.");
}

// One derivation gives all three values: 32 bytes for the cipher, 32 for the code and 2 for the
// check. When this test fails together with the entry test below, look at the derivation first.
TEST(AesZipVectors, TheKeysOfTheWorkedPasswordAndSalt) {
    const auto k = detail::keys(PASSWORD, salt_00_0f());
    EXPECT_EQ(crypto::hex(k.aes),
              "cabf9b64a9049d3b467f77f5f158d7339088c53f60b7691fceca0f3811d44bf4");
    EXPECT_EQ(crypto::hex(k.hmac),
              "4b0c2678da4d289ce2b14449c3ddc00412d1b81bb4d95f8dc858ed5bfcc5b5e6");
    // An entry stores this value openly after its salt, and that lets a reader turn away most
    // wrong passwords before it works through any data.
    EXPECT_EQ(crypto::hex(k.check), "e56f");
}

// An entry is the salt (16 bytes), the check value (2), the encrypted deflate stream and the code
// (10). The cipher keeps the length, so the empty file takes 16 + 2 + 2 + 10 = 30 bytes and
// "hello" takes 16 + 2 + 7 + 10 = 35.
TEST(AesZipVectors, EntriesOfTheWorkedSaltByteForByte) {
    // The deflate streams are pinned on their own first, so that a change in compression can be
    // told from a change in encryption. Even an empty file has a stream of two bytes, which holds
    // just an end marker.
    EXPECT_EQ(crypto::hex(detail::deflate_raw("")), "0300");
    EXPECT_EQ(crypto::hex(detail::deflate_raw("hello")), "cb48cdc9c90700");
    EXPECT_EQ(crypto::hex(detail::encrypt_entry("", PASSWORD, salt_00_0f())),
              "000102030405060708090a0b0c0d0e0f"
              "e56f"
              "9655"
              "21031851199aa1892081");
    // Both worked entries run on the same key stream: 03 ^ 96 and cb ^ 5e are both 95, and 00 ^ 55
    // and 48 ^ 1d are both 55. That is what one salt used twice under one password gives away, and
    // why real entries must each get their own.
    EXPECT_EQ(crypto::hex(detail::encrypt_entry("hello", PASSWORD, salt_00_0f())),
              "000102030405060708090a0b0c0d0e0f"
              "e56f"
              "5e1d84720b5ab7"
              "e7460d42615ef7cedd23");
}

// Leaving the salt out and passing an empty one mean the same thing: the function picks a new
// salt. A given salt is meant for known answers like the ones above.
TEST(AesZipVectors, AnEntryWithoutASaltGetsAFreshOne) {
    const std::string a = detail::encrypt_entry("hello", PASSWORD);
    const std::string b = detail::encrypt_entry("hello", PASSWORD, "");
    ASSERT_EQ(a.size(), 35u);
    ASSERT_EQ(b.size(), 35u);
    EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
}

// The first block is number 1, not 0, and its lowest byte comes first: 4096 is 0x1000, written 00
// 10, and 4097 is 0x1001, written 01 10. OpenSSL's own CTR mode counts from the other end of the
// block, so it can't make this stream by itself.
TEST(AesZipVectors, CounterBlocksAreLittleEndianFromOne) {
    EXPECT_EQ(crypto::hex(detail::counter_block(1)), "01000000000000000000000000000000");
    EXPECT_EQ(crypto::hex(detail::counter_block(4096)), "00100000000000000000000000000000");
    EXPECT_EQ(crypto::hex(detail::counter_block(4097)), "01100000000000000000000000000000");
    // A value with eight different bytes shows the whole order at once, and that the upper half of
    // the block stays zero.
    EXPECT_EQ(crypto::hex(detail::counter_block(0x0102030405060708ULL)),
              "08070605040302010000000000000000");
}

// The key stream made block by block, one cipher call each, the counter written out by hand.
std::string stream_block_by_block(std::string_view key, std::size_t n) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // In ECB mode each 16-byte block is encrypted by itself, so encrypting the counters one at a
    // time gives the key stream directly. OpenSSL reads 32 bytes through the key pointer without
    // being told a length, so the key must be that long.
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out;
    // Whole blocks are made until there are enough, and the surplus is cut off afterwards: 17
    // bytes take two blocks, of which one byte of the second is kept.
    for (std::uint32_t block = 1; out.size() < n; ++block) {
        unsigned char counter[16] = {};
        // Three counter bytes are enough for the sizes tested here. The longest run is 70,000
        // bytes, or 4,375 blocks, which already needs the second byte.
        counter[0] = block & 0xff;
        counter[1] = (block >> 8) & 0xff;
        counter[2] = (block >> 16) & 0xff;
        unsigned char ks[16];
        int len = 0;
        EVP_EncryptUpdate(ctx.get(), ks, &len, counter, 16);
        out.append(reinterpret_cast<char*>(ks), 16);
    }
    out.resize(n);
    return out;
}

// Compares the batched cipher with the plain one above at sizes on either side of a block and of a
// batch. A counter that started again with the second batch would still pass at 65,536 bytes and
// fail at 65,537.
TEST(AesZipVectors, TheCounterRunsOnAcrossTheBatchBoundary) {
    const std::string key = detail::keys(PASSWORD, salt_00_0f()).aes;
    // 65,536 bytes fill one batch of 4,096 blocks; 65,537 need a second batch, block 4,097.
    for (const std::size_t n : {1u, 15u, 16u, 17u, 65535u, 65536u, 65537u, 70000u}) {
        const std::string data = incompressible(n);
        const std::string sealed = detail::ctr_le(key, data);
        // This has to stop the test, because the loop below indexes the data and the key stream by
        // n and the comparison is only worth making at equal length.
        ASSERT_EQ(sealed.size(), n);
        const std::string ks = stream_block_by_block(key, n);
        std::string expected(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = static_cast<char>(data[i] ^ ks[i]);
        // The strings are compared inside EXPECT_TRUE so that a failure prints the size and not
        // tens of thousands of raw bytes.
        EXPECT_TRUE(sealed == expected) << n;
        // Applying the stream a second time undoes it, so the reader and the writer can share one
        // function.
        EXPECT_TRUE(detail::ctr_le(key, sealed) == data) << n;
    }
    EXPECT_EQ(detail::ctr_le(key, ""), "");
    // A 16-byte key is a valid length for AES-128, so it has to be refused by name of its length
    // and not quietly used.
    EXPECT_THROW(detail::ctr_le(key.substr(0, 16), "abc"), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// The records

TEST(AesZipRecords, AnEmptyListIsTheEndRecordAlone) {
    // The end record is its 4-byte signature and 18 further bytes, all zero here because there are
    // no entries, no directory and no comment. That makes the 36 zero digits.
    EXPECT_EQ(crypto::hex(lockfile::aes_zip({}, PASSWORD, MARCH_15)),
              "504b0506" + std::string(36, '0'));
}

TEST(AesZipRecords, EveryFieldOfTheHeadersAndTheEndRecord) {
    // The three files cover plain text, an empty file and a name with accents. "résumé.csv" is 10
    // letters but 12 bytes, and the length fields count bytes.
    const Files files = {{"hello.txt", "hello"}, {"empty.csv", ""}, {"résumé.csv", "a,b\r\n"}};
    const std::string zip = lockfile::aes_zip(files, PASSWORD, MARCH_15);
    // The AES extra field, lowest byte first: id 0x9901, 7 bytes of data, version 2 of the scheme,
    // the letters "AE", strength 3 for 256 bits, and 8 for deflate, the method the data was really
    // compressed with.
    const std::string extra = unhex("0199070002004145030800");

    // The start of each local header is kept here while walking the entries, since the directory
    // further on must point back to the same places.
    std::vector<std::size_t> offsets;
    std::vector<std::string> salts;
    std::size_t at = 0;
    for (const auto& [name, raw] : files) {
        offsets.push_back(at);
        // The 28 is the 16-byte salt, the 2-byte check value and the 10-byte code around the
        // deflate stream.
        const std::size_t stored = detail::deflate_raw(raw).size() + 28;
        EXPECT_EQ(le(zip, at, 4), 0x04034B50u);
        EXPECT_EQ(le(zip, at + 4, 2), 51u);
        // Bit 0 says the entry is encrypted and bit 11 says its name is UTF-8. Bit 3 is clear, so
        // the sizes stand in this header and not after the data.
        EXPECT_EQ(le(zip, at + 6, 2), 0x0801u);
        // Method 99 only marks the entry as AES; a reader takes the real method from the extra
        // field.
        EXPECT_EQ(le(zip, at + 8, 2), 99u);
        EXPECT_EQ(le(zip, at + 10, 2), 0x73D6u);
        EXPECT_EQ(le(zip, at + 12, 2), 0x586Fu);
        EXPECT_EQ(le(zip, at + 14, 4), 0u); // no CRC
        EXPECT_EQ(le(zip, at + 18, 4), stored);
        EXPECT_EQ(le(zip, at + 22, 4), raw.size());
        EXPECT_EQ(le(zip, at + 26, 2), name.size());
        EXPECT_EQ(le(zip, at + 28, 2), 11u);
        EXPECT_EQ(zip.substr(at + 30, name.size()), name);
        EXPECT_EQ(zip.substr(at + 30 + name.size(), 11), extra);
        salts.push_back(zip.substr(at + 41 + name.size(), 16));
        // The first entry takes 41 + 9 + 35 = 85 bytes, so the second header must begin at 85. Any
        // byte put between two entries would make the next signature check fail.
        at += 41 + name.size() + stored;
    }
    EXPECT_EQ(le(zip, offsets[1] + 18, 4), 30u); // the empty file: 16 + 2 + 2 + 10
    EXPECT_NE(salts[0], salts[1]);
    EXPECT_NE(salts[1], salts[2]);
    EXPECT_NE(salts[0], salts[2]);

    // The directory must follow the last entry directly, with no gap, and this offset is compared
    // with the one in the end record below.
    const std::size_t central = at;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [name, raw] = files[i];
        EXPECT_EQ(le(zip, at, 4), 0x02014B50u);
        EXPECT_EQ(le(zip, at + 4, 2), 51u);
        EXPECT_EQ(le(zip, at + 6, 2), 51u);
        EXPECT_EQ(le(zip, at + 8, 2), 0x0801u);
        EXPECT_EQ(le(zip, at + 10, 2), 99u);
        EXPECT_EQ(le(zip, at + 12, 2), 0x73D6u);
        EXPECT_EQ(le(zip, at + 14, 2), 0x586Fu);
        EXPECT_EQ(le(zip, at + 16, 4), 0u);
        // Compared with the local header and not worked out again, so the two copies of the size
        // can't drift apart.
        EXPECT_EQ(le(zip, at + 20, 4), le(zip, offsets[i] + 18, 4));
        EXPECT_EQ(le(zip, at + 24, 4), raw.size());
        EXPECT_EQ(le(zip, at + 28, 2), name.size());
        EXPECT_EQ(le(zip, at + 30, 2), 11u);
        EXPECT_EQ(le(zip, at + 32, 2), 0u);
        EXPECT_EQ(le(zip, at + 34, 2), 0u);
        EXPECT_EQ(le(zip, at + 36, 2), 0u);
        // The value 32 is the MS-DOS archive attribute, which 7-Zip lists as "A".
        EXPECT_EQ(le(zip, at + 38, 4), 32u);
        EXPECT_EQ(le(zip, at + 42, 4), offsets[i]);
        EXPECT_EQ(zip.substr(at + 46, name.size()), name);
        EXPECT_EQ(zip.substr(at + 46 + name.size(), 11), extra);
        at += 57 + name.size();
    }
    // With no comment the end record is the last 22 bytes of the archive. Other tests count on
    // that when they read the directory's offset at size - 6 and the entry count at size - 12.
    ASSERT_EQ(zip.size(), at + 22);
    EXPECT_EQ(le(zip, at, 4), 0x06054B50u);
    EXPECT_EQ(le(zip, at + 4, 2), 0u);
    EXPECT_EQ(le(zip, at + 6, 2), 0u);
    EXPECT_EQ(le(zip, at + 8, 2), 3u);
    EXPECT_EQ(le(zip, at + 10, 2), 3u);
    EXPECT_EQ(le(zip, at + 12, 4), at - central);
    EXPECT_EQ(le(zip, at + 16, 4), central);
    EXPECT_EQ(le(zip, at + 20, 2), 0u);
}

TEST(AesZipRecords, TheHelloEntryIsTheWorkedOneUnderItsOwnSalt) {
    const std::string zip = lockfile::aes_zip({{"hello.txt", "hello"}}, PASSWORD, MARCH_15);
    // The entry of "hello.txt" starts after 30 fixed bytes, 9 of name and 11 of extra field, and
    // is 35 bytes long like the worked one.
    const std::string stored = zip.substr(30 + 9 + 11, 35);
    // Under the entry's own salt the same steps give the same bytes as the worked entry did.
    EXPECT_EQ(detail::encrypt_entry("hello", PASSWORD, stored.substr(0, 16)), stored);
    EXPECT_EQ(stored.substr(16, 2), detail::keys(PASSWORD, stored.substr(0, 16)).check);
}

// The sizes match because the same input deflates to the same length, so the difference between
// the two archives comes from the salts and what is derived from them.
TEST(AesZipRecords, WritingTwiceGivesOtherSalts) {
    const Files files = {{"a.txt", "same"}};
    const std::string one = lockfile::aes_zip(files, PASSWORD, MARCH_15);
    const std::string two = lockfile::aes_zip(files, PASSWORD, MARCH_15);
    ASSERT_EQ(one.size(), two.size());
    EXPECT_NE(one, two);
    EXPECT_NE(one.substr(41 + 5, 16), two.substr(41 + 5, 16));
}

TEST(AesZipRecords, WithoutAMomentTheStampIsNow) {
    const std::time_t now = tw::clock::seconds_now();
    std::tm tm{};
    ::localtime_r(&now, &tm);
    const std::string zip = lockfile::aes_zip({{"a.txt", "a"}}, PASSWORD);
    // The top 7 bits of the date are the years since 1980, so 2026 gives 46. Only the year is
    // compared, as the clock moves on between reading it here and writing the archive.
    EXPECT_EQ(le(zip, 12, 2) >> 9, static_cast<std::uint32_t>(tm.tm_year + 1900 - 1980));
}

// A path in a name is kept whole; dropping folders is left to the caller. The byte FF can't occur
// in UTF-8, so the second name has to be refused, given that the header flags promise UTF-8.
TEST(AesZipRecords, NamesAreStoredAsGivenAndMustBeUtf8) {
    const Files files = {{"folder/inner name.txt", "x"}, {"Lohn über.csv", "y"}};
    const std::string zip = lockfile::aes_zip(files, PASSWORD, MARCH_15);
    EXPECT_EQ(zip.substr(30, 21), "folder/inner name.txt");
    EXPECT_EQ(refused([] {
                  lockfile::aes_zip({{"bad\xff.txt", "x"}}, PASSWORD, MARCH_15);
              }),
              "A file name for the zip archive is not UTF-8 text.");
    // The length field has 16 bits, so 65,536 would be stored as 0. One byte fewer must still go
    // through, which the last two statements check.
    EXPECT_EQ(refused([] {
                  lockfile::aes_zip({{std::string(65536, 'n'), "x"}}, PASSWORD, MARCH_15);
              }),
              "A file name for the zip archive is too long.");
    const std::string longest =
        lockfile::aes_zip({{std::string(65535, 'n'), "x"}}, PASSWORD, MARCH_15);
    EXPECT_EQ(le(longest, 26, 2), 65535u);
}

TEST(AesZipRecords, NoMoreEntriesThanTheCountHolds) {
    // The count is 16 bits wide too. The repeated name is no ground for refusal, as the test of
    // two same names below shows, so the number of entries is the only thing wrong with this list.
    const Files many(65536, {"a", ""});
    EXPECT_EQ(refused([&] { lockfile::aes_zip(many, PASSWORD, MARCH_15); }),
              "A zip archive can't hold 65,536 files or more.");
}

// ---------------------------------------------------------------------------------------------
// Reading back

TEST(AesZipReader, ReadsBackTheNamesAndBytesInOrder) {
    // The names are out of alphabetical order to catch a reader that sorts. The random file
    // crosses the cipher's batch boundary, and the two flat files inflate to many times their
    // stored size, one to a power of two and one to an odd length.
    const Files files = {{"b.csv", "one,two\r\n"},
                         {"a.pdf", "%PDF-1.7 ..."},
                         {"empty.txt", ""},
                         {"Lohnübersicht – März.csv", "ä,ö\r\n"},
                         {"big.bin", incompressible(70000)},
                         {"flat.txt", std::string(131072, 'a')},
                         {"flat-odd.txt", std::string(200001, 'b')}};
    const auto back =
        lockfile::open_aes_zip(lockfile::aes_zip(files, PASSWORD, MARCH_15), PASSWORD);
    EXPECT_TRUE(back == files);
}

TEST(AesZipReader, TheLaterOfTwoSameNamesWinsInTheFirstPlace) {
    // The result keeps the position of the first "x.txt" and the content of the second, so three
    // entries come back as two files.
    const Files files = {{"x.txt", "first"}, {"y.txt", "y"}, {"x.txt", "second"}};
    const std::string zip = lockfile::aes_zip(files, PASSWORD, MARCH_15);
    EXPECT_EQ(le(zip, zip.size() - 12, 2), 3u); // both entries are in the archive
    const Files expected = {{"x.txt", "second"}, {"y.txt", "y"}};
    EXPECT_TRUE(lockfile::open_aes_zip(zip, PASSWORD) == expected);
}

TEST(AesZipReader, AWrongPasswordIsRefused) {
    const std::string zip = lockfile::aes_zip({{"a.txt", "secret"}}, PASSWORD, MARCH_15);
    const std::string salt = salts_of(zip).at(0);
    // The near misses are no password at all, one letter short, and one letter in another case.
    for (const std::string wrong : {"", "correct horse batter", "Correct horse battery"}) {
        if (detail::keys(wrong, salt).check == detail::keys(PASSWORD, salt).check)
            continue; // the 1-in-65,536 chance, which the next test covers
        EXPECT_EQ(refused([&] { lockfile::open_aes_zip(zip, wrong); }), "Wrong password.") << wrong;
    }
    // The loop above may skip a password, but this one is chosen so that its check value differs,
    // so at least one refusal is tested on each run.
    EXPECT_EQ(refused([&] { lockfile::open_aes_zip(zip, wrong_password(zip)); }),
              "Wrong password.");
}

TEST(AesZipReader, AVerificationValueMatchedByChanceStillFailsTheCode) {
    std::string zip = lockfile::aes_zip({{"a.txt", "secret"}}, PASSWORD, MARCH_15);
    // The data of "a.txt" starts at byte 46; its salt fills the first 16 bytes and the check value
    // the next two.
    const std::size_t body = 30 + 5 + 11;
    // Give the entry the check value the wrong password derives, as one in 65,536 would have.
    zip.replace(body + 16, 2, detail::keys("not it", zip.substr(body, 16)).check);
    // The salt is unchanged, so the reader derives just the value that was planted and goes on to
    // the code, which was made with another key. By then it can't tell a wrong password from a
    // changed file, and it reports damage.
    EXPECT_EQ(refused([&] { lockfile::open_aes_zip(zip, "not it"); }), "The file is damaged.");
}

TEST(AesZipReader, AnyChangedByteOfTheDataOrCodeIsDamage) {
    const std::string zip = lockfile::aes_zip({{"a.txt", "some text to seal"}}, PASSWORD, MARCH_15);
    const std::size_t body = 30 + 5 + 11, stored = le(zip, 18, 4);
    // Starts after the salt and the check value, because a change there looks like a wrong
    // password and not like damage. The rest, the encrypted data and the 10 bytes of the code,
    // must all be covered.
    for (std::size_t at = body + 18; at < body + stored; ++at) {
        std::string bad = zip;
        bad[at] = static_cast<char>(bad[at] ^ 0x01);
        EXPECT_EQ(refused([&] { lockfile::open_aes_zip(bad, PASSWORD); }), "The file is damaged.")
            << at - body;
    }
}

TEST(AesZipReader, AnEntryCutShortIsRefusedByItsCheckOrItsCode) {
    const std::string zip = lockfile::aes_zip({{"a.txt", "some text to seal"}}, PASSWORD, MARCH_15);
    const std::size_t central = le(zip, zip.size() - 6, 4);
    struct Case {
        std::uint32_t size;
        const char* says;
    };
    // The directory's size of the entry, cut inside the first 18 bytes, later, or past the end.
    const Case cases[] = {{0, "Wrong password."},
                          {10, "Wrong password."},
                          {17, "Wrong password."},
                          {18, "The file is damaged."},
                          {25, "The file is damaged."},
                          {30, "The file is damaged."},
                          {0xFFFFFFFFu, "The file is damaged."}};
    for (const auto& c : cases) {
        std::string bad = zip;
        // Only the directory's copy of the size is changed and the local header keeps the true
        // one, so the expected answers also show which of the two the reader goes by.
        set_le(bad, central + 20, 4, c.size);
        EXPECT_EQ(refused([&] { lockfile::open_aes_zip(bad, PASSWORD); }), c.says) << c.size;
    }
}

TEST(AesZipReader, WhatIsNoArchiveFailsWithTheZipReadersError) {
    const std::string zip = lockfile::aes_zip({{"a.txt", "abc"}}, PASSWORD, MARCH_15);
    const std::size_t end = zip.size() - 22, central = le(zip, zip.size() - 6, 4);
    // Besides an empty string and plain text, one copy lacks the last byte, so its end record is
    // incomplete, and one lacks the last 40, which takes the end record and part of the directory.
    std::vector<std::string> bad = {"", "not a zip at all", zip.substr(0, zip.size() - 1),
                                    zip.substr(0, zip.size() - 40)};
    std::string far_header = zip; // the local header beyond the end
    // An offset 10 bytes before the end lies inside the archive but leaves no room for a 30-byte
    // header, so checking only where the header starts would not be enough.
    set_le(far_header, central + 42, 4, static_cast<std::uint32_t>(zip.size() - 10));
    bad.push_back(far_header);
    std::string far_directory = zip; // the directory said to run past the end record
    set_le(far_directory, end + 12, 4, 1000);
    bad.push_back(far_directory);
    std::string wrong_sig = zip;
    wrong_sig[central] = 'X';
    bad.push_back(wrong_sig);
    std::string long_name = zip; // a name running past the directory
    set_le(long_name, central + 28, 2, 0xFFFF);
    bad.push_back(long_name);
    // These throw another type than a wrong password or damaged data does, so a caller can tell a
    // file that is no archive from one that won't open.
    for (std::size_t i = 0; i < bad.size(); ++i)
        EXPECT_THROW(lockfile::open_aes_zip(bad[i], PASSWORD), zip_memory::ZipError) << i;
}

// The one 7-byte entry of a "hello" archive made to hold another stream under a right code.
std::string resealed(std::string zip, const std::string& stream) {
    // The offsets hold only for an entry named "a.txt" with a 7-byte stream. A stream of another
    // length would shift the code and all that follows it.
    const std::size_t body = 30 + 5 + 11;
    const auto k = detail::keys(PASSWORD, zip.substr(body, 16));
    const std::string sealed = detail::ctr_le(k.aes, stream);
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t n = 0;
    // The code is an HMAC-SHA1 over the encrypted bytes, not the plain ones, so it has to be made
    // after the encryption. Only the first 10 of its 20 bytes are stored.
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, k.hmac.data(), k.hmac.size(),
              reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(), mac, sizeof mac,
              &n);
    zip.replace(body + 18, 7, sealed);
    zip.replace(body + 25, 10, std::string(reinterpret_cast<char*>(mac), 10));
    return zip;
}

TEST(AesZipReader, AStreamThatDoesNotInflateFailsWithTheInflatersError) {
    const std::string zip = lockfile::aes_zip({{"a.txt", "hello"}}, PASSWORD, MARCH_15);
    ASSERT_EQ(le(zip, 18, 4), 35u);
    // Putting the true stream back must still open. This shows that the helper makes a code the
    // reader accepts, so the failures below come from inflating and not from the code check.
    ASSERT_EQ(lockfile::open_aes_zip(resealed(zip, unhex("cb48cdc9c90700")), PASSWORD).at(0).second,
              "hello");
    struct Case {
        const char* stream;
        const char* says;
    };
    // In the first stream the lowest three bits are all set: a last block of type 3, which deflate
    // does not define. The second announces a stored block of 5 bytes, with its complement fa ff,
    // and then holds only "he".
    const Case cases[] = {
        {"ffffffffffffff", "A file in the zip archive does not decompress."}, // block type 3
        {"000500faff6865", "A file in the zip archive is cut short."},        // 2 of 5 stored bytes
    };
    for (const auto& c : cases) {
        try {
            lockfile::open_aes_zip(resealed(zip, unhex(c.stream)), PASSWORD);
            ADD_FAILURE() << c.stream;
        } catch (const zip_memory::ZipError& e) {
            EXPECT_STREQ(e.what(), c.says);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Independent readers

struct Ran {
    // The value -1 also stands for a tool that was not found or was ended by a signal, so neither
    // can pass for a clean exit.
    int status = -1;
    std::string output;
};

// Runs a tool found on PATH, in a UTF-8 locale, with its output gathered. A missing tool fails
// the test: the check must not pass by being skipped.
Ran run(const testing::TempDir& dir, std::vector<std::string> argv) {
    std::string found;
    const char* path = std::getenv("PATH");
    // The fallback is for an unset PATH. The loop then cuts off one folder at a time and stops at
    // the first that holds the tool, or after the last piece, where no colon is left.
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (found.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path candidate =
            std::filesystem::path(std::string(rest.substr(0, colon))) / argv[0];
        if (::access(candidate.c_str(), X_OK) == 0)
            found = candidate.string();
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    if (found.empty()) {
        ADD_FAILURE() << argv[0] << " is not installed (scripts/install-deps installs it)";
        return {};
    }
    argv[0] = found;
    // The prefix goes in after the tool's full path has been put into argv[0], so that env
    // receives that path. The names and passwords below hold letters outside ASCII, which the tool
    // must read as UTF-8.
    argv.insert(argv.begin(), {"/usr/bin/env", "LC_ALL=C.UTF-8"});
    const std::string log = dir.file("tool.log");
    pid_t pid = testing::spawn_logged(argv, log);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The log is read only after waitpid has returned, so the output is complete.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::read_file(log)};
}

const Files SEVERAL = {
    {"payroll-q1-2026-journal.csv", "Date,Account,Debit\r\n03/06/2026,Wages,100.00\r\n"},
    {"résumé – März.txt", "UTF-8 name\n"},
    {"empty.txt", ""},
    {"random.bin", incompressible(70000)}};

TEST(AesZipReaders, SevenZipTestsListsAndExtractsTheArchive) {
    testing::TempDir dir("tw-aes-zip-");
    const std::string file = dir.file("locked.zip");
    testing::write_file(file, lockfile::aes_zip(SEVERAL, PASSWORD, MARCH_15));

    const Ran tested = run(dir, {"7z", "t", "-p" + PASSWORD, file});
    EXPECT_EQ(tested.status, 0) << tested.output;
    // The exit status alone is not trusted; the tool must also say that it tested the data.
    EXPECT_NE(tested.output.find("Everything is Ok"), std::string::npos) << tested.output;

    const Ran listed = run(dir, {"7z", "l", "-slt", "-p" + PASSWORD, file});
    EXPECT_EQ(listed.status, 0) << listed.output;
    // Every entry is AE-2 AES-256 over deflate, 5.1, MS-DOS attributes, UTF-8 name, no CRC.
    for (const std::string line :
         {"Method = AES-256 Deflate", "Characteristics = WzAES : Encrypt UTF8", "Version = 51",
          "Host OS = FAT", "Attributes = A", "CRC = \n", "Modified = 2024-03-15 14:30:44"}) {
        // Each line must turn up exactly once for each file, so the count catches a single entry
        // that was written differently from the rest.
        std::size_t seen = 0;
        for (std::size_t at = 0; (at = listed.output.find(line, at)) != std::string::npos; ++at)
            ++seen;
        EXPECT_EQ(seen, SEVERAL.size()) << line << "\n" << listed.output;
    }
    EXPECT_NE(listed.output.find("Path = résumé – März.txt"), std::string::npos) << listed.output;

    const std::filesystem::path out = dir.path() / "out";
    const Ran extracted = run(dir, {"7z", "x", "-y", "-p" + PASSWORD, "-o" + out.string(), file});
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    for (const auto& [name, bytes] : SEVERAL) {
        // Stops here when a file is missing, so the comparison below is never made against one
        // that was not extracted.
        ASSERT_TRUE(std::filesystem::exists(out / name)) << name;
        EXPECT_TRUE(testing::read_file(out / name) == bytes) << name;
    }
}

TEST(AesZipReaders, SevenZipRefusesAWrongPassword) {
    testing::TempDir dir("tw-aes-zip-");
    const std::string file = dir.file("locked.zip");
    const std::string zip = lockfile::aes_zip(SEVERAL, PASSWORD, MARCH_15);
    testing::write_file(file, zip);
    const Ran tested = run(dir, {"7z", "t", "-p" + wrong_password(zip), file});
    EXPECT_NE(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("Wrong password"), std::string::npos) << tested.output;
}

TEST(AesZipReaders, SevenZipFindsAChangedCode) {
    testing::TempDir dir("tw-aes-zip-");
    std::string zip = lockfile::aes_zip({{"small.csv", "a,b\r\n"}}, PASSWORD, MARCH_15);
    const std::string file = dir.file("locked.zip");
    testing::write_file(file, zip);
    // The untouched archive has to pass first, so that the failure further down can only come from
    // the one changed byte.
    ASSERT_EQ(run(dir, {"7z", "t", "-p" + PASSWORD, file}).status, 0);
    // The code is the last part of an entry, so the byte before this position is its tenth and
    // last.
    const std::size_t code_end = 30 + 9 + 11 + le(zip, 18, 4);
    zip[code_end - 1] = static_cast<char>(zip[code_end - 1] ^ 0x01);
    testing::write_file(file, zip);
    const Ran tested = run(dir, {"7z", "t", "-p" + PASSWORD, file});
    EXPECT_NE(tested.status, 0) << tested.output;
    EXPECT_EQ(tested.output.find("Everything is Ok"), std::string::npos) << tested.output;
}

// One file as libzip reads it with the password, and libzip's error code for it.
struct LibzipFile {
    std::string name, bytes;
    int error = ZIP_ER_OK;
};

// Every entry is read, whether or not an earlier one failed; an archive libzip can't open gives
// one row holding its error.
std::vector<LibzipFile> libzip_read(const std::string& zip, const std::string& password) {
    std::vector<LibzipFile> out;
    zip_error_t err;
    zip_error_init(&err);
    // The zero tells libzip not to free the buffer. It reads straight from the caller's string,
    // which has to stay alive until the archive is discarded.
    zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &err);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    if (!za) {
        out.push_back({"", "", zip_error_code_zip(&err)});
        // The source is freed here only because opening failed; once an archive is open it owns
        // its source, and freeing both would release it twice.
        if (src)
            zip_source_free(src);
        zip_error_fini(&err);
        return out;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        LibzipFile file;
        file.name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
        zip_file_t* f =
            zip_fopen_index_encrypted(za, static_cast<zip_uint64_t>(i), 0, password.c_str());
        // A wrong password shows up here, before any byte is read. The row is still added, so
        // results stay lined up with the entries by index.
        if (!f) {
            file.error = zip_error_code_zip(zip_get_error(za));
            out.push_back(std::move(file));
            continue;
        }
        char buf[8192];
        zip_int64_t got;
        while ((got = zip_fread(f, buf, sizeof buf)) > 0)
            file.bytes.append(buf, static_cast<std::size_t>(got));
        // Reading stops at 0 for the end and below 0 for an error. The bytes read before an error
        // are kept, which the CRC case below depends on.
        if (got < 0)
            file.error = zip_error_code_zip(zip_file_get_error(f));
        zip_fclose(f);
        out.push_back(std::move(file));
    }
    // Discarding closes the archive without trying to write anything back, and frees the source
    // with it.
    zip_discard(za);
    zip_error_fini(&err);
    return out;
}

TEST(AesZipReaders, LibzipReadsEveryFileWithThePassword) {
    const std::string zip = lockfile::aes_zip(SEVERAL, PASSWORD, MARCH_15);
    const auto read = libzip_read(zip, PASSWORD);
    ASSERT_EQ(read.size(), SEVERAL.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name, SEVERAL[i].first);
        EXPECT_TRUE(read[i].bytes == SEVERAL[i].second) << read[i].name;
        // libzip 1.7 still compares the CRC of an AE-2 file of 20 bytes or more, which AE-2
        // leaves 0 on purpose; it does so after the code has passed and every byte is out.
        if (SEVERAL[i].second.size() < 20)
            EXPECT_EQ(read[i].error, ZIP_ER_OK) << read[i].name;
        else
            EXPECT_TRUE(read[i].error == ZIP_ER_OK || read[i].error == ZIP_ER_CRC)
                << read[i].name << " " << read[i].error;
    }
}

TEST(AesZipReaders, LibzipRefusesAWrongPassword) {
    const std::string zip = lockfile::aes_zip(SEVERAL, PASSWORD, MARCH_15);
    const auto read = libzip_read(zip, wrong_password(zip));
    ASSERT_EQ(read.size(), SEVERAL.size());
    for (const auto& f : read) {
        // A refused entry must also give no bytes, so nothing decrypted under the wrong key
        // reaches the caller.
        EXPECT_EQ(f.error, ZIP_ER_WRONGPASSWD) << f.name;
        EXPECT_EQ(f.bytes, "") << f.name;
    }
}

TEST(AesZipReaders, APasswordOutsideAsciiIsItsUtf8Bytes) {
    // Accents, a dash and Chinese characters take two or three bytes each in UTF-8. If a reader
    // turned the password into another encoding first, it would derive other keys and refuse the
    // archive.
    const std::string password = "pässwörd – 密码 2026";
    testing::TempDir dir("tw-aes-zip-");
    const std::string file = dir.file("locked.zip");
    const std::string zip = lockfile::aes_zip(SEVERAL, password, MARCH_15);
    testing::write_file(file, zip);
    EXPECT_TRUE(lockfile::open_aes_zip(zip, password) == SEVERAL);
    const Ran tested = run(dir, {"7z", "t", "-p" + password, file});
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("Everything is Ok"), std::string::npos) << tested.output;
    const auto read = libzip_read(zip, password);
    ASSERT_EQ(read.size(), SEVERAL.size());
    // Only the bytes are compared, since libzip may report the CRC error explained above for the
    // longer files.
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_TRUE(read[i].bytes == SEVERAL[i].second) << read[i].name;
}

} // namespace
} // namespace tw
