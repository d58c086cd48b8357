// SFTP's server keys: a server is logged in to only once its key stands in the program's own
// known-hosts file ("sftp_known_hosts" in the data folder). A key met that is not on file is kept
// as the one pending key (the same path with ".pending") until the user trusts or forgets it.
// Both files are in the OpenSSH known-hosts form, one "name type base64" entry a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::backup::sftp {

// "SHA256:" and the standard base64 of the SHA-256 of a key's wire form, without "=" fill: 50
// characters. `key_base64` is the key as a known-hosts entry or a .pub file writes it.
std::string host_key_fingerprint(std::string_view key_base64);

// The name a server's keys stand under: the host alone on port 22, "[host]:port" otherwise, so a
// key trusted for one port does not count for another.
std::string known_hosts_name(std::string_view host, int port);

// The pending key's file beside the known-hosts file.
std::string pending_path(const std::string& known_hosts);

// A server key as its entry in a key file names it.
struct HostKey {
    // "host" or "[host]:port" (known_hosts_name).
    std::string name;
    // The key's SSH type name, "ssh-ed25519" for one.
    std::string type;
    // host_key_fingerprint of the key.
    std::string fingerprint;
};

// The key waiting to be trusted; none when there is no pending file, no known-hosts path or an
// entry that can't be read.
std::optional<HostKey> pending_host_key(const std::optional<std::string>& known_hosts);

// Whether the known-hosts file holds a key for the server `name`.
bool has_trusted_key(const std::optional<std::string>& known_hosts, std::string_view name);

enum class Trust { trusted, nothing_pending, another_key };

struct TrustOutcome {
    Trust result = Trust::nothing_pending;
    // The key trusted, or the other key pending now; none when nothing is pending.
    std::optional<HostKey> key;
};

// Moves the pending key into the known-hosts file only when its fingerprint is `shown`, the one
// the person saw and compared: a run that met another key since leaves that key pending,
// untrusted (another_key). Nothing changes unless the key is trusted; the pending file goes only
// once the key is on file.
TrustOutcome trust_pending_host_key(const std::optional<std::string>& known_hosts,
                                    std::string_view shown);

// Deletes the known-hosts file and the pending file, answering how many there were (0 to 2);
// the next connection to any server shows its key again before anything is sent.
int forget_host_keys(const std::optional<std::string>& known_hosts);

} // namespace tw::backup::sftp
