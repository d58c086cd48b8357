// The WebDAV destination: one libcurl request per step, over HTTPS (plain HTTP only to this
// computer), Basic authentication only when a user name is set, and the folder's names read from
// the PROPFIND listing with expat in namespace mode.
#include "backup/remote.hpp"

#include "backup/backup.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "taxes/sources/curl.hpp"
#include "taxes/sources/fetcher.hpp"

#include <curl/curl.h>
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace tw::backup::webdav {

namespace {

namespace os = official_sources;

// A folder of backups lists in a few kilobytes; anything near this is not a backup folder.
constexpr std::size_t MAX_LISTING = std::size_t(16) << 20;
// A download is one backup file, which is never larger than a backup's largest member.
constexpr std::size_t MAX_DOWNLOAD = std::size_t(MAX_MEMBER);

// The request reached no server, or broke off before a whole answer came.
class Unreached : public BackupError {
public:
    Unreached(const std::string& what, bool made) : BackupError(what), connected(made) {}
    // Whether a connection was made at all: only then is a clean-up request worth its wait.
    bool connected;
};

struct Answer {
    long status = 0;
    std::string body;
};

bool unsafe_in_url(unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
           c == '`' || c == '{' || c == '|' || c == '}';
}

// The folder's address as it is sent: bytes an address can't carry as typed (spaces, control
// characters, quotes, and letters beyond ASCII after the host) written as "%XX", the "%XX"
// already typed kept, as a browser sends a typed address. So no typed character can end a
// request line or a header early.
std::string request_base(std::string_view base) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t host_end = 0;
    if (const auto scheme = base.find("://"); scheme != std::string_view::npos) {
        host_end = base.find('/', scheme + 3);
        if (host_end == std::string_view::npos)
            host_end = base.size();
    }
    std::string out;
    out.reserve(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) {
        const auto c = static_cast<unsigned char>(base[i]);
        if (unsafe_in_url(c) || (c >= 0x80 && i >= host_end)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// The address of a file of the folder (the folder itself for an empty name).
std::string address_of(const Remote& r, const std::string& name) {
    return request_base(r.base) + text::percent_encode(name);
}

// curl's reason, never carrying the password (curl is given it only in its own option, but a
// sentence that is stored and shown to others is checked once more), cut to 200 characters.
std::string reason(const Remote& r, CURLcode rc, const char* errbuf) {
    std::string why = text::strip(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    if (!r.password.empty())
        why = text::replace_all(std::move(why), r.password, "***");
    return text::truncate(why, 200);
}

struct Options {
    std::vector<std::string> headers;
    std::optional<std::string_view> upload;
    // Body bytes kept; 0 reads the answer and drops it.
    std::size_t cap = 0;
};

// One request, nothing retried: the answer whatever its status, or Unreached without one.
Answer request(const Remote& r, const char* method, const std::string& name, const Options& o,
               bool* over = nullptr) {
    const os::Easy handle = os::easy();
    CURL* c = handle.get();
    const std::string url = address_of(r, name);
    Answer a;
    os::CappedSink body{o.cap ? &a.body : nullptr, o.cap};
    os::MemorySource sending{o.upload.value_or(std::string_view())};
    char errbuf[CURL_ERROR_SIZE] = {0};
    os::Slist headers;
    for (const auto& h : o.headers)
        os::append(headers, h);
    if (o.upload)
        os::append(headers, "Expect:"); // the whole body goes at once, without a 100 wait

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A password to this computer never goes through a proxy.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Tallyworth backup");
    // The time-out bounds connecting and each wait for data, never a long upload as a whole.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(TIMEOUT));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(TIMEOUT));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    os::tls_settings(c, testing::ca_file());
    if (!r.user.empty()) {
        // In their own options, never in the address, so no error text can carry them.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, r.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, r.password.c_str());
    }
    if (o.upload) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, os::read_source);
        curl_easy_setopt(c, CURLOPT_READDATA, &sending);
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, os::seek_source);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, &sending);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(o.upload->size()));
    } else if (std::strcmp(method, "GET") != 0) {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    }
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, os::write_capped);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_WRITE_ERROR && body.over && over) {
        *over = true;
        return a;
    }
    if (rc != CURLE_OK) {
        curl_off_t connected = 0;
        curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
        throw Unreached(fmt::format("Could not reach {} ({}).", r.base, reason(r, rc, errbuf)),
                        connected > 0);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    return a;
}

// The answer's status as the user reads it, for the action named `what`.
void check(const Answer& a, const char* what) {
    if (a.status == 401 || a.status == 403)
        throw BackupError(
            fmt::format("{}: the server refused the username/password (HTTP {}).", what, a.status));
    if (a.status == 404 || a.status == 409)
        throw BackupError(
            fmt::format("{}: folder not found on the server (HTTP {}). Create the folder first.",
                        what, a.status));
    if (a.status >= 400)
        throw BackupError(fmt::format("{} failed (HTTP {}).", what, a.status));
}

// A write is done only when the server says it did it: a redirect or another answer below 200
// has stored nothing, and an upload must never be reported as sent then.
void check_written(const Answer& a, const char* what) {
    check(a, what);
    if (a.status < 200 || a.status >= 300)
        throw BackupError(fmt::format("{} failed (HTTP {}).", what, a.status));
}

