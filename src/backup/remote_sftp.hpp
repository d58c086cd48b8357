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

// Moves the pending key into the known-hosts file; false, with nothing changed, when there is no
// pending key or no known-hosts path. The pending file goes only once the key is on file.
bool trust_pending_host_key(const std::optional<std::string>& known_hosts);

// Deletes the known-hosts file and the pending file, answering how many there were (0 to 2);
// the next connection to any server shows its key again before anything is sent.
int forget_host_keys(const std::optional<std::string>& known_hosts);

} // namespace tw::backup::sftp
