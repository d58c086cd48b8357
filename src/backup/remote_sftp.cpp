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
#include <vector>

namespace tw::backup::sftp {

namespace {

namespace fs = std::filesystem;

// A path that can never exist (/dev/null is no folder), for the key lists libssh would otherwise
// read: the system's and, without a data folder, the user's.
constexpr const char* NO_FILE = "/dev/null/no-known-hosts";
// Requests of this size are ones every SFTP server must take (the protocol's 32 KiB minimum).
constexpr std::size_t CHUNK = 32 * 1024;
// Reads, and writes, in flight at once (1 MiB), for a server far away.
constexpr std::size_t DEPTH = 32;
// The SFTP packets an upload sends and reads itself (draft-ietf-secsh-filexfer-02).
constexpr unsigned char FXP_WRITE = 6;
constexpr unsigned char FXP_STATUS = 101;
// A status answer is a few dozen bytes; a longer one is not an answer to a write.
constexpr std::uint32_t MAX_STATUS = 64 * 1024;
// A write or close the server answers with the protocol's bare "failure": for a file being
// written that is a disk that is full or an account over its quota.
constexpr const char* COULD_NOT_WRITE =
    "the server could not write the file: perhaps its disk is full or the account is over its "
    "quota";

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

// The "name type key" fields of a key file's line.
std::vector<std::string> entry_fields(std::string_view line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto end = line.find_first_of(" \t\r\n", at);
        if (end != at)
            out.emplace_back(line.substr(at, end - at));
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return out;
}

std::optional<HostKey> read_entry(std::string_view text) {
    const auto f = entry_fields(text.substr(0, text.find('\n')));
    if (f.size() < 3)
        return std::nullopt;
    try {
        return HostKey{f[0], f[1], host_key_fingerprint(f[2])};
    } catch (const BackupError&) {
        return std::nullopt;
    }
}

void put_u32(std::string& out, std::uint64_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xff);
}

void put_u64(std::string& out, std::uint64_t v) {
    put_u32(out, v >> 32);
    put_u32(out, v & 0xffffffffu);
}

std::uint32_t get_u32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) |
           std::uint32_t(u[3]);
}

} // namespace

// Names are files of the configured folder; one that could climb out of it is refused.
void check_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        throw BackupError("That is not the name of a file in the backup folder.");
}

