#include "office/phone_photo.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <qrencode.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "office/photo.hpp"
#include "platform/child_output.hpp"
#include "platform/firewall.hpp"
#include "platform/paths.hpp"
#include "store/crypto.hpp"
#include "web/request_bounds.hpp"
#include "web/templates.hpp"

namespace tw::phone_photo {

// clang-format off
const char* const PAGE_HEAD =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Tallyworth photo</title><style>"
    "body{font-family:system-ui,sans-serif;margin:0;padding:24px;background:#f6f7f5;color:#1b1f1c}"
    "h1{font-size:22px;margin:0 0 16px}"
    "label{display:block;font-size:18px;margin:12px 0}"
    "input[type=file]{font-size:18px;margin:8px 0 20px}"
    "button{font-size:20px;padding:14px 28px;border:0;border-radius:10px;background:#1f7a45;color:#fff}"
    "button.sec{background:#e4e8e5;color:#1b1f1c}"
    "button:disabled{opacity:.45}"
    "p{font-size:17px;line-height:1.5}"
    "#two button{display:block;width:100%;margin:0 0 12px}"
    "#pv{display:block;max-width:100%;max-height:50vh;margin:8px 0 16px;border-radius:8px}"
    "</style></head><body><h1>Tallyworth photo</h1>\n";
const char* const PAGE_TAIL = "\n</body></html>\n";

const char* const FORM =
    "<form id=\"f\" method=\"post\" enctype=\"multipart/form-data\">\n"
    "<div id=\"plain\"><label for=\"photo\">Take or choose the photo</label>"
    "<input type=\"file\" id=\"photo\" name=\"photo\" accept=\"image/*\" required></div>\n"
    "<div id=\"two\" hidden>"
    "<button type=\"button\" id=\"cam\">Take a photo</button>"
    "<button type=\"button\" id=\"pick\" class=\"sec\">Choose a photo already on the phone</button>"
    "<input type=\"file\" id=\"cam-in\" accept=\"image/*\" capture=\"environment\" hidden>"
    "<input type=\"file\" id=\"pick-in\" accept=\"image/*\" hidden></div>\n"
    "<img id=\"pv\" alt=\"The photo to send\" hidden>\n"
    "<p id=\"st\" role=\"status\"></p>\n"
    "<button type=\"submit\" id=\"send\">Send</button>\n"
    "<p>This page isn't encrypted: use it only on the office Wi-Fi.</p>\n"
    "</form>\n"
    "<script>\n"
    "(function(){\n"
    "if(!window.fetch||!window.FormData)return;\n"
    "var $=function(i){return document.getElementById(i);};\n"
    "var f=$('f'),send=$('send'),st=$('st'),pv=$('pv'),chosen=null,busy=false,LIMIT=8*1024*1024;\n"
    "$('plain').hidden=true;$('photo').required=false;$('two').hidden=false;send.disabled=true;\n"
    "$('cam').onclick=function(){$('cam-in').click();};\n"
    "$('pick').onclick=function(){$('pick-in').click();};\n"
    "function decode(file){\n"
    " if(window.createImageBitmap){return createImageBitmap(file).catch(function(){return viaImg(file);});}\n"
    " return viaImg(file);}\n"
    "function viaImg(file){return new Promise(function(ok,bad){var u=URL.createObjectURL(file),im=new Image();"
    "im.onload=function(){ok(im);};im.onerror=function(){URL.revokeObjectURL(u);bad();};im.src=u;});}\n"
    "function reduce(file){return decode(file).then(function(img){\n"
    " var w=img.width,h=img.height,k=Math.min(1,1280/Math.max(w,h));\n"
    " var c=document.createElement('canvas');c.width=Math.round(w*k);c.height=Math.round(h*k);\n"
    " c.getContext('2d').drawImage(img,0,0,c.width,c.height);\n"
    " return new Promise(function(ok,bad){c.toBlob(function(b){b?ok(b):bad();},'image/jpeg',0.9);});\n"
    "}).catch(function(){return file;});}\n"
    "function picked(inp){var file=inp.files&&inp.files[0];inp.value='';if(!file)return;\n"
    " chosen=null;send.disabled=true;pv.hidden=true;st.textContent='Getting the picture ready...';\n"
    " reduce(file).then(function(b){\n"
    "  if(b.size>LIMIT){st.textContent='That picture is larger than 8 MB. Take a photo or choose a smaller one.';return;}\n"
    "  chosen=b;pv.src=URL.createObjectURL(b);pv.hidden=false;send.disabled=false;\n"
    "  st.textContent='This is the picture. Tap Send, or tap a button above for a different one.';});}\n"
    "$('cam-in').onchange=function(){picked(this);};\n"
    "$('pick-in').onchange=function(){picked(this);};\n"
    "f.onsubmit=function(e){e.preventDefault();if(!chosen||busy)return;\n"
    " busy=true;send.disabled=true;st.textContent='Sending...';\n"
    " var d=new FormData();d.append('photo',chosen,'photo.jpg');\n"
    " fetch(location.href,{method:'POST',body:d}).then(function(r){return r.text();}).then(function(t){\n"
    "  document.open();document.write(t);document.close();\n"
    " }).catch(function(){busy=false;send.disabled=false;\n"
    "  st.textContent=\"It didn't send. Check the phone is on the same Wi-Fi and tap Send again.\";});};\n"
    "})();\n"
    "</script>";

const char* const SENT =
    "<p><b>Photo sent to Tallyworth.</b></p>"
    "<p>Some phones keep a copy in Photos or Gallery; if yours did, delete it there.</p>";

const char* const FIREWALL_PS =
    "$ErrorActionPreference = 'SilentlyContinue'\n"
    "$ip = '%(ip)s'\n"
    "$idx = (Get-NetIPAddress -IPAddress $ip | Select-Object -First 1).InterfaceIndex\n"
    "$prof = if ($idx) { Get-NetConnectionProfile -InterfaceIndex $idx } else { $null }\n"
    "if (-not $prof) { $prof = Get-NetConnectionProfile | Select-Object -First 1 }\n"
    "'NET=' + $prof.NetworkCategory\n"
    "Get-NetFirewallApplicationFilter -Program '%(exe)s' | Get-NetFirewallRule |\n"
    "  Where-Object { $_.Direction -eq 'Inbound' -and $_.Enabled -eq 'True' } |\n"
    "  ForEach-Object { 'RULE=' + $_.Action + '=' + $_.Profile }\n";

const char* const FIX_ALLOW =
    "In Windows, search for <b>Allow an app through Windows Firewall</b>, click <b>Change "
    "settings</b>, and tick <b>Private</b> for {app} (not Public).";
// clang-format on

namespace {

const char* const TOO_LARGE = "The picture is larger than 8 MB.";

std::atomic<double> request_deadline{REQUEST_DEADLINE};
std::atomic<double> head_time{CONN_TIMEOUT};

using Clock = std::chrono::steady_clock;

// Waits until `fd` can be read, at most CONN_TIMEOUT at a time and never past the request's
// deadline; false when the time is up or the session has finished (its done pipe is readable),
// so no connection outlives the session by more than its answer. `late`, when given, is set
// when the time ran out while the session still waits: the request is late, and still answered.
bool readable(int fd, int done_fd, Clock::time_point deadline, bool* late = nullptr) {
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            if (late)
                *late = true;
            return false;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {done_fd, POLLIN, 0}};
        const int n = ::poll(p, 2, int(std::min<long long>(left, CONN_TIMEOUT * 1000LL)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || p[1].revents != 0)
            return false;
        if (n == 0) {
            // A wait that ended before the deadline (the clock's grain) waits again; a silent
            // CONN_TIMEOUT is as late as the deadline.
            if (Clock::now() < deadline && left > CONN_TIMEOUT * 1000LL) {
                if (late)
                    *late = true;
                return false;
            }
            continue;
        }
        return true; // data, the end of the stream or an error: recv tells which
    }
}

double wall_now() {
    return tw::clock::fractional_now();
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos)
        return "";
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1));
}

