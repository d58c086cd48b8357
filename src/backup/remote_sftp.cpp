#include "backup/remote_sftp.hpp"

#include "backup/backup.hpp"
#include "backup/remote.hpp"
#include "core/atomic_file.hpp"
#include "core/digest.hpp"
#include "core/text.hpp"
#include "store/crypto.hpp"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

namespace tw::backup::sftp {

namespace {

namespace fs = std::filesystem;

// A path that can never exist (/dev/null is no folder), for the key lists libssh would otherwise
// read: the system's and, without a data folder, the user's.
constexpr const char* NO_FILE = "/dev/null/no-known-hosts";
// Requests of this size are ones every SFTP server must take (the protocol's 32 KiB minimum).
constexpr std::size_t CHUNK = 32 * 1024;
// Reads in flight at once (1 MiB), for a download over a network far away.
constexpr std::size_t DEPTH = 32;

// Every write of the two key files: a pending key met by the backup run, a page's trust or forget.
std::mutex& key_files_lock() {
    static std::mutex m;
    return m;
}

std::string cut(std::string_view why) {
    return text::truncate(why, 200);
}

[[noreturn]] void connection_failed(const Remote& r, std::string_view why) {
    throw BackupError("SFTP connection to " + r.host + " failed (" + cut(why) + ").");
}

std::string read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(), p.string());
    return ss.str();
}

// A host goes into a known-hosts entry as it stands, so it may hold only what a host name or an
// IP address does: a blank, a comma, "*" or a line end would make the entry say something else.
bool plain_host(std::string_view host) {
    if (host.empty())
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_' || c == ':';
    });
}

// Names are files of the configured folder; one that could climb out of it is refused.
void check_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        throw BackupError("That is not the name of a file in the backup folder.");
}

struct SessionCloser {
    void operator()(ssh_session s) const {
        ssh_disconnect(s);
        ssh_free(s);
    }
};
struct SftpCloser {
    void operator()(sftp_session s) const { sftp_free(s); }
};
struct KeyFree {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
struct FileCloser {
    void operator()(sftp_file f) const { sftp_close(f); }
};
struct DirCloser {
    void operator()(sftp_dir d) const { sftp_closedir(d); }
};
struct AttributesFree {
    void operator()(sftp_attributes a) const { sftp_attributes_free(a); }
};
using Attributes = std::unique_ptr<sftp_attributes_struct, AttributesFree>;

std::string sftp_status(int code) {
    switch (code) {
    case SSH_FX_EOF:
        return "end of file";
    case SSH_FX_NO_SUCH_FILE:
        return "no such file";
    case SSH_FX_PERMISSION_DENIED:
        return "permission denied";
    case SSH_FX_FAILURE:
        return "the server could not do it";
    case SSH_FX_BAD_MESSAGE:
        return "bad message";
    case SSH_FX_NO_CONNECTION:
        return "no connection";
    case SSH_FX_CONNECTION_LOST:
        return "connection lost";
    case SSH_FX_OP_UNSUPPORTED:
        return "not supported by the server";
    case SSH_FX_FILE_ALREADY_EXISTS:
        return "the file already exists";
    default:
        return "error " + std::to_string(code);
    }
}

void write_pending(const std::string& known_hosts, const std::string& entry) {
    const std::lock_guard lock(key_files_lock());
    atomic_file::write(pending_path(known_hosts), entry, atomic_file::Sync::normal, 0600);
}

// One SSH connection with its SFTP channel in the configured folder, logged in only to a server
// whose key is on file; closed when it goes out of scope.
class Connection {
public:
    explicit Connection(const Remote& r) : r_(r) {
        if (!plain_host(r.host))
            throw BackupError("The SFTP address needs a server name or IP address made of "
                              "letters, digits, dots, hyphens and colons.");
        if (r.port < 1 || r.port > 65535)
            throw BackupError("The server address's port must be a number from 1 to 65535.");
        session_.reset(ssh_new());
        if (!session_)
            connection_failed(r, "the SSH library could not start a session");
        configure();
        if (ssh_connect(session_.get()) != SSH_OK)
            connection_failed(r, ssh_get_error(session_.get()));
        notice_dead_peers();
        check_server_key();
        log_in();
        sftp_.reset(sftp_new(session_.get()));
        if (!sftp_ || sftp_init(sftp_.get()) != SSH_OK)
            connection_failed(r, std::string("the server refused the SFTP channel: ") +
                                     ssh_get_error(session_.get()));
        Attributes folder(sftp_stat(sftp_.get(), r.path.c_str()));
        if (!folder || folder->type != SSH_FILEXFER_TYPE_DIRECTORY)
            throw BackupError("Folder " + r.path +
                              " not found on the SFTP server. Create it first.");
    }

