// Phone photos: a short-lived plain-HTTP listener on this computer's network address that
// answers one secret address with a small page for a phone and takes one picture; the registry
// of open sessions; the QR code of the address; and the firewall advice for the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tw::phone_photo {

inline constexpr double TIMEOUT = 180;             // seconds a session listens
inline constexpr int CONN_TIMEOUT = 30;            // seconds one read or write may block
inline constexpr std::size_t MAX_BODY = 9437184;   // 9 MiB: 1 MiB above the picture limit
inline constexpr std::size_t MAX_HEAD = 16 * 1024; // a request's line and headers
inline constexpr const char* THREAD_NAME = "payroll-phone-photo";
// Anyone on the Wi-Fi can reach the listener, so it serves at most this many connections at
// once, and this many from one address (past either, one that hasn't sent its request yet gives
// way to the new one, else that is refused at once), and gives each one this long for its whole
// request, however slowly it trickles in.
inline constexpr int MAX_CONNECTIONS = 8;
inline constexpr int MAX_PER_ADDRESS = 4;
inline constexpr double REQUEST_DEADLINE = 60;

extern const char* const PAGE_HEAD; // the page frame up to its content
extern const char* const PAGE_TAIL; // and after it
extern const char* const FORM;      // the phone page's form and script
extern const char* const SENT;      // the answer to an accepted picture
// The answer to a refused upload, around the (escaped) reason.
std::string failed(const std::string& escaped_reason);
// PAGE_HEAD + content + PAGE_TAIL.
std::string page(const std::string& content);

// Turns received picture bytes into the stored JPEG; throws std::invalid_argument (PhotoError).
using Process = std::function<std::string(std::string_view)>;

