#include "output/w2/mail.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "core/errors.hpp"
#include "core/json_value.hpp"
#include "core/log.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "output/figures/kept.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/w2/efw2/efw2.hpp"
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/id_lists.hpp"
#include "store/secretbox.hpp"
#include "store/transaction.hpp"

namespace tw::w2mail {

namespace {

const char* const GONE = "That employee is no longer on file.";

std::string field(const db::Row& r, const char* name) {
    return r.has(name) ? r.text(name) : std::string();
}

std::string trimmed(const db::Row& r, const char* name) {
    return text::strip(field(r, name));
}

// A paragraph drawn from runs of (bold, text), wrapped word by word to the width.
using Runs = std::vector<std::pair<bool, std::string>>;

constexpr float PAGE_TOP = 792.0f - 60.0f;
constexpr float LEFT = 72.0f;
constexpr float WIDTH = 612.0f - 2 * 72.0f;
constexpr float SIZE = 10.0f;
constexpr float LEADING = 12.0f;
constexpr float SPACER = 7.0f;

void paragraph(pdf::PageWriter& pw, const Runs& runs) {
    struct Word {
        bool bold;
        std::string text;
    };
    std::vector<Word> words;
    for (const auto& [bold, part] : runs) {
        std::size_t at = 0;
        while (at < part.size()) {
            const auto start = part.find_first_not_of(' ', at);
            if (start == std::string::npos)
                break;
            auto end = part.find(' ', start);
            if (end == std::string::npos)
                end = part.size();
            words.push_back({bold, part.substr(start, end - start)});
            at = end;
        }
    }
    const float space = pw.text_width(" ", SIZE);
    std::size_t i = 0;
    while (i < words.size()) {
        // the words that fit on this line (at least one)
        std::size_t j = i;
        float used = 0;
        while (j < words.size()) {
            const float w = pw.text_width(words[j].text, SIZE, words[j].bold);
            if (j > i && used + space + w > WIDTH)
                break;
            used += (j > i ? space : 0) + w;
            ++j;
        }
        pw.down(LEADING);
        // words of one weight are drawn together, so the text reads back in phrases
        float x = LEFT;
        for (std::size_t k = i; k < j;) {
            std::string run = words[k].text;
            const bool bold = words[k].bold;
            for (++k; k < j && words[k].bold == bold; ++k)
                run += " " + words[k].text;
            pw.text(x, run, SIZE, bold);
            x += pw.text_width(run, SIZE, bold) + space;
        }
        i = j;
    }
    pw.down(SPACER);
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& HOW() {
    static const std::vector<std::pair<std::string, std::string>> how = {
        {"email_test", "By email, after opening a test PDF we sent"},
        {"paper_confirmed", "Signed the consent form, then confirmed by email"},
        {"other_electronic", "Another electronic way that showed they can open a PDF"}};
    return how;
}

const std::map<std::string, std::string>& HOW_NAMES() {
    static const std::map<std::string, std::string> names(HOW().begin(), HOW().end());
    return names;
}

bool has_consent(const db::Row& emp) {
    return !trimmed(emp, "w2_consent_date").empty() && trimmed(emp, "w2_consent_withdrawn").empty();
}

std::string employment_ended(const db::Row& emp, const std::string& today) {
    const std::string term = trimmed(emp, "term_date");
    if (!term.empty() && term <= today && term >= field(emp, "w2_consent_date"))
        return term;
    return "";
}

std::string consent_text(const db::Row& emp, const std::string& today) {
    const std::string date = field(emp, "w2_consent_date");
    if (has_consent(emp)) {
        const std::string ended = employment_ended(emp, today);
        if (!ended.empty())
            return "Agreed on " + date + "; ended with employment on " + ended + ": paper W-2";
        const std::string how = field(emp, "w2_consent_how");
        const auto words = HOW_NAMES().find(how);
        const std::string by = field(emp, "w2_consent_by");
        return "Agreed on " + date + " (" +
               (how.empty()                  ? "how not recorded"
                : words == HOW_NAMES().end() ? how
                                             : words->second) +
               "; recorded by " + (by.empty() ? "Tallyworth" : by) + ")";
    }
    if (!trimmed(emp, "w2_consent_withdrawn").empty())
        return "Withdrawn on " + field(emp, "w2_consent_withdrawn") + ": paper W-2";
    return "No consent: paper W-2";
}

void record_consent(db::Connection& conn, std::int64_t company_id, const db::Row& emp,
                    const std::string& date, const std::string& how) {
    std::string by = audit::signed_in_user();
    if (by.empty())
        by = "owner";
    const std::int64_t emp_id = emp.integer("id");
    const auto words = HOW_NAMES().find(how);
    db::Transaction tx(conn);
    if (tx.execute("UPDATE employees SET w2_consent_date = ?, w2_consent_how = ?, "
                   "w2_consent_by = ?, w2_consent_withdrawn = '' WHERE id = ? AND company_id = ?",
                   {date, how, by, emp_id, company_id}) != 1)
        throw UserError(GONE);
    audit::log(conn, "w2email",
               {.company_id = company_id,
                .entity = "employee",
                .entity_id = emp_id,
                .employee_id = emp_id,
                .field = "w2_consent",
                .new_value = date,
                .note = "Electronic W-2 consent recorded: " +
                        (words == HOW_NAMES().end() ? how : words->second)});
    tx.commit();
}

bool withdraw_consent(db::Connection& conn, std::int64_t company_id, const db::Row& emp,
                      const std::string& date) {
    const std::int64_t emp_id = emp.integer("id");
    db::Transaction tx(conn);
    // read again under the write lock: the history keeps the consent date that was withdrawn
    const auto now =
        conn.query_one("SELECT w2_consent_date FROM employees WHERE id = ? AND company_id = ?",
                       {emp_id, company_id});
    if (!now)
        throw UserError(GONE);
    if (tx.execute("UPDATE employees SET w2_consent_withdrawn = ? WHERE id = ? AND company_id = ? "
                   "AND trim(COALESCE(w2_consent_date, '')) <> '' "
                   "AND trim(COALESCE(w2_consent_withdrawn, '')) = ''",
                   {date, emp_id, company_id}) != 1)
        return false;
    audit::log(conn, "w2email",
               {.company_id = company_id,
                .entity = "employee",
                .entity_id = emp_id,
                .employee_id = emp_id,
                .field = "w2_consent",
                .old_value = now->text("w2_consent_date"),
                .new_value = std::string(),
                .note = "Electronic W-2 consent withdrawn on " + date});
    tx.commit();
    return true;
}

std::string consent_form_pdf(const db::Row& company, const db::Row& emp,
                             const std::string& app_name) {
    const std::string er = field(company, "name");
    const std::string ee = text::strip(field(emp, "first_name") + " " + field(emp, "last_name"));
    pdf::PageWriter pw;
    pw.info("Consent to receive Form W-2 electronically", app_name);
    pw.at(PAGE_TOP);
    const std::string title = "Consent to receive Form W-2 electronically";
    pw.down(18.0f);
    pw.text((612.0f - pw.text_width(title, 18.0f, true)) / 2, title, 18.0f, true);
    pw.down(12.0f);
    const std::vector<Runs> paragraphs = {
        // two no-break spaces keep the two names apart
        {{true, "Employer:"}, {false, er + "\u00a0\u00a0"}, {true, "Employee:"}, {false, ee}},
        {{false, er + " can send your yearly Form W-2 (Wage and Tax Statement) to you by email, "
                      "as a PDF file, instead of on paper. Please read the following before you "
                      "decide."}},
        {{true, "1. If you don't consent,"},
         {false, "you will receive your Form W-2 on paper, as before."}},
        {{true, "2. What this consent covers:"},
         {false, "every Form W-2 (and corrected Form W-2c) " + er +
                     " furnishes to you from now on, until you withdraw it or it ends."}},
        {{true, "3. Paper copy:"},
         {false, "you can ask for a paper copy of any electronic Form W-2 at any time by writing "
                 "to " +
                     er + ". Asking for a paper copy does not by itself withdraw this consent."}},
        {{true, "4. Withdrawing:"},
         {false, "you can withdraw this consent at any time by telling " + er +
                     " in writing (a letter or an email). It takes effect on the date it is "
                     "received; a W-2 already sent electronically before then is not affected. " +
                     er + " will confirm your withdrawal in writing."}},
        {{true, "5. When the consent ends:"},
         {false, "it ends if your employment with " + er +
                     " ends. You may still ask for a paper copy of any Form W-2 after that."}},
        {{true, "6. Keeping your details current:"},
         {false, "tell " + er + " in writing if your email address changes."}},
        {{true, "7. What you need:"},
         {false, "an email account and a program that opens PDF files (for example the free "
                 "Adobe Acrobat Reader, a web browser, or the PDF viewer on your phone or "
                 "computer). The PDF is protected with a password; you are told how to open it "
                 "in the email. You can print it or save it."}},
        {{true, "8. Deadline:"},
         {false, "your Form W-2 is sent by January 31 each year (or the next business day)."}},
        {{true, "How to consent:"},
         {false, "sign below and also reply to the test email " + er +
                     " sends you, which has a PDF attached, saying that you opened it. Your "
                     "consent counts only after that electronic reply."}},
        {{false, "I consent to receive my Form W-2 electronically at this email address:"}},
        {{false, "Email: " + std::string(44, '_')}},
        {{false, "Signature: " + std::string(32, '_') + "    Date: " + std::string(14, '_')}},
    };
    for (const auto& p : paragraphs)
        paragraph(pw, p);
    pw.down(LEADING);
    paragraph(pw, {{true, "Withdrawal"},
                   {false, "(fill in only to stop receiving your Form W-2 electronically): I "
                           "withdraw my consent. Signature: " +
                               std::string(22, '_') + " Date: " + std::string(11, '_')}});
    return pw.bytes();
}

// ---- E-mailing W-2s ----------------------------------------------------------------------------

const char* const SUBJECT = "Your {year} Form W-2 from {company}";
const char* const BODY =
    "Hello {first_name},\n\nAttached is your {year} Form W-2 (copies B, C and 2) from {company}, "
    "sent by email because you agreed to receive it electronically.\n\nYou can ask for a paper "
    "copy at any time, and you can withdraw your consent in writing; tell {company} if your "
    "email address changes.\n";

namespace {

using json = nlohmann::ordered_json;

// A claim on an employee's W-2: the row that says it is being sent, written before the message,
// so a second run at the same time (a double click, another user) passes the employee over. A
// claim left by a program that stopped mid-send is unknown once it is this old: the W-2 may have
// gone before it stopped.
constexpr const char* SENDING = "sending";
constexpr const char* CLAIM_NOTE = "Still being sent, or sending was interrupted.";
constexpr const char* STALE_CLAIM = "-30 minutes";
constexpr const char* PAPER = ": print a paper W-2";

int year_of(dates::Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

std::string iso_today(std::optional<dates::Date> today) {
    return dates::iso(today.value_or(dates::local_today()));
}

// The braces of the known names filled in one pass (a name holding "{year}" stays as typed);
// everything else stays as written.
std::string fill(std::string_view text,
                 const std::map<std::string, std::string, std::less<>>& values) {
    return text::fill_braced(text, values);
}

double cents(double v) {
    return std::isfinite(v) ? rounding::half_even_on_binary(v, 2) + 0.0 : 0.0;
}

// The year's W-2 records with what the sending needs of them, read in one state: the record a
// W-2 is drawn from is the one its logged amounts come from.
struct YearFigures {
    std::vector<w2forms::W2Box> boxes;               // in the worksheet's order
    std::map<std::int64_t, std::size_t> by_employee; // the record each W-2 names
    std::set<std::int64_t> shared;                   // W-2s joining unlike names
    std::int64_t version = -1;                       // the database's data version when read
};

std::int64_t data_version(db::Connection& conn) {
    const auto r = conn.query_one("PRAGMA data_version");
    return r ? r->integer("data_version") : -1;
}

// Reads the figures; inside the caller's snapshot when one is open.
void read_figures(db::Connection& conn, const db::Row& company, int year, YearFigures& f) {
    f.version = data_version(conn);
    const reports::W2Worksheet ws = reports::w2_w3(conn, company, year);
    f.boxes = w2forms::employee_boxes(conn, company, ws);
    f.by_employee.clear();
    f.shared.clear();
    for (std::size_t i = 0; i < f.boxes.size(); ++i)
        f.by_employee[f.boxes[i].employee_id] = i;
    for (const auto& s : ws.shared_ssns)
        for (const auto& b : f.boxes)
            if (b.employee_ids == s.employee_ids)
                f.shared.insert(b.employee_id);
}

} // namespace

std::string unknown_sentence(int n) {
    if (n <= 0)
        return "";
    if (n == 1)
        return "1 W-2 may have arrived although the connection was lost as it went out; it is "
               "not sent again unless you tick Send it again beside it.";
    return std::to_string(n) +
           " W-2s may have arrived although the connection was lost as they went out; they are "
           "not sent again unless you tick Send it again beside them.";
}

std::string year_open_message(int year, std::optional<dates::Date> today) {
    const int now = year_of(today.value_or(dates::local_today()));
    if (year >= now)
        return fmt::format("The {} W-2s can be emailed from January 1, {}, once the year's last "
                           "payroll is finalized. Before then they are not complete.",
                           year, year + 1);
    return "";
}

namespace {

// The employee record each W-2 of the year names, in the worksheet's order, and whether that
// W-2 joins records with unlike names.
struct Named {
    std::int64_t employee_id = 0;
    bool shared = false;
};

std::vector<Named> named_of(const YearFigures& f) {
    std::vector<Named> out;
    for (const auto& b : f.boxes)
        out.push_back({b.employee_id, f.shared.count(b.employee_id) > 0});
    return out;
}

std::vector<Named> named_of(const reports::W2Roster& roster) {
    std::vector<Named> out;
    for (const auto& w : roster)
        out.push_back({w.employee_id, w.shared});
    return out;
}

std::vector<Recipient> recipients_of(db::Connection& conn, const db::Row& company,
                                     const std::vector<Named>& named, const std::string& today) {
    // The records in a few statements: a January Dashboard asks this on every visit. Only what
    // the tests before the password read, for everyone; the whole record (its SSN and PIN
    // opened) only of those who reach the password.
    std::vector<std::int64_t> ids;
    for (const auto& n : named)
        ids.push_back(n.employee_id);
    std::map<std::int64_t, db::Row> rows;
    db::for_id_chunks(conn,
                      std::string("SELECT id, first_name, last_name, email, term_date, "
                                  "w2_consent_date, w2_consent_withdrawn FROM employees WHERE "
                                  "id IN (") +
                          std::string(db::IDS_MARK) + ")",
                      ids, {}, {}, [&rows](db::Row& e) { rows.emplace(e.integer("id"), e); });
    std::vector<std::int64_t> asked;
    for (const auto& [id, emp] : rows)
        if (has_consent(emp) && employment_ended(emp, today).empty() &&
            mailer::valid_email(trimmed(emp, "email")))
            asked.push_back(id);
    std::map<std::int64_t, db::Row> whole;
    db::for_id_chunks(conn,
                      std::string("SELECT * FROM employees WHERE id IN (") +
                          std::string(db::IDS_MARK) + ")",
                      asked, {}, {}, [&whole](db::Row& e) { whole.emplace(e.integer("id"), e); });
    // The data key that opens the PINs, read once for everyone and wiped when done.
    struct HeldKey {
        std::string dk;
        ~HeldKey() { crypto::cleanse(dk); }
    } key{whole.empty() ? std::string() : secretbox::dk(conn).value_or("")};
    std::vector<Recipient> out;
    for (const auto& n : named) {
        Recipient r;
        r.employee_id = n.employee_id;
        const auto found = rows.find(r.employee_id);
        if (found == rows.end())
            continue;
        const auto full = whole.find(r.employee_id);
        const db::Row* emp = full == whole.end() ? &found->second : &full->second;
        r.first_name = field(*emp, "first_name");
        r.last_name = field(*emp, "last_name");
        r.email = trimmed(*emp, "email");
        const std::string ended = employment_ended(*emp, today);
        r.consent = has_consent(*emp);
        if (!r.consent) {
            r.reason = std::string("No electronic W-2 consent recorded") + PAPER;
            r.missing = "consent";
        } else if (!ended.empty()) {
            r.reason = "Employment ended " + ended +
                       ", which ended the electronic W-2 consent (consent form item 5)" + PAPER;
            r.missing = "ended";
        } else if (!mailer::valid_email(r.email)) {
            r.reason = std::string("No valid email address") + PAPER;
            r.missing = "email";
        } else if (const auto pw = mailer::stub_password_for(conn, company, *emp, key.dk)) {
            r.password = pw->description == mailer::SSN_DESC   ? "the last 4 digits of the SSN"
                         : pw->description == mailer::ZIP_DESC ? "the home ZIP code"
                                                               : "their personal stub PIN";
            if (n.shared) {
                // one W-2 would carry another person's pay to this address
                r.reason = "Records with different names share this SSN, so their W-2s are "
                           "joined: check the SSNs before emailing" +
                           std::string(PAPER);
                r.missing = "shared_ssn";
            }
        } else {
            r.reason = std::string(mailer::pin_kind_for(company, *emp) == "random"
                                       ? "No password for the PDF (a random PIN is chosen but "
                                         "none was made)"
                                       : "No password for the PDF (no SSN or ZIP code on file)") +
                       PAPER;
            r.missing = "password";
        }
        r.eligible = r.reason.empty();
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace

std::vector<Recipient> recipients(db::Connection& conn, const db::Row& company, int year,
                                  std::optional<dates::Date> today) {
    YearFigures f;
    db::ReadSnapshot snap(conn);
    read_figures(conn, company, year, f);
    return recipients_of(conn, company, named_of(f), iso_today(today));
}

std::map<std::int64_t, db::Row> last_status(db::Connection& conn, std::int64_t company_id,
                                            int year) {
    std::map<std::int64_t, db::Row> out;
    for (auto& r : conn.query("SELECT * FROM w2_sent_log WHERE company_id=? AND year=? ORDER BY id",
                              {company_id, std::int64_t(year)}))
        out[r.integer("employee_id")] = std::move(r);
    return out;
}

void clear_failures(db::Connection& conn, std::int64_t company_id, int year) {
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        tx.execute("UPDATE w2_sent_log SET status='failed-cleared' WHERE company_id=? AND year=? "
                   "AND status='failed'",
                   {company_id, std::int64_t(year)});
    });
}

json box_totals(const w2forms::W2Box& b) {
    json out = json::object();
    for (int box : {1, 2, 3, 4, 5, 6, 7, 8})
        out[std::to_string(box)] = cents(b.box[box]);
    out["10"] = cents(b.box[10]);
    out["11"] = cents(b.box[11]);
    out["TT"] = cents(b.tt);
    out["16"] = cents(b.box16);
    out["17"] = cents(b.box17);
    std::map<std::string, double> codes; // ascending by code
    for (const auto& [code, amount] : b.box12)
        codes[code] = cents(codes[code] + amount);
    json box12 = json::object();
    for (const auto& [code, amount] : codes)
        box12[code] = amount;
    out["12"] = box12;
    json box14 = json::array();
    for (const auto& [label, amount] : b.box14)
        box14.push_back(json::array({label, cents(amount)}));
    out["14"] = box14;
    out["13_retirement"] = b.retirement;
    json local = json::array();
    for (const auto& l : b.localities)
        local.push_back(json::array({l.name, cents(l.wages), cents(l.tax)}));
    out["local"] = local;
    return out;
}

namespace {

// The boxes record of every W-2 of the figures, by the employee record it names.
std::map<std::int64_t, json> all_boxes(const YearFigures& f) {
    std::map<std::int64_t, json> out;
    for (const auto& b : f.boxes)
        out[b.employee_id] = box_totals(b);
    return out;
}

bool sent_row(const db::Row& r) {
    return r.text("status") == "sent";
}

} // namespace

namespace {

// Whether any latest row says a W-2 was sent with its amounts kept: only then are the amounts
// compared.
bool any_sent_with_boxes(const std::map<std::int64_t, db::Row>& latest) {
    for (const auto& [id, row] : latest)
        if (sent_row(row) && !text::strip(row.text("boxes")).empty())
            return true;
    return false;
}

std::set<std::int64_t> changed_in(const std::map<std::int64_t, db::Row>& latest,
                                  const YearFigures& f) {
    std::set<std::int64_t> out;
    const std::map<std::int64_t, json> now = all_boxes(f);
    for (const auto& [id, row] : latest) {
        const std::string stored = text::strip(row.text("boxes"));
        if (!sent_row(row) || stored.empty())
            continue;
        json then;
        try {
            then = stored_json::loads(stored);
        } catch (const std::exception&) {
            continue; // unreadable amounts are not compared
        }
        const auto it = now.find(id);
        const json current = it == now.end() ? json(nullptr) : it->second;
        if (!json_value::equal(then, current))
            out.insert(id);
    }
    return out;
}

} // namespace

std::set<std::int64_t>
changed_since_sent(db::Connection& conn, const db::Row& company, int year,
                   const std::optional<std::map<std::int64_t, db::Row>>& last) {
    const auto latest = last ? *last : last_status(conn, company.integer("id"), year);
    if (!any_sent_with_boxes(latest))
        return {};
    YearFigures f;
    db::ReadSnapshot snap(conn);
    read_figures(conn, company, year, f);
    return changed_in(latest, f);
}

MailState mail_state(db::Connection& conn, const db::Row& company, int year,
                     std::optional<dates::Date> today) {
    MailState out;
    YearFigures f;
    db::ReadSnapshot snap(conn);
    out.last = last_status(conn, company.integer("id"), year);
    read_figures(conn, company, year, f);
    out.recipients = recipients_of(conn, company, named_of(f), iso_today(today));
    if (any_sent_with_boxes(out.last))
        out.changed = changed_in(out.last, f);
    return out;
}

std::optional<Reminder> reminder(db::Connection& conn, const db::Row& company, dates::Date today) {
    const auto ymd = std::chrono::year_month_day(today);
    if (static_cast<unsigned>(ymd.month()) != 1)
        return std::nullopt;
    const int year = static_cast<int>(ymd.year()) - 1;
    // Only who is waiting counts here, so the amounts aren't worked out: the Dashboard asks this
    // on every visit all January. The count alone is kept while the data stands, never a
    // password it was judged by.
    static reports::StandingMemo<std::optional<Reminder>> memo;
    return reports::while_standing(
        memo, conn, fmt::format("{}\n{}", dates::iso(today), reports::row_asked(company)),
        [&]() -> std::optional<Reminder> {
            const db::ReadSnapshot snap(conn);
            const auto last = last_status(conn, company.integer("id"), year);
            int waiting = 0;
            for (const auto& r :
                 recipients_of(conn, company, named_of(reports::w2_roster(conn, company, year)),
                               iso_today(today))) {
                if (!r.eligible)
                    continue;
                const auto l = last.find(r.employee_id);
                if (l == last.end() || !sent_row(l->second))
                    ++waiting;
            }
            if (waiting == 0)
                return std::nullopt;
            return Reminder{year, waiting};
        });
}

namespace {

// Claims whose sender stopped long ago become unknown: the program may have stopped after the
// server took the W-2, so it goes again only when the user asks.
void expire_claims(db::Connection& conn, std::int64_t company_id, int year) {
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        tx.execute("UPDATE w2_sent_log SET status=?, error=? WHERE company_id=? AND "
                   "year=? AND status=? AND sent_at <= datetime('now', ?)",
                   {std::string(UNKNOWN),
                    std::string("Sending was interrupted, so the W-2 may have arrived."),
                    company_id, std::int64_t(year), std::string(SENDING),
                    std::string(STALE_CLAIM)});
    });
}

// Whether an employee whose latest row is (`status`, `id`) is sent to: the choice of a send,
// made again as SQL under the write lock by the claim.
bool wanted(const SendOptions& o, std::int64_t emp, const std::string& status, std::int64_t id) {
    if (status == UNKNOWN)
        return o.resend_ids.count(emp) > 0 && id <= o.seen_log_id;
    if (o.only_failed)
        return status == "failed";
    return status != SENDING && !(o.skip_sent && status == "sent");
}

class W2Run {
public:
    W2Run(db::Connection& conn, const db::Row& company, int year, const SendOptions& options,
          YearFigures& figures)
        : conn_(conn), company_(company), year_(year), options_(options), figures_(figures),
          company_id_(company.integer("id")) {}

    SendResult go(const std::vector<const Recipient*>& chosen) {
        result_.count = static_cast<int>(chosen.size());
        if (chosen.empty())
            return result_;
        try {
            session_ = open();
        } catch (const mailer::EmailError& e) {
            for (const Recipient* r : chosen)
                if (auto id = claim(*r))
                    finish(*id, "failed", e.what(), 0, "");
            result_.error = e.what();
            return result_;
        }
        try {
            for (const Recipient* r : chosen)
                one(*r);
        } catch (...) {
            if (session_)
                mailer::quit(*session_);
            throw;
        }
        if (session_)
            mailer::quit(*session_);
        if (result_.count == 0) // another run took every one of them
            return result_;
        audit::log(
            conn_, "w2email",
            {.company_id = company_id_,
             .entity = "w2",
             .entity_id = std::int64_t(year_),
             .note = fmt::format(
                 "Emailed {} for {} ({} failed{})", text::counted(result_.sent, "W-2"), year_,
                 result_.failed,
                 result_.unknown == 0 ? "" : fmt::format(", {} may have arrived", result_.unknown)),
             .commit = true});
        return result_;
    }

private:
    db::Connection& conn_;
    const db::Row& company_;
    int year_;
    const SendOptions& options_;
    YearFigures& figures_;
    std::int64_t company_id_;
    mailer::SessionPtr session_;
    SendResult result_;

    mailer::SessionPtr open() {
        return options_.connect ? options_.connect(conn_, company_)
                                : mailer::connect(conn_, company_);
    }

    // Writes the claim row and commits; none when another run has the employee (or the W-2 went
    // out) since the choice was made. The condition is the choice's own, read again under the
    // write lock.
    std::optional<std::int64_t> claim(const Recipient& r) {
        const std::int64_t emp = r.employee_id;
        // The employee's latest row, read again under the write lock: the choice still holds
        // only if nothing was written for them since (by a double click or another user).
        const bool got = db::in_write_transaction(conn_, [&](db::Transaction& tx) {
            const auto latest = conn_.query_one(
                "SELECT id, status FROM w2_sent_log WHERE company_id=? AND year=? AND "
                "employee_id=? ORDER BY id DESC LIMIT 1",
                {company_id_, std::int64_t(year_), emp});
            if (!wanted(options_, emp, latest ? latest->text("status") : std::string(),
                        latest ? latest->integer("id") : 0))
                return false;
            return tx.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, "
                              "to_address, status, error, protected, boxes) VALUES (?, ?, ?, ?, "
                              "?, ?, 0, '')",
                              {company_id_, std::int64_t(year_), emp, r.email, std::string(SENDING),
                               std::string(CLAIM_NOTE)}) == 1;
        });
        if (!got) {
            --result_.count;
            return std::nullopt;
        }
        return conn_.last_insert_rowid();
    }

    void finish(std::int64_t id, const std::string& status, const std::string& error, int protect,
                const std::string& boxes) {
        const bool kept = db::in_write_transaction(conn_, [&](db::Transaction& tx) {
            return tx.execute("UPDATE w2_sent_log SET status=?, error=?, protected=?, boxes=? "
                              "WHERE id=? AND status=?",
                              {status, error, std::int64_t(protect), boxes, id,
                               std::string(SENDING)}) == 1;
        });
        if (kept) {
            count(status);
            return;
        }
        // The claim was expired by another run while this one held it: the W-2 did go out (or
        // fail) all the same, so a row says what happened rather than the stale "failed".
        db::in_write_transaction(conn_, [&](db::Transaction& tx) {
            tx.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, "
                       "status, error, protected, boxes) SELECT company_id, year, employee_id, "
                       "to_address, ?, ?, ?, ? FROM w2_sent_log WHERE id=?",
                       {status, error, std::int64_t(protect), boxes, id});
        });
        count(status);
    }

    void count(const std::string& status) {
        ++(status == "sent" ? result_.sent : status == UNKNOWN ? result_.unknown : result_.failed);
    }

    // A new session for the next message; when it won't open, why is kept for the result.
    void renew() {
        session_.reset();
        try {
            session_ = open();
        } catch (const mailer::EmailError& again) {
            result_.error = again.what();
        }
    }

    // The W-2 PDF and the amounts it shows, read in one state of the database, so the log
    // records the boxes of the very W-2 that was drawn.
    std::pair<std::string, std::string> draw(std::int64_t emp) {
        db::ReadSnapshot snap(conn_);
        if (data_version(conn_) != figures_.version)
            read_figures(conn_, company_, year_, figures_);
        const auto w = figures_.by_employee.find(emp);
        if (w == figures_.by_employee.end())
            throw std::invalid_argument("no W-2 figures for the year any more, so it was not sent");
        if (figures_.shared.count(emp))
            throw std::invalid_argument(
                "records with different names now share this SSN, so it was not sent");
        const w2forms::W2Box& box = figures_.boxes[w->second];
        const std::string boxes = stored_json::dumps(box_totals(box));
        w2forms::CopiesOptions o;
        o.copies = {"B", "C", "2"};
        o.paper = "blank";
        o.employee_id = emp;
        o.full_ssn = false;
        o.app_name = options_.app_name;
        o.efw2_made = w2forms::efw2_made_on(conn_, company_.integer("id"), year_);
        std::string pdf = options_.make_pdf ? options_.make_pdf(company_, year_, {box}, o)
                                            : w2forms::copies_pdf(company_, year_, {box}, o);
        return {std::move(pdf), boxes};
    }

    mailer::Message message(const db::Row& emp, const std::string& to, const std::string& locked,
                            const mailer::StubPassword& pw) const {
        const std::map<std::string, std::string, std::less<>> values = {
            {"first_name", field(emp, "first_name")},
            {"last_name", field(emp, "last_name")},
            {"year", std::to_string(year_)},
            {"company", field(company_, "name")}};
        std::string subject = fill(SUBJECT, values);
        for (const char* brk : {"\r\n", "\n", "\r"})
            subject = text::replace_all(subject, brk, " ");
        const std::string body = fill(BODY, values) +
                                 "\nThe attached PDF is password-protected. Its password is " +
                                 pw.description + ". Don't forward this email.\n";
        mailer::Message m = mailer::base_message(company_, to, subject);
        m.body = body;
        m.attachments.push_back({fmt::format("W2_{}.pdf", year_), locked});
        return m;
    }

    // The session is lent to this one message and kept only when the message went through:
    // after any failure (a time-out, a refusal, a dropped connection) it is closed, and the next
    // W-2 goes on a new connection.
    void deliver(std::int64_t id, const mailer::Message& m, const std::string& boxes) {
        mailer::SessionPtr s = std::move(session_);
        const auto lost = [&](const char* status, const std::string& error,
                              const std::string& kept_boxes) {
            mailer::quit(*s);
            s.reset();
            finish(id, status, error, 0, kept_boxes);
            renew();
        };
        try {
            s->send(m);
        } catch (const mailer::SmtpOutcomeUnknown& e) {
            // the boxes are kept: they are what went out if it arrived
            lost(UNKNOWN,
                 "The connection was lost after the mail server took the W-2, so it may have "
                 "arrived (" +
                     mailer::short_text(e) + ").",
                 boxes);
            return;
        } catch (const mailer::SmtpDisconnected& e) {
            lost("failed", "Server disconnected: " + mailer::short_text(e), "");
            return;
        } catch (const mailer::SmtpError& e) {
            lost("failed", mailer::short_text(e), "");
            return;
        } catch (const std::invalid_argument& e) { // a message that can't be written out
            lost("failed", mailer::short_text(e), "");
            return;
        } catch (...) {
            mailer::quit(*s);
            throw;
        }
        session_ = std::move(s);
        finish(id, "sent", "", 1, boxes);
    }

    void one(const Recipient& r) {
        const auto id = claim(r);
        if (!id)
            return;
        try {
            auto [pdf, boxes] = draw(r.employee_id);
            // The password as it stands now: one removed since the list was made leaves the
            // W-2 unsent.
            const auto now = conn_.query_one("SELECT * FROM employees WHERE id=?", {r.employee_id});
            // The consent and the address as they stand now: a consent withdrawn while the run
            // went on stops the W-2, and it never goes to an address that is no longer theirs.
            if (!now || !has_consent(*now) ||
                !employment_ended(*now, iso_today(options_.today)).empty())
                throw std::invalid_argument(
                    "the electronic W-2 consent is no longer in force, so it was not sent");
            if (trimmed(*now, "email") != r.email)
                throw std::invalid_argument(
                    "the email address changed while sending, so it was not sent");
            const auto pw = mailer::stub_password_for(conn_, company_, *now);
            if (!pw) // a W-2 never goes out unlocked
                throw std::invalid_argument("no password for the PDF, so it was not sent");
            const mailer::Message m =
                message(*now, r.email, mailer::protect_pdf(pdf, pw->password), *pw);
            pdf.clear();
            if (!session_) // lost with an earlier W-2: one more try at a new connection
                renew();
            if (!session_) {
                finish(*id, "failed",
                       "Server disconnected: the connection to the mail server was lost", 0, "");
                return;
            }
            deliver(*id, m, boxes);
        } catch (const std::invalid_argument& e) {
            finish(*id, "failed", mailer::short_text(e), 0, "");
        } catch (const std::system_error& e) {
            finish(*id, "failed", mailer::short_text(e), 0, "");
        } catch (const UserError& e) {
            // This one W-2 can't be drawn as it stands (a negative amount, say): its row says
            // why, and the others still go.
            finish(*id, "failed", mailer::short_text(e), 0, "");
        } catch (const std::exception& e) {
            // Anything else ends the run; the claim says what stopped it.
            try {
                finish(*id, "failed", mailer::short_text(e), 0, "");
            } catch (...) {
                log_ignored("Recording why a W-2 e-mail stopped");
            }
            throw;
        }
    }
};

} // namespace

SendResult send(db::Connection& conn, const db::Row& company, int year,
                const SendOptions& options) {
    const std::int64_t company_id = company.integer("id");
    if (const std::string open = year_open_message(year, options.today); !open.empty())
        throw mailer::EmailError(open);
    if (const std::string runs = w2forms::open_payrolls_message(conn, company_id, year, true);
        !runs.empty())
        throw mailer::EmailError(runs);
    if (const auto missing = mailer::smtp_ready(company); !missing.empty())
        throw mailer::EmailError(
            "Set up Email settings first (missing: " + text::join(missing, ", ") + ").");

    // Work the caller left pending is committed now: every log row is committed on its own.
    if (conn.in_transaction())
        conn.commit();
    expire_claims(conn, company_id, year);

    YearFigures figures;
    std::vector<Recipient> recs;
    {
        db::ReadSnapshot snap(conn);
        read_figures(conn, company, year, figures);
        recs = recipients_of(conn, company, named_of(figures), iso_today(options.today));
    }
    const auto last = last_status(conn, company_id, year);
    std::vector<const Recipient*> chosen;
    for (const auto& r : recs) {
        if (!r.eligible)
            continue;
        if (options.employee_ids && !options.employee_ids->count(r.employee_id))
            continue;
        const auto l = last.find(r.employee_id);
        if (l == last.end() ? !wanted(options, r.employee_id, "", 0)
                            : !wanted(options, r.employee_id, l->second.text("status"),
                                      l->second.integer("id")))
            continue;
        chosen.push_back(&r);
    }
    return W2Run(conn, company, year, options, figures).go(chosen);
}

} // namespace tw::w2mail
