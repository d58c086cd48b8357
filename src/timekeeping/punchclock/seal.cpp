/*
 * Seals a punch record to the clock's public key and opens it again with the matching private key.
 * Sealing makes a throwaway key pair for the line, agrees a shared secret with the clock's key,
 * derives a message key from it and encrypts the record. The line carries the throwaway public
 * key, so opening can repeat the same agreement from the other side. Both directions must keep the
 * same byte layout and key derivation, or lines already written stop opening.
 */
#include "timekeeping/punchclock/seal.hpp"

#include "store/crypto.hpp"
#include "store/vault.hpp"

#include <openssl/evp.h>

#include <memory>

namespace tw::punchclock {

namespace {

// Sizes in bytes of the parts of a line: public key, nonce, then the ciphertext with its tag at
// the end.
constexpr std::size_t KEY = 32, NONCE = 12, TAG = 16;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// The length is checked first because OpenSSL is handed the constant KEY, not the view's own size,
// and would read past a shorter input.
Pkey private_pkey(std::string_view priv) {
    if (priv.size() != KEY)
        throw SealError("an X25519 private key is 32 bytes");
    Pkey k(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(priv.data()), KEY));
    if (!k)
        throw SealError("the private key was refused");
    return k;
}

// The result is a view into the caller's text, not a copy.
std::string_view trim(std::string_view s) {
    auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ws(s.back()))
        s.remove_suffix(1);
    return s;
}

// Mixing in the throwaway public key ties the message key to this one line as well as to the
// secret.
std::string message_key(std::string_view shared, std::string_view eph_pub) {
    return vault::hkdf(shared, PUNCH_KEY_LABEL, 32, eph_pub);
}

} // namespace

std::string b64(std::string_view bytes) {
    return crypto::urlsafe_b64encode_unpadded(bytes);
}

std::optional<std::string> unb64(std::string_view text) {
    return crypto::urlsafe_b64decode_unpadded(text);
}

// The same data key always gives the same clock key, which is why it needn't be stored. A new data
// key gives a new clock key, and lines sealed before then need the old one.
std::string private_key(std::string_view dk) {
    return vault::hkdf(dk, CLOCK_KEY_LABEL, 32);
}

std::string raw_public(std::string_view priv) {
    Pkey k = private_pkey(priv);
    std::string out(KEY, '\0');
    // Goes in as the buffer's size and comes back as the bytes written, hence the second check.
    std::size_t len = KEY;
    if (EVP_PKEY_get_raw_public_key(k.get(), reinterpret_cast<unsigned char*>(out.data()), &len) !=
            1 ||
        len != KEY)
        throw SealError("the public key could not be made");
    return out;
}

std::string public_b64(std::string_view dk) {
    std::string priv = private_key(dk);
    std::string pub = raw_public(priv);
    crypto::cleanse(priv);
    return b64(pub);
}

std::string x25519(std::string_view priv, std::string_view peer_pub) {
    if (peer_pub.size() != KEY)
        throw SealError("an X25519 public key is 32 bytes");
    Pkey mine = private_pkey(priv);
    Pkey peer(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(peer_pub.data()), KEY));
    if (!peer)
        throw SealError("the public key was refused");
    Ctx ctx(EVP_PKEY_CTX_new(mine.get(), nullptr));
    std::string out(KEY, '\0');
    std::size_t len = KEY;
    // Each step needs the one before, and the chain stops at the first failure.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len) != 1 ||
        len != KEY)
        throw SealError("the key exchange failed");
    return out;
}

std::string record_text(const json& record) {
    // Compact separators; ensure_ascii writes every non-ASCII character as \u escapes.
    return record.dump(-1, ' ', true);
}

// A record of 100 bytes makes 32 + 12 + 100 + 16 = 160 bytes, which is 214 characters of unpadded
// base64.
std::string seal(std::string_view pub_b64, const json& record) {
    auto peer = unb64(pub_b64);
    if (!peer || peer->size() != KEY)
        throw SealError("the clock's public key is not usable");
    // Any 32 bytes serve as an X25519 private key, so random bytes are enough. Once they are
    // wiped, only the clock's private key can lead back to the shared secret.
    std::string eph = crypto::random_bytes(KEY);
    std::string eph_pub = raw_public(eph);
    std::string shared = x25519(eph, *peer);
    crypto::cleanse(eph);
    std::string key = message_key(shared, eph_pub);
    crypto::cleanse(shared);
    std::string nonce = crypto::random_bytes(NONCE);
    std::string sealed = crypto::gcm_seal(key, nonce, record_text(record), "");
    crypto::cleanse(key);
    return b64(eph_pub + nonce + sealed);
}

json unseal(std::string_view priv, std::string_view line) {
    auto bytes = unb64(trim(line));
    if (!bytes)
        throw SealError("the line is not in the clock's text form");
    // At least 60 bytes are needed, an empty record included. The check also keeps the cuts below
    // within the text.
    if (bytes->size() < KEY + NONCE + TAG)
        throw SealError("the line is too short");
    std::string_view all(*bytes);
    std::string_view eph_pub = all.substr(0, KEY);
    std::string_view nonce = all.substr(KEY, NONCE);
    std::string_view sealed = all.substr(KEY + NONCE);
    std::string shared = x25519(priv, eph_pub);
    std::string key = message_key(shared, eph_pub);
    crypto::cleanse(shared);
    auto plain = crypto::gcm_open(key, nonce, sealed, "");
    crypto::cleanse(key);
    if (!plain)
        throw SealError("the line does not open with this key");
    // Turned into SealError because take_in() catches only that type around unseal(); another
    // exception would end its whole pass.
    try {
        return json::parse(*plain);
    } catch (const json::exception&) {
        throw SealError("the line's record is not JSON");
    }
}

} // namespace tw::punchclock
