/*
 * Wraps OpenSSL for random bytes, scrypt, HMAC-SHA-256, HKDF, AES-256-GCM and Fernet tokens, and
 * does Base64, Base32 and hex by hand. Making a value throws when OpenSSL fails, while opening or
 * strictly decoding one answers nullopt for bad input; the loose Base64 reader throws instead.
 * HMAC is the base of both HKDF and the Fernet signature, and one chunking helper feeds the
 * sealing and both ways of opening GCM. A streamed opening goes in order: construct, update for
 * each piece, then finish, whose answer alone says whether the plaintext given out so far may be
 * used. The one changeable state shared between calls is the atomic chunk size.
 */
#include "store/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/clock.hpp"

namespace tw::crypto {
namespace {

const unsigned char* u8(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
// Chosen for a string that may be written to, so it serves as the output pointer; const strings
// and views take the read-only overload above.
unsigned char* u8(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// Frees the context on every way out, exceptions included. The allocation can fail and leave null,
// so users test ctx before the first EVP call. Must not be copied: both copies would free the same
// context.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// EVP takes an int length: longer texts go through in chunks, which GCM joins into the same
// ciphertext and tag as one call would give.
constexpr std::size_t GCM_CHUNK = std::size_t(1) << 30;
// Bytes handed to EVP per call; atomic because tests may change it while other threads read it.
std::atomic<std::size_t> chunk_size{GCM_CHUNK};

using GcmUpdate = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);

// Runs the text through `update` piece by piece, adding what came out to `written`, which is also
// the offset of the next output, so the caller starts it at 0. An empty text makes no call and
// succeeds. The caller compares `written` with the size it expects.
bool gcm_chunks(std::string_view in, unsigned char* out, std::size_t& written, GcmUpdate update,
                EVP_CIPHER_CTX* ctx) {
    // Capped at 2^30 so that the casts to int below cannot overflow, whatever size was set.
    const std::size_t chunk = std::min(chunk_size.load(), GCM_CHUNK);
    for (std::size_t at = 0; at < in.size(); at += chunk) {
        const std::size_t n = std::min(chunk, in.size() - at);
        int len = 0;
        if (!update(ctx, out + written, &len, u8(in.substr(at, n)), int(n)) || len < 0)
            return false;
        written += std::size_t(len);
    }
    return true;
}

// A symbol's position in its alphabet is its value, so the order must not change.
const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char kB32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Answers -1 for a character outside the standard alphabet, '=' included, so the loose decoder
// tests for '=' itself.
int std_b64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string b64_encode_with(std::string_view in, const char* alphabet) {
    std::string out;
    // Rounds up to whole groups of three bytes, four characters each: 4 bytes give (4 + 2) / 3 * 4
    // = 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        unsigned v =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One byte left gives two symbols and two fills: "M" is 77, so 77 >> 2 = 19 is 'T' and its low
    // two bits moved up by four give 16, 'Q', making "TQ==".
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

// Strict decoding: whole groups of four, no line breaks or spaces, nullopt at the first character
// that doesn't belong. An empty text decodes to an empty string.
std::optional<std::string> b64_decode_with(std::string_view in, const char* alphabet) {
    if (in.size() % 4 != 0)
        return std::nullopt;
    // Covers each possible byte value, so any input byte can index it; -1 marks those outside the
    // alphabet.
    int rev[256];
    std::fill(std::begin(rev), std::end(rev), -1);
    for (int i = 0; i < 64; ++i)
        rev[(unsigned char)alphabet[i]] = i;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            unsigned char c = in[i + j];
            if (c == '=') {
                // Fill only at the very end, at most two characters.
                if (i + 4 != in.size() || j < 2)
                    return std::nullopt;
                ++pad;
                v[j] = 0;
            } else {
                // Once a fill has been seen, no symbol may follow it in the group: "TQ=A" is
                // refused.
                if (pad || rev[c] < 0)
                    return std::nullopt;
                v[j] = rev[c];
            }
        }
        // Four 6-bit values make 24 bits, three bytes. Fills count as 0 and drop one byte each:
        // "TQ==" gives only the first.
        unsigned w = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
        out += char(w >> 16 & 255);
        if (pad < 2)
            out += char(w >> 8 & 255);
        if (pad < 1)
            out += char(w & 255);
    }
    return out;
}

} // namespace

// Throws rather than hand back a string still holding zeros, which could otherwise pass for a key
// or an IV.
std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    if (n && RAND_bytes(u8(out), static_cast<int>(n)) != 1)
        throw std::runtime_error("The secure random source failed.");
    return out;
}

