/*
 * Turns a typed server address, username and password into a Remote and sends each backup
 * operation to the webdav, ftp or sftp functions its type calls for. Addresses pass through
 * split_address and then for_url, which refuses unencrypted schemes except to this machine;
 * remote_from_settings feeds them from the settings. A Session keeps one SFTP connection for its
 * calls, while WebDAV and FTP calls get the Remote each time. An upload is stored through a
 * ".part" name, and only after that succeeds are older broken uploads cleared.
 */
#include "backup/remote.hpp"

#include "backup/backup.hpp"
#include "backup/names.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "store/crypto.hpp"
#include "store/secretbox.hpp"

#include <algorithm>
#include <filesystem>

namespace tw::backup {

namespace {

// Empty until testing::trust_ca_file sets it; read back through testing::ca_file.
std::string ca_file_;

bool scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool local_host(const std::string& host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// The folder path of an FTP or SFTP address: decoded, "/" when the address has none.
std::string folder_path(const ServerAddress& a) {
    // Only FTP and SFTP paths are decoded ("/a%20b" becomes "/a b"); a WebDAV address stays
    // encoded in its base.
    return a.path.empty() ? "/" : text::percent_decode(a.path);
}

} // namespace

ServerAddress split_address(std::string_view url) {
    ServerAddress out;
    std::string_view rest = url;
    // A scheme is letters, digits, "+", "-" and "." up to the first ":", starting with a letter.
    if (const auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
        bool ok = true;
        for (std::size_t i = 0; i < colon; ++i)
            ok = ok && scheme_char(rest[i], i == 0);
        // A host typed without a scheme is taken for one: "nas:21" gives scheme "nas" and path
        // "21", which for_url then refuses as an unknown kind.
        if (ok) {
            out.scheme = text::lower(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }
    // Cut before the host is looked for, so an "@" or "/" in a query or fragment is never taken
    // for part of the authority.
    if (const auto cut = rest.find_first_of("?#"); cut != std::string_view::npos)
        rest = rest.substr(0, cut);
    if (!rest.starts_with("//")) {
        out.path = std::string(rest);
        return out;
    }
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    out.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    // A user name or password in the address would be sent by some clients and would then
    // stand in every message and log line that names the address.
    if (authority.find('@') != std::string_view::npos)
        throw BackupError(
            "Put the username and password in their own boxes, not in the server address.");
    std::string_view port;
    // An IPv6 host holds colons itself, so its port can only be looked for after the "]":
    // "[::1]:8443" gives host "::1" and port "8443".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            throw BackupError("The server address has an unfinished [ ] around its host.");
        out.host = text::lower(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (after.starts_with(':'))
            port = after.substr(1);
    } else {
        const auto colon = authority.find(':');
        out.host = text::lower(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
    }
    // "nas:" with nothing after the colon leaves the port unset, like "nas".
    if (!port.empty()) {
        int value = 0;
        for (const char c : port) {
            // Testing the value before each further digit keeps it from overflowing however long
            // the port is: it can reach 655359 at most. The test after the loop catches what the
            // last digit made too large, such as 99999.
            if (c < '0' || c > '9' || value > 65535)
                throw BackupError("The server address's port must be a number from 1 to 65535.");
            value = value * 10 + (c - '0');
        }
        if (value > 65535)
            throw BackupError("The server address's port must be a number from 1 to 65535.");
        out.port = value;
    }
    return out;
}

Remote for_url(std::string_view url, std::string_view user, std::string_view password) {
    const std::string trimmed = text::strip_spaces(url);
    const ServerAddress a = split_address(trimmed);
    // Stands before any Remote is filled, so no caller can get one that would send the password in
    // the clear to another host.
    if ((a.scheme == "http" || a.scheme == "ftp") && !local_host(a.host))
        throw BackupError(a.scheme +
                          ":// is not encrypted: the server password would cross the network in "
                          "plain text. Use " +
                          (a.scheme == "http" ? "https:// (WebDAV)" : "ftps:// or sftp://") +
                          " instead.");
    Remote r;
    r.user = std::string(user);
    r.password = std::string(password);
    if (a.scheme == "http" || a.scheme == "https") {
        r.type = RemoteType::WebDAV;
        r.kind = "WebDAV";
        r.base = trimmed.ends_with('/') ? trimmed : trimmed + "/";
        r.host = a.host;
        return r;
    }
    if (a.scheme == "sftp") {
        r.type = RemoteType::SFTP;
        r.kind = "SFTP";
        r.host = a.host;
        // Port 0 means the kind's own, as a written-out default.
        r.port = a.port.value_or(0) == 0 ? 22 : *a.port;
        r.path = folder_path(a);
        return r;
    }
    if (a.scheme == "ftp" || a.scheme == "ftps") {
        r.type = RemoteType::FTP;
        // Both schemes share one type and default port 21; only this flag and the kind tell them
        // apart.
        r.tls = a.scheme == "ftps";
        r.kind = r.tls ? "FTPS" : "FTP";
        r.host = a.host;
        r.port = a.port.value_or(0) == 0 ? 21 : *a.port;
        r.path = folder_path(a);
        if (r.user.empty())
            r.user = "anonymous";
        return r;
    }
    throw BackupError("Server address must start with https:// (WebDAV), sftp:// or ftps://.");
}

Remote remote_from_settings(db::Connection& conn,
                            const std::map<std::string, std::string>* settings) {
    std::map<std::string, std::string> read;
    // A map with entries is used alone: a key it lacks reads as empty and is not filled in from
    // the database.
    if (!settings || settings->empty()) {
        read = db::all_settings(conn);
        settings = &read;
    }
    const auto value = [&](const char* key) {
        const auto it = settings->find(key);
        return it == settings->end() ? std::string() : it->second;
    };
    const std::string url = text::strip_spaces(value("backup_remote_url"));
    if (url.empty())
        throw BackupError("Enter the online server address first.");
    const std::string user = value("backup_remote_user");
    std::string password = secretbox::decrypt(conn, value("backup_remote_password_enc"));
    Remote r = for_url(url, user, password);
    // Wipes this copy only; the Remote carries its own for the calls to come.
    crypto::cleanse(password);
    // The known hosts file stands beside the database: "/data/books.db" gives
    // "/data/sftp_known_hosts". A connection without a database path leaves the field untouched.
    if (r.type == RemoteType::SFTP)
        if (const auto db = secretbox::db_path_of(conn))
            r.known_hosts =
                (std::filesystem::path(*db).parent_path() / "sftp_known_hosts").string();
    return r;
}

std::string test(const Remote& r) {
    switch (r.type) {
    case RemoteType::WebDAV:
        return webdav::test(r);
    case RemoteType::FTP:
        return ftp::test(r);
    case RemoteType::SFTP:
        return sftp::test(r);
    }
    return {};
}

Session::Session(const Remote& remote) : remote_(remote) {}

Session::~Session() = default;

// Connects on first use, so a Session for another kind never opens one. If connecting throws,
// nothing is kept and the next call tries again.
sftp::Connection& Session::sftp_connection() {
    if (!sftp_)
        sftp_ = sftp::connect(remote_);
    return *sftp_;
}

// The names as the server gives them, unfiltered: clear_leftovers needs the ".part" ones that list
// drops.
std::vector<std::string> Session::names() {
    switch (remote_.type) {
    case RemoteType::WebDAV:
        return webdav::names(remote_);
    case RemoteType::FTP:
        return ftp::names(remote_);
    case RemoteType::SFTP:
        return sftp::names(sftp_connection());
    }
    return {};
}

// Removes what broken uploads of earlier runs left: "<backup name>.part" files made at least an
// hour before this backup, so a run still sending from another computer keeps its own. Best
// effort: the backup itself is already in place.
void Session::clear_leftovers(const std::string& name) {
    // Both times come from the names, not from a clock, so a name without a real date and time
    // clears nothing.
    const auto now = when(name);
    if (!now)
        return;
    try {
        for (const auto& n : names()) {
            if (!n.ends_with(".zip.part"))
                continue;
            const std::string full = n.substr(0, n.size() - 5);
            const auto made = when(full);
            // An upload stamped 20240510-120000 removes a leftover stamped 20240510-110000 but
            // keeps 20240510-110001. The name test is needed too, since `when` also reads a time
            // from names that aren't the program's own.
            if (is_backup_name(full) && made && *made + std::chrono::hours(1) <= *now)
                remove_file(n);
        }
    } catch (const std::exception&) {
        // The first failure, in listing or deleting, ends the clearing. Letting it out would make
        // a finished upload look failed.
        log_ignored("Clearing broken uploads of earlier backups from the server (left for the "
                    "next run)");
    }
}

void Session::upload(const std::string& name, std::string_view data) {
    const std::string part = name + ".part";
    switch (remote_.type) {
    case RemoteType::WebDAV:
        webdav::store(remote_, part, name, data);
        break;
    case RemoteType::FTP:
        ftp::store(remote_, part, name, data);
        break;
    case RemoteType::SFTP:
        // Both names are checked before sftp_connection() can open a connection.
        sftp::check_name(name);
        sftp::check_name(part);
        sftp::store(sftp_connection(), part, name, data);
        break;
    }
    clear_leftovers(name);
}

// Keeps every ".zip" name, not only the program's own backups, in plain text order rather than by
// when they were made.
std::vector<std::string> Session::list() {
    std::vector<std::string> out;
    for (auto& n : names())
        if (n.ends_with(".zip"))
            out.push_back(std::move(n));
    // unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void Session::remove_file(const std::string& name) {
    switch (remote_.type) {
    case RemoteType::WebDAV:
        webdav::remove(remote_, name);
        break;
    case RemoteType::FTP:
        ftp::remove(remote_, name);
        break;
    case RemoteType::SFTP:
        sftp::check_name(name);
        sftp::remove(sftp_connection(), name);
        break;
    }
}

void upload(const Remote& r, const std::string& name, std::string_view data) {
    // The temporary Session lives to the end of the statement, so over SFTP the upload and its
    // clearing share one connection.
    Session(r).upload(name, data);
}

std::vector<std::string> list(const Remote& r) {
    return Session(r).list();
}

// Goes without a Session: sftp::get takes the Remote itself, not an open connection.
std::string download(const Remote& r, const std::string& name) {
    switch (r.type) {
    case RemoteType::WebDAV:
        return webdav::get(r, name);
    case RemoteType::FTP:
        return ftp::get(r, name);
    case RemoteType::SFTP:
        return sftp::get(r, name);
    }
    return {};
}

void remove_file(const Remote& r, const std::string& name) {
    Session(r).remove_file(name);
}

namespace testing {
void trust_ca_file(std::string path) {
    ca_file_ = std::move(path);
}
// Returns a reference to the stored path, so a later trust_ca_file shows through it.
const std::string& ca_file() {
    return ca_file_;
}
} // namespace testing

} // namespace tw::backup
