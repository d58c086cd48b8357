// E-mailing a finished payroll's pay stubs: who gets one and why not, the message, and the log of
// every attempt.
#include "output/mail/mailer.hpp"

#include <optional>
#include <system_error>

#include "core/dates.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "output/payroll/documents.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"

namespace tw::mailer {

const std::vector<std::string> TOKENS = {"first_name",   "last_name",  "pay_date",
                                         "period_start", "period_end", "company"};
const char* const DEFAULT_SUBJECT = "Your pay stub for {pay_date} - {company}";
const char* const DEFAULT_BODY = "Hi {first_name},\n"
                                 "\n"
                                 "Your pay stub for the pay date {pay_date} is attached.\n"
                                 "\n"
                                 "Thank you,\n"
                                 "{company}";
const char* const UNKNOWN = "unknown";
const char* const UNKNOWN_REASON =
    "The last try may have reached them: the connection to the mail server was lost as it went "
    "out. Ask them first, and tick Send it again only if it did not arrive";

std::string unknown_sentence(int n) {
    if (n <= 0)
        return "";
    if (n == 1)
        return "1 stub may have arrived although the connection was lost as it went out; it is "
               "not sent again unless you tick Send it again on the Email pay stubs page.";
    return std::to_string(n) +
           " stubs may have arrived although the connection was lost as they went out; they are "
           "not sent again unless you tick Send it again on the Email pay stubs page.";
}

namespace {

// A claim on an employee's stub for this payroll: the row that says it is being sent. It is
// written before the message goes out, so a second send of the same payroll (a double click, the
// automatic send after finalizing) finds it and passes the employee over. A claim left behind by
// a program that stopped mid-send is unknown once it is this old: the stub may have gone.
constexpr const char* SENDING = "sending";
constexpr const char* CLAIM_NOTE = "Still being sent, or sending was interrupted.";
constexpr const char* STALE_CLAIM = "-30 minutes";

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// How far back a send may repeat an employee's stub: a latest row sent (or unknown) later than
// these ids stops it. 0 for an employee not chosen by name (or not asked for again): any stub
// sent, or perhaps sent, stops it.
struct RepeatUpTo {
    std::int64_t sent = 0;
    std::int64_t unknown = 0;
};

// Whether the employee's latest row for the payroll stops another send: being sent now, or sent
// or perhaps sent later than the send may repeat.
bool settled(const db::Row& latest, RepeatUpTo upto) {
    const std::string status = latest.text("status");
    const std::int64_t id = latest.integer("id");
    return status == SENDING || (status == "sent" && id > upto.sent) ||
           (status == UNKNOWN && id > upto.unknown);
}

// Claims whose sender stopped long ago become unknown: the program may have stopped after the
// server took the stub, so it is sent again only when the user asks.
void expire_claims(db::Connection& conn, std::int64_t run_id) {
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        tx.execute("UPDATE email_log SET status=?, error=? WHERE run_id=? AND status=? "
                   "AND sent_at <= datetime('now', ?)",
                   {std::string(UNKNOWN),
                    std::string("Sending was interrupted, so the stub may have arrived."), run_id,
                    std::string(SENDING), std::string(STALE_CLAIM)});
    });
}

class StubRun {
public:
    StubRun(db::Connection& conn, const db::Row& company, const db::Row& run,
            const SendOptions& options)
        : conn_(conn), company_(company), run_(run), options_(options), run_id_(run.integer("id")) {
    }

    // `named`: the employees chosen by name, whom a stub already sent doesn't stop; `again`: those
    // asked for again, whom an unknown attempt doesn't stop.
    SendResult go(std::vector<const Recipient*> kept, int held, std::set<std::int64_t> named,
                  std::set<std::int64_t> again) {
        named_ = std::move(named);
        again_ = std::move(again);
        result_.count = static_cast<int>(kept.size());
        result_.held = held;
        if (kept.empty())
            return result_;

        try {
            session_ = open();
        } catch (const EmailError& e) {
            for (const Recipient* r : kept)
                if (auto id = claim(*r))
                    finish(*id, "failed", e.what(), 0);
            result_.error = e.what();
            return result_;
        }
        try {
            for (const Recipient* r : kept)
                one(*r);
        } catch (...) {
            if (session_)
                quit(*session_);
            throw;
        }
        if (session_)
            quit(*session_);
        return result_;
    }

private:
    db::Connection& conn_;
    const db::Row& company_;
    const db::Row& run_;
    const SendOptions& options_;
    std::int64_t run_id_;
    SessionPtr session_;
    SendResult result_;
    std::set<std::int64_t> named_;
    std::set<std::int64_t> again_;