std::string scrypt(std::string_view password, std::string_view salt, std::uint64_t n,
                   std::uint64_t r, std::uint64_t p, std::size_t length) {
    std::string out(length, '\0');
    // OpenSSL refuses more than 32 MiB by default; n=2^17, r=8 needs 128 MiB.
    std::uint64_t need = 128 * r * n + 128 * r * p + (1u << 20);
    // Twice the estimate, and at least 256 MiB. For n=2^17, r=8, p=1 the estimate is just over 129
    // MiB, so the limit is just over 258 MiB; for n=2^14 the floor of 256 MiB applies.
    std::uint64_t maxmem = std::max<std::uint64_t>(need * 2, 256ull << 20);
    if (EVP_PBE_scrypt(password.data(), password.size(), u8(salt), salt.size(), n, r, p, maxmem,
                       u8(out), out.size()) != 1)
        throw std::runtime_error("The password key derivation failed.");
    return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    std::string out(32, '\0');
    unsigned int len = 0;
    // An empty view may carry a null pointer; a real address with length 0 is passed to HMAC
    // instead.
    static const unsigned char empty = 0;
    const unsigned char* k = key.empty() ? &empty : u8(key);
    if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), data.empty() ? &empty : u8(data),
              data.size(), u8(out), &len) ||
        len != 32)
        throw std::runtime_error("HMAC-SHA256 failed.");
    return out;
}

// HKDF in its two steps: the key is condensed into `prk` under the salt, then stretched by chained
// HMACs. Different `info` texts give independent keys from the same input key.
std::string hkdf_sha256(std::string_view key, std::string_view info, std::size_t length,
                        std::optional<std::string_view> salt) {
    // The block counter is one byte starting at 1, so at most 255 blocks of 32 bytes, 8160 bytes,
    // can be made.
    if (length > 255 * 32)
        throw std::invalid_argument("HKDF output too long");
    std::string zero(32, '\0');
    std::string prk = hmac_sha256(salt ? *salt : std::string_view(zero), key);
    std::string out, t;
    // Each block is the HMAC of the previous block, `info` and the counter. A length of 40 takes
    // two blocks, 64 bytes, cut to 40 below.
    for (unsigned char i = 1; out.size() < length; ++i) {
        std::string msg = t;
        msg.append(info);
        msg += static_cast<char>(i);
        t = hmac_sha256(prk, msg);
        out += t;
    }
    cleanse(prk);
    cleanse(t);
    out.resize(length);
    return out;
}

// Answers the ciphertext, as long as the plaintext, followed by the 16-byte tag; the nonce is not
// included, so the caller must keep it for opening. A nonce must not be used twice with the same
// key, or GCM loses its protection.
std::string gcm_seal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                     std::string_view aad) {
    if (key.size() != 32)
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key");
    CipherCtx c;
    std::string out(plaintext.size() + 16, '\0');
    int len = 0;
    // The cipher comes first, then the nonce length, then key and nonce: the last init reads as
    // many nonce bytes as were set. The additional data goes in with a null output, so it is
    // authenticated but not encrypted, and must come before the text.
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) &&
              EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, u8(key), u8(nonce)) &&
              (aad.empty() || EVP_EncryptUpdate(c.ctx, nullptr, &len, u8(aad), int(aad.size())));
    std::size_t total = 0;
    ok = ok && gcm_chunks(plaintext, u8(out), total, EVP_EncryptUpdate, c.ctx);
    ok = ok && EVP_EncryptFinal_ex(c.ctx, u8(out) + total, &len);
    total += std::size_t(len);
    ok = ok && total == plaintext.size() &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, 16, u8(out) + total);
    if (!ok)
        throw std::runtime_error("AES-GCM sealing failed.");
    return out;
}