// A write's channel that broke off or fell out of step, and why.
struct Broken {
    std::string why;
};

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
    const Remote& remote() const { return r_; }

    // Refuses a request on a channel that fell out of step with the server.
    void usable() const {
        if (broken_)
            throw BackupError("The SFTP connection to " + r_.host + " broke off earlier.");
    }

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

    // The same for a file being written, whose bare failure is a disk or quota that is full.
    std::string write_error() const {
        return sftp_get_error(sftp_.get()) == SSH_FX_FAILURE ? COULD_NOT_WRITE : error();
    }

    // Writes `data` from the start of the open file with up to DEPTH requests in flight, so an
    // upload takes about a round trip a MiB rather than one for every 32 KiB (libssh's
    // sftp_write waits for each answer). The requests go on the SFTP channel under ids taken
    // from libssh's own counter, and every answer is read back before the channel is used
    // again, so libssh's own requests never meet one of them. Answers the reason of the first
    // refused write, empty when every write was taken; a connection that breaks or answers
    // nonsense throws Broken, and the connection is no longer used.
    std::string write_all(sftp_file f, std::string_view data) {
        sftp_session s = sftp_.get();
        const std::string_view handle(static_cast<const char*>(ssh_string_data(f->handle)),
                                      ssh_string_len(f->handle));
        std::deque<std::uint32_t> waiting;
        std::string why, packet;
        std::size_t at = 0;
        while ((why.empty() && at < data.size()) || !waiting.empty()) {
            while (why.empty() && at < data.size() && waiting.size() < DEPTH) {
                const std::size_t len = std::min(CHUNK, data.size() - at);
                const std::uint32_t id = ++s->id_counter;
                packet.clear();
                put_u32(packet, 1 + 4 + 4 + handle.size() + 8 + 4 + len);
                packet += static_cast<char>(FXP_WRITE);
                put_u32(packet, id);
                put_u32(packet, handle.size());
                packet += handle;
                put_u64(packet, at);
                put_u32(packet, len);
                packet += data.substr(at, len);
                if (ssh_channel_write(s->channel, packet.data(),
                                      static_cast<std::uint32_t>(packet.size())) !=
                    static_cast<int>(packet.size()))
                    broken(ssh_get_error(session_.get()));
                waiting.push_back(id);
                at += len;
            }
            char head[4];
            read_exact(head, sizeof head);
            const std::uint32_t length = get_u32(head);
            if (length < 9 || length > MAX_STATUS)
                broken("the server's answer to a write made no sense");
            std::string answer(length, '\0');
            read_exact(answer.data(), length);
            const auto mine = std::find(waiting.begin(), waiting.end(), get_u32(&answer[1]));
            if (static_cast<unsigned char>(answer[0]) != FXP_STATUS || mine == waiting.end())
                broken("the server's answer to a write made no sense");
            waiting.erase(mine);
            const std::uint32_t code = get_u32(&answer[5]);
            if (code == SSH_FX_OK || !why.empty())
                continue;
            std::string said;
            if (length >= 13)
                said = answer.substr(13, std::min<std::size_t>(get_u32(&answer[9]), length - 13));
            why = code == SSH_FX_FAILURE ? COULD_NOT_WRITE
                                         : cut(said.empty() ? sftp_status(code) : said);
        }
        f->offset = at;
        return why;
    }

