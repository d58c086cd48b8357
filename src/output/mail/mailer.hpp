// The program's mailer: every e-mail goes out through it over the company's own outgoing mail
// account (one SMTP session per call, 30-second time-outs, the password only over TLS unless the
// server is this computer), every PDF for an employee locked with their stub password, and the
// e-mailing of a finished payroll's pay stubs with its log.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/db.hpp"

namespace tw::mailer {

// The one error of the mailer: its text is one plain sentence for the user.
class EmailError : public UserError {
public:
    using UserError::UserError;
};

// ---- Sending ---------------------------------------------------------------------------------

// How one message failed on an open session. The senders tell the kinds apart.
class SmtpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* kind() const { return "SmtpError"; }
};
// The server answered with an error reply (a refused sender, recipient or message).
class SmtpReplyError : public SmtpError {
public:
    SmtpReplyError(int reply_code, const std::string& reply_text)
        : SmtpError(std::to_string(reply_code) + " " + reply_text), code(reply_code),
          reply(reply_text) {}
    const char* kind() const override { return "SmtpReplyError"; }
    int code;
    std::string reply;
};
// The server closed the connection.
class SmtpDisconnected : public SmtpError {
public:
    using SmtpError::SmtpError;
    const char* kind() const override { return "SmtpDisconnected"; }
};
// A time-out or another network failure.
class SmtpNetworkError : public SmtpError {
public:
    using SmtpError::SmtpError;
    const char* kind() const override { return "SmtpNetworkError"; }
};
// The connection failed (closed, timed out) after the server had taken the message's text and
// before it answered: it may have been delivered. The session is gone, as with a disconnect.
class SmtpOutcomeUnknown : public SmtpDisconnected {
public:
    using SmtpDisconnected::SmtpDisconnected;
    const char* kind() const override { return "SmtpOutcomeUnknown"; }
};

// An attachment: file name, contents and MIME type (main type, subtype).
struct Attachment {
    std::string file_name;
    std::string data;
    std::string main_type = "application";
    std::string sub_type = "pdf";
};

// One e-mail: its headers in order, a plain-text body and the attachments in the order added.
// The envelope goes from the From address to the To address.
struct Message {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string envelope_from;
    std::string envelope_to;
    std::string body;
    std::vector<Attachment> attachments;

    // The header's value, or empty text.
    std::string header(const std::string& name) const;
    // The message as sent (RFC 5322 with MIME, CRLF line ends). A header value that holds a line
    // break throws std::invalid_argument.
    std::string bytes() const;
};

// An open SMTP session: connected, encrypted as configured and signed in.
class Session {
public:
    virtual ~Session() = default;
    // Sends one message; throws an SmtpError kind on failure.
    virtual void send(const Message& message) = 0;
    // Sends QUIT and closes; may throw (quit() swallows it).
    virtual void close() = 0;
};
using SessionPtr = std::unique_ptr<Session>;
// Opens a session for a company (the connection opens the sealed password).
using Connect = std::function<SessionPtr(db::Connection&, const db::Row&)>;

// The provider presets offered on the e-mail settings page, in their order.
struct Preset {
    std::string key, label, host;
    int port = 587;
    std::string security, help;
};
const std::vector<Preset>& presets();

extern const char* const PLAIN_LOGIN_REFUSED;
extern const char* const PORT_HINT;
inline constexpr int TIMEOUT_SECONDS = 30;

// The labels of the missing settings: "SMTP server", "From address"; empty when set up.
std::vector<std::string> smtp_ready(const db::Row& company);
// Whether the trimmed text is one address (one "@", no blanks, a dot inside the domain).
bool valid_email(const std::string& addr);
// Whether the host names this computer ("localhost", a loopback address); no name lookup.
bool loopback(const std::string& host);
// The warning for a port and security that don't go together; empty text otherwise.
std::string security_warning(const std::string& port, const std::string& security);
// One short line for an error: "code reply" for a server reply, else its text (at most 200
// characters), else the kind's name.
std::string short_text(const std::exception& e);
// A message with From, To, Subject, Reply-To and Message-ID set and no body.
Message base_message(const db::Row& company, const std::string& to_addr,
                     const std::string& subject);
// Opens a session from the company's settings; EmailError when it can't. `ca_file` is for the
// tests' own mail server only: the certificate authorities in that file are the ones the server's
// certificate is checked against for this session, in place of the system's (the check itself
// is never turned off). The program always leaves it empty.
SessionPtr connect(db::Connection& conn, const db::Row& company, int timeout = TIMEOUT_SECONDS,
                   const std::string& ca_file = {});
// Ends a session: QUIT and close; never fails.
void quit(Session& s) noexcept;
// Sends the test e-mail; EmailError on every expected failure.
void send_test(db::Connection& conn, const db::Row& company, const std::string& to_addr);
// Sends one e-mail with files; EmailError on every expected failure.
void send_files(db::Connection& conn, const db::Row& company, const std::string& to_addr,
                const std::string& subject, const std::string& body,
                const std::vector<Attachment>& files, const Connect& opener = nullptr);

// ---- Stub PDF passwords and PINs -------------------------------------------------------------

struct PinKind {
    std::string key, label;
};
const std::vector<PinKind>& pin_kinds();
inline constexpr int PIN_MIN = 6;
inline constexpr int PIN_MAX = 12;
inline constexpr int SLIP_MINUTES = 30;
extern const char* const RANDOM_DESC;
extern const char* const SSN_DESC;
extern const char* const ZIP_DESC;

// A document password and the words that name it in an e-mail; none when there is no password.
struct StubPassword {
    std::string password;
    std::string description;
};