    RepeatUpTo upto(std::int64_t emp) const {
        return {named_.count(emp) ? options_.seen_log_id : 0,
                again_.count(emp) ? options_.seen_log_id : 0};
    }

    SessionPtr open() {
        return options_.connect ? options_.connect(conn_, company_) : connect(conn_, company_);
    }

    // Writes the claim row and commits; none when another send has the employee (or sent them
    // their stub) since the choice was made.
    std::optional<std::int64_t> claim(const Recipient& r) {
        const std::int64_t emp = r.employee_id();
        const bool got = db::in_write_transaction(conn_, [&](db::Transaction& tx) {
            return tx.execute(
                       "INSERT INTO email_log (company_id, run_id, employee_id, to_address, "
                       "status, error, protected, corrected) SELECT ?, ?, ?, ?, ?, ?, 0, ? "
                       "WHERE NOT EXISTS (SELECT 1 FROM email_log l WHERE l.run_id=? AND "
                       "l.employee_id=? AND (l.status=? OR (l.status='sent' AND l.id>?) OR "
                       "(l.status=? AND l.id>?)) AND "
                       "l.id=(SELECT MAX(id) FROM email_log WHERE run_id=? AND employee_id=?))",
                       {company_.integer("id"), run_id_, emp, r.email, std::string(SENDING),
                        std::string(CLAIM_NOTE), std::int64_t(r.already ? 1 : 0), run_id_, emp,
                        std::string(SENDING), upto(emp).sent, std::string(UNKNOWN),
                        upto(emp).unknown, run_id_, emp}) == 1;
        });
        if (!got) {
            --result_.count;
            return std::nullopt;
        }
        return conn_.last_insert_rowid();
    }

    void finish(std::int64_t id, const std::string& status, const std::string& error, int protect) {
        db::in_write_transaction(conn_, [&](db::Transaction& tx) {
            tx.execute(
                "UPDATE email_log SET status=?, error=?, protected=? WHERE id=? AND status=?",
                {status, error, std::int64_t(protect), id, std::string(SENDING)});
        });
        ++(status == "sent" ? result_.sent : status == UNKNOWN ? result_.unknown : result_.failed);
    }

    Message message(const Recipient& r, const std::string& locked, const StubPassword& pw) const {
        const std::map<std::string, std::string> values = {
            {"first_name", r.employee.text("first_name")},
            {"last_name", r.employee.text("last_name")},
            {"pay_date", run_.text("pay_date")},
            {"period_start", run_.text("period_start")},
            {"period_end", run_.text("period_end")},
            {"company", company_.text("name")}};
        const std::string subject_tpl =
            company_.has("email_subject_tpl") ? company_.text("email_subject_tpl") : "";
        const std::string body_tpl =
            company_.has("email_body_tpl") ? company_.text("email_body_tpl") : "";
        std::string subject = render(subject_tpl.empty() ? DEFAULT_SUBJECT : subject_tpl, values);
        subject = text::replace_all(subject, "\r\n", " ");
        subject = text::replace_all(subject, "\n", " ");
        subject = text::replace_all(subject, "\r", " ");
        std::string body = render(body_tpl.empty() ? DEFAULT_BODY : body_tpl, values);
        if (r.already) {
            subject = "Corrected copy: " + subject;
            body = "This is a corrected copy of the pay stub for pay date " +
                   run_.text("pay_date") + ". It replaces the one emailed to you on " +
                   dates::us(*r.already) + ".\n\n" + body;
        }
        if (pw.description == RANDOM_DESC)
            body += "\n\nThe attached PDF is password-protected. Its password is " +
                    pw.description +
                    ". This is stronger than an SSN or ZIP code, but anyone who has both this "
                    "email and your PIN slip could open it. Don't forward it.";
        else
            body += "\n\nThe attached PDF is password-protected. Its password is " +
                    pw.description +
                    ". This is light protection: it keeps the stub from being read at a glance, "
                    "but someone who has this email and knows a little about you could open it. "
                    "Don't forward it.";
        Message m = base_message(company_, r.email, subject);
        m.body = body;
        m.attachments.push_back({"paystub_" + run_.text("pay_date") + ".pdf", locked});
        return m;
    }

