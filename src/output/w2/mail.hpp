// Electronic W-2s: the record of an employee's consent (whether it is in force, its words for the
// employee page, recording and withdrawing it with a change-history row, the consent form the
// employee reads before agreeing), and e-mailing each consenting employee their own W-2 as a
// locked PDF, with the log of every attempt and the W-2s whose amounts moved after sending.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "output/mail/mailer.hpp"
#include "output/reports/w2.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "store/db.hpp"

namespace tw::w2mail {

// The ways a consent may be given, as (key, words), in the order the employee page offers them.
const std::vector<std::pair<std::string, std::string>>& HOW();
const std::map<std::string, std::string>& HOW_NAMES();

// A consent date is stored and no withdrawal (blanks count as empty). Employment is not looked at.
bool has_consent(const db::Row& emp);
// The termination date (trimmed) when it is on or before `today` (YYYY-MM-DD) and on or after the
// consent date: employment ended after the consent, so the W-2 goes on paper. Else empty.
std::string employment_ended(const db::Row& emp, const std::string& today);
// One line on the consent for the employee page ("No consent: paper W-2", ...).
std::string consent_text(const db::Row& emp, const std::string& today);

// Puts a consent given on `date` (YYYY-MM-DD) in the way `how` in force, recorded by the signed-in
// user, with its history row, in one committed transaction. The caller checks the date, the way
// and the e-mail address first.
void record_consent(db::Connection& conn, std::int64_t company_id, const db::Row& emp,
                    const std::string& date, const std::string& how);
// Withdraws the consent in force as of `date`, with its history row, in one committed
// transaction. Answers false, writing nothing, when no consent is in force.
bool withdraw_consent(db::Connection& conn, std::int64_t company_id, const db::Row& emp,
                      const std::string& date);

// The one-page consent form with the required disclosures, naming the company (`name`) and the
// employee; `app_name` is the document's author.
std::string consent_form_pdf(const db::Row& company, const db::Row& emp,
                             const std::string& app_name);

// ---- E-mailing W-2s ----------------------------------------------------------------------------

extern const char* const SUBJECT; // {year} and {company} filled
extern const char* const BODY;    // {first_name}, {last_name}, {year} and {company} filled

// Empty when the year's W-2s may be e-mailed (from January 1 of the next year); else the sentence
// saying from when. `today` defaults to the computer's date.
std::string year_open_message(int year, std::optional<dates::Date> today = std::nullopt);

// One W-2 of the year and whether it may go by e-mail: only what the pages show of the employee
// (the record whose name and address the W-2 carries), never the row.
struct Recipient {
    std::int64_t employee_id = 0;
    std::string first_name, last_name;
    std::string email; // trimmed; empty when none
    bool eligible = false;
    std::string reason; // the first test that failed; empty when eligible
    // What that test asks for, for the page's link to where it is done: "consent", "ended"
    // (employment ended after the consent), "email", "password" or "shared_ssn"; empty when
    // eligible.
    std::string missing;
    bool consent = false; // a consent is in force, whatever else is missing
    // Which password opens the PDF ("the last 4 digits of the SSN", "the home ZIP code", "their
    // personal stub PIN"), so the page can say how strong it is; empty when none is known.
    std::string password;
};

// One record per W-2 of the year, in the W-2 worksheet's order. `today` (for the end of
// employment) defaults to the computer's date.
std::vector<Recipient> recipients(db::Connection& conn, const db::Row& company, int year,
                                  std::optional<dates::Date> today = std::nullopt);

// Employee id to their latest W-2 sent-log row of the company and year (any status).
std::map<std::int64_t, db::Row> last_status(db::Connection& conn, std::int64_t company_id,
                                            int year);

// Turns every "failed" row of the company and year into "failed-cleared", committed.
void clear_failures(db::Connection& conn, std::int64_t company_id, int year);

// The amounts of one W-2 as the sent log keeps them: boxes 1-8, 10, 11, TT, 16 and 17, the box 12
// codes in text order (D the 401(k) deferrals), the box 14 items, the box 13 check and the
// localities, each amount to the cent (an exact half cent to the even cent).
nlohmann::ordered_json box_totals(const w2forms::W2Box& b);

// The employees whose latest row says their W-2 was sent and whose amounts now differ from those
// it was sent with (they need a Form W-2c). `last` is last_status's answer when already read.
std::set<std::int64_t>
changed_since_sent(db::Connection& conn, const db::Row& company, int year,
                   const std::optional<std::map<std::int64_t, db::Row>>& last = std::nullopt);

// What the W-2 e-mail page shows, the year's figures read once in one state: the recipients,
// the latest sent-log rows and the W-2s changed since they were sent.
struct MailState {
    std::vector<Recipient> recipients;
    std::map<std::int64_t, db::Row> last;
    std::set<std::int64_t> changed;
};
MailState mail_state(db::Connection& conn, const db::Row& company, int year,
                     std::optional<dates::Date> today = std::nullopt);

// In January, the year just ended and how many eligible employees still wait for their W-2.
struct Reminder {
    int year = 0;
    int count = 0;
};
std::optional<Reminder> reminder(db::Connection& conn, const db::Row& company, dates::Date today);

// What draws one employee's W-2 PDF from the record read (w2forms::copies_pdf unless a caller
// gives another).
using PdfMaker = std::function<std::string(const db::Row&, int, const std::vector<w2forms::W2Box>&,
                                           const w2forms::CopiesOptions&)>;

struct SendOptions {
    bool only_failed = false; // only those whose latest attempt failed (Retry)
    std::optional<std::set<std::int64_t>> employee_ids; // only these (empty: nobody)
    mailer::Connect connect;                            // mailer::connect when empty
    std::string app_name = "Tallyworth";                // the PDF's author
    bool skip_sent = true; // pass over those already sent (unless only_failed)
    std::optional<dates::Date> today;
    PdfMaker make_pdf;
    // Those whose last try may have arrived (status "unknown") and whom the user asked to be sent
    // again, from the page that showed the log up to `seen_log_id`: an unknown try newer than it
    // (a second click's) still stops them.
    std::set<std::int64_t> resend_ids;
    std::int64_t seen_log_id = 0;
};

struct SendResult {
    int sent = 0;
    int failed = 0;
    int unknown = 0;   // lost as they went out: they may have arrived
    std::string error; // why the mail server could not be used; empty when it could
    int count = 0;     // employees attempted
};

// The status of a try whose outcome is unknown: the connection was lost as the W-2 went out.
inline constexpr const char* UNKNOWN = "unknown";

// The sentence for `n` W-2s that may have arrived; empty for none.
std::string unknown_sentence(int n);

// E-mails each chosen employee their own locked W-2, writing and committing one sent-log row per
// attempt (work the caller left pending on the connection is committed first). Each employee is
// claimed before the message, so two runs at once mail a W-2 once. Refusals are EmailError.
SendResult send(db::Connection& conn, const db::Row& company, int year,
                const SendOptions& options = {});

} // namespace tw::w2mail