// A header parameter ("boundary", "name", "filename"), unquoted; nothing when absent.
std::optional<std::string> param(const std::string& value, const std::string& name) {
    std::size_t at = value.find(';');
    while (at != std::string::npos) {
        std::size_t next = at + 1;
        bool quoted = false;
        std::size_t end = next;
        for (; end < value.size(); ++end) {
            if (value[end] == '"')
                quoted = !quoted;
            else if (value[end] == ';' && !quoted)
                break;
        }
        const std::string item = value.substr(next, end - next);
        const auto eq = item.find('=');
        if (eq != std::string::npos && lower(trim(item.substr(0, eq))) == name) {
            std::string v = trim(item.substr(eq + 1));
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
                std::string un;
                for (std::size_t i = 1; i + 1 < v.size(); ++i) {
                    if (v[i] == '\\' && i + 2 < v.size())
                        ++i;
                    un += v[i];
                }
                v = un;
            }
            return v;
        }
        at = end < value.size() ? end : std::string::npos;
    }
    return std::nullopt;
}

std::string quoted_printable(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '=') {
            out += s[i];
            continue;
        }
        if (i + 1 < s.size() && (s[i + 1] == '\n' || s[i + 1] == '\r')) {
            i += (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n') ? 2 : 1;
            continue; // a soft line break
        }
        if (i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The positions where a line starts (after LF, CR LF or CR).
bool line_start(const std::string& body, std::size_t at) {
    return at == 0 || body[at - 1] == '\n' || body[at - 1] == '\r';
}
// The line at `p` (ended by LF, CR LF or CR, or by `limit`) and where the next one starts.
std::pair<std::string, std::size_t> line_at(const std::string& b, std::size_t p,
                                            std::size_t limit) {
    std::size_t e = p;
    while (e < limit && b[e] != '\n' && b[e] != '\r')
        ++e;
    std::size_t next = e;
    if (next < limit && b[next] == '\r') {
        ++next;
        if (next < limit && b[next] == '\n')
            ++next;
    } else if (next < limit && b[next] == '\n') {
        ++next;
    }
    return {b.substr(p, e - p), next};
}
// Drops one line end at the end of a part's content.
std::size_t before_line_end(const std::string& body, std::size_t begin, std::size_t at) {
    if (at > begin && body[at - 1] == '\n') {
        --at;
        if (at > begin && body[at - 1] == '\r')
            --at;
    } else if (at > begin && body[at - 1] == '\r') {
        --at;
    }
    return at;
}

void set_thread_name(const char* name) {
    ::pthread_setname_np(::pthread_self(), name);
}

std::string http_date() {
    const std::time_t t = tw::clock::seconds_now();
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday],
                  tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Request Entity Too Large";
    case 414:
        return "Request-URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    default:
        return "Error";
    }
}

bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// Writes one answer; the product name only in Server, nothing kept by any cache.
void write_answer(int fd, const Session::Answer& a) {
    std::string head = "HTTP/1.0 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
    head += "Server: Tallyworth\r\n";
    head += "Date: " + http_date() + "\r\n";
    head += "Content-Type: " + a.ctype + "\r\n";
    head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nPragma: no-cache\r\nX-Content-Type-Options: nosniff\r\n"
            "Referrer-Policy: no-referrer\r\n\r\n";
    send_all(fd, head + a.body);
}

// After an answer, lets go of what the client still sends (a body the answer didn't need, the
// rest of a head too long or too late) within the bounds of letting go: closing on unread bytes
// would reset the connection and lose the answer before the phone shows it.
void let_go(int fd, int done_fd) {
    ::shutdown(fd, SHUT_WR);
    server::LettingGo going = server::begin_letting_go(Clock::now(), MAX_BODY + MAX_HEAD);
    char sink[16384];
    while (readable(fd, done_fd, server::closes_at(going))) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !server::let_go_of(going, std::uint64_t(n)))
            return;
    }
}

void answer_and_let_go(int fd, int done_fd, const Session::Answer& a) {
    write_answer(fd, a);
    let_go(fd, done_fd);
}

Session::Answer plain(int status, const std::string& text) {
    return {status, "text/plain", text};
}

// What one phone connection may cost: a phone's head is small, a silent connection waits no
// longer than one read may, and the body is bounded by answer(), which fails the session for
// a declared length above MAX_BODY as the phone's page expects.
server::RequestBounds phone_bounds() {
    server::RequestBounds b;
    b.head_bytes = MAX_HEAD;
    b.header_lines = 100;
    b.head_time = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(head_time.load()));
    b.request_time = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(request_deadline.load()));
    b.per_address = MAX_PER_ADDRESS;
    b.connections = MAX_CONNECTIONS;
    return b;
}

// A refusal the phone can try again after: the session still takes its picture.
Session::Answer try_again(int status, const std::string& reason) {
    return {status, "text/html; charset=utf-8",
            page("<p><b>That didn't send:</b> " + reason +
                 "</p><p>Reload this page and send the photo again.</p>")};
}

