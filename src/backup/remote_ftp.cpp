#include "backup/remote.hpp"

#include "backup/backup.hpp"
#include "core/text.hpp"
#include "taxes/sources/curl.hpp"
#include "taxes/sources/fetcher.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

// FTP over explicit TLS (plain FTP only to this computer), through libcurl. Every operation is
// one handle and one connection: log in (TLS first with ftps), change into the folder, do one
// thing, QUIT. The control exchange is watched through libcurl's debug hook, so a failure is
// told by the step it happened at and the server's own reply line.
namespace tw::backup::ftp {

namespace {

// A listing longer than this is no backup folder's; it would only fill memory.
constexpr std::size_t MAX_LISTING = std::size_t(16) << 20;
// What a message shows of an error's own text.
constexpr std::size_t SHOWN = 200;

using Handle = official_sources::Easy;

// Where in the exchange a failure happened.
enum class Step { Opening, Folder, Operation };

struct Exchange {
    Exchange() = default;
    // `sink` writes into this exchange's own `body`.
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    Step step = Step::Opening;
    // The verb of the last command sent ("USER", "CWD", …); never more, since PASS carries the
    // password.
    std::string verb;
    // The server's last reply line and its three-digit code (0 before the first).
    std::string reply;
    int code = 0;
    // The code of the first reply after NLST went out (0 until it comes).
    bool awaiting_list = false;
    int list_code = 0;
    // What a download or a listing received, within its bound.
    std::string body;
    official_sources::CappedSink sink{&body, 0};
    // What an upload sends.
    official_sources::MemorySource out;
    char error[CURL_ERROR_SIZE] = {};
};

int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const std::string_view line(data, size);
    if (type == CURLINFO_HEADER_OUT) {
        const auto end = line.find_first_of(" \r\n");
        x.verb = text::upper(line.substr(0, end));
        if (x.verb == "NLST")
            x.awaiting_list = true;
        if (x.verb == "CWD")
            x.step = Step::Folder;
        else if (x.step == Step::Folder)
            x.step = Step::Operation;
    } else if (type == CURLINFO_HEADER_IN) {
        std::size_t at = 0;
        while (at < line.size()) {
            const auto end = std::min(line.find('\n', at), line.size());
            std::string_view l = line.substr(at, end - at);
            at = end + 1;
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);
            if (l.size() < 3 || l[0] < '1' || l[0] > '5' || l[1] < '0' || l[1] > '9' ||
                l[2] < '0' || l[2] > '9')
                continue;
            x.code = (l[0] - '0') * 100 + (l[1] - '0') * 10 + (l[2] - '0');
            x.reply = std::string(l);
            // A final line ("550 ...", not "550-...") answers the command.
            if (x.awaiting_list && (l.size() == 3 || l[3] == ' ')) {
                x.awaiting_list = false;
                x.list_code = x.code;
            }
        }
    }
    return 0;
}

// A command's argument may not end the command early or start another.
bool one_line(std::string_view s) {
    for (const char c : s)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// Names and folders go through the address, where libcurl refuses every control character.
bool no_controls(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

void check_name(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || !no_controls(name))
        throw BackupError("A backup file name can't be empty or hold \"/\" or control characters.");
}

// The address libcurl is given: the host, the port and the folder as an absolute path
// ("%2F" keeps it from being read below the login folder), each part encoded again from the
// decoded path, since libcurl decodes what it is given. The credentials never stand in it.
std::string address(const Remote& r, const std::string& name = {}) {
    if (!no_controls(r.path))
        throw BackupError("The server folder's name can't hold control characters.");
    std::string host = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
    std::string folder = r.path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    while (!folder.empty() && folder.front() == '/')
        folder.erase(0, 1);
    std::string url = "ftp://" + host + ":" + std::to_string(r.port) + "/%2F";
    if (!folder.empty())
        url += text::percent_encode(folder, "/") + "/";
    else
        url += "/";
    return url + text::percent_encode(name, "");
}

Handle handle(const Remote& r, Exchange& x, const std::string& url) {
    if (!one_line(r.user) || !one_line(r.password))
        throw BackupError("The server username and password can't hold a line break.");
    Handle h = official_sources::easy();
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERNAME, r.user.empty() ? "anonymous" : r.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, r.password.c_str());
    // TIMEOUT bounds the connect and every wait, never the whole transfer: a large upload on a
    // slow line must still finish.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(TIMEOUT));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(TIMEOUT));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(TIMEOUT));
    // One CWD to the whole folder path, as the folder is named.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    // Data connections go to the control connection's address, whatever a PASV reply names.
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    if (r.tls) {
        // AUTH TLS before USER and PASS, then PBSZ 0 and PROT P: nothing travels in the clear,
        // and a server that offers no TLS is refused before the password is sent.
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        official_sources::tls_settings(c, testing::ca_file());
        // TLS 1.2 at most: under 1.3 the server's session tickets arrive on the data connection
        // after its handshake, libcurl of this age closes an upload's data connection with them
        // unread, and the reset that follows makes the server lose the file's last bytes
        // (vsftpd answers "426 Failure reading network stream").
        curl_easy_setopt(c, CURLOPT_SSLVERSION,
                         long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
    } else {
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    }
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &x);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, x.error);
    return h;
}