// Takes what gcm_seal made: 40 sealed bytes are 24 of ciphertext and 16 of tag. A wrong key,
// nonce, additional data or altered byte answers the same nullopt, with no reason told.
std::optional<std::string> gcm_open(std::string_view key, std::string_view nonce,
                                    std::string_view sealed, std::string_view aad) {
    if (key.size() != 32 || nonce.empty() || sealed.size() < 16)
        return std::nullopt;
    CipherCtx c;
    std::string_view body = sealed.substr(0, sealed.size() - 16);
    std::string tag(sealed.substr(sealed.size() - 16));
    std::string out(body.size(), '\0');
    int len = 0;
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) &&
              EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, u8(key), u8(nonce)) &&
              (aad.empty() || EVP_DecryptUpdate(c.ctx, nullptr, &len, u8(aad), int(aad.size())));
    std::size_t total = 0;
    ok = ok && gcm_chunks(body, u8(out), total, EVP_DecryptUpdate, c.ctx) && total == body.size();
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    int fin = 0;
    // The tag is compared here, so the text already in `out` counts for nothing until this
    // succeeds, and is wiped when it doesn't.
    ok = ok && EVP_DecryptFinal_ex(c.ctx, u8(out) + out.size(), &fin) > 0;
    if (!ok) {
        cleanse(out);
        return std::nullopt;
    }
    return out;
}

// Does not throw: a bad key size, an empty nonce or a failed setup is kept in ok_, so later
// updates give nothing and finish answers false.
GcmOpening::GcmOpening(std::string_view key, std::string_view nonce, std::string_view aad)
    : ctx_(EVP_CIPHER_CTX_new()) {
    auto* c = static_cast<EVP_CIPHER_CTX*>(ctx_);
    int len = 0;
    ok_ = c && key.size() == 32 && !nonce.empty() &&
          EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
          EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) &&
          EVP_DecryptInit_ex(c, nullptr, nullptr, u8(key), u8(nonce)) &&
          (aad.empty() || EVP_DecryptUpdate(c, nullptr, &len, u8(aad), int(aad.size())));
}

GcmOpening::~GcmOpening() {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
}

// Replaces what `plain` held with this piece's plaintext, not yet verified: the caller must not
// act on it for good before finish answers true. After one failure, each later call leaves `plain`
// empty.
void GcmOpening::update(std::string_view ciphertext, std::string& plain) {
    plain.resize(ciphertext.size());
    std::size_t total = 0;
    ok_ = ok_ &&
          gcm_chunks(ciphertext, u8(plain), total, EVP_DecryptUpdate,
                     static_cast<EVP_CIPHER_CTX*>(ctx_)) &&
          total == ciphertext.size();
    if (!ok_)
        cleanse(plain);
}

bool GcmOpening::finish(std::string_view tag) {
    auto* c = static_cast<EVP_CIPHER_CTX*>(ctx_);
    std::string t(tag);
    unsigned char rest[16];
    int fin = 0;
    ok_ = ok_ && tag.size() == 16 && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, t.data()) &&
          EVP_DecryptFinal_ex(c, rest, &fin) > 0;
    const bool verified = ok_;
    // Spends the object: a second finish answers false and a later update gives nothing.
    ok_ = false;
    return verified;
}

namespace testing {
// Lets tests split small texts into many pieces; 0 brings back the normal size.
void gcm_chunk(std::size_t bytes) {
    chunk_size = bytes == 0 ? GCM_CHUNK : bytes;
}
} // namespace testing