// One connection: one request, one answer, then closed (HTTP/1.0). `heard` is called once the
// head is whole: until then the connection may give way to a new one, and one that gave way
// (false) is dropped unanswered.
void serve_connection(const std::shared_ptr<Session>& session, int fd, int done_fd,
                      const std::function<bool()>& heard) {
    // The whole request, however slowly it trickles in, has one deadline from its accept.
    const server::RequestBounds bounds = phone_bounds();
    const server::RequestDeadline deadline(bounds);
    timeval tv{CONN_TIMEOUT, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string buf;
    char chunk[16384];
    server::HeadReader head(bounds);
    using Verdict = server::HeadReader::Verdict;
    // A head or body still coming at its deadline, or silent for CONN_TIMEOUT, is late: it is
    // answered 408 as every listener answers one. A read that fails, or a session that finished,
    // drops the connection without an answer.
    bool late = false;
    auto more = [&](Clock::time_point until) -> bool {
        while (true) {
            if (!readable(fd, done_fd, until, &late))
                return false;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            buf.append(chunk, std::size_t(n));
            return true;
        }
    };
    Verdict verdict;
    while ((verdict = head.scan(buf)) == Verdict::more)
        if (!more(std::min(deadline.head(), deadline.body(0)))) {
            // A head that didn't come whole in its time: the listeners' own answer to it (nobody
            // waits for a sentence). The connection still gives way while it is let go; one that
            // gave way already was shut, and its read ended without being late.
            if (late && !buf.empty()) {
                const std::string_view answer = server::refusal(verdict);
                send_all(fd, std::string(answer));
                let_go(fd, done_fd);
            }
            return;
        }
    if (!heard())
        return;
    if (verdict == Verdict::too_long || verdict == Verdict::too_many) {
        // Its rest is never read: the connection ends with the answer.
        write_answer(
            fd,
            try_again(431, "the phone sent more than Tallyworth takes before the picture (" +
                               std::to_string(MAX_HEAD / 1024) + " KB of address and headers)."));
        return;
    }
    const Session::Answer unreadable = try_again(400, "Tallyworth can't read that request.");
    // The request line and header lines, up to the blank line.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < head.size();) {
        const std::size_t nl = buf.find('\n', at);
        std::string line = buf.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        lines.push_back(std::move(line));
        at = nl + 1;
    }
    if (lines.empty()) {
        answer_and_let_go(fd, done_fd, unreadable);
        return;
    }
    // "METHOD target HTTP/x.y"
    const std::string& rl = lines[0];
    const auto s1 = rl.find(' '), s2 = rl.rfind(' ');
    if (s1 == std::string::npos || s2 == s1 || rl.compare(s2 + 1, 5, "HTTP/") != 0) {
        answer_and_let_go(fd, done_fd, unreadable);
        return;
    }
    const std::string method = rl.substr(0, s1);
    const std::string target = rl.substr(s1 + 1, s2 - s1 - 1);
    std::map<std::string, std::string> headers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string::npos) {
            answer_and_let_go(fd, done_fd, unreadable);
            return;
        }
        const std::string name = lower(trim(lines[i].substr(0, colon)));
        if (!headers.count(name))
            headers[name] = trim(lines[i].substr(colon + 1));
    }
    std::string body = buf.substr(head.size());
    auto read_body = [&](std::size_t n) -> std::optional<std::string> {
        body.reserve(n); // the declared length was held to MAX_BODY
        while (body.size() < n) {
            if (!readable(fd, done_fd, deadline.body(body.size()), &late))
                return std::nullopt;
            const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, n - body.size()), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                break; // the phone stopped sending first: answer() says it came short
            if (got < 0)
                return std::nullopt;
            body.append(chunk, std::size_t(got));
        }
        body.resize(std::min(body.size(), n));
        return std::optional<std::string>(std::move(body));
    };
    const auto ct = headers.find("content-type");
    Session::Framing framing;
    framing.coded = headers.count("transfer-encoding") > 0;
    framing.readable = head.shape().valid;
    framing.length = head.shape().length;
    Session::Answer a;
    try {
        a = session->answer(method, target, ct == headers.end() ? "" : ct->second, framing,
                            read_body);
    } catch (...) {
        return; // the session still waits; the phone's page offers Send again
    }
    // A body that stopped coming in time is late, not bad: the session still takes its picture.
    if (a.status == 0 && late)
        a = try_again(408, "the picture stopped arriving before it was whole.");
    if (a.status != 0)
        answer_and_let_go(fd, done_fd, a);
}

} // namespace

std::string failed(const std::string& escaped_reason) {
    return "<p><b>That didn't work:</b> " + escaped_reason +
           "</p><p>Start again on the computer.</p>";
}

std::string page(const std::string& content) {
    return std::string(PAGE_HEAD) + content + PAGE_TAIL;
}

struct Session::Impl {
    std::atomic<int> listen_fd{-1};
    std::atomic<bool> stop{false};
    std::atomic<bool> serving_over{false};
    std::mutex done_m;
    std::condition_variable done_cv;
    bool done = false;
    // Readable from the first finish on: it wakes every connection still reading.
    int done_pipe[2] = {-1, -1};
    std::atomic<bool> done_signalled{false};
    // The connections being served, within the phone's bounds.
    server::AddressSlots slots{phone_bounds()};
    // One picture is checked at a time: a body that came beside it waits, finds the address
    // spent and is let go, never copied while the first is.
    std::mutex checking;
};

Session::Session(std::int64_t company, std::int64_t employee, std::string bind_host, double timeout,
                 Process process)
    : sid(crypto::urlsafe_b64encode(crypto::random_bytes(12))),
      token(crypto::hex(crypto::random_bytes(16))), company_id(company), employee_id(employee),
      expires(wall_now() + timeout), host(std::move(bind_host)),
      process_(process ? std::move(process)
                       : Process([](std::string_view d) { return photo::process(d); })),
      impl_(std::make_unique<Impl>()) {}

Session::~Session() {
    const int fd = impl_->listen_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    for (int end : impl_->done_pipe)
        if (end >= 0)
            ::close(end);
}

std::shared_ptr<Session> Session::open(std::int64_t company_id, std::int64_t employee_id,
                                       const std::string& host, double timeout, Process process) {
    std::shared_ptr<Session> s(new Session(company_id, employee_id, host.empty() ? lan_ip() : host,
                                           timeout, std::move(process)));
    s->bind_listener();
    s->start_threads();
    return s;
}

