// The cryptographic primitives the key vault and sealed values are built from, on OpenSSL 3:
// secure random bytes, scrypt, HKDF-SHA256, AES-256-GCM, the Fernet token format, and the
// base64/base32/hex text forms of byte strings. Byte strings are std::string throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::crypto {

// `n` bytes from the operating system's secure random source.
std::string random_bytes(std::size_t n);

// scrypt (RFC 7914) of the password over the salt with cost n, block size r, parallelism p.
std::string scrypt(std::string_view password, std::string_view salt, std::uint64_t n,
                   std::uint64_t r, std::uint64_t p, std::size_t length = 32);

// HKDF-SHA256 (RFC 5869); without a salt, HashLen zero bytes. Any key length is accepted.
std::string hkdf_sha256(std::string_view key, std::string_view info, std::size_t length = 32,
                        std::optional<std::string_view> salt = std::nullopt);

// HMAC-SHA256 of the data under the key.
std::string hmac_sha256(std::string_view key, std::string_view data);

// AES-256-GCM: the ciphertext followed by the 16-byte tag.
std::string gcm_seal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                     std::string_view aad);
// Opens what gcm_seal made; nothing when the tag does not verify or the sizes are wrong.
std::optional<std::string> gcm_open(std::string_view key, std::string_view nonce,
                                    std::string_view sealed, std::string_view aad);

// Opens what gcm_seal made as its ciphertext comes a piece at a time, the tag last: what
// update() answers is not to be trusted, nor kept, until finish() says the tag verified.
class GcmOpening {
public:
    GcmOpening(std::string_view key, std::string_view nonce, std::string_view aad);
    ~GcmOpening();
    GcmOpening(const GcmOpening&) = delete;
    GcmOpening& operator=(const GcmOpening&) = delete;
    // The plaintext of the next piece of ciphertext (the same length) into `plain`, whose room
    // is used again from piece to piece.
    void update(std::string_view ciphertext, std::string& plain);
    // Whether the 16-byte tag verifies everything given; the opening is spent after it.
    bool finish(std::string_view tag);

private:
    void* ctx_;
    bool ok_;
};

// Standard base64 (RFC 4648, with "=" fill).
std::string b64encode(std::string_view bytes);
// Strict standard base64 decoding; nothing on a character outside the alphabet or a bad fill.
std::optional<std::string> b64decode(std::string_view text);
// URL-safe base64 ("-" and "_"), with "=" fill.
std::string urlsafe_b64encode(std::string_view bytes);
std::optional<std::string> urlsafe_b64decode(std::string_view text);
// URL-safe base64 without "=" fill, and its reverse (nothing on bad input).
std::string urlsafe_b64encode_unpadded(std::string_view bytes);
std::optional<std::string> urlsafe_b64decode_unpadded(std::string_view text);
// Standard base64 read leniently (characters outside the alphabet skipped); throws
// std::invalid_argument on a wrong length or fill, or on non-ASCII text.
std::string b64decode_loose(std::string_view text);

// Base32 (RFC 4648 alphabet), without "=" fill for whole 5-byte groups.
std::string base32_encode(std::string_view bytes);
// Decodes unpadded upper-case base32 whose length is a multiple of 8; nothing otherwise.
std::optional<std::string> base32_decode(std::string_view text);

// Lower-case hexadecimal.
std::string hex(std::string_view bytes);

// Overwrites the bytes of a secret before it is released.
void cleanse(std::string& secret);

// The Fernet token format: 0x80, big-endian time, IV, AES-128-CBC/PKCS7, HMAC-SHA256;
// URL-safe base64 with fill. Owns a copy of its key, wiped on destruction.
class Fernet {
public:
    // From the 32 raw key bytes (first 16 sign, last 16 encrypt).
    explicit Fernet(std::string_view raw_key);
    // From the key's URL-safe base64 text; nothing when it is not 32 bytes in that form.
    static std::optional<Fernet> from_text(std::string_view key_text);
    ~Fernet();
    Fernet(const Fernet&) = default;
    Fernet& operator=(const Fernet&) = default;

    // A new token with a fresh IV and the current time.
    std::string encrypt(std::string_view plaintext) const;
    // A token with the given time and IV (for known-answer checks).
    std::string encrypt_at(std::string_view plaintext, std::int64_t time,
                           std::string_view iv) const;
    // The plaintext, or nothing when the token is malformed or does not authenticate.
    // The token's age is not checked.
    std::optional<std::string> decrypt(std::string_view token) const;

private:
    std::string signing_;
    std::string encryption_;
};

namespace testing {
// Feeds AES-GCM in chunks of this many bytes instead of 1 GiB (0: back to 1 GiB), so a small text
// goes the way a large one does.
void gcm_chunk(std::size_t bytes);
} // namespace testing

} // namespace tw::crypto
