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

std::string sha256_hex(std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    std::string raw = sha256(bytes), out;
    out.reserve(raw.size() * 2);
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

} // namespace tw::digest