void Session::bind_listener() {
    in_addr addr{};
    if (::inet_pton(AF_INET, host.c_str(), &addr) != 1)
        throw std::system_error(EADDRNOTAVAIL, std::generic_category());
    // No address-reuse option: the system's own rules for a fresh port stand.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = 0;
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category());
    }
    if (::pipe2(impl_->done_pipe, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category());
    }
    port_ = ntohs(sa.sin_port);
    impl_->listen_fd = fd;
}

void Session::start_threads() {
    auto self = shared_from_this();
    std::thread([self] {
        set_thread_name(THREAD_NAME);
        self->serve();
    }).detach();
    std::thread([self] { self->watch(); }).detach();
}

void Session::serve() {
    while (!impl_->stop) {
        const int fd = impl_->listen_fd;
        if (fd < 0)
            break;
        pollfd p[2] = {{fd, POLLIN, 0}, {impl_->done_pipe[0], POLLIN, 0}};
        const int ready = ::poll(p, 2, 200); // a stop request is seen within 0.2 s
        if (ready <= 0 || impl_->stop || !(p[0].revents & POLLIN))
            continue;
        sockaddr_in peer{};
        socklen_t peer_len = sizeof peer;
        const int conn = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
        if (conn < 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        const std::string address = text;
        // Past the bounds a silent connection gives way, else the new one is refused at once:
        // one waiting in the system's queue would keep the phone behind it.
        const server::AddressSlots::Ticket ticket = impl_->slots.take(address, conn);
        if (!ticket) {
            static constexpr char busy[] = "HTTP/1.0 503 Service Unavailable\r\nServer: "
                                           "Tallyworth\r\nContent-Length: 0\r\n\r\n";
            (void)::send(conn, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(conn);
            continue;
        }
        auto self = shared_from_this();
        const int done_fd = impl_->done_pipe[0];
        try {
            std::thread([self, conn, done_fd, ticket] {
                serve_connection(self, conn, done_fd,
                                 [&] { return self->impl_->slots.heard(ticket); });
                // Given back first: a closed number may be another connection's at once.
                self->impl_->slots.give_back(ticket);
                ::close(conn);
            }).detach();
        } catch (const std::system_error&) {
            impl_->slots.give_back(ticket);
            ::close(conn); // no thread to be had: the phone may try again
        }
    }
    const int fd = impl_->listen_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    impl_->serving_over = true;
}

void Session::watch() {
    std::unique_lock l(impl_->done_m);
    while (!impl_->done) {
        if (impl_->done_cv.wait_for(l, std::chrono::milliseconds(500), [&] { return impl_->done; }))
            break;
        if (wall_now() >= expires) {
            l.unlock();
            finish("expired");
            l.lock();
        }
    }
}

void Session::stop_listener() {
    impl_->stop = true;
}

std::string Session::url() const {
    return "http://" + host + ":" + std::to_string(port_) + "/" + token;
}
std::string Session::state() const {
    std::lock_guard l(lock_);
    return state_;
}
std::string Session::error() const {
    std::lock_guard l(lock_);
    return error_;
}
std::optional<std::string> Session::jpeg() const {
    std::lock_guard l(lock_);
    return jpeg_;
}
std::string Session::hint() const {
    std::lock_guard l(lock_);
    return hint_;
}
void Session::set_hint(std::string text) {
    std::lock_guard l(lock_);
    hint_ = std::move(text);
}
void Session::clear_jpeg() {
    std::lock_guard l(lock_);
    jpeg_.reset();
}
int Session::connections() const {
    return int(impl_->slots.held());
}
int Session::requests() const {
    return int(impl_->slots.held(true));
}
int Session::seconds_left() const {
    const double left = expires - wall_now();
    return left <= 0 ? 0 : int(left);
}

void Session::finish(const std::string& new_state, const std::string& why) {
    {
        std::lock_guard l(lock_);
        if (state_ == "waiting") {
            state_ = new_state;
            error_ = why;
        }
    }
    {
        std::lock_guard l(impl_->done_m);
        impl_->done = true;
    }
    impl_->done_cv.notify_all();
    if (!impl_->done_signalled.exchange(true) && impl_->done_pipe[1] >= 0) {
        const char one = 1;
        while (::write(impl_->done_pipe[1], &one, 1) < 0 && errno == EINTR) {
        }
    }
    // The accept loop sees the request within one poll; nobody waits for it here.
    stop_listener();
}

void Session::close(const std::string& new_state) {
    finish(new_state, "");
}

bool Session::ok_path(const std::string& target) const {
    // The token is the one secret of the address: compared in constant time.
    const std::string want = "/" + token;
    if (target.size() != want.size() || CRYPTO_memcmp(target.data(), want.data(), want.size()) != 0)
        return false;
    if (state() != "waiting")
        return false;
    return wall_now() < expires;
}

Session::Answer Session::take_upload(const std::string& ctype, const std::string& body) {
    std::lock_guard one_at_a_time(impl_->checking);
    // Another upload, the time-out or a close came first while this body was read: the address
    // is spent, and its picture is not even looked at.
    if (state() != "waiting")
        return plain(404, "Not found");
    const std::string data = file_from_multipart(ctype, body);
    std::string made;
    try {
        made = process_(data);
    } catch (const std::invalid_argument& e) {
        finish("failed", e.what());
        return {400, "text/html; charset=utf-8", page(failed(web::escape_html(e.what())))};
    }
    bool taken = false;
    {
        // The picture goes in before the state says "received"; a session that finished while
        // the picture was checked keeps what it had.
        std::lock_guard l(lock_);
        if (state_ == "waiting") {
            jpeg_ = std::move(made);
            state_ = "received";
            taken = true;
        }
    }
    finish("received");
    if (!taken)
        return plain(404, "Not found");
    return {200, "text/html; charset=utf-8", page(SENT)};
}

Session::Answer
Session::answer(const std::string& method, const std::string& target, const std::string& ctype,
                const Framing& framing,
                const std::function<std::optional<std::string>(std::size_t)>& read_body) {
    if (method != "GET" && method != "POST")
        return plain(501, "Not Implemented");
    if (!ok_path(target))
        return plain(404, "Not found");
    if (method == "GET")
        return {200, "text/html; charset=utf-8", page(FORM)};
    // The phone's page sends the picture with its length (a form or a fetch of a file always
    // does): a body of any other framing is no picture from it, and none of it is read. None of
    // these ends the session, which no one could then mend from the phone.
    if (framing.coded || (framing.readable && !framing.length))
        return try_again(411, "the phone didn't say how large the picture is.");
    if (!framing.readable)
        return try_again(400, "the size the phone gave for the picture can't be read.");
    if (*framing.length > MAX_BODY) {
        finish("failed", TOO_LARGE);
        return {413, "text/html; charset=utf-8", page(failed("the picture is larger than 8 MB."))};
    }
    const std::size_t n = std::size_t(*framing.length);
    auto body = read_body(n);
    if (!body)
        return {0, "", ""}; // the connection broke or timed out: no answer
    if (body->size() < n)
        return try_again(400, "the picture didn't all arrive: the connection ended early.");
    return take_upload(ctype, *body);
}

std::string file_from_multipart(const std::string& ctype, const std::string& body) {
    if (ctype.find("multipart/form-data") == std::string::npos)
        return "";
    const auto boundary = param(ctype, "boundary");
    if (!boundary || boundary->empty())
        return "";
    const std::string delim = "--" + *boundary;
    // Every delimiter line, in order.
    std::vector<std::size_t> at;
    for (std::size_t p = body.find(delim); p != std::string::npos; p = body.find(delim, p + 1))
        if (line_start(body, p))
            at.push_back(p);
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
        if (body.compare(at[i] + delim.size(), 2, "--") == 0)
            break; // the closing delimiter
        // The part starts on the line after its delimiter.
        std::size_t p = line_at(body, at[i], at[i + 1]).second;
        std::map<std::string, std::string> headers;
        std::size_t content = std::string::npos;
        while (p < at[i + 1]) {
            const auto [line, next] = line_at(body, p, at[i + 1]);
            if (line.empty()) {
                content = next;
                break;
            }
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                headers.emplace(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
            p = next;
        }
        if (content == std::string::npos || content > at[i + 1])
            continue;
        const std::string disposition =
            headers.count("content-disposition") ? headers["content-disposition"] : std::string();
        const std::string type = headers.count("content-type") ? headers["content-type"] : "";
        const bool has_name =
            param(disposition, "filename").has_value() || param(type, "name").has_value();
        const auto field = param(disposition, "name");
        if (!has_name && field.value_or("") != "photo")
            continue;
        const std::size_t end = before_line_end(body, content, at[i + 1]);
        std::string bytes = body.substr(content, end - content);
        const std::string enc = lower(
            headers.count("content-transfer-encoding") ? headers["content-transfer-encoding"] : "");
        try {
            if (enc == "base64")
                bytes = crypto::b64decode_loose(bytes);
            else if (enc == "quoted-printable")
                bytes = quoted_printable(bytes);
        } catch (const std::exception&) {
            bytes.clear(); // undecodable content counts as none
        }
        if (!bytes.empty())
            return bytes;
    }
    return "";
}

std::string lan_ip() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    std::string result = "127.0.0.1";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1);
    ::inet_pton(AF_INET, "10.255.255.255", &to.sin_addr);
    // Connecting a datagram socket sends nothing: it only picks the interface and address.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in me{};
        socklen_t len = sizeof me;
        char text[INET_ADDRSTRLEN] = {};
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len) == 0 &&
            ::inet_ntop(AF_INET, &me.sin_addr, text, sizeof text))
            result = text;
    }
    ::close(fd);
    if (result.rfind("127.", 0) == 0) {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo* found = nullptr;
            if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
                char text[INET_ADDRSTRLEN] = {};
                const auto* sa = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
                if (::inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text))
                    result = text;
                ::freeaddrinfo(found);
            }
        }
    }
    return result;
}