    sftp_session sftp() const { return sftp_.get(); }

    std::string file(const std::string& name) const {
        return r_.path.ends_with('/') ? r_.path + name : r_.path + "/" + name;
    }

    // What went wrong with the last request: the server's own words when it gave some.
    std::string error() const {
        std::string_view said = ssh_get_error(session_.get());
        if (said.starts_with("SFTP server: "))
            said.remove_prefix(13);
        return cut(said.empty() ? sftp_status(sftp_get_error(sftp_.get())) : std::string(said));
    }

private:
    const Remote& r_;
    std::unique_ptr<ssh_session_struct, SessionCloser> session_;
    std::unique_ptr<sftp_session_struct, SftpCloser> sftp_;

    void set(ssh_options_e option, const void* value) {
        if (ssh_options_set(session_.get(), option, value) != SSH_OK)
            connection_failed(r_, ssh_get_error(session_.get()));
    }

    // Only the address, the program's key list and a password: no OpenSSH configuration (it could
    // send the password elsewhere or run a command), no agent, no key files.
    void configure() {
        const bool no = false;
        const int off = 0;
        const long timeout = TIMEOUT;
        const int port = r_.port;
        const int quiet = SSH_LOG_NOLOG;
        set(SSH_OPTIONS_PROCESS_CONFIG, &no);
        set(SSH_OPTIONS_LOG_VERBOSITY, &quiet);
        set(SSH_OPTIONS_HOST, r_.host.c_str());
        set(SSH_OPTIONS_PORT, &port);
        if (!r_.user.empty())
            set(SSH_OPTIONS_USER, r_.user.c_str());
        const bool listed = r_.known_hosts && !r_.known_hosts->empty();
        set(SSH_OPTIONS_KNOWNHOSTS, listed ? r_.known_hosts->c_str() : NO_FILE);
        set(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, NO_FILE);
        set(SSH_OPTIONS_IDENTITY_AGENT, NO_FILE);
        set(SSH_OPTIONS_PUBKEY_AUTH, &off);
        set(SSH_OPTIONS_KBDINT_AUTH, &off);
        set(SSH_OPTIONS_GSSAPI_AUTH, &off);
        set(SSH_OPTIONS_TIMEOUT, &timeout);
        // Each write waits for its answer: without this, every one also waits out the delayed
        // acknowledgement of its small first segment (about 40 ms, 1 MB/s on any network).
        const int on = 1;
        set(SSH_OPTIONS_NODELAY, &on);
    }

    // libssh waits for SFTP answers without end: a server or network that is gone then ends the
    // connection within about two minutes instead of holding the backup run for ever.
    void notice_dead_peers() {
        const int fd = ssh_get_fd(session_.get());
        if (fd < 0)
            return;
        const int on = 1, idle = 30, interval = 10, count = 6;
        const unsigned unacked_ms = 120 * 1000;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacked_ms, sizeof unacked_ms);
    }

