// The sealed punch line: a punch is written while the program may be locked, so it is sealed to
// the clock's public key (X25519 with HKDF-SHA256 and AES-256-GCM) and only the program, holding
// the data key, can open it. Every clock file shares the text form here: base64url, no "=".
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw::punchclock {

using json = nlohmann::ordered_json;

// A line that does not open: bad text, too short, a tag that fails, or a plaintext not JSON.
class SealError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fixed labels of the two key derivations: every sealed line depends on them, never change one.
inline constexpr char CLOCK_KEY_LABEL[] = "tallyworth builtin clock key v1";
inline constexpr char PUNCH_KEY_LABEL[] = "tallyworth time clock punch";

// The clock text form both ways; nothing when the text does not decode.
std::string b64(std::string_view bytes);
std::optional<std::string> unb64(std::string_view text);

// The clock's X25519 private key (32 raw bytes) for the 32-byte data key; never stored.
std::string private_key(std::string_view dk);
// The raw 32 bytes of the public half of a raw private key.
std::string raw_public(std::string_view priv);
// The clock's public key for the data key, in the clock text form (as clock.json carries it).
std::string public_b64(std::string_view dk);
// X25519 of a raw private key with a raw peer public key; throws SealError on a bad peer key.
std::string x25519(std::string_view priv, std::string_view peer_pub);

// The punch record's plaintext: compact JSON, ASCII only.
std::string record_text(const json& record);

// One punches.log line (no line end) sealed to the public key; throws SealError when the key is
// not a usable X25519 public key.
std::string seal(std::string_view pub_b64, const json& record);
// The record a line opens to (white space around the line ignored); throws SealError.
json unseal(std::string_view priv, std::string_view line);

} // namespace tw::punchclock