// The registry: one for the process, in memory only.
namespace {
std::mutex registry_lock;
std::map<std::string, std::shared_ptr<Session>>& sessions() {
    static std::map<std::string, std::shared_ptr<Session>> s;
    return s;
}
} // namespace

std::shared_ptr<Session> start(std::int64_t company_id, std::int64_t employee_id,
                               bool firewall_check, const std::string& host, double timeout,
                               Process process) {
    auto s = Session::open(company_id, employee_id, host, timeout, std::move(process));
    s->set_hint("");
    if (firewall_check) {
        try {
            std::thread([s] { check_this_computer(s); }).detach();
        } catch (...) {
            s->close(); // it never joins the registry; its listener closes now
            throw;
        }
    }
    std::lock_guard l(registry_lock);
    auto& all = sessions();
    for (auto it = all.begin(); it != all.end();) {
        const std::string st = it->second->state();
        if (it->second->employee_id == employee_id || st != "waiting") {
            if (st == "waiting")
                it->second->close();
            it = all.erase(it);
        } else {
            ++it;
        }
    }
    all[s->sid] = s;
    return s;
}

std::shared_ptr<Session> get(const std::string& sid, std::int64_t company_id) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard l(registry_lock);
        auto it = sessions().find(sid);
        if (it != sessions().end())
            s = it->second;
    }
    if (s && s->company_id == company_id)
        return s;
    return nullptr;
}

