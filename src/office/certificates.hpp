// The office certificate authority and the server certificate it signs for this computer's names
// and addresses: made on the office computer, kept as four PEM files beside the database, made
// again when missing, damaged, mismatched, about to end, not valid yet (made while the clock was
// ahead) or no longer covering this computer.
// The authority may sign only for this office (its names, "localhost" and the private address
// ranges), so the root every office computer trusts can't vouch for any other site.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::network {

inline constexpr int CA_YEARS = 10;   // periods of 365 days
inline constexpr int LEAF_DAYS = 820; // browsers refuse server certificates over 825 days
inline constexpr int RENEW_DAYS = 60;
// How far a certificate's start may lie ahead of the clock before it is made again: the few
// minutes clocks of one office drift apart, not a clock set wrong.
inline constexpr int CLOCK_SKEW_SECONDS = 600;
inline constexpr const char* CA_CERT = "office-ca.crt";
inline constexpr const char* CA_KEY = "office-ca.key";
inline constexpr const char* CERT = "office-server.crt";
inline constexpr const char* KEY = "office-server.key";

// A name or address that can't be written into a certificate.
class CertificateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CertificatePaths {
    std::string ca;   // the authority's certificate
    std::string cert; // the server certificate
    std::string key;  // the server's private key
};

// What a certificate covers: its DNS names (lower case) and its IP addresses as text.
struct Covered {
    std::set<std::string> names;
    std::set<std::string> addresses;
};

// Makes sure the folder holds a usable authority and a server certificate it signed for the
// names and addresses (this computer's when not given); makes what is missing or stale.
CertificatePaths
ensure_certificates(const std::string& folder,
                    const std::optional<std::vector<std::string>>& names = std::nullopt,
                    const std::optional<std::vector<std::string>>& addresses = std::nullopt);
// Finishes a replacement of a key and its certificate that a stopped program left between its
// two renames (the new key in place, the new certificate still under its temporary name), so the
// folder holds each earlier pair or each new one, never one file of each. Never fails.
void settle(const std::string& folder);
// The SHA-256 fingerprint of a PEM certificate file: 32 upper-case hex pairs joined by ":".
std::string fingerprint(const std::string& path);
// The authority's certificate (office-ca.crt) as DER bytes; throws
// std::filesystem::filesystem_error when it can't be read, CertificateError when it isn't one.
std::string ca_der(const std::string& folder);
// What the PEM certificate file covers; throws when it can't be read.
Covered covered(const std::string& path);
// Why the folder's server certificate or authority can't be served now (missing, damaged, not
// valid yet or ended) as a sentence for the Users page; empty when both can.
std::string unservable(const std::string& folder);

namespace testing {
// Replaces the clock certificates are made and judged by; nullptr restores the system's.
void set_clock(std::function<std::chrono::system_clock::time_point()> clock);
// Called with a count from 1 before each step that changes a file (write of a temporary file,
// rename into place); nullptr removes it.
void at_write_point(std::function<void(int)> hook);
} // namespace testing

} // namespace tw::network