    // The stub as it goes out, locked with the password as it stands now: a PIN or SSN removed
    // since the list was made leaves the stub unsent.
    Message build(const Recipient& r) const {
        const std::string pdf = services::run_stubs_pdf(
            conn_, company_, run_id_, r.line.row.integer("id"),
            pdf::date_style(db::get_setting(conn_, setting_keys::DATE_FORMAT)));
        const auto now = conn_.query_one("SELECT * FROM employees WHERE id=?", {r.employee_id()});
        const auto pw = now ? stub_password_for(conn_, company_, *now) : std::nullopt;
        if (!pw) // the stub is never sent unlocked
            throw std::invalid_argument("no password for the PDF, so it was not sent");
        return message(r, protect_pdf(pdf, pw->password), *pw);
    }

    // A new session for the next message; when it won't open, why is kept for the result.
    void renew() {
        session_.reset();
        try {
            session_ = open();
        } catch (const EmailError& again) {
            result_.error = again.what();
        }
    }

    void one(const Recipient& r) {
        const auto id = claim(r);
        if (!id)
            return;
        std::optional<Message> m;
        try {
            m = build(r);
        } catch (const std::invalid_argument& e) {
            finish(*id, "failed", short_text(e), 0);
            return;
        } catch (const std::system_error& e) {
            finish(*id, "failed", short_text(e), 0);
            return;
        } catch (const std::exception& e) {
            stop(*id, e);
            throw;
        }
        if (!session_) {
            finish(*id, "failed", "Server disconnected: the connection to the mail server was lost",
                   0);
            renew();
            return;
        }
        // The session is lent to this one message and kept only when the message went through:
        // after any failure (a time-out, a refusal, a dropped connection) it is closed, and the
        // next message goes on a new connection.
        SessionPtr s = std::move(session_);
        const auto lost = [&](const char* status, const std::string& error) {
            quit(*s);
            s.reset();
            finish(*id, status, error, 0);
            renew();
        };
        try {
            s->send(*m);
        } catch (const SmtpOutcomeUnknown& e) {
            lost(UNKNOWN, "The connection was lost after the mail server took the stub, so it "
                          "may have arrived (" +
                              short_text(e) + ").");
            return;
        } catch (const SmtpDisconnected& e) {
            lost("failed", "Server disconnected: " + short_text(e));
            return;
        } catch (const SmtpError& e) {
            lost("failed", short_text(e));
            return;
        } catch (const std::invalid_argument& e) { // a message that can't be written out
            lost("failed", short_text(e));
            return;
        } catch (const std::exception& e) {
            quit(*s);
            stop(*id, e);
            throw;
        }
        session_ = std::move(s);
        finish(*id, "sent", "", 1);
    }

    // Anything unexpected ends the run; the claim says what stopped it.
    void stop(std::int64_t id, const std::exception& e) {
        try {
            finish(id, "failed", short_text(e), 0);
        } catch (...) {
            log_ignored("Recording why a pay stub e-mail stopped");
        }
    }
};

} // namespace

std::string render(const std::string& tpl, const std::map<std::string, std::string>& values) {
    std::string out;
    std::size_t i = 0;
    while (i < tpl.size()) {
        if (tpl[i] == '{') {
            std::size_t j = i + 1;
            while (j < tpl.size() && word_char(tpl[j]))
                ++j;
            if (j > i + 1 && j < tpl.size() && tpl[j] == '}') {
                const std::string word = tpl.substr(i + 1, j - i - 1);
                if (std::find(TOKENS.begin(), TOKENS.end(), word) != TOKENS.end()) {
                    const auto v = values.find(word);
                    out += v == values.end() ? "" : v->second;
                } else {
                    out.append(tpl, i, j + 1 - i);
                }
                i = j + 1;
                continue;
            }
        }
        out += tpl[i++];
    }
    return out;
}

std::map<std::int64_t, std::string> already_sent(db::Connection& conn, std::int64_t company_id,
                                                 std::int64_t run_id) {
    std::map<std::int64_t, std::string> out;
    const auto run = engine::get_run(conn, run_id);
    if (!run)
        return out;
    for (const auto& r : conn.query(
             "SELECT l.employee_id, MAX(l.sent_at) AS at FROM email_log l JOIN deleted_payrolls "
             "d ON d.run_id=l.run_id WHERE d.company_id=? AND l.status='sent' AND "
             "(d.pay_date=? OR (d.period_start=? AND d.period_end=?)) GROUP BY l.employee_id",
             {company_id, run->text("pay_date"), run->text("period_start"),
              run->text("period_end")}))
        out[r.integer("employee_id")] = r.text("at");
    return out;
}

