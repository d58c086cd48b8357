// The E-mail settings page: the company's outgoing mail account, the stub e-mails' wording and
// locking, the accountant's address and password, and a test message. The account password is
// sealed when saved and never comes back to the page, the log or the change history.
#include "views/main/main.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "output/acctsend/settings.hpp"
#include "output/mail/mailer.hpp"
#include "store/audit.hpp"
#include "store/secretbox.hpp"
#include "store/transaction.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

// The text settings taken from the form as typed (blanks at both ends removed).
const std::array<const char*, 7> EMAIL_TEXT = {
    "email_smtp_host", "email_username",    "email_from_name", "email_from_address",
    "email_reply_to",  "email_subject_tpl", "email_body_tpl"};

// Every column this page may write; the update is built from these names only.
const std::array<const char*, 17> WRITABLE = {
    "email_smtp_host",    "email_username",    "email_from_name",  "email_from_address",
    "email_reply_to",     "email_subject_tpl", "email_body_tpl",   "email_smtp_port",
    "email_security",     "email_pin_kind",    "email_pin_length", "email_auto_send",
    "email_password_enc", "acct_email",        "acct_zip",         "acct_zip_remind",
    "acct_password_enc"};
// Named apart from WRITABLE because two places need it: writable() lets it through and
// NOT_COMPARED keeps it out of the field-by-field history.
constexpr const char* ACCT_PASSWORD_SET = "acct_password_set";

// Values that go into a message's header lines as typed: a line break there would start a
// header of its own, so these must be one line. (The Reply-to is an address, and an address with
// a blank or a line break in it is refused as not valid.)
const std::array<std::pair<const char*, const char*>, 2> HEADER_VALUES = {
    {{"email_subject_tpl", "Email subject"}, {"email_from_name", "From name"}}};

// The values read_form accepts. The list of choices built in show() must offer the same ones, or
// the page would present a choice that is then refused.
const std::array<const char*, 3> SECURITY = {"starttls", "ssl", "none"};

// Kept out of the change history field by field: sealed values and the date a password was set.
const std::array<const char*, 3> NOT_COMPARED = {"email_password_enc", "acct_password_enc",
                                                 ACCT_PASSWORD_SET};

constexpr const char* EXAMPLE_SERVER = "smtp.gmail.com";

// A refused form comes back to the page as typed, with each sentence beside its field; the
// passwords typed with it are never kept.
constexpr const char* KEPT_FORM = "email_settings";
// A made-up field name stored among the kept fields, once for each refusal and in the same order
// as the sentences. Shown::said() pairs the two by position.
constexpr const char* REFUSED_FIELD = "_refused_field";
// These are the form's field names, not the columns the sealed values are stored in.
const std::array<const char*, 3> SECRET_FIELDS = {"email_password", "acct_pw", "acct_pw2"};

using Values = std::vector<std::pair<std::string, db::Value>>;
using Refusal = acctsend::Refusal;

// Guards the column names that save() joins into its SQL text, including those handed over by
// acctsend.
bool writable(const std::string& column) {
    return column == ACCT_PASSWORD_SET ||
           std::find_if(WRITABLE.begin(), WRITABLE.end(),
                        [&](const char* c) { return column == c; }) != WRITABLE.end();
}

// Password changes get history entries of their own in save(), which tell that something changed
// but not the value.
bool compared(const std::string& column) {
    return std::find_if(NOT_COMPARED.begin(), NOT_COMPARED.end(),
                        [&](const char* c) { return column == c; }) == NOT_COMPARED.end();
}

std::string col(const db::Row& row, const char* name) {
    return row.has(name) ? row.text(name) : std::string();
}

// A box that was not posted and one posted with an empty value both count as unticked.
bool ticked(const web::MultiDict& f, const std::string& key) {
    return !f.get_or(key).empty();
}

