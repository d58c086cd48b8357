// Known answers of the primitives: a slip here silently makes every key file and token unreadable
// by any other build.
#include "store/crypto.hpp"

#include <gtest/gtest.h>

using namespace tw::crypto;

namespace {
// The tests hold the primitives to fixed outputs, then check that what was sealed opens again and
// that altered input is refused. unhex turns the vectors' hex into raw bytes, two digits at a
// time, so "0a0b" becomes the bytes 10 and 11; results go back through hex() to be compared. The
// chunk size for GCM is a setting shared between calls, so the test that changes it sets it to 0
// at its end.
std::string unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i < h.size(); i += 2)
        out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}
} // namespace

TEST(Crypto, FernetReproducesThePublishedVector) {
    auto f = Fernet::from_text("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
    ASSERT_TRUE(f);
    std::string iv;
    // The 16 bytes 0 to 15, one AES block, as the IV.
    for (int i = 0; i < 16; ++i)
        iv += char(i);
    const std::string token = "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_"
                              "5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==";
    // Time and IV are passed in because they are part of a token; with encrypt(), which takes
    // neither, the result could not be compared with a fixed text.
    EXPECT_EQ(f->encrypt_at("hello", 499162800, iv), token);
    EXPECT_EQ(f->decrypt(token), std::optional<std::string>("hello"));
    // Any changed character, a truncated token or another key refuses to open.
    std::string bad = token;
    // Picks a letter other than the one already there, so the token is sure to differ.
    bad[20] = bad[20] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(f->decrypt(bad));
    // Forty characters are whole groups of four and still decode, to 30 bytes, so the refusal
    // can't come from the Base64 form. A Fernet token needs 57 bytes before any ciphertext.
    EXPECT_FALSE(f->decrypt(token.substr(0, 40)));
    // The constructor takes the 32 raw key bytes, while from_text takes them as Base64 text.
    EXPECT_FALSE(Fernet(std::string(32, 'k')).decrypt(token));
    EXPECT_FALSE(Fernet::from_text("not a key"));
    // A fresh token opens and differs each time.
    EXPECT_NE(f->encrypt("x"), f->encrypt("x"));
    EXPECT_EQ(f->decrypt(f->encrypt("x")), std::optional<std::string>("x"));
}

TEST(Crypto, ScryptMatchesRfc7914) {
    // The numbers are N, r, p and the length wanted: 64 bytes, or 128 hex digits.
    EXPECT_EQ(hex(scrypt("", "", 16, 1, 1, 64)),
              "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
              "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906");
    // Scrypt's table takes 128 * N * r bytes: 1 MiB here, against 2 KiB for the case above.
    EXPECT_EQ(hex(scrypt("password", "NaCl", 1024, 8, 16, 64)),
              "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
              "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
}

TEST(Crypto, HkdfMatchesRfc5869) {
    std::string ikm(22, '\x0b');
    std::string salt = unhex("000102030405060708090a0b0c");
    std::string info = unhex("f0f1f2f3f4f5f6f7f8f9");
    // 42 bytes are more than one SHA-256 output of 32, so the expansion has to run a second round
    // and cut it to 10 bytes.
    EXPECT_EQ(
        hex(hkdf_sha256(ikm, info, 42, salt)),
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Test case 3: no salt, no info.
    EXPECT_EQ(
        hex(hkdf_sha256(ikm, "", 42)),
        "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    // Empty key material is accepted, and a length below one hash output is cut to size.
    EXPECT_EQ(hkdf_sha256("", "x", 16).size(), 16u);
}

TEST(Crypto, GcmBindsTheAssociatedData) {
    std::string key(32, 'k'), nonce(12, 'n');
    std::string sealed = gcm_seal(key, nonce, "secret", "label-a");
    // Six bytes of ciphertext and the 16-byte tag. The nonce is not in the result, so the caller
    // must keep it to open the text again.
    EXPECT_EQ(sealed.size(), 6u + 16u);
    EXPECT_EQ(gcm_open(key, nonce, sealed, "label-a"), std::optional<std::string>("secret"));
    EXPECT_FALSE(gcm_open(key, nonce, sealed, "label-b"));
    // Flips one bit of the ciphertext; the right label no longer helps, because the tag covers
    // both.
    sealed[0] ^= 1;
    EXPECT_FALSE(gcm_open(key, nonce, sealed, "label-a"));
}

// The published AES-256-GCM case (McGrew and Viega, test case 16), sealed in one chunk and in
// chunks of every size that cuts it: the chunks that keep a large payload within EVP's int
// lengths must give the very same bytes.
TEST(Crypto, GcmInChunksGivesThePublishedCiphertext) {
    const std::string key =
        unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const std::string nonce = unhex("cafebabefacedbaddecaf888");
    // 60 bytes make three full AES blocks and one of 12, so the partial last block is covered too.
    const std::string plain =
        unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
              "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const std::string aad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    // The first two lines are the 60 bytes of ciphertext, the third is the tag.
    const std::string want = "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                             "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
                             "76fc6ece0f4e1768cddf8853bb2d551b";
    // The sizes fall below, on and just past the 16-byte block: 7 gives eight chunks and a rest of
    // 4, 17 gives three and a rest of 9, 59 leaves a single byte, and 60 takes all at once.
    for (std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(16),
                              std::size_t(17), std::size_t(59), std::size_t(60)}) {
        SCOPED_TRACE(chunk);
        tw::crypto::testing::gcm_chunk(chunk);
        const std::string sealed = gcm_seal(key, nonce, plain, aad);
        EXPECT_EQ(hex(sealed), want);
        EXPECT_EQ(gcm_open(key, nonce, sealed, aad), std::optional<std::string>(plain));
        std::string bad = sealed;
        // Byte 38 of 76 lies in the ciphertext, before the tag.
        bad[bad.size() / 2] ^= 1;
        EXPECT_FALSE(gcm_open(key, nonce, bad, aad));
        EXPECT_EQ(gcm_seal(key, nonce, "", aad).size(), 16u);
        // An empty payload opens to an optional holding an empty string, which must stay distinct
        // from the empty optional of a refusal.
        EXPECT_EQ(gcm_open(key, nonce, gcm_seal(key, nonce, "", aad), aad),
                  std::optional<std::string>(""));
    }
    // The setting outlives this test, so without this line later ones would seal in chunks of 60.
    tw::crypto::testing::gcm_chunk(0);
}

TEST(Crypto, TextForms) {
    EXPECT_EQ(b64encode("hello"), "aGVsbG8=");
    EXPECT_EQ(b64decode("aGVsbG8="), std::optional<std::string>("hello"));
    EXPECT_FALSE(b64decode("aGVsbG8"));  // missing fill
    EXPECT_FALSE(b64decode("aGV=bG8=")); // fill in the middle
    EXPECT_FALSE(b64decode("aGVs-G8=")); // URL-safe character in standard text
    // 20 bytes are 160 bits, exactly 32 Base32 characters of 5 bits, so no fill is needed.
    std::string raw = unhex("00112233445566778899aabbccddeeff01234567");
    std::string b32 = base32_encode(raw);
    EXPECT_EQ(b32.size(), 32u);
    EXPECT_EQ(base32_decode(b32), std::optional<std::string>(raw));
    EXPECT_EQ(base32_encode("f"), "MY======");
}

TEST(Crypto, UnpaddedAndLooseBase64) {
    struct Case {
        std::string bytes, unpadded;
    };
    // Lengths 0 to 3 cover each remainder of a three-byte group. The last pair yields the values
    // 62, 63 and 60, and the first two are where the URL-safe alphabet differs from the standard
    // one.
    const Case cases[] = {
        {"", ""}, {"a", "YQ"}, {"ab", "YWI"}, {"abc", "YWJj"}, {"\xfb\xff", "-_8"}};
    for (const auto& c : cases) {
        EXPECT_EQ(urlsafe_b64encode_unpadded(c.bytes), c.unpadded);
        EXPECT_EQ(urlsafe_b64decode_unpadded(c.unpadded), std::optional<std::string>(c.bytes));
    }
    EXPECT_FALSE(urlsafe_b64decode_unpadded("+/8")); // standard characters in URL-safe text
    EXPECT_EQ(b64decode_loose("YW\nJj"), "abc");     // line breaks skipped
    EXPECT_EQ(b64decode_loose("Y Q = ="), "a");
    // The loose form skips blanks but still wants complete fill with nothing after it, and it
    // throws where the strict decoders return an empty optional.
    EXPECT_THROW(b64decode_loose("YQ="), std::invalid_argument);
    EXPECT_THROW(b64decode_loose("YQ==YQ=="), std::invalid_argument);
    EXPECT_THROW(b64decode_loose("Y\xc3\xa9Q=="), std::invalid_argument);
}