std::string b64encode(std::string_view bytes) {
    return b64_encode_with(bytes, kStd);
}
std::optional<std::string> b64decode(std::string_view text) {
    return b64_decode_with(text, kStd);
}
std::string urlsafe_b64encode(std::string_view bytes) {
    return b64_encode_with(bytes, kUrl);
}
std::optional<std::string> urlsafe_b64decode(std::string_view text) {
    return b64_decode_with(text, kUrl);
}

std::string urlsafe_b64encode_unpadded(std::string_view bytes) {
    std::string out = urlsafe_b64encode(bytes);
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    return out;
}

std::optional<std::string> urlsafe_b64decode_unpadded(std::string_view text) {
    std::string padded(text);
    // Restores the fill: 22 characters get two, 24 get none. A remainder of 1 can't be Base64; it
    // gets three, which the strict decoder refuses.
    padded.append((4 - padded.size() % 4) % 4, '=');
    return urlsafe_b64decode(padded);
}

// Skips ASCII characters outside the standard alphabet, such as line breaks, before decoding, '-'
// and '_' among them. Non-ASCII characters and wrong fill throw.
std::string b64decode_loose(std::string_view text) {
    std::string clean;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            throw std::invalid_argument("non-ASCII character in Base64 text");
        if (std_b64_value(c) >= 0 || c == '=')
            clean += c;
    }
    if (clean.size() % 4 != 0)
        throw std::invalid_argument("incorrect Base64 padding");
    std::string out;
    for (size_t i = 0; i < clean.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = clean[i + k];
            if (c == '=') {
                v[k] = 0;
                ++pad;
            } else {
                if (pad)
                    throw std::invalid_argument("incorrect Base64 padding");
                v[k] = std_b64_value(c);
            }
        }
        // Fill is allowed only in the last group and at most twice, so "A===" is refused.
        if (pad > 2 || (pad && i + 4 != clean.size()))
            throw std::invalid_argument("incorrect Base64 padding");
        unsigned triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((triple >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((triple >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(triple & 0xFF);
    }
    return out;
}

// Gathers bits and gives out a symbol for each five. "f" is 01100110: 01100 is 12, 'M'; the last
// 110 is widened to 11000, 24, 'Y'; fill to eight characters makes "MY======".
std::string base32_encode(std::string_view bytes) {
    std::string out;
    std::uint64_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        buffer = buffer << 8 | c;
        bits += 8;
        while (bits >= 5) {
            out += kB32[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0)
        out += kB32[(buffer << (5 - bits)) & 31];
    while (out.size() % 8)
        out += '=';
    return out;
}

// Takes whole groups of eight symbols, 40 bits or five bytes each, so no bits are left over. Lower
// case and '=' are not in the alphabet and answer nullopt.
std::optional<std::string> base32_decode(std::string_view text) {
    if (text.size() % 8 != 0)
        return std::nullopt;
    std::string out;
    std::uint64_t buffer = 0;
    int bits = 0;
    for (char ch : text) {
        // strchr would find the alphabet's closing zero for a zero character and yield 32, so that
        // one is turned away first.
        const char* p = ch ? std::strchr(kB32, ch) : nullptr;
        if (!p)
            return std::nullopt;
        buffer = buffer << 5 | std::uint64_t(p - kB32);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 255);
            bits -= 8;
        }
    }
    return out;
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// OPENSSL_cleanse is used because a plain overwrite just before the string is emptied could be
// optimised away.
void cleanse(std::string& secret) {
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// The first 16 bytes sign and the last 16 encrypt; swapping them would make existing tokens
// unreadable.
Fernet::Fernet(std::string_view raw_key) {
    if (raw_key.size() != 32)
        throw std::invalid_argument("A Fernet key has 32 bytes.");
    signing_ = std::string(raw_key.substr(0, 16));
    encryption_ = std::string(raw_key.substr(16));
}

std::optional<Fernet> Fernet::from_text(std::string_view key_text) {
    auto raw = urlsafe_b64decode(key_text);
    if (!raw || raw->size() != 32)
        return std::nullopt;
    Fernet f(*raw);
    // The decoded key is wiped once the object holds its two halves.
    cleanse(*raw);
    return f;
}

Fernet::~Fernet() {
    cleanse(signing_);
    cleanse(encryption_);
}

std::string Fernet::encrypt(std::string_view plaintext) const {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(tw::clock::now().time_since_epoch())
                   .count();
    return encrypt_at(plaintext, now, random_bytes(16));
}

// The token is 0x80, the time in eight bytes with the highest first, the IV, the ciphertext and an
// HMAC over everything before it, in URL-safe Base64. `iv` must be 16 bytes: the cipher reads that
// many and decrypt counts on it. Five bytes of text pad to 16, so the token is 1 + 8 + 16 + 16 +
// 32 = 73 bytes.
std::string Fernet::encrypt_at(std::string_view plaintext, std::int64_t time,
                               std::string_view iv) const {
    CipherCtx c;
    // CBC padding adds 1 to 16 bytes, so a whole extra block is enough room.
    std::string ct(plaintext.size() + 16, '\0');
    int len = 0, total = 0;
    bool ok = c.ctx &&
              EVP_EncryptInit_ex(c.ctx, EVP_aes_128_cbc(), nullptr, u8(encryption_), u8(iv)) &&
              EVP_EncryptUpdate(c.ctx, u8(ct), &len, u8(plaintext), int(plaintext.size()));
    total = len;
    ok = ok && EVP_EncryptFinal_ex(c.ctx, u8(ct) + total, &len);
    if (!ok)
        throw std::runtime_error("Fernet encryption failed.");
    ct.resize(total + len);
    std::string msg;
    msg += char(0x80);
    for (int i = 7; i >= 0; --i)
        msg += char((std::uint64_t(time) >> (8 * i)) & 255);
    msg.append(iv);
    msg += ct;
    msg += hmac_sha256(signing_, msg);
    return urlsafe_b64encode(msg);
}

// Answers nullopt for a malformed token, a wrong key or a changed byte alike. The time is covered
// by the signature but not looked at, so a token's age is left to the caller.
std::optional<std::string> Fernet::decrypt(std::string_view token) const {
    auto data = urlsafe_b64decode(token);
    if (!data || data->size() < 1 + 8 + 16 + 16 + 32 || (unsigned char)(*data)[0] != 0x80)
        return std::nullopt;
    std::string_view d(*data);
    std::string_view signed_part = d.substr(0, d.size() - 32);
    std::string mac = hmac_sha256(signing_, signed_part);
    // Checked before anything is decrypted, so padding errors tell nothing about a forged token;
    // the comparison takes the same time wherever the bytes differ.
    if (CRYPTO_memcmp(mac.data(), d.data() + d.size() - 32, 32) != 0)
        return std::nullopt;
    // The IV starts after the version byte and the eight of time, at 9; the ciphertext runs from
    // 25 to the last 32 bytes.
    std::string_view iv = d.substr(9, 16);
    std::string_view ct = d.substr(25, d.size() - 25 - 32);
    if (ct.empty() || ct.size() % 16 != 0)
        return std::nullopt;
    CipherCtx c;
    std::string out(ct.size() + 16, '\0');
    int len = 0, total = 0;
    bool ok = c.ctx &&
              EVP_DecryptInit_ex(c.ctx, EVP_aes_128_cbc(), nullptr, u8(encryption_), u8(iv)) &&
              EVP_DecryptUpdate(c.ctx, u8(out), &len, u8(ct), int(ct.size()));
    total = len;
    ok = ok && EVP_DecryptFinal_ex(c.ctx, u8(out) + total, &len);
    if (!ok) {
        cleanse(out);
        return std::nullopt;
    }
    // The padding is gone only after the final call, so the true length is known here.
    out.resize(total + len);
    return out;
}

} // namespace tw::crypto