bool has_line_break(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

web::Response back(web::Request& rq) {
    return web::redirect(rq.url_for("main.email_settings"));
}

// An IPv6 address, bracketed or not: its colons are part of the name.
bool ipv6_literal(std::string host) {
    // The size test leaves a bare "[]" as it is, so it goes on to fail as an address instead of
    // being cut down to nothing.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    // inet_pton gives 1 only for a well-formed address; 0 means the text is not one.
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// The server name's problem, or "".
std::string host_problem(const std::string& host) {
    if (const auto at = host.find('@'); at != std::string::npos) {
        std::string fixed = host;
        fixed[at] = '.';
        return "The SMTP server looks like an email address. A server name has dots instead of @, "
               "for example " +
               fixed + ".";
    }
    // The cast matters: isspace is undefined for a negative char, which a byte of an accented
    // letter can be.
    const bool blank = std::any_of(host.begin(), host.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    });
    // "mail.example.com:587" is refused for its colon, while "::1" and "[::1]" pass as addresses.
    const bool colon = host.find(':') != std::string::npos && !ipv6_literal(host);
    // An empty name is accepted, so a company can save the page without a mail server.
    if (!host.empty() && (blank || colon || host.find('/') != std::string::npos))
        return std::string("The SMTP server is just the server's name, for example ") +
               EXAMPLE_SERVER +
               " (no spaces, http:// or port number; the port goes in its own box).";
    return "";
}

// What one posted form comes to. The values may include refused ones, so they must be saved only
// when errors is empty. The port and security are the ones in force after the save, posted or not,
// for the warning that follows it.
struct Reading {
    Values values;
    std::vector<Refusal> errors;
    std::optional<std::string> acct_note;
    std::optional<bool> password_set; // true: a new one sealed; false: removed
    std::int64_t port = 587;
    std::string security;
};

// Goes through the whole form without stopping at the first problem, so the owner sees every
// refusal at once. Nothing is written to the company here; save() does that.
Reading read_form(web::Request& rq, const web::MultiDict& f) {
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    Reading r;
    // A setting the form doesn't carry keeps its stored value; the checks that join several
    // settings read the stored value of the ones not posted.
    std::map<std::string, std::string> value;
    // Remembers which text settings came with this form. The checks on a single setting look here
    // first, so a bad value already stored doesn't refuse a form that never showed it.
    std::set<std::string> posted;
    for (const char* key : EMAIL_TEXT) {
        const auto sent = f.get(key);
        if (!sent) {
            value[key] = col(company, key);
            continue;
        }
        // Browsers post line breaks in a text box as CR LF. The body is stored with LF alone, so
        // saving an unchanged text doesn't show up as a change.
        std::string v = *sent;
        if (std::string(key) == "email_body_tpl")
            v = text::replace_all(v, "\r\n", "\n");
        value[key] = text::strip(v);
        posted.insert(key);
        r.values.emplace_back(key, value[key]);
    }
    // An emptied box means 587, while "0" or "70000" is refused with the message given here.
    if (const auto sent = f.get("email_smtp_port")) {
        const auto port = web::fields::whole_number(
            *sent, web::fields::WholeNumberRule(1, 65535, "Port must be a number from 1 to 65535")
                       .empty_means("587")
                       .digits_at_most(9));
        if (port) {
            r.port = *port;
            r.values.emplace_back("email_smtp_port", r.port);
        } else {
            r.errors.push_back({"email_smtp_port", port.error});
        }
    } else {
        // The stored port is read only for the later warning and isn't added to the values, so the
        // column stays as it was. If it can't be read as a number, 587 stands in.
        r.port = numbers::read_id(text::strip(col(company, "email_smtp_port"))).value_or(587);
    }

    // The reference stays good through the later value[...] lookups, as a std::map doesn't move
    // its entries when others are added.
    const std::string& host = value["email_smtp_host"];
    if (posted.count("email_smtp_host"))
        if (auto problem = host_problem(host); !problem.empty())
            r.errors.push_back({"email_smtp_host", problem});

    const auto security = f.get("email_security");
    r.security = security ? *security : col(company, "email_security");
    // Only a missing stored value falls back to starttls. A posted empty value is left empty and
    // so refused just below.
    if (r.security.empty() && !security)
        r.security = "starttls";
    if (security) {
        if (std::find(SECURITY.begin(), SECURITY.end(), r.security) == SECURITY.end())
            r.errors.push_back({"email_security", "Choose a security type"});
        // Added even when just refused; the error keeps the whole set from being saved.
        r.values.emplace_back("email_security", r.security);
    }
    // Refuses a login over an unencrypted connection unless the server is this same computer. It
    // joins three settings, so it runs when any of them is posted and takes the others from
    // storage: posting only a username while "none" and "mail.example.com" are stored is refused,
    // with the sentence beside the security box.
    if ((security || posted.count("email_username") || posted.count("email_smtp_host")) &&
        r.security == "none" && !value["email_username"].empty() && !mailer::loopback(host))
        r.errors.push_back({"email_security", mailer::PLAIN_LOGIN_REFUSED});

    // Both addresses may be left empty; only a filled one has to be valid.
    for (const auto& [key, label] : {std::pair{"email_from_address", "From address"},
                                     std::pair{"email_reply_to", "Reply-to"}}) {
        const std::string& addr = value[key];
        if (posted.count(key) && !addr.empty() && !mailer::valid_email(addr))
            r.errors.push_back({key, std::string(label) + " is not a valid email address"});
    }
    for (const auto& [key, label] : HEADER_VALUES)
        if (posted.count(key) && has_line_break(value[key]))
            r.errors.push_back({key, std::string(label) + " must be on one line"});

    if (const auto kind = f.get("email_pin_kind")) {
        const auto& kinds = mailer::pin_kinds();
        if (std::none_of(kinds.begin(), kinds.end(),
                         [&](const mailer::PinKind& k) { return k.key == *kind; }))
            r.errors.push_back({"email_pin_kind", "Choose what the PDF password is"});
        r.values.emplace_back("email_pin_kind", *kind);
    }
    // An emptied box means the longest PIN allowed, matching what show() selects when nothing is
    // stored.
    if (const auto length = f.get("email_pin_length")) {
        const std::string message = "PIN length must be " + std::to_string(mailer::PIN_MIN) +
                                    " to " + std::to_string(mailer::PIN_MAX) + " digits";
        const auto n = web::fields::whole_number(
            *length, web::fields::WholeNumberRule(mailer::PIN_MIN, mailer::PIN_MAX, message)
                         .empty_means(std::to_string(mailer::PIN_MAX))
                         .digits_at_most(9));
        if (n)
            r.values.emplace_back("email_pin_length", *n);
        else
            r.errors.push_back({"email_pin_length", n.error});
    }
    // Written on every save, unlike the settings above: an unticked box is simply not posted, so
    // its absence can't be told from "off". It also means the list of values is never empty, which
    // the UPDATE in save() relies on.
    r.values.emplace_back("email_auto_send", std::int64_t(ticked(f, "email_auto_send") ? 1 : 0));

    // The accountant's settings are checked elsewhere but join the same lists, so one bad field on
    // either side refuses the whole form and both sides are saved in one update.
    auto acct = acctsend::settings_from_form(conn, company, f.items());
    for (auto& e : acct.errors)
        r.errors.push_back(std::move(e));
    for (auto& v : acct.values)
        r.values.push_back(std::move(v));
    r.acct_note = acct.note;

    // Sealed only once everything else is known to be good: a refused form keeps nothing.
    if (r.errors.empty()) {
        // Removing wins over a password typed in the same form. With neither, the column isn't
        // among the values and the stored password stays. The password is sealed exactly as typed,
        // without the stripping the text settings get, since a blank may belong to it.
        if (ticked(f, "clear_password")) {
            r.values.emplace_back("email_password_enc", std::string());
            r.password_set = false;
        } else if (const std::string pw = f.get_or("email_password"); !pw.empty()) {
            r.values.emplace_back("email_password_enc", secretbox::encrypt(conn, pw));
            r.password_set = true;
        }
    }
    return r;
}

// Writes the columns and their history in one transaction. The row passed as before must be the
// one read ahead of the update, as the old values in the history come from it.
void save(db::Connection& conn, const db::Row& before, const Reading& r) {
    const std::int64_t cid = before.integer("id");
    std::string sql = "UPDATE companies SET ";
    db::Params params;
    audit::Fields compared_fields;
    for (const auto& [column, value] : r.values) {
        // Column names can't be bound as parameters and go into the statement as text, so an
        // unknown one stops the save before any SQL runs. It is a logic_error, which post()
        // doesn't catch, because no form entry should be able to cause it.
        if (!writable(column))
            throw std::logic_error("not a column of the e-mail settings: " + column);
        // An empty params marks the first column, so the name must be added before its value is
        // pushed: two columns give "a=?, b=?".
        sql += (params.empty() ? "" : ", ") + column + "=?";
        params.push_back(value);
        if (compared(column))
            compared_fields.emplace_back(column, value);
    }
    sql += " WHERE id=?";
    // The id has to be pushed last, to match the placeholder in the WHERE clause.
    params.push_back(cid);
    db::Transaction tx(conn);
    // Exactly one row must change. None means the company went away after this request loaded it,
    // and the throw leaves before the commit.
    if (tx.execute(sql, params) != 1)
        throw UserError("The company was not found: it may have been deleted. Nothing was saved.");
    audit::log_changes(conn, "company", cid, before, compared_fields,
                       {.company_id = cid, .default_kind = "company", .note = "Email settings"});
    if (r.acct_note)
        audit::log(conn, "company",
                   {.company_id = cid,
                    .entity = "company",
                    .entity_id = cid,
                    .field = "acct_password",
                    .note = *r.acct_note});
    // This asks whether the optional holds a value, not whether that value is true: a removal
    // holds false and must be recorded too.
    if (r.password_set)
        audit::log(conn, "company",
                   {.company_id = cid,
                    .entity = "company",
                    .entity_id = cid,
                    .field = "email_password",
                    .note = *r.password_set ? "Email password changed" : "Email password removed"});
    // The history entries are written before this point, so the settings and their record are kept
    // together or not at all.
    tx.commit();
}

// Reads the company again because rq.g.company was loaded before the save; with that row the test
// would go out with the old settings. A failed test becomes a message on the page and leaves the
// saved settings in place.
void send_test(web::Request& rq) {
    auto& conn = *rq.g.conn;
    std::string to = text::strip(rq.form().get_or("test_to"));
    try {
        const auto company = db::get_company(conn, rq.g.company->integer("id"));
        if (!company)
            throw mailer::EmailError("The company was not found.");
        // With no recipient typed, the test goes to the company's own From address.
        if (to.empty())
            to = text::strip(col(*company, "email_from_address"));
        mailer::send_test(conn, *company, to);
        rq.flash("Test email sent to " + to + ". Check that inbox (and its spam folder).",
                 "success");
    } catch (const mailer::EmailError& e) {
        rq.flash(std::string("Test email failed: ") + e.what(), "error");
    } catch (const std::invalid_argument& e) {
        // a value that can't go into a message (a line break in the company's name)
        rq.flash(std::string("Test email failed: ") + e.what(), "error");
    }
}

bool secret(const std::string& field) {
    return std::find_if(SECRET_FIELDS.begin(), SECRET_FIELDS.end(),
                        [&](const char* s) { return field == s; }) != SECRET_FIELDS.end();
}

// Keeps what was typed, less the passwords, and each sentence with the field it belongs beside.
void keep_refused(web::Request& rq, const web::MultiDict& f, const std::vector<Refusal>& errors) {
    typed_form::Fields kept;
    // A posted field that bears the marker's name is dropped too, as it would shift the pairing of
    // fields and sentences.
    for (const auto& [k, v] : f.items())
        if (!secret(k) && k != REFUSED_FIELD)
            kept.emplace_back(k, v);
    std::vector<std::string> sentences;
    for (const auto& e : errors) {
        // Both lists grow in the same step, which keeps the nth marker and the nth sentence
        // together.
        kept.emplace_back(REFUSED_FIELD, e.field);
        sentences.push_back(e.sentence);
    }
    typed_form::keep(rq, KEPT_FORM, kept, sentences);
}

// Ends in a redirect on every path, so reloading the page afterwards doesn't post the form again.
// A refused form is kept for show() to pick up on the request that follows.
web::Response post(web::Request& rq) {
    const auto& f = rq.form();
    const Reading r = read_form(rq, f);
    if (!r.errors.empty()) {
        for (const auto& e : r.errors)
            rq.flash(e.sentence, "error");
        keep_refused(rq, f, r.errors);
        return back(rq);
    }
    try {
        save(*rq.g.conn, *rq.g.company, r);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return back(rq);
    }
    rq.flash("Email settings saved.", "success");
    // Runs after the save and only warns: an unusual pair of port and security is still stored.
    if (auto warning = mailer::security_warning(std::to_string(r.port), r.security);
        !warning.empty())
        rq.flash(warning, "warning");
    // The test comes last because it sends with what is stored, so the form must be valid and
    // saved first.
    if (f.get_or("action") == "test") {
        send_test(rq);
    }
    return back(rq);
}

// If the current value matches no item, none is marked as selected; a refused form can bring such
// a value back.
json choice_list(const std::vector<std::pair<std::string, std::string>>& items,
                 const std::string& current) {
    json out = json::array();
    for (const auto& [value, label] : items)
        out.push_back({{"value", value}, {"label", label}, {"selected", value == current}});
    return out;
}

// What a box shows: what was typed into a refused form, else what is stored; and the sentences
// the form was refused with, by field.
struct Shown {
    // Both members are references, so the row and the kept form must outlive this object. In
    // show() the kept form is a local declared before it.
    const db::Row& c;
    const std::optional<typed_form::Kept>& kept;

    // Null means there is no refused form or that it didn't carry this field. A field that was
    // posted empty gives a pointer to an empty string, and the callers depend on that difference.
    const std::string* typed(const char* key) const {
        if (kept)
            for (const auto& [k, v] : kept->fields)
                if (k == key)
                    return &v;
        return nullptr;
    }
    std::string text(const char* key) const {
        // A box the owner emptied shows empty again, not refilled with the stored value.
        const std::string* t = typed(key);
        return t ? *t : col(c, key);
    }
    // A tick box of a refused form shows as it was posted (an unticked box is not posted); the
    // zip boxes only when the form carried them.
    bool on(const char* key, std::int64_t fallback, const char* shown_marker = nullptr) const {
        // With a marker given, a box missing from the kept form counts as unticked only if the
        // marker was posted. Without acct_zip_shown the form never offered the zip boxes, so they
        // show what is stored.
        if (kept && (!shown_marker || typed(shown_marker))) {
            const std::string* t = typed(key);
            return t && !t->empty();
        }
        // The fallback serves a missing column as well as a null one; this is how acct_zip_remind
        // starts out ticked and acct_zip doesn't.
        return c.has(key) && !c.is_null(key) ? c.integer(key, fallback) != 0 : fallback != 0;
    }
    json said() const {
        json out = json::object();
        if (!kept)
            return out;
        // Counts the markers alone, not all fields. If the port and then the server name were
        // refused, the first marker takes sentence 0 and the second takes sentence 1, whatever
        // fields lie before them.
        std::size_t i = 0;
        for (const auto& [k, v] : kept->fields) {
            if (k != REFUSED_FIELD)
                continue;
            if (i < kept->refused.size()) {
                const std::string& sentence = kept->refused[i];
                // Several sentences for one field are joined with a blank. The right side is
                // evaluated before out[v] creates the key, so contains() still tells whether an
                // earlier sentence is there.
                out[v] = out.contains(v) ? out[v].get<std::string>() + " " + sentence : sentence;
            }
            ++i;
        }
        return out;
    }
};

web::Response show(web::Request& rq) {
    const db::Row& c = *rq.g.company;
    const auto kept = typed_form::take(rq, KEPT_FORM);
    const Shown shown{c, kept};
    // The same default read_form uses for a company with nothing stored, so the page shows the
    // setting that is in force.
    std::string security = shown.text("email_security");
    if (security.empty())
        security = "starttls";
    std::string pin_kind = shown.text("email_pin_kind");
    if (pin_kind.empty())
        pin_kind = "ssn_zip";
    json presets = json::array();
    for (const auto& p : mailer::presets())
        presets.push_back({{"key", p.key},
                           {"label", p.label},
                           {"host", p.host},
                           {"port", p.port},
                           {"security", p.security},
                           {"help", p.help}});
    std::vector<std::pair<std::string, std::string>> kinds;
    for (const auto& k : mailer::pin_kinds())
        kinds.emplace_back(k.key, k.label);
    json lengths = json::array();
    std::string length = shown.text("email_pin_length");
    if (length.empty())
        length = std::to_string(mailer::PIN_MAX);
    // Compared as text because the length may come from a refused form and needn't be a number;
    // then no entry is selected.
    for (int n = mailer::PIN_MIN; n <= mailer::PIN_MAX; ++n)
        lengths.push_back({{"value", n}, {"selected", std::to_string(n) == length}});
    std::string port = shown.text("email_smtp_port");
    // The default fills in only for a company with no stored port. A box posted empty with a
    // refused form stays empty, as it was typed.
    if (port.empty() && !shown.typed("email_smtp_port"))
        port = "587";
    // Only what the form shows; the sealed passwords never reach the page, and typed ones are
    // never kept for it.
    json view = {
        {"email_smtp_host", shown.text("email_smtp_host")},
        {"email_smtp_port", port},
        {"email_username", shown.text("email_username")},
        {"email_from_name", shown.text("email_from_name")},
        {"email_from_address", shown.text("email_from_address")},
        {"email_reply_to", shown.text("email_reply_to")},
        {"email_subject_tpl", shown.text("email_subject_tpl")},
        {"email_body_tpl", shown.text("email_body_tpl")},
        {"email_auto_send", shown.on("email_auto_send", 0)},
        {"acct_email", shown.text("acct_email")},
        {"acct_zip", shown.on("acct_zip", 0, "acct_zip_shown")},
        {"acct_zip_remind", shown.on("acct_zip_remind", 1, "acct_zip_shown")},
        {"acct_password_set", col(c, "acct_password_set")},
        {"has_acct_password", !col(c, "acct_password_enc").empty()},
        {"name", col(c, "name")},
    };
    // For both account passwords the page learns only whether one is stored, and this is read from
    // the company's row, not from the refused form.
    return rq.render(
        "email_settings.html",
        {{"title", "Email settings"},
         {"c", view},
         {"securities",
          choice_list({{"starttls", "STARTTLS"}, {"ssl", "SSL/TLS"}, {"none", "None"}}, security)},
         {"presets", presets},
         {"pin_kinds", choice_list(kinds, pin_kind)},
         {"pin_lengths", lengths},
         {"has_password", !col(c, "email_password_enc").empty()},
         {"acct_min", acctsend::MIN_PASSWORD},
         {"said", shown.said()},
         {"default_subject", mailer::DEFAULT_SUBJECT},
         {"default_body", mailer::DEFAULT_BODY},
         {"action", rq.url_for("main.email_settings")}});
}

} // namespace

// The one place that checks for a company and a connection; post(), show() and what they call
// dereference both without asking again. The plain path is used when the companies page has no
// registered endpoint to build an address from.
web::Response email_settings(web::Request& rq) {
    if (!rq.g.company || !rq.g.conn)
        return web::redirect(rq.app.router.has_endpoint("main.companies")
                                 ? rq.url_for("main.companies")
                                 : "/companies");
    return rq.method == "POST" ? post(rq) : show(rq);
}

// GET and POST share one endpoint, so the redirect made by back() returns to the same address and
// is answered by show().
void email_routes(web::Blueprint& bp) {
    bp.route("/company/email", {"GET", "POST"}, "email_settings", email_settings);
}

} // namespace tw::views::main