void drop(const std::string& sid) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard l(registry_lock);
        auto it = sessions().find(sid);
        if (it != sessions().end()) {
            s = it->second;
            sessions().erase(it);
        }
    }
    if (s)
        s->close();
}

void close_all() {
    std::map<std::string, std::shared_ptr<Session>> all;
    {
        std::lock_guard l(registry_lock);
        all.swap(sessions());
    }
    for (auto& [sid, s] : all) {
        s->close();
        s->clear_jpeg();
    }
}

std::size_t registered() {
    std::lock_guard l(registry_lock);
    return sessions().size();
}

std::string qr_svg(const std::string& text) {
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!code)
        throw std::runtime_error("The address could not be made into a QR code.");
    // A higher correction level where it fits in the same symbol.
    for (QRecLevel better : {QR_ECLEVEL_Q, QR_ECLEVEL_H}) {
        QRcode* up = QRcode_encodeString8bit(text.c_str(), code->version, better);
        if (up && up->version == code->version) {
            QRcode_free(code);
            code = up;
        } else if (up) {
            QRcode_free(up);
        }
    }
    const int n = code->width, border = 3, scale = 5;
    const int side = (n + 2 * border) * scale;
    std::string path;
    for (int y = 0; y < n; ++y) {
        int x = 0;
        while (x < n) {
            if (!(code->data[y * n + x] & 1)) {
                ++x;
                continue;
            }
            int run = x;
            while (run < n && (code->data[y * n + run] & 1))
                ++run;
            path += "M" + std::to_string(x + border) + " " + std::to_string(y + border) + ".5h" +
                    std::to_string(run - x);
            x = run;
        }
    }
    QRcode_free(code);
    const std::string s = std::to_string(side);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s +
           "\" viewBox=\"0 0 " + s + " " + s +
           "\"><title>QR code for the phone</title><rect width=\"" + s + "\" height=\"" + s +
           "\" fill=\"#fff\"/><path transform=\"scale(" + std::to_string(scale) +
           ")\" stroke=\"#000\" d=\"" + path + "\"/></svg>";
}

std::string hint_template(const std::string& verdict) {
    const std::string fix = FIX_ALLOW;
    if (verdict == "blocked")
        return "<b>Windows Firewall is blocking {app}</b>, so the phone can't connect (it says "
               "<i>This site can't be reached</i>). " +
               fix +
               " If that doesn't do it, click <b>Advanced settings</b> there, then <b>Inbound "
               "Rules</b>, and delete any {app} rule with a red circle. Then click <b>Use my "
               "phone</b> again.";
    if (verdict == "public")
        return "<b>Windows treats this network as Public</b>, so it keeps phones out (the phone "
               "says <i>This site can't be reached</i>). If this is your office or home network, "
               "set it to Private: <b>Settings &gt; Network &amp; internet</b>, click your "
               "network, and choose <b>Private network</b>. Then click <b>Use my phone</b> "
               "again.";
    if (verdict == "ask")
        return "Windows may ask whether to let {app} through the firewall: choose <b>Allow</b> "
               "for <b>Private networks</b>. If the phone says <i>This site can't be "
               "reached</i>, i" +
               fix.substr(1);
    return "";
}