private:
    const Remote& r_;
    std::unique_ptr<ssh_session_struct, SessionCloser> session_;
    std::unique_ptr<sftp_session_struct, SftpCloser> sftp_;
    // The channel fell out of step with the server: nothing more may go over it.
    bool broken_ = false;

    [[noreturn]] void broken(std::string_view why) {
        broken_ = true;
        throw Broken{cut(why)};
    }

    void read_exact(char* into, std::size_t n) {
        for (std::size_t got = 0; got < n;) {
            const int read = ssh_channel_read(sftp_->channel, into + got,
                                              static_cast<std::uint32_t>(n - got), 0);
            if (read < 0)
                broken(ssh_get_error(session_.get()));
            if (read == 0 && ssh_channel_is_eof(sftp_->channel))
                broken("the server closed the connection");
            got += static_cast<std::size_t>(read);
        }
    }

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
            // Another key is on file for this server: someone may stand in its place. The new
            // key is not made pending, so that trusting it takes the owner's forgetting first.
            changed_key(key.get());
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

    [[noreturn]] void changed_key(ssh_key key) {
        char* b64 = nullptr;
        if (ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || !b64)
            connection_failed(r_, "the server's key does not match the key trusted for it");
        const std::string key_text = b64;
        ssh_string_free_char(b64);
        const std::string fingerprint = host_key_fingerprint(key_text);
        const char* type = ssh_key_type_to_char(ssh_key_type(key));
        throw BackupError("SFTP connection to " + r_.host +
                          " failed: the server's key does not match the key trusted for it, so "
                          "no password was sent. Its key is now " +
                          fingerprint + " (" + (type ? type : "unknown type") +
                          "). Ask whoever runs the server whether its key was changed and "
                          "compare that fingerprint with theirs; only if they match, choose "
                          "'Forget server key', test again and trust the key shown.");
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

void Disconnect::operator()(Connection* c) const {
    delete c;
}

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

std::optional<HostKey> pending_host_key(const std::optional<std::string>& known_hosts) {
    if (!known_hosts || known_hosts->empty())
        return std::nullopt;
    const std::lock_guard lock(key_files_lock());
    std::error_code ec;
    const fs::path pending = pending_path(*known_hosts);
    if (!fs::exists(pending, ec))
        return std::nullopt;
    try {
        return read_entry(read_whole(pending));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

bool has_trusted_key(const std::optional<std::string>& known_hosts, std::string_view name) {
    if (!known_hosts || known_hosts->empty())
        return false;
    const std::lock_guard lock(key_files_lock());
    std::error_code ec;
    if (!fs::exists(*known_hosts, ec))
        return false;
    std::string all;
    try {
        all = read_whole(*known_hosts);
    } catch (const std::system_error&) {
        return false;
    }
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
        const auto f = entry_fields(line);
        if (f.empty())
            continue;
        // An entry may name a server several ways, separated by commas.
        std::string_view names = f[0];
        while (!names.empty()) {
            const auto comma = names.find(',');
            if (names.substr(0, comma) == name)
                return true;
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
        }
    }
    return false;
}

TrustOutcome trust_pending_host_key(const std::optional<std::string>& known_hosts,
                                    std::string_view shown) {
    if (!known_hosts || known_hosts->empty())
        return {};
    const std::lock_guard lock(key_files_lock());
    const fs::path pending = pending_path(*known_hosts);
    try {
        if (!fs::exists(pending))
            return {};
        std::string entry = read_whole(pending);
        const auto key = read_entry(entry);
        if (!key)
            return {};
        if (key->fingerprint != shown)
            return {Trust::another_key, key};
        entry = entry.substr(0, entry.find('\n')) + '\n';
        std::string all = fs::exists(*known_hosts) ? read_whole(*known_hosts) : std::string();
        if (!all.empty() && !all.ends_with('\n'))
            all += '\n';
        atomic_file::write(*known_hosts, all + entry, atomic_file::Sync::forced, 0600);
        fs::remove(pending);
        return {Trust::trusted, key};
    } catch (const std::system_error& e) {
        throw BackupError("The server key could not be saved (" + e.code().message() + ").");
    }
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

ConnectionPtr connect(const Remote& r) {
    return ConnectionPtr(new Connection(r));
}

std::string test(const Remote& r) {
    const Connection c(r);
    return "Connected to SFTP folder " + r.path + " on " + r.host;
}

void store(Connection& c, const std::string& part, const std::string& name, std::string_view data) {
    check_name(name);
    check_name(part);
    c.usable();
    const std::string part_path = c.file(part);
    const std::string final_path = c.file(name);
    std::string why;
    if (sftp_file raw =
            sftp_open(c.sftp(), part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
        std::unique_ptr<sftp_file_struct, FileCloser> f(raw);
        try {
            why = c.write_all(f.get(), data);
        } catch (const Broken& e) {
            throw BackupError("Upload of " + name + " to the SFTP server failed (" + e.why + ").");
        }
        if (sftp_close(f.release()) != SSH_OK && why.empty())
            why = c.write_error();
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

void store(const Remote& r, const std::string& part, const std::string& name,
           std::string_view data) {
    check_name(name);
    check_name(part);
    Connection c(r);
    store(c, part, name, data);
}

std::vector<std::string> names(Connection& c) {
    c.usable();
    const std::string& path = c.remote().path;
    const auto failed = [&] {
        throw BackupError("Listing the SFTP folder " + path + " failed (" + c.error() + ").");
    };
    std::unique_ptr<sftp_dir_struct, DirCloser> dir(sftp_opendir(c.sftp(), path.c_str()));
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

std::vector<std::string> names(const Remote& r) {
    Connection c(r);
    return names(c);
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

void remove(Connection& c, const std::string& name) {
    check_name(name);
    c.usable();
    const std::string path = c.file(name);
    if (sftp_unlink(c.sftp(), path.c_str()) != SSH_OK)
        throw BackupError("Deleting " + name + " on the SFTP server failed (" + c.error() + ").");
}

void remove(const Remote& r, const std::string& name) {
    check_name(name);
    Connection c(r);
    remove(c, name);
}

} // namespace tw::backup::sftp