std::vector<Recipient> recipients(db::Connection& conn, const db::Row& company,
                                  std::int64_t run_id) {
    const auto already = already_sent(conn, company.integer("id"), run_id);
    std::map<std::int64_t, db::Row> employees;
    for (auto& e : conn.query("SELECT * FROM employees WHERE id IN (SELECT employee_id FROM "
                              "pay_lines WHERE run_id=?)",
                              {run_id}))
        employees.emplace(e.integer("id"), std::move(e));
    std::vector<Recipient> out;
    for (auto& line : engine::run_lines(conn, run_id)) {
        Recipient r;
        const std::int64_t emp_id = line.row.integer("employee_id");
        r.line = std::move(line);
        auto e = employees.find(emp_id);
        if (e != employees.end())
            r.employee = e->second;
        const auto a = already.find(emp_id);
        if (a != already.end())
            r.already = a->second;
        r.email = text::strip(r.employee.has("email") ? r.employee.text("email") : "");
        const bool opted = db::flag(r.employee, "email_stubs");
        const bool address = valid_email(r.email);
        // Only asked when it can decide the reason: opening a random PIN reads the vault.
        std::optional<bool> password;
        auto has_password = [&] {
            if (!password)
                password = stub_password_for(conn, company, r.employee).has_value();
            return *password;
        };
        if (r.already)
            r.reason = r.employee.text("first_name") + " " + r.employee.text("last_name") +
                       " already received a stub for this pay date on " + dates::us(*r.already);
        else if (!opted)
            r.reason = "Not set to receive emailed stubs";
        else if (!address)
            r.reason = "No valid email address";
        else if (!has_password())
            r.reason = pin_kind_for(company, r.employee) == "random"
                           ? "No password for the PDF: a random PIN is chosen but no PIN has been "
                             "made for this employee (open the employee > Stub PDF PIN)"
                           : "No password for the PDF: no SSN or ZIP code is on file";
        r.eligible = r.reason.empty();
        r.can_correct = r.already && opted && address && has_password();
        out.push_back(std::move(r));
    }
    return out;
}

std::map<std::int64_t, db::Row> last_status(db::Connection& conn, std::int64_t run_id) {
    std::map<std::int64_t, db::Row> out;
    for (auto& r : conn.query("SELECT * FROM email_log WHERE run_id=? ORDER BY id", {run_id}))
        out[r.integer("employee_id")] = std::move(r);
    return out;
}

SendResult send_run(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                    const SendOptions& options) {
    const auto run = engine::get_run(conn, run_id);
    if (!run || run->integer("company_id") != company.integer("id"))
        throw EmailError("Payroll not found.");
    const std::string status = run->text("status");
    if (status != "final")
        throw EmailError("Only finalized payrolls can be emailed (this one is " + status + ").");
    if (run->text("run_type") == "imported")
        throw EmailError(engine::IMPORTED_NO);
    const auto missing = smtp_ready(company);
    if (!missing.empty())
        throw EmailError("Set up Email settings first (missing: " + text::join(missing, ", ") +
                         ").");

    // Work the caller left pending is committed now: every log row is committed on its own.
    if (conn.in_transaction())
        conn.commit();
    expire_claims(conn, run_id);

    const auto recs = recipients(conn, company, run_id);
    const std::set<std::int64_t> chosen(options.corrected_ids.begin(), options.corrected_ids.end());
    const std::set<std::int64_t> asked(options.resend_ids.begin(), options.resend_ids.end());
    const auto last = last_status(conn, run_id);
    std::vector<const Recipient*> kept;
    std::set<std::int64_t> named, again;
    int held = 0;
    for (const auto& r : recs) {
        const std::int64_t emp = r.employee_id();
        const bool picked = chosen.count(emp) != 0;
        if (r.already && !picked)
            ++held;
        if (!(r.eligible || (r.can_correct && picked)))
            continue;
        if (options.employee_ids && !options.employee_ids->count(emp))
            continue;
        const auto l = last.find(emp);
        const std::string latest = l == last.end() ? "" : l->second.text("status");
        const bool asked_again = asked.count(emp) != 0;
        if (options.only_failed && latest != "failed" && !(latest == UNKNOWN && asked_again))
            continue;
        // Sent once per payroll: a second send passes over whoever already has theirs, or may
        // have it, unless the user chose them by name after seeing that attempt.
        const bool by_name = (r.already && picked) || options.employee_ids.has_value();
        const RepeatUpTo upto{by_name ? options.seen_log_id : 0,
                              asked_again ? options.seen_log_id : 0};
        if (l != last.end() && settled(l->second, upto))
            continue;
        if (by_name)
            named.insert(emp);
        if (asked_again)
            again.insert(emp);
        kept.push_back(&r);
    }
    return StubRun(conn, company, *run, options)
        .go(std::move(kept), held, std::move(named), std::move(again));
}

} // namespace tw::mailer
