// An Ed25519 key pair made when the test runs, signing publisher files the way the publisher
// does: no key of the program's is ever in the tree.
#pragma once

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <string>

namespace {

// Base64 of n bytes takes 4 * ceil(n / 3) characters, and EVP_EncodeBlock adds a terminating NUL,
// hence the extra byte. A 64-byte signature gets a buffer of 89, and the returned length of 88
// cuts the NUL off again.
std::string b64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.resize(n);
    return out;
}

struct Signer {
    EVP_PKEY* key = nullptr;
    Signer() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~Signer() { EVP_PKEY_free(key); }
    std::string public_raw() const {
        std::string out(32, '\0');
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &len);
        return out;
    }
    std::string sign(const std::string& msg) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 hashes inside the algorithm, so the digest argument must be null, and the
        // message goes in with one EVP_DigestSign call rather than in pieces.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        std::string sig(64, '\0');
        size_t len = 64;
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
        EVP_MD_CTX_free(ctx);
        return sig;
    }
    // The signature covers the raw payload bytes, not their base64 form, so a reader has to decode
    // the payload before verifying it.
    std::string envelope(const std::string& payload) const {
        return nlohmann::ordered_json{{"format", "ledger-bay-signed-tables/1"},
                                      {"payload", b64(payload)},
                                      {"signature", b64(sign(payload))}}
            .dump();
    }
};

} // namespace
