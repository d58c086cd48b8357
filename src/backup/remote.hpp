// The online server a backup is sent to and fetched from: WebDAV over HTTPS, FTP over TLS or
// SFTP, chosen by the address's scheme. Every kind answers the same five operations; each
// operation connects afresh, so destinations share nothing and may be used from any thread. A
// Session does several operations in a row over one SFTP login.
#pragma once

#include "store/db.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::backup {

// A server address split as a URL: the scheme and host in lower case (an IPv6 literal without
// its brackets), the port when one is written, and the path still percent-encoded.
struct ServerAddress {
    std::string scheme;
    std::string host;
    std::optional<int> port;
    std::string path;
};

enum class RemoteType { WebDAV, FTP, SFTP };

// One configured destination, made for one use and thrown away; it never holds a connection.
struct Remote {
    RemoteType type = RemoteType::WebDAV;
    // The destination's label in messages: "WebDAV", "FTP", "FTPS" or "SFTP".
    std::string kind;
    // WebDAV: the folder's address, ending with "/".
    std::string base;
    // FTP and SFTP: where the folder is; `path` is percent-decoded, "/" when none is written.
    std::string host;
    int port = 0;
    std::string path;
    bool tls = false;
    // Sent only by the kinds that log in; WebDAV sends them only when `user` is not empty.
    std::string user;
    std::string password;
    // SFTP: the trusted server-key file (its pending key beside it with ".pending").
    std::optional<std::string> known_hosts;
};

// Splits an address; BackupError when its port is not a number from 1 to 65535 or it names a
// user or password inside it (they go in their own boxes, so no message can ever show them).
ServerAddress split_address(std::string_view url);
// The destination an address names; BackupError for an unencrypted address to another
// computer or a scheme that is none of https, sftp and ftps. Connects to nothing.
Remote for_url(std::string_view url, std::string_view user = {}, std::string_view password = {});
// The destination of the saved settings (`settings` when given and not empty, else the
// database's), its password opened from the sealed setting; BackupError when no address is set.
Remote remote_from_settings(db::Connection& conn,
                            const std::map<std::string, std::string>* settings = nullptr);

// The five operations. A server that can't be reached, refuses the login or lacks the folder
// gives a BackupError with one sentence; an untrusted SFTP key gives UnknownHostKey.
// Connects and answers a one-line message naming the folder; writes nothing on the server.
std::string test(const Remote& remote);
// Stores the bytes as `name` in the folder: they go to "<name>.part" and are renamed only when
// complete, so a broken upload never stands under a backup's name; a finished upload also
// clears such leftovers of earlier runs.
void upload(const Remote& remote, const std::string& name, std::string_view data);
// The folder's names that end with ".zip", each once, sorted ascending.
std::vector<std::string> list(const Remote& remote);
// The whole file.
std::string download(const Remote& remote, const std::string& name);
// Removes the file from the folder.
void remove_file(const Remote& remote, const std::string& name);

namespace sftp {
class Connection;
// Closes a connection (defined beside it, so that its holders need not see it).
struct Disconnect {
    void operator()(Connection* c) const;
};
using ConnectionPtr = std::unique_ptr<Connection, Disconnect>;
} // namespace sftp

// Several operations on one destination in a row, in one thread: a backup run's upload, the
// listing and the deletes of its pruning. An SFTP server is logged in to once, at the first
// operation, and that connection serves the rest until the session ends (one key exchange and
// one login a run, not one for each file); the other kinds connect for each operation as above.
// A failure of one operation leaves the session usable for the next only as far as the server's
// connection still stands.
class Session {
public:
    explicit Session(const Remote& remote);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Remote& remote() const { return remote_; }
    void upload(const std::string& name, std::string_view data);
    std::vector<std::string> list();
    void remove_file(const std::string& name);

private:
    const Remote& remote_;
    sftp::ConnectionPtr sftp_;

    sftp::Connection& sftp_connection();
    std::vector<std::string> names();
    void clear_leftovers(const std::string& name);
};

// What each kind carries out for the operations above (remote_webdav.cpp, remote_ftp.cpp,
// remote_sftp.cpp). `names` answers the last path part of every entry of the folder, unsorted
// and unfiltered; `store` writes `part` and renames it to `name` on the server, and removes
// `part` again, best effort, when either step fails.
namespace webdav {
std::string test(const Remote& r);
void store(const Remote& r, const std::string& part, const std::string& name,
           std::string_view data);
std::vector<std::string> names(const Remote& r);
std::string get(const Remote& r, const std::string& name);
void remove(const Remote& r, const std::string& name);
} // namespace webdav
namespace ftp {
std::string test(const Remote& r);
void store(const Remote& r, const std::string& part, const std::string& name,
           std::string_view data);
std::vector<std::string> names(const Remote& r);
std::string get(const Remote& r, const std::string& name);
void remove(const Remote& r, const std::string& name);
} // namespace ftp
namespace sftp {
std::string test(const Remote& r);
void store(const Remote& r, const std::string& part, const std::string& name,
           std::string_view data);
std::vector<std::string> names(const Remote& r);
std::string get(const Remote& r, const std::string& name);
void remove(const Remote& r, const std::string& name);
// The same over a connection kept by a Session; names are checked before connecting.
void check_name(const std::string& name);
ConnectionPtr connect(const Remote& r);
void store(Connection& c, const std::string& part, const std::string& name, std::string_view data);
std::vector<std::string> names(Connection& c);
void remove(Connection& c, const std::string& name);
} // namespace sftp

namespace testing {
// Makes the TLS kinds trust this certificate file alone, for servers a test starts on
// loopback with a certificate of its own; empty gives back the system's authorities.
void trust_ca_file(std::string path);
// The file set by trust_ca_file, empty in a running program.
const std::string& ca_file();
} // namespace testing

} // namespace tw::backup
