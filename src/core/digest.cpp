/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call or piece by piece through a
 * context that the class owns from construction to destruction. Both ways end in the same hex
 * writer, and any step OpenSSL reports as failed throws.
 */
#include "core/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace tw::digest {

std::string sha256(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return std::string(reinterpret_cast<char*>(md), len);
}

namespace {

std::string hex_of(const std::string& raw) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size() * 2);
    // The unsigned type keeps bytes from 0x80 up from turning negative, so both indexes stay
    // within 0 to 15: 0xAF gives "af".
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

EVP_MD_CTX* md(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}

} // namespace

std::string sha256_hex(std::string_view bytes) {
    return hex_of(sha256(bytes));
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(md(ctx_), EVP_sha256(), nullptr) != 1) {
        // A destructor doesn't run for an object whose constructor throws, so the context is freed
        // here; freeing null does nothing.
        EVP_MD_CTX_free(md(ctx_));
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(md(ctx_));
}

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(md(ctx_), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 failed");
}

std::string Sha256::hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md(ctx_), out, &len) != 1)
        throw std::runtime_error("SHA-256 failed");
    return hex_of(std::string(reinterpret_cast<char*>(out), len));
}

} // namespace tw::digest