// One phone-photo session. Its state goes once from "waiting" to "received", "failed",
// "expired" or "closed"; the fields that change are read whole under the session's own lock.
class Session : public std::enable_shared_from_this<Session> {
public:
    // Binds the listener (host empty: lan_ip()) and starts it and the expiry watcher; throws
    // std::system_error when the address can't be bound (no thread has started then).
    static std::shared_ptr<Session> open(std::int64_t company_id, std::int64_t employee_id,
                                         const std::string& host = "", double timeout = TIMEOUT,
                                         Process process = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string sid;   // 16 URL-safe characters: the computer's name for it
    const std::string token; // 32 hexadecimal digits: the phone address's secret path
    const std::int64_t company_id;
    const std::int64_t employee_id;
    const double expires; // wall-clock seconds since the epoch
    const std::string host;
    int port() const { return port_; }
    std::string url() const;

    std::string state() const;
    std::string error() const;
    std::optional<std::string> jpeg() const;
    std::string hint() const;
    void set_hint(std::string hint);
    void clear_jpeg();
    // Whole seconds until `expires`, never below 0.
    int seconds_left() const;
    // How many phone connections are being served now, and how many of them sent their head
    // (for checks).
    int connections() const;
    int requests() const;

    // Finishes a waiting session with `state` (a finished one keeps its own) and stops the
    // listener in the background; returns at once.
    void close(const std::string& state = "closed");
    // The one way a session ends: only "waiting" changes; stops the listener either way.
    void finish(const std::string& state, const std::string& error = "");

    // What the listener answers: status, content type and body.
    struct Answer {
        int status = 200;
        std::string ctype = "text/html; charset=utf-8";
        std::string body;
    };
    // The picture upload as the listener takes it (the request's Content-Type and body).
    Answer take_upload(const std::string& ctype, const std::string& body);
    // Whether a request target is the session's address while it still takes a picture.
    bool ok_path(const std::string& target) const;
    // What a request's head says of its body.
    struct Framing {
        bool coded = false;   // a Transfer-Encoding was given
        bool readable = true; // no Content-Length that is no whole number or disagrees with another
        std::optional<std::uint64_t> length; // the Content-Length
    };
    // Answers one request already read (method, target, Content-Type, its body's framing);
    // `read_body(n)` reads up to n bytes of body (fewer when the phone stopped sending first).
    // Empty status 0: drop the connection.
    Answer answer(const std::string& method, const std::string& target, const std::string& ctype,
                  const Framing& framing,
                  const std::function<std::optional<std::string>(std::size_t)>& read_body);

private:
    Session(std::int64_t company_id, std::int64_t employee_id, std::string host, double timeout,
            Process process);
    void bind_listener();
    void start_threads();
    void serve();
    void watch();
    void stop_listener();

    Process process_;
    int port_ = 0;
    mutable std::mutex lock_; // over the four fields below
    std::string state_ = "waiting";
    std::string error_;
    std::optional<std::string> jpeg_;
    std::string hint_;
    struct Impl; // the listener and the one-shot "done" event
    std::unique_ptr<Impl> impl_;
};

// The bytes of the first file part of a multipart/form-data body (or of the part named
// "photo"), transfer encodings undone; empty when there is none. Never fails.
std::string file_from_multipart(const std::string& ctype, const std::string& body);

// This computer's IPv4 address on the local network; a loopback address when there is none.
std::string lan_ip();

// The registry of open sessions.
// Opens a session for the employee (ending the employee's earlier one and clearing out every
// finished one) and starts the firewall check beside it when asked.
std::shared_ptr<Session> start(std::int64_t company_id, std::int64_t employee_id,
                               bool firewall_check = true, const std::string& host = "",
                               double timeout = TIMEOUT, Process process = {});
// The registered session with that id when it belongs to the company, else nothing.
std::shared_ptr<Session> get(const std::string& sid, std::int64_t company_id);
// Forgets the session and closes it; an unknown id is ignored.
void drop(const std::string& sid);
// Forgets and closes every session and every picture received (each lock, sign-out and quit).
void close_all();
// How many sessions are registered (for checks).
std::size_t registered();

// The SVG text of the QR code of `text` (level M or better in the same size, 5 units a module,
// a quiet zone of 3 modules, no XML declaration, titled "QR code for the phone").
std::string qr_svg(const std::string& text);

// Firewall advice.
extern const char* const FIREWALL_PS; // the PowerShell question, with %(ip)s and %(exe)s
extern const char* const FIX_ALLOW;
// The hint template of "blocked", "public" or "ask"; empty for any other verdict.
std::string hint_template(const std::string& verdict);
// "blocked", "public", "ask" or empty, from PowerShell's answer.
std::string firewall_verdict(const std::string& output);
// Whether a rule's profile list ("Any", "Private, Public") applies to a network category.
bool profile_applies(const std::string& profile, const std::string& category);
// The hint text of a verdict; `frozen` absent asks whether this is the installed program.
std::string hint_text(const std::string& verdict, std::optional<bool> frozen = std::nullopt);
// The script with the session's address (quotes removed) and the program's path (quotes doubled).
std::string firewall_script(const std::string& host, const std::string& exe);
// Runs the script and answers its output; throws when PowerShell can't be run or takes over 20 s.
using Runner = std::function<std::string(const std::string& script)>;
std::string run_powershell(const std::string& script);
// Asks the firewall and writes the session's hint (empty on any failure).
void check_firewall(const std::shared_ptr<Session>& session, Runner run = {});

// The advice of this computer's own firewall, read through the platform's firewall reader:
// "blocked", "unknown" (nothing could be read) or empty (nothing keeps the phone out).
std::string local_hint(const std::string& inbound_verdict);
// The check a new session gets: PowerShell's question on Windows, the firewall's rules elsewhere.
void check_this_computer(const std::shared_ptr<Session>& session);

namespace testing {
// Shortens the whole-request deadline (seconds; 0 puts REQUEST_DEADLINE back).
void set_request_deadline(double seconds);
// Shortens the time a head has to come whole (seconds; 0 puts CONN_TIMEOUT back).
void set_head_time(double seconds);
} // namespace testing

} // namespace tw::phone_photo