bool profile_applies(const std::string& profile, const std::string& category) {
    std::string wanted = category;
    if (category == "DomainAuthenticated")
        wanted = "Domain";
    std::size_t at = 0;
    std::vector<std::string> parts;
    while (true) {
        const auto comma = profile.find(',', at);
        parts.push_back(
            trim(profile.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    for (const auto& p : parts)
        if (p == "Any")
            return true;
    if (wanted.empty())
        return false;
    return std::find(parts.begin(), parts.end(), wanted) != parts.end();
}

std::string firewall_verdict(const std::string& output) {
    std::string category;
    std::vector<std::pair<std::string, std::string>> rules;
    std::size_t at = 0;
    while (at <= output.size()) {
        std::size_t e = at;
        while (e < output.size() && output[e] != '\n' && output[e] != '\r')
            ++e;
        const std::string line = trim(std::string_view(output).substr(at, e - at));
        if (line.rfind("NET=", 0) == 0) {
            category = trim(line.substr(4));
        } else if (line.rfind("RULE=", 0) == 0) {
            const std::string rest = line.substr(5);
            const auto eq = rest.find('=');
            if (eq != std::string::npos)
                rules.emplace_back(trim(rest.substr(0, eq)), trim(rest.substr(eq + 1)));
        }
        if (e >= output.size())
            break;
        at = e + ((output[e] == '\r' && e + 1 < output.size() && output[e + 1] == '\n') ? 2 : 1);
    }
    if (category.empty())
        return "";
    for (const auto& [action, profile] : rules)
        if (action == "Block" && profile_applies(profile, category))
            return "blocked";
    for (const auto& [action, profile] : rules)
        if (action == "Allow" && profile_applies(profile, category))
            return "";
    return category == "Public" ? "public" : "ask";
}

std::string hint_text(const std::string& verdict, std::optional<bool> frozen) {
    std::string t = hint_template(verdict);
    if (t.empty())
        return t;
    // A copy run from its project folder is listed under its program file's name.
    const std::string app = frozen.value_or(paths::is_frozen()) ? "Tallyworth" : "tallyworth";
    for (auto at = t.find("{app}"); at != std::string::npos; at = t.find("{app}", at + app.size()))
        t.replace(at, 5, app);
    return t;
}

std::string firewall_script(const std::string& host, const std::string& exe) {
    std::string quoted_exe;
    for (char c : exe)
        quoted_exe += c == '\'' ? std::string("''") : std::string(1, c);
    std::string ip;
    for (char c : host)
        if (c != '\'')
            ip += c;
    std::string s = FIREWALL_PS;
    s.replace(s.find("%(ip)s"), 6, ip);
    s.replace(s.find("%(exe)s"), 7, quoted_exe);
    return s;
}

std::string run_powershell(const std::string& script) {
    const auto o = child_output::run(
        "powershell", {"powershell", "-NoProfile", "-NonInteractive", "-Command", script}, nullptr,
        20, true);
    if (o.timed_out)
        throw std::runtime_error("PowerShell took longer than 20 seconds.");
    return o.text;
}

std::string local_hint(const std::string& inbound_verdict) {
    if (inbound_verdict == "blocked")
        return "<b>This computer's firewall is keeping the phone out</b> (the phone says "
               "<i>This site can't be reached</i>). In the firewall's settings, let devices on "
               "your office network connect to this computer (with ufw, for example: <b>sudo ufw "
               "allow from 192.168.1.0/24</b>, with your own network's numbers). Then click "
               "<b>Use my phone</b> again.";
    if (inbound_verdict == "unknown")
        return "If the phone says <i>This site can't be reached</i>, this computer's firewall "
               "may be keeping it out: let devices on your office network connect to this "
               "computer, then click <b>Use my phone</b> again.";
    return "";
}

void check_this_computer(const std::shared_ptr<Session>& session) {
#ifdef _WIN32
    check_firewall(session);
#else
    try {
        session->set_hint(local_hint(firewall::name(firewall::inbound())));
    } catch (...) {
        session->set_hint(""); // nothing to say rather than a wrong word
    }
#endif
}

namespace testing {
void set_head_time(double seconds) {
    head_time = seconds > 0 ? seconds : CONN_TIMEOUT;
}

void set_request_deadline(double seconds) {
    request_deadline = seconds > 0 ? seconds : REQUEST_DEADLINE;
}
} // namespace testing

void check_firewall(const std::shared_ptr<Session>& session, Runner run) {
    try {
        std::string exe;
        std::error_code ec;
        exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        const std::string script = firewall_script(session->host, exe);
        if (!run)
            run = run_powershell;
        session->set_hint(hint_text(firewall_verdict(run(script))));
    } catch (...) {
        // Nothing to say: PowerShell missing or slow, or an answer that can't be read.
        session->set_hint("");
    }
}

} // namespace tw::phone_photo