// The listing's {DAV:}href texts in document order.
struct Hrefs {
    std::vector<std::string> out;
    std::string text;
    int inside = 0; // depth within an href, 0 outside
    bool refused = false;
    XML_Parser parser = nullptr;

    static bool is_href(const XML_Char* name) { return std::strcmp(name, "DAV: href") == 0; }
    static void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char**) {
        auto* h = static_cast<Hrefs*>(user);
        if (h->inside > 0)
            ++h->inside;
        else if (is_href(name)) {
            h->inside = 1;
            h->text.clear();
        }
    }
    static void XMLCALL on_end(void* user, const XML_Char*) {
        auto* h = static_cast<Hrefs*>(user);
        if (h->inside > 0 && --h->inside == 0)
            h->out.push_back(text::strip(h->text));
    }
    static void XMLCALL on_text(void* user, const XML_Char* s, int len) {
        auto* h = static_cast<Hrefs*>(user);
        if (h->inside > 0)
            h->text.append(s, std::size_t(len));
    }
    // A listing has no document type; one that declares it (and with it, entities) is refused.
    static void XMLCALL on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*,
                                   int) {
        auto* h = static_cast<Hrefs*>(user);
        h->refused = true;
        XML_StopParser(h->parser, XML_FALSE);
    }
};

std::vector<std::string> hrefs_of(const Remote& r, const std::string& body) {
    Hrefs h;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, ' '), XML_ParserFree);
    if (!parser)
        throw std::bad_alloc();
    h.parser = parser.get();
    XML_SetUserData(h.parser, &h);
    XML_SetElementHandler(h.parser, &Hrefs::on_start, &Hrefs::on_end);
    XML_SetCharacterDataHandler(h.parser, &Hrefs::on_text);
    XML_SetStartDoctypeDeclHandler(h.parser, &Hrefs::on_doctype);
    const bool ok = XML_Parse(h.parser, body.data(), int(body.size()), XML_TRUE) == XML_STATUS_OK;
    if (!ok || h.refused)
        throw BackupError(fmt::format(
            "The server at {} answered the folder listing with something that is not a WebDAV "
            "listing.",
            r.base));
    for (const auto& href : h.out)
        if (href.empty())
            throw BackupError(fmt::format(
                "The server at {} listed an entry of the folder without its address.", r.base));
    return std::move(h.out);
}

// The last part of an entry's address, decoded: "/dav/b/a%20b.zip" and "/dav/b/a%20b.zip/"
// give "a b.zip".
std::string name_of(std::string_view href) {
    while (href.ends_with('/'))
        href.remove_suffix(1);
    if (const auto slash = href.rfind('/'); slash != std::string_view::npos)
        href.remove_prefix(slash + 1);
    return text::mend_utf8(text::percent_decode(href));
}

} // namespace

std::string test(const Remote& r) {
    const Answer a = request(r, "PROPFIND", "", {{"Depth: 0"}, std::nullopt, 0});
    check(a, "Test");
    if (a.status != 207)
        throw BackupError(fmt::format(
            "The address answered, but it is not a WebDAV folder (HTTP {}).", a.status));
    return "Connected to WebDAV folder " + r.base;
}

void store(const Remote& r, const std::string& part, const std::string& name,
           std::string_view data) {
    try {
        check_written(request(r, "PUT", part, {{}, data, 0}), "Upload");
        check_written(
            request(r, "MOVE", part,
                    {{"Destination: " + address_of(r, name), "Overwrite: T"}, std::nullopt, 0}),
            "Upload");
    } catch (const BackupError& e) {
        // Best effort: what reached the server of the part is removed; the upload's own error
        // is the one reported. A server never reached isn't waited for a second time.
        const auto* unreached = dynamic_cast<const Unreached*>(&e);
        if (!unreached || unreached->connected)
            try {
                request(r, "DELETE", part, {});
            } catch (const BackupError&) {
                log_ignored("Removing a broken upload from the backup server");
            }
        throw;
    }
}

std::vector<std::string> names(const Remote& r) {
    bool over = false;
    const Answer a = request(r, "PROPFIND", "", {{"Depth: 1"}, std::nullopt, MAX_LISTING}, &over);
    if (over)
        throw BackupError(fmt::format(
            "The server at {} sent a folder listing larger than 16 MiB, which is not a backup "
            "folder's.",
            r.base));
    check(a, "List");
    std::vector<std::string> out;
    for (const auto& href : hrefs_of(r, a.body))
        out.push_back(name_of(href));
    return out;
}

std::string get(const Remote& r, const std::string& name) {
    bool over = false;
    Answer a = request(r, "GET", name, {{}, std::nullopt, MAX_DOWNLOAD}, &over);
    if (over)
        throw BackupError(fmt::format("{} on the server is larger than any backup can be.", name));
    check(a, "Download");
    return std::move(a.body);
}

void remove(const Remote& r, const std::string& name) {
    check(request(r, "DELETE", name, {}), "Delete");
}

} // namespace tw::backup::webdav