    void check_server_key() {
        ssh_key raw = nullptr;
        if (ssh_get_server_publickey(session_.get(), &raw) != SSH_OK || !raw)
            connection_failed(r_, "the server sent no key");
        const std::unique_ptr<ssh_key_struct, KeyFree> key(raw);
        switch (ssh_session_is_known_server(session_.get())) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            // Another key is on file for this server: someone may stand in its place.
            connection_failed(r_, "the server's key does not match the key trusted for it");
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            break;
        case SSH_KNOWN_HOSTS_ERROR:
        default:
            connection_failed(r_, ssh_get_error(session_.get()));
        }
        char* b64 = nullptr;
        if (ssh_pki_export_pubkey_base64(key.get(), &b64) != SSH_OK || !b64)
            connection_failed(r_, "the server's key could not be read");
        const std::string key_text = b64;
        ssh_string_free_char(b64);
        const char* type_name = ssh_key_type_to_char(ssh_key_type(key.get()));
        if (!type_name)
            connection_failed(r_, "the server's key is of a kind this program does not know");
        const std::string type = type_name;
        const std::string fingerprint = host_key_fingerprint(key_text);
        if (r_.known_hosts && !r_.known_hosts->empty()) {
            try {
                write_pending(*r_.known_hosts, known_hosts_name(r_.host, r_.port) + " " + type +
                                                   " " + key_text + "\n");
            } catch (const std::system_error& e) {
                connection_failed(r_, "the server's key could not be written down: " +
                                          e.code().message());
            }
        }
        throw UnknownHostKey("This server's key isn't trusted yet, so no password was sent. Its "
                             "fingerprint is " +
                             fingerprint + " (" + type +
                             "). Ask whoever runs the server to confirm it, then choose 'Trust "
                             "this server key' and test again.");
    }

    void log_in() {
        if (r_.user.empty())
            connection_failed(r_, "no username was given");
        switch (ssh_userauth_password(session_.get(), nullptr, r_.password.c_str())) {
        case SSH_AUTH_SUCCESS:
            return;
        case SSH_AUTH_DENIED:
            connection_failed(r_, "the server refused the username or password");
        case SSH_AUTH_PARTIAL:
            connection_failed(r_, "the server asks for more than a password");
        default:
            connection_failed(r_, ssh_get_error(session_.get()));
        }
    }
};

} // namespace

std::string host_key_fingerprint(std::string_view key_base64) {
    const auto blob = crypto::b64decode(key_base64);
    if (!blob || blob->empty())
        throw BackupError("The server's key could not be read.");
    std::string text = crypto::b64encode(digest::sha256(*blob));
    while (text.ends_with('='))
        text.pop_back();
    return "SHA256:" + text;
}