// A server's words as a message may show them: one line of text, its first SHOWN characters.
std::string shown(std::string_view s) {
    std::string out(s);
    const bool utf8 = text::valid_utf8(out);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
            (!utf8 && static_cast<unsigned char>(c) >= 0x80))
            c = c == '\t' ? ' ' : '?';
    return text::truncate(out, SHOWN);
}

// libcurl's own words for the failure.
std::string own_text(CURLcode rc, const Exchange& x) {
    return x.error[0] ? std::string(x.error) : std::string(curl_easy_strerror(rc));
}

bool network_failure(CURLcode rc) {
    switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return true;
    default:
        return false;
    }
}

// The failure as the user is told it: the connection and the login in the two sentences of
// their own, a missing folder in its sentence, anything else in the client's or the server's
// own words, the server's reply line when the failure was one.
[[noreturn]] void fail(const Remote& r, CURLcode rc, const Exchange& x) {
    const bool refused = x.code >= 400 && !network_failure(rc);
    const std::string own = refused ? x.reply : own_text(rc, x);
    if (x.step == Step::Opening) {
        if (network_failure(rc))
            throw BackupError("Could not connect to " + r.host + ":" + std::to_string(r.port) +
                              " (" + shown(own) + ").");
        if (x.code >= 500)
            throw BackupError("FTP login failed (" + shown(x.reply) + ").");
    } else if (x.step == Step::Folder && x.code >= 500 && rc == CURLE_REMOTE_ACCESS_DENIED) {
        throw BackupError("Folder " + r.path + " not found on the FTP server. Create it first.");
    }
    throw BackupError(shown(own));
}

void run(const Remote& r, CURL* c, Exchange& x) {
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        fail(r, rc, x);
}

// A list of raw commands sent after the operation, in the folder.
official_sources::Slist commands(std::initializer_list<std::string> lines) {
    official_sources::Slist list;
    for (const auto& l : lines)
        official_sources::append(list, l);
    return list;
}

} // namespace

std::string test(const Remote& r) {
    Exchange x;
    const Handle h = handle(r, x, address(r));
    curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
    run(r, h.get(), x);
    return "Connected to " + r.kind + " folder " + r.path + " on " + r.host;
}

void store(const Remote& r, const std::string& part, const std::string& name,
           std::string_view data) {
    check_name(part);
    check_name(name);
    // The bytes go to the part name and are renamed only once the server has them all, so a
    // broken upload never stands under a backup's name.
    const auto rename = commands({"RNFR " + part, "RNTO " + name});
    Exchange x;
    x.out = {data};
    Handle h = handle(r, x, address(r, part));
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, official_sources::read_source);
    curl_easy_setopt(c, CURLOPT_READDATA, &x.out);
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, rename.get());
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return;
    if (x.step == Step::Operation) {
        // The broken connection ends first, so the server is done with the part.
        h.reset();
        try {
            remove(r, part);
        } catch (const std::exception&) {
            // Best effort: a leftover part is never listed, and a later run clears it.
        }
    }
    fail(r, rc, x);
}

std::vector<std::string> names(const Remote& r) {
    Exchange x;
    x.sink.cap = MAX_LISTING;
    const Handle h = handle(r, x, address(r));
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, official_sources::write_capped);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x.sink);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (x.sink.over)
            throw BackupError("The FTP server's list of files is too long to read.");
        // Some servers answer the name list of an empty folder with 550 rather than an empty
        // list; the folder itself was found, so nothing is in it. libcurl may have sent more
        // before it read that answer, so the answer to NLST itself is what counts.
        if (x.step == Step::Operation && x.list_code == 550)
            return {};
        fail(r, rc, x);
    }
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < x.body.size()) {
        std::size_t end = x.body.find('\n', at);
        if (end == std::string::npos)
            end = x.body.size();
        std::string_view line(x.body.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Some servers answer with paths ("old/b.zip"); the name is the last part.
        if (const auto slash = line.rfind('/'); slash != std::string_view::npos)
            line.remove_prefix(slash + 1);
        if (!line.empty())
            out.emplace_back(line);
    }
    return out;
}

std::string get(const Remote& r, const std::string& name) {
    check_name(name);
    Exchange x;
    // A backup is a zip around members of at most MAX_MEMBER bytes.
    x.sink.cap = MAX_MEMBER + (std::size_t(16) << 20);
    const Handle h = handle(r, x, address(r, name));
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, official_sources::write_capped);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x.sink);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (x.sink.over)
            throw BackupError("The file " + name + " on the FTP server is larger than any backup.");
        fail(r, rc, x);
    }
    return std::move(x.body);
}

void remove(const Remote& r, const std::string& name) {
    check_name(name);
    // After the CWD, so the name is the folder's and a missing folder is told as one; libcurl
    // sends CURLOPT_QUOTE before it changes folder.
    const auto dele = commands({"DELE " + name});
    Exchange x;
    const Handle h = handle(r, x, address(r));
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, dele.get());
    run(r, c, x);
}

} // namespace tw::backup::ftp
