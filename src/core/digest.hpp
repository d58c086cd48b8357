// Message digests used to name or check data (not for keys: see the vault's key derivation).
#pragma once

#include <string>
#include <string_view>

namespace tw::digest {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// Raw 32-byte SHA-256 of the bytes.
std::string sha256(std::string_view bytes);

} // namespace tw::digest