std::string known_hosts_name(std::string_view host, int port) {
    if (port == 22)
        return std::string(host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

std::string pending_path(const std::string& known_hosts) {
    return known_hosts + ".pending";
}

bool trust_pending_host_key(const std::optional<std::string>& known_hosts) {
    if (!known_hosts || known_hosts->empty())
        return false;
    const std::lock_guard lock(key_files_lock());
    const fs::path pending = pending_path(*known_hosts);
    try {
        if (!fs::exists(pending))
            return false;
        std::string entry = read_whole(pending);
        if (!entry.empty() && !entry.ends_with('\n'))
            entry += '\n';
        std::string all = fs::exists(*known_hosts) ? read_whole(*known_hosts) : std::string();
        if (!all.empty() && !all.ends_with('\n'))
            all += '\n';
        atomic_file::write(*known_hosts, all + entry, atomic_file::Sync::forced, 0600);
        fs::remove(pending);
    } catch (const std::system_error& e) {
        throw BackupError("The server key could not be saved (" + e.code().message() + ").");
    }
    return true;
}

int forget_host_keys(const std::optional<std::string>& known_hosts) {
    if (!known_hosts || known_hosts->empty())
        return 0;
    const std::lock_guard lock(key_files_lock());
    int gone = 0;
    try {
        gone += fs::remove(*known_hosts) ? 1 : 0;
        gone += fs::remove(pending_path(*known_hosts)) ? 1 : 0;
    } catch (const std::system_error& e) {
        throw BackupError("The saved server keys could not be deleted (" + e.code().message() +
                          ").");
    }
    return gone;
}

std::string test(const Remote& r) {
    const Connection c(r);
    return "Connected to SFTP folder " + r.path + " on " + r.host;
}

void store(const Remote& r, const std::string& part, const std::string& name,
           std::string_view data) {
    check_name(name);
    check_name(part);
    const Connection c(r);
    const std::string part_path = c.file(part);
    const std::string final_path = c.file(name);
    std::string why;
    if (sftp_file f = sftp_open(c.sftp(), part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
        for (std::size_t at = 0; at < data.size();) {
            const ssize_t put = sftp_write(f, data.data() + at, std::min(CHUNK, data.size() - at));
            if (put <= 0) {
                why = c.error();
                break;
            }
            at += static_cast<std::size_t>(put);
        }
        if (sftp_close(f) != SSH_OK && why.empty())
            why = c.error();
    } else {
        why = c.error();
    }
    if (why.empty()) {
        if (sftp_rename(c.sftp(), part_path.c_str(), final_path.c_str()) == SSH_OK)
            return;
        why = c.error();
        // The plain rename of SFTP never replaces a file: a same-named one goes first.
        const Attributes there(sftp_lstat(c.sftp(), final_path.c_str()));
        if (there) {
            if (sftp_unlink(c.sftp(), final_path.c_str()) != SSH_OK) {
                why = c.error();
            } else if (sftp_rename(c.sftp(), part_path.c_str(), final_path.c_str()) == SSH_OK) {
                return;
            } else {
                // The whole new copy stays under its part name rather than no copy at all.
                throw BackupError("Upload of " + name + " to the SFTP server failed (" + c.error() +
                                  ").");
            }
        }
    }
    sftp_unlink(c.sftp(), part_path.c_str());
    throw BackupError("Upload of " + name + " to the SFTP server failed (" + why + ").");
}

std::vector<std::string> names(const Remote& r) {
    const Connection c(r);
    const auto failed = [&] {
        throw BackupError("Listing the SFTP folder " + r.path + " failed (" + c.error() + ").");
    };
    std::unique_ptr<sftp_dir_struct, DirCloser> dir(sftp_opendir(c.sftp(), r.path.c_str()));
    if (!dir)
        failed();
    std::vector<std::string> out;
    while (true) {
        Attributes entry(sftp_readdir(c.sftp(), dir.get()));
        if (!entry) {
            if (!sftp_dir_eof(dir.get()))
                failed();
            break;
        }
        const std::string n = entry->name ? entry->name : "";
        if (!n.empty() && n != "." && n != "..")
            out.push_back(n);
    }
    return out;
}

std::string get(const Remote& r, const std::string& name) {
    check_name(name);
    const Connection c(r);
    const std::string path = c.file(name);
    const auto failed = [&](const std::string& why) {
        throw BackupError("Download of " + name + " from the SFTP server failed (" + why + ").");
    };
    std::unique_ptr<sftp_file_struct, FileCloser> f(sftp_open(c.sftp(), path.c_str(), O_RDONLY, 0));
    if (!f)
        failed(c.error());
    const Attributes attributes(sftp_fstat(f.get()));
    const std::uint64_t size =
        attributes && (attributes->flags & SSH_FILEXFER_ATTR_SIZE) ? attributes->size : 0;
    // A server that never stops sending is not sending a backup.
    if (size > MAX_MEMBER)
        failed("the file is larger than any backup");
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    std::string buf(CHUNK, '\0');
    // Up to DEPTH requests of the file's known size travel at once, so a download takes its
    // bytes' time rather than a round trip per request. Any answer shorter than asked (the file
    // changed meanwhile) leaves the rest to one request at a time from where it stopped.
    std::deque<int> waiting;
    std::uint64_t asked = 0;
    bool whole = true;
    while (whole && (asked < size || !waiting.empty())) {
        while (waiting.size() < DEPTH && asked < size) {
            const auto len =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(CHUNK, size - asked));
            const int id = sftp_async_read_begin(f.get(), len);
            if (id < 0)
                failed(c.error());
            waiting.push_back(id);
            asked += len;
        }
        const std::uint64_t due = std::min<std::uint64_t>(CHUNK, size - out.size());
        const int got = sftp_async_read(f.get(), buf.data(), static_cast<std::uint32_t>(buf.size()),
                                        waiting.front());
        waiting.pop_front();
        if (got < 0)
            failed(c.error());
        out.append(buf.data(), static_cast<std::size_t>(got));
        whole = static_cast<std::uint64_t>(got) == due;
    }
    for (const int id : waiting)
        sftp_async_read(f.get(), buf.data(), static_cast<std::uint32_t>(buf.size()), id);
    if (sftp_seek64(f.get(), out.size()) != SSH_OK)
        failed(c.error());
    while (true) {
        const ssize_t got = sftp_read(f.get(), buf.data(), buf.size());
        if (got < 0)
            failed(c.error());
        if (got == 0)
            break;
        if (out.size() + static_cast<std::size_t>(got) > MAX_MEMBER)
            failed("the file is larger than any backup");
        out.append(buf.data(), static_cast<std::size_t>(got));
    }
    return out;
}

void remove(const Remote& r, const std::string& name) {
    check_name(name);
    const Connection c(r);
    const std::string path = c.file(name);
    if (sftp_unlink(c.sftp(), path.c_str()) != SSH_OK)
        throw BackupError("Deleting " + name + " on the SFTP server failed (" + c.error() + ").");
}

} // namespace tw::backup::sftp
