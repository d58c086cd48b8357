// Message digests used to name or check data (not for keys: see the vault's key derivation).
#pragma once

#include <string>
#include <string_view>

namespace tw::digest {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// Raw 32-byte SHA-256 of the bytes.
std::string sha256(std::string_view bytes);

// SHA-256 of bytes that come a piece at a time, so a large file is hashed as it is read.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // Lower-case hexadecimal SHA-256 of everything given; the hasher is spent after it.
    std::string hex();

private:
    void* ctx_;
};

} // namespace tw::digest