// "random" or the company's kind ("random" when it has none).
std::string pin_kind_for(const db::Row& company, const db::Row& emp);
// The last 4 of a 9-digit SSN, else the first 5 digits of the ZIP code, else none.
std::optional<StubPassword> stub_password(const db::Row& emp);
// The password the employee's documents open with; none means they are not e-mailed.
std::optional<StubPassword> stub_password_for(db::Connection& conn, const db::Row& company,
                                              const db::Row& emp);
// The same with the data key read already (secretbox::dk), so a list of employees reads it once;
// an empty key reads it here.
std::optional<StubPassword> stub_password_for(db::Connection& conn, const db::Row& company,
                                              const db::Row& emp, std::string_view dk);
// The company's length of new PINs, 6 to 12.
int pin_length(const db::Row& company);
// `length` secure random digits.
std::string make_pin(int length = PIN_MAX);
// Makes or replaces the employee's PIN with a fresh slip; answers (PIN, slip token).
std::pair<std::string, std::string> set_random_pin(db::Connection& conn, std::int64_t emp_id,
                                                   int length = PIN_MAX,
                                                   std::optional<std::time_t> now = std::nullopt);
// Removes the employee's PIN and slip.
void clear_pin(db::Connection& conn, std::int64_t emp_id);
// The employee's PIN, or none (also when it can't be opened).
std::optional<std::string> employee_pin(db::Connection& conn, const db::Row& emp);
std::optional<std::string> employee_pin(db::Connection& conn, const db::Row& emp,
                                        std::string_view dk);
// The PIN while `token` is the employee's fresh, unused slip token; the first use clears the slip
// (in the database and in `emp`). None otherwise.
std::optional<std::string> slip_pin(db::Connection& conn, db::Row& emp, const std::string& token,
                                    std::optional<std::time_t> now = std::nullopt);
// The one-page slip that hands the employee their PIN.
std::string pin_slip_pdf(const std::string& company_name, const std::string& emp_name,
                         const std::string& pin, const std::string& app_name = "Tallyworth");
// The PDF locked with `password` (AES-256, a fresh random owner password).
std::string protect_pdf(const std::string& data, const std::string& password);

// ---- E-mailing a payroll's pay stubs ---------------------------------------------------------

extern const std::vector<std::string> TOKENS;
extern const char* const DEFAULT_SUBJECT;
extern const char* const DEFAULT_BODY;

// Fills the known {tokens}; everything else stays as typed.
std::string render(const std::string& tpl, const std::map<std::string, std::string>& values);
// Employee id to the time of the latest stub e-mailed from a deleted payroll of the same pay
// date or pay period.
std::map<std::int64_t, std::string> already_sent(db::Connection& conn, std::int64_t company_id,
                                                 std::int64_t run_id);

// One pay line of a payroll, with who gets a stub and why not.
struct Recipient {
    engine::RunLine line;
    db::Row employee;
    std::string email;
    bool eligible = false;
    std::string reason; // empty when eligible
    std::optional<std::string> already;
    bool can_correct = false;
    std::int64_t employee_id() const { return line.row.integer("employee_id"); }
};
std::vector<Recipient> recipients(db::Connection& conn, const db::Row& company,
                                  std::int64_t run_id);
// Employee id to their latest e-mail log row of the payroll.
std::map<std::int64_t, db::Row> last_status(db::Connection& conn, std::int64_t run_id);

// The log's status of an attempt whose stub may have arrived: the connection was lost after the
// server took it, or the program stopped while sending. No send repeats it unless the user, shown
// that attempt, asks for it again (`SendOptions::resend_ids`).
extern const char* const UNKNOWN;
// Why a stub isn't offered while its last attempt is unknown, as the sending page says it.
extern const char* const UNKNOWN_REASON;
// The summary's sentence for `n` stubs whose arrival isn't known; empty text for 0.
std::string unknown_sentence(int n);

// What a send did.
struct SendResult {
    int count = 0; // employees chosen and attempted
    int sent = 0;
    int failed = 0;
    int held = 0;      // already sent from a deleted payroll and not chosen for a corrected copy
    std::string error; // why the mail server could not be used; empty when it could
    int unknown = 0;   // the connection was lost as the stub went out: it may have arrived
};

struct SendOptions {
    bool only_failed = false;
    std::optional<std::set<std::int64_t>> employee_ids;
    std::vector<std::int64_t> corrected_ids;
    Connect connect; // a session opener of the caller's; connect() when empty
    // The newest e-mail log row of the payroll that the user saw when choosing (the page sends
    // it back): an employee chosen by name (a corrected copy, or one of `employee_ids`) whose
    // stub went out in that row or before is sent it again. 0: nobody is sent a stub twice.
    std::int64_t seen_log_id = 0;
    // Employees whose latest attempt was unknown and whom the user asked to send again: each is
    // sent once more when that attempt is no newer than `seen_log_id`.
    std::vector<std::int64_t> resend_ids;
};

// E-mails each chosen employee their own locked stub, writing and committing one log row per
// attempt (work the caller left pending on the connection is committed first, so it must not run
// inside a db::Transaction). An employee whose latest attempt for this payroll was sent, or is
// being sent by another request, is passed over, except one chosen by name whose stub went out
// no later than `seen_log_id` (so a double click sends it once); one whose latest attempt is
// unknown likewise, except one of `resend_ids`. A failed message never leaves its session open
// for the next one: the next goes on a new connection. Refusals are EmailError.
SendResult send_run(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                    const SendOptions& options = {});

} // namespace tw::mailer
