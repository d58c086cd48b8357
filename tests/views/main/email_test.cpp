// The E-mail settings page through the real application: the checks of every setting, the sealed
// account and accountant passwords (never on the page, never in the history), the change history,
// and the test message sent to a real mail server on loopback.
#include "support/real_app.hpp"
#include "support/smtp_server.hpp"

#include "core/text.hpp"
#include "output/acctsend/settings.hpp"
#include "output/mail/mailer.hpp"
#include "store/secretbox.hpp"

#include <algorithm>

using namespace tw;
using namespace tw::testing_views;
using tw::testing::closed_port;
using tw::testing::SmtpServer;

namespace {

using Flash = std::pair<std::string, std::string>;
using Flashes = std::vector<Flash>;
using Fields = std::vector<std::pair<std::string, std::string>>;

const char* PORT_MESSAGE = "Port must be a number from 1 to 65535";
const char* JUST_THE_NAME = "The SMTP server is just the server's name, for example "
                            "smtp.gmail.com (no spaces, http:// or port number; the port goes in "
                            "its own box).";

// GoogleTest builds a new fixture object for each test, so the tests share no company, session or
// history. Tests judge a post from up to three sides: the flashes it leaves, the page served
// afterwards, and the row read straight from the database.
class EmailSettings : public ::testing::Test {
protected:
    // Declared before the browser, so it is built first and destroyed last.
    RealApp real;
    std::int64_t acme = 0;
    Browser b;
    const std::string url = "/company/email";

    // The company gets nothing but a name, so its email columns start at the table's own defaults.
    // Later checks lean on this: after refused forms the server and both sealed passwords must
    // still read as empty text.
    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name) VALUES ('Acme')");
        b = real.as("owner", "owner");
    }
    // A whole form as the page sends it, with `changes` replacing or adding fields and the
    // fields named in `drop` left out.
    std::string body(const Fields& changes = {}, const std::vector<std::string>& drop = {}) {
        // These defaults pass the checks with no warning, since port 587 goes with starttls. Both
        // password boxes are blank. acct_zip_shown is posted without acct_zip, which is how the
        // page reports a zip box that was shown but left unticked.
        Fields f = {{"email_smtp_host", "smtp.acme.example"},
                    {"email_smtp_port", "587"},
                    {"email_security", "starttls"},
                    {"email_username", "payroll@acme.example"},
                    {"email_password", ""},
                    {"email_from_name", "Acme Payroll"},
                    {"email_from_address", "payroll@acme.example"},
                    {"email_reply_to", ""},
                    {"email_subject_tpl", ""},
                    {"email_body_tpl", ""},
                    {"email_pin_kind", "ssn_zip"},
                    {"email_pin_length", "12"},
                    {"acct_email", ""},
                    {"acct_zip_shown", "1"},
                    {"acct_zip_remind", "1"},
                    {"acct_pw", ""},
                    {"acct_pw2", ""},
                    {"action", "save"}};
        // A change overwrites the field of the same name in place, so a name is sent once. When
        // the changes repeat a name the later entry wins, which loopback_body relies on.
        for (const auto& [k, v] : changes) {
            auto it = std::find_if(f.begin(), f.end(), [&](const auto& p) { return p.first == k; });
            if (it == f.end())
                f.emplace_back(k, v);
            else
                it->second = v;
        }
        // Dropping is done after the changes, so a field named in both is left out. The separator
        // depends on whether something was already written, so dropping the first field leaves no
        // leading ampersand. Values are quoted, which lets line breaks and non-ASCII text through;
        // names are written as they stand.
        std::string out;
        for (const auto& [k, v] : f)
            if (std::find(drop.begin(), drop.end(), k) == drop.end())
                out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        return out;
    }
    // Saved and refused forms alike must redirect back to the page, so the flashes are what tells
    // them apart. The checks are EXPECT because an ASSERT can't be used in a function that returns
    // a value.
    Flashes post(const std::string& form_body) {
        auto reply = b.post(url, form_body);
        EXPECT_EQ(reply.status, 302);
        EXPECT_EQ(reply.location(), url);
        return real.flashes(b);
    }
    // Opens its own connection on each call, so a test sees what was written to the database and
    // not a row read earlier. The row must exist, as the result is dereferenced at once.
    db::Row company() {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM companies WHERE id=?", {acme});
    }
    std::string open(const std::string& token) {
        auto c = db::connect(real.db_path);
        return secretbox::decrypt(c, token);
    }
    // The condition is pasted into the SQL as it stands, so text values in it need their own
    // single quotes. With no argument it counts all the rows.
    std::int64_t history(const std::string& where = "1=1") {
        return real.count("SELECT COUNT(*) FROM change_log WHERE " + where);
    }
    // Writes the row directly, past the form and its checks, to give a test a stored server before
    // it posts. The user name is emptied along with the encryption, the pair the form accepts as
    // no sign-in.
    void mail_to(int port) {
        real.insert("UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
                    "email_security='none', email_username='', "
                    "email_from_address='payroll@acme.example' WHERE id=?",
                    {std::int64_t(port), acme});
    }
    // A form that keeps the loopback server set by mail_to.
    std::string loopback_body(int port, const Fields& more = {}) {
        // The caller's fields go after the loopback ones, and body() applies them in order, so a
        // caller can override even the server or port given here.
        Fields f = {{"email_smtp_host", "127.0.0.1"},
                    {"email_smtp_port", std::to_string(port)},
                    {"email_security", "none"},
                    {"email_username", ""}};
        f.insert(f.end(), more.begin(), more.end());
        return body(f);
    }
};

// Tests compare the whole list of flashes, so expecting this one alone also proves that no warning
// or error came with it.
const Flash SAVED = {"Email settings saved.", "success"};

// Covers the tidying done on the way in: blanks around the subject are trimmed, CRLF in the
// message becomes LF and its last line end goes, and an empty port is filled in.
TEST_F(EmailSettings, AGoodFormIsSavedAsTyped) {
    EXPECT_EQ(post(body({{"email_subject_tpl", "  Stub for {pay_date}  "},
                         {"email_body_tpl", "Hi {first_name},\r\n\r\nAttached.\r\n"},
                         {"email_smtp_port", ""},
                         {"email_auto_send", "1"}})),
              Flashes{SAVED});
    auto c = company();
    EXPECT_EQ(c.text("email_smtp_host"), "smtp.acme.example");
    EXPECT_EQ(c.integer("email_smtp_port"), 587) << "an empty port is 587";
    EXPECT_EQ(c.text("email_subject_tpl"), "Stub for {pay_date}");
    EXPECT_EQ(c.text("email_body_tpl"), "Hi {first_name},\n\nAttached.") << "LF line ends only";
    EXPECT_EQ(c.integer("email_auto_send"), 1);
    // The form had acct_zip_shown but no acct_zip, which reads as an unticked box and stores 0.
    EXPECT_EQ(c.integer("acct_zip"), 0);
    EXPECT_EQ(c.integer("acct_zip_remind"), 1);
    // One save can change several settings, so the test asks for at least one history row and not
    // an exact number.
    EXPECT_GT(history("kind='company' AND entity='company' AND note='Email settings'"), 0);
}

// Each case spoils an otherwise good form, and the expected list holds one error, so a second
// sentence set off by the same value would fail the case too.
TEST_F(EmailSettings, EachBadValueIsRefusedWithItsSentence) {
    struct Case {
        std::string what;
        Fields fields;
        std::string message;
    };
    // The numbers sit just outside their ranges: 0 and 65536 for the port, 5 and 13 for the PIN
    // length. "12abc" shows that digits at the start are not enough. The case with security "none"
    // needs no other change, because body() already supplies a user name and a server that isn't
    // this computer.
    const std::vector<Case> cases = {
        {"port 0", {{"email_smtp_port", "0"}}, PORT_MESSAGE},
        {"port 65536", {{"email_smtp_port", "65536"}}, PORT_MESSAGE},
        {"port abc", {{"email_smtp_port", "abc"}}, PORT_MESSAGE},
        {"port 12abc", {{"email_smtp_port", "12abc"}}, PORT_MESSAGE},
        {"port -25", {{"email_smtp_port", "-25"}}, PORT_MESSAGE},
        {"server as an address",
         {{"email_smtp_host", "smtp@gmail.com"}},
         "The SMTP server looks like an email address. A server name has dots instead of @, for "
         "example smtp.gmail.com."},
        {"server with a port", {{"email_smtp_host", "smtp.gmail.com:587"}}, JUST_THE_NAME},
        {"server with a blank", {{"email_smtp_host", "smtp gmail.com"}}, JUST_THE_NAME},
        {"server as a link", {{"email_smtp_host", "https//smtp.gmail.com"}}, JUST_THE_NAME},
        {"unknown security", {{"email_security", "tls"}}, "Choose a security type"},
        {"password without encryption", {{"email_security", "none"}}, mailer::PLAIN_LOGIN_REFUSED},
        {"bad From address",
         {{"email_from_address", "payroll"}},
         "From address is not a valid email address"},
        {"bad Reply-to", {{"email_reply_to", "a@b"}}, "Reply-to is not a valid email address"},
        {"Reply-to carrying a header",
         {{"email_reply_to", "a@b.example\r\nBcc: all@evil.example"}},
         "Reply-to is not a valid email address"},
        {"subject carrying a header",
         {{"email_subject_tpl", "Your stub\r\nBcc: all@evil.example"}},
         "Email subject must be on one line"},
        {"From name carrying a header",
         {{"email_from_name", "Acme\nBcc: all@evil.example"}},
         "From name must be on one line"},
        {"unknown PDF password",
         {{"email_pin_kind", "birthday"}},
         "Choose what the PDF password is"},
        {"PIN too short", {{"email_pin_length", "5"}}, "PIN length must be 6 to 12 digits"},
        {"PIN too long", {{"email_pin_length", "13"}}, "PIN length must be 6 to 12 digits"},
        {"PIN not a number", {{"email_pin_length", "ten"}}, "PIN length must be 6 to 12 digits"},
        {"accountant address",
         {{"acct_email", "cpa at example.com"}},
         "Your accountant's email address is not a valid email address."},
        {"short accountant password",
         {{"acct_pw", "short"}, {"acct_pw2", "short"}},
         "The accountant password must be at least 12 characters (it locks names, pay and "
         "SSNs)."},
        {"accountant passwords differ",
         {{"acct_pw", "long enough one"}, {"acct_pw2", "long enough two"}},
         "The two accountant passwords don't match."},
    };
    // The cases run in turn against the same company, so the checks after the loop cover them all:
    // one case that saved something would leave a server name or a history row behind.
    for (const auto& c : cases) {
        Fields f = c.fields;
        // a refused form keeps nothing, not even a password typed with it
        f.emplace_back("email_password", "secret-one");
        EXPECT_EQ(post(body(f)), (Flashes{{c.message, "error"}})) << c.what;
    }
    auto c = company();
    EXPECT_EQ(c.text("email_smtp_host"), "");
    EXPECT_EQ(c.text("email_password_enc"), "");
    EXPECT_EQ(c.text("acct_password_enc"), "");
    // Zero also shows that a refused form writes no history, not only no settings.
    EXPECT_EQ(history(), 0);
}

// The counterpart of the refusals: values close to the limits that must save with no warning. Two
// cases keep the user name with security "none" and pass because the server is this computer.
// "::1" is accepted although its colons could be taken for a port, as in the refused
// "smtp.gmail.com:587".
TEST_F(EmailSettings, AcceptedEdgesOfTheChecks) {
    struct Case {
        std::string what;
        Fields fields;
    };
    const std::vector<Case> cases = {
        {"no server yet", {{"email_smtp_host", ""}}},
        {"no sign-in without encryption", {{"email_security", "none"}, {"email_username", ""}}},
        {"this computer as the server",
         {{"email_security", "none"}, {"email_smtp_host", "localhost"}}},
        {"loopback address", {{"email_security", "none"}, {"email_smtp_host", "::1"}}},
        {"no From address or Reply-to", {{"email_from_address", ""}, {"email_reply_to", ""}}},
        {"a name that isn't plain ASCII", {{"email_from_name", "Zo\u00eb's Caf\u00e9"}}},
        {"an empty PIN length is 12", {{"email_pin_length", ""}}},
    };
    // Each case posts a full form, so what an earlier case stored is overwritten and the cases
    // don't lean on one another.
    for (const auto& c : cases)
        EXPECT_EQ(post(body(c.fields)), Flashes{SAVED}) << c.what;
    EXPECT_EQ(company().integer("email_pin_length"), 12);
}

// A mismatch is advice, not a refusal: the success flash comes first, the warning second, and the
// odd pair is stored exactly as posted.
TEST_F(EmailSettings, APortThatDoesNotSuitTheSecurityIsSavedWithAWarning) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"465", "starttls",
         "Port 465 normally needs Security: SSL/TLS, not STARTTLS. Check your email provider's "
         "settings; sending will probably time out as saved."},
        {"587", "ssl",
         "Port 587 normally needs Security: STARTTLS, not SSL/TLS. Check your email provider's "
         "settings; sending will probably fail with an SSL error as saved."},
    };
    for (const auto& [port, security, warning] : cases) {
        EXPECT_EQ(post(body({{"email_smtp_port", port}, {"email_security", security}})),
                  (Flashes{SAVED, {warning, "warning"}}));
        auto c = company();
        // Read as text so that the stored number can be compared with the string that was posted.
        EXPECT_EQ(c.text("email_smtp_port"), port);
        EXPECT_EQ(c.text("email_security"), security);
    }
}

TEST_F(EmailSettings, FieldsLeftOutKeepTheirValuesExceptTheCheckbox) {
    // The stored values differ from what body() would send, for example PIN length 8 against 12
    // and port 465 against 587. If a left-out field were filled from a default, it would show.
    real.insert("UPDATE companies SET email_pin_kind='random', email_pin_length=8, "
                "email_auto_send=1, acct_zip=1, acct_zip_remind=0, acct_email='cpa@example.com', "
                "email_smtp_host='mail.acme.example', email_smtp_port=465, email_security='ssl', "
                "email_from_address='office@acme.example', email_body_tpl='Hello' WHERE id=?",
                {acme});
    EXPECT_EQ(post(body({}, {"email_pin_kind", "email_pin_length", "acct_zip_shown",
                             "acct_zip_remind", "acct_email", "email_smtp_host", "email_smtp_port",
                             "email_security", "email_from_address", "email_body_tpl"})),
              Flashes{SAVED});
    auto c = company();
    EXPECT_EQ(c.text("email_pin_kind"), "random");
    EXPECT_EQ(c.integer("email_pin_length"), 8);
    EXPECT_EQ(c.integer("email_auto_send"), 0) << "an unticked box is not sent";
    // acct_zip is never in this form, yet it stays 1 because acct_zip_shown was left out too. With
    // the marker and no box it would become 0, so the marker separates "unticked" from "not on the
    // form".
    EXPECT_EQ(c.integer("acct_zip"), 1);
    EXPECT_EQ(c.integer("acct_zip_remind"), 0);
    EXPECT_EQ(c.text("acct_email"), "cpa@example.com");
    EXPECT_EQ(c.text("email_smtp_host"), "mail.acme.example");
    EXPECT_EQ(c.integer("email_smtp_port"), 465);
    EXPECT_EQ(c.text("email_security"), "ssl");
    EXPECT_EQ(c.text("email_from_address"), "office@acme.example");
    EXPECT_EQ(c.text("email_body_tpl"), "Hello");
    EXPECT_EQ(c.text("email_username"), "payroll@acme.example") << "what was posted is saved";
}

TEST_F(EmailSettings, ThePlainSignInCheckReadsTheStoredSettingsNotPosted) {
    real.insert("UPDATE companies SET email_smtp_host='mail.acme.example', "
                "email_security='none', email_username='' WHERE id=?",
                {acme});
    // Only the user name is posted; the outside server and security "none" are already stored.
    // Neither half is refused alone, so the check has to judge the settings as they would stand
    // after the save.
    EXPECT_EQ(post(body({{"email_username", "payroll@acme.example"}},
                        {"email_smtp_host", "email_security"})),
              (Flashes{{mailer::PLAIN_LOGIN_REFUSED, "error"}}));
    EXPECT_EQ(company().text("email_username"), "");
}

TEST_F(EmailSettings, ThePasswordIsSealedAndNeverShownNorInTheHistory) {
    const std::string pw = "app-password-1234";
    EXPECT_EQ(post(body({{"email_password", pw}})), Flashes{SAVED});
    // The sealed text is kept so that the later save with an empty box can be compared with it.
    const std::string token = company().text("email_password_enc");
    EXPECT_TRUE(token.starts_with("dk1:")) << "sealed, not stored as typed";
    EXPECT_EQ(open(token), pw);
    EXPECT_EQ(history("field='email_password' AND note='Email password changed'"), 1);
    // Searches the old and new values of the whole history for the password as typed and for the
    // prefix of sealed text, so not even the sealed form may be logged.
    EXPECT_EQ(history("old_value LIKE '%" + pw + "%' OR new_value LIKE '%" + pw +
                      "%' OR old_value LIKE '%dk1:%' OR new_value LIKE '%dk1:%'"),
              0);

    auto page = b.get(url);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "A password is saved"));
    EXPECT_FALSE(has(page.body, pw));
    EXPECT_FALSE(has(page.body, "dk1:"));
    // The box is there but empty: that a password is saved is told by a sentence, not by filling
    // in the box.
    EXPECT_TRUE(has(page.body, "name=\"email_password\" value=\"\""));

    // An empty box keeps it; saving nothing new writes no history row.
    const auto rows = history();
    EXPECT_EQ(post(body()), Flashes{SAVED});
    // The very same sealed text must remain, not merely one that opens to the same password.
    EXPECT_EQ(company().text("email_password_enc"), token);
    EXPECT_EQ(history(), rows);
}

TEST_F(EmailSettings, RemovingWinsOverANewPassword) {
    // Something has to be stored first, or there would be nothing to remove and no removal to find
    // in the history.
    post(body({{"email_password", "first-password"}}));
    // One form carries both a new password and the remove box. Removing must win, leaving no
    // password at all, neither the first nor the second.
    EXPECT_EQ(post(body({{"email_password", "second-password"}, {"clear_password", "1"}})),
              Flashes{SAVED});
    EXPECT_EQ(company().text("email_password_enc"), "");
    EXPECT_EQ(history("field='email_password' AND note='Email password removed'"), 1);
    EXPECT_FALSE(has(b.get(url).body, "A password is saved"));
}

TEST_F(EmailSettings, TheAccountantPasswordIsSetChangedAndRemoved) {
    // The order matters, since each note depends on what the step before left: set when none is
    // stored, changed when one is, then removed. The last step also types a password without
    // repeating it. That would be refused as not matching, so removing must skip the checks on the
    // typed password.
    const std::vector<std::tuple<Fields, std::string>> steps = {
        {{{"acct_pw", "twelve chars!"}, {"acct_pw2", "twelve chars!"}}, "Accountant password set"},
        {{{"acct_pw", "another twelve"}, {"acct_pw2", "another twelve"}},
         "Accountant password changed"},
        {{{"acct_pw_clear", "1"}, {"acct_pw", "ignored password"}}, "Accountant password removed"},
    };
    for (const auto& [fields, note] : steps) {
        EXPECT_EQ(post(body(fields)), Flashes{SAVED}) << note;
        EXPECT_EQ(history("field='acct_password' AND note='" + note + "'"), 1) << note;
    }
    auto c = company();
    EXPECT_EQ(c.text("acct_password_enc"), "");
    // The date goes with the password, so none is left to describe a password that is gone.
    EXPECT_EQ(c.text("acct_password_set"), "");
    // Both passwords contain "twelve", so one pattern finds either of them.
    EXPECT_EQ(history("old_value LIKE '%twelve%' OR new_value LIKE '%twelve%' OR "
                      "new_value LIKE '%dk1:%'"),
              0);
    // Removing when none is stored changes nothing and says nothing of it.
    post(body({{"acct_pw_clear", "1"}}));
    // Still the one row from the third step above.
    EXPECT_EQ(history("note='Accountant password removed'"), 1);
}

// Calls the form reader directly, without the page, so that the test can choose the time and look
// at the values before they are stored.
TEST_F(EmailSettings, TheAccountantsFormReaderSealsAndDatesThePassword) {
    auto c = db::connect(real.db_path);
    auto co = *db::get_company(c, acme);
    const acctsend::FormItems form = {{"acct_email", " cpa@example.com "},
                                      {"acct_pw", "correct horse"},
                                      {"acct_pw2", "correct horse"}};
    // One hour before midnight on 18 December 2026. The date stored must be the day of the wall
    // time passed in; moving it an hour or more ahead would give 2026-12-19.
    const auto dec18 =
        local_time::WallTime{std::chrono::sys_days{std::chrono::year{2026} / 12 / 18}} +
        std::chrono::hours{23};
    auto r = acctsend::settings_from_form(c, co, form, dec18);
    EXPECT_TRUE(r.errors.empty());
    // An ASSERT, because the lines below index the values up to 2. The order of the values is part
    // of what is checked.
    ASSERT_EQ(r.values.size(), 3u);
    EXPECT_EQ(r.values[0],
              (std::pair<std::string, db::Value>{"acct_email", std::string("cpa@example.com")}));
    EXPECT_EQ(r.values[1].first, "acct_password_enc");
    // Opened before comparing, so the test doesn't depend on what the sealed text looks like.
    EXPECT_EQ(secretbox::decrypt(c, db::value_text(r.values[1].second)), "correct horse");
    EXPECT_EQ(r.values[2],
              (std::pair<std::string, db::Value>{"acct_password_set", std::string("2026-12-18")}));
    EXPECT_EQ(r.note, "Accountant password set");
    // Twelve characters, not twelve bytes: "Zoë" counts 3.
    auto short_pw = acctsend::settings_from_form(
        c, co, {{"acct_pw", "Zo\u00eb12345678"}, {"acct_pw2", "Zo\u00eb12345678"}}, dec18);
    // "Zoë12345678" is 11 characters but 12 bytes in UTF-8, where ë takes two. Counting bytes
    // would let it pass. Both boxes match, so the length is the one error.
    EXPECT_EQ(short_pw.errors.size(), 1u);
    // An empty form yields nothing to write, so an update built from it can't blank a stored
    // setting.
    EXPECT_TRUE(acctsend::settings_from_form(c, co, {}, dec18).values.empty());
}

TEST_F(EmailSettings, ARefusedFormComesBackAsTypedWithEachSentenceBesideItsField) {
    const std::string address_error =
        "Your accountant's email address is not a valid email address.";
    const std::string length_error =
        "The accountant password must be at least 12 characters (it locks names, pay and SSNs).";
    // Three fields are wrong at once and all three are reported, the port before the accountant's
    // fields. "short-pw" has 8 characters and is typed the same twice, so it brings the length
    // sentence and not the one about matching.
    EXPECT_EQ(
        post(body({{"acct_email", "cpa at example.com"},
                   {"acct_pw", "short-pw"},
                   {"acct_pw2", "short-pw"},
                   {"email_password", "secret-one"},
                   {"email_smtp_port", "70000"},
                   {"email_from_name", "Zo\u00eb Payroll"}})),
        (Flashes{{PORT_MESSAGE, "error"}, {address_error, "error"}, {length_error, "error"}}));
    auto page = b.get(url);
    ASSERT_EQ(page.status, 200);
    // Each sentence stands beside its own field, which is marked as refused.
    for (const auto& [field, sentence] :
         {std::pair<std::string, std::string>{"acct_email", address_error},
          {"acct_pw", length_error},
          {"email_smtp_port", PORT_MESSAGE}}) {
        // The sentence is escaped as on the page, which matters for the apostrophe in
        // "accountant's".
        EXPECT_TRUE(has(page.body, "<span class=\"field-error\" id=\"err-" + field + "\">" +
                                       text::escape_html(sentence) + "</span>"))
            << field;
    }
    EXPECT_TRUE(has(page.body, "name=\"acct_email\" value=\"cpa at example.com\" "
                               "inputmode=\"email\" aria-invalid=\"true\""));
    EXPECT_TRUE(has(page.body, "value=\"70000\""));
    EXPECT_TRUE(has(page.body, "value=\"Zo\u00eb Payroll\""));
    // The From name was fine, so it comes back as typed but without an error mark.
    EXPECT_FALSE(has(page.body, "err-email_from_name"));
    // The passwords typed with it are neither kept nor shown.
    EXPECT_FALSE(has(page.body, "short-pw"));
    EXPECT_FALSE(has(page.body, "secret-one"));
    EXPECT_TRUE(has(page.body, "name=\"acct_pw\" value=\"\""));
    // Refusal is for the whole form: the good From name is not saved either.
    EXPECT_EQ(company().text("acct_email"), "");
    EXPECT_EQ(company().text("email_from_name"), "");

    // Shown once: the next visit shows what is stored.
    auto again = b.get(url);
    EXPECT_FALSE(has(again.body, "field-error\" id="));
    EXPECT_FALSE(has(again.body, "cpa at example.com"));
    // The refused 70000 is gone, and the page shows 587 for a company that has not saved a port.
    EXPECT_TRUE(has(again.body, "name=\"email_smtp_port\" value=\"587\""));
}

TEST_F(EmailSettings, TheAccountantPartShowsOnlyWhetherAPasswordIsSavedAndWhen) {
    auto page = b.get(url);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<section class=\"card\" id=\"acct-send\""));
    EXPECT_TRUE(has(page.body, "At least 12 characters"));
    EXPECT_TRUE(has(page.body, "No accountant password is saved."));
    EXPECT_TRUE(has(page.body, "Remind me before sending a zip file"));
    // A password of plain ASCII opens the PDF, the workbook and the zip alike.
    EXPECT_TRUE(has(page.body, "(ASCII, at most 127 characters) opens every kind of lock alike"));
    EXPECT_TRUE(has(page.body, "name=\"acct_zip_shown\" value=\"1\""));
    // The remove box is offered only once a password is stored; the second half of the test looks
    // for it after the save.
    EXPECT_FALSE(has(page.body, "acct_pw_clear")) << "nothing to remove yet";

    const std::string pw = "Lakeshore accountant 2026";
    EXPECT_EQ(post(body({{"acct_pw", pw}, {"acct_pw2", pw}})), Flashes{SAVED});
    const std::string set_on = company().text("acct_password_set");
    // The date is the day the test runs, so its length, as in 2026-12-18, is checked and not its
    // value.
    ASSERT_EQ(set_on.size(), 10u) << set_on;
    page = b.get(url);
    EXPECT_TRUE(has(page.body, "An accountant password is saved, set "));
    EXPECT_TRUE(has(page.body, "name=\"acct_pw_clear\""));
    EXPECT_FALSE(has(page.body, "No accountant password is saved."));
    EXPECT_FALSE(has(page.body, pw));
    EXPECT_FALSE(has(page.body, "dk1:"));
    EXPECT_TRUE(has(page.body, "name=\"acct_pw\" value=\"\""));
    EXPECT_TRUE(has(page.body, "name=\"acct_pw2\" value=\"\""));
}

// The company has no server stored beforehand: the address and port of the loopback server arrive
// in the same form that asks for the test.
TEST_F(EmailSettings, TheTestMessageGoesOutAfterTheSave) {
    SmtpServer server;
    real.insert("UPDATE companies SET name='Caf\u00e9 Zo\u00eb' WHERE id=?", {acme});
    const auto flashes = post(loopback_body(
        server.port(),
        {{"action", "test"}, {"test_to", ""}, {"email_from_name", "Zo\u00eb's Payroll"}}));
    EXPECT_EQ(flashes, (Flashes{SAVED,
                                {"Test email sent to payroll@acme.example. Check that inbox (and "
                                 "its spam folder).",
                                 "success"}}));
    // The server's own record is checked as well as the flash, so a success message without a
    // delivered mail would fail.
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "payroll@acme.example") << "an empty test_to goes to the From address";
    EXPECT_EQ(mails[0].subject, "Test email from Caf\u00e9 Zo\u00eb");
    // Header values that aren't plain ASCII go out as encoded words.
    const std::string head = mails[0].raw.substr(0, mails[0].raw.find("\r\n\r\n"));
    // This is the opening of a base64 encoded word in UTF-8. The raw header block is searched
    // here, while the subject compared above is already decoded.
    EXPECT_TRUE(has(head, "Subject: =?utf-8?b?")) << head;
    EXPECT_TRUE(has(head, "From: =?utf-8?b?")) << head;
    EXPECT_FALSE(has(head, "Caf\u00e9")) << head;

    // The blanks around the address are trimmed before it is used. The server keeps the first
    // mail, so this one is the second, at index 1.
    post(loopback_body(server.port(), {{"action", "test"}, {"test_to", " ann@example.com "}}));
    ASSERT_EQ(server.mails().size(), 2u);
    EXPECT_EQ(server.mails()[1].to, "ann@example.com");
}

// Saving and sending are separate steps: the success flash stays first, and a failed send doesn't
// undo what was stored.
TEST_F(EmailSettings, AFailedTestLeavesTheSettingsSaved) {
    const int port = closed_port();
    const auto flashes = post(loopback_body(port, {{"action", "test"}}));
    // An ASSERT, because both flashes are indexed below.
    ASSERT_EQ(flashes.size(), 2u);
    EXPECT_EQ(flashes[0], SAVED);
    EXPECT_EQ(flashes[1].second, "error");
    // Only the start is compared; the reason that follows the address and port is left open.
    EXPECT_TRUE(flashes[1].first.starts_with("Test email failed: Could not connect to 127.0.0.1:" +
                                             std::to_string(port)))
        << flashes[1].first;
    EXPECT_EQ(company().integer("email_smtp_port"), port);

    // The port is still closed, yet the sentence is about the address, so the address is checked
    // before a connection is tried. It is not one of the settings, so they are saved all the same.
    EXPECT_EQ(
        post(loopback_body(port, {{"action", "test"}, {"test_to", "nobody"}})),
        (Flashes{SAVED,
                 {"Test email failed: Enter a valid address to send the test to.", "error"}}));
}

TEST_F(EmailSettings, NoTestIsSentFromARefusedForm) {
    SmtpServer server;
    // A working server is already stored, so a test message could go out with the old settings if
    // the refusal didn't stop it.
    mail_to(server.port());
    EXPECT_EQ(post(loopback_body(server.port(), {{"action", "test"}, {"email_reply_to", "x"}})),
              (Flashes{{"Reply-to is not a valid email address", "error"}}));
    // Counts connections, not mails, so an attempt broken off before a message was handed over
    // would show too.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(EmailSettings, OnlyThePagesOwnSettingsAreWritten) {
    // Posted names of other columns, or of the sealed values themselves, are never copied into
    // the update; settings in the address's query are not read at all.
    auto reply = b.post(url + "?email_smtp_host=evil.example&email_auto_send=1",
                        body({{"name", "Renamed"},
                              {"is_demo", "1"},
                              {"email_password_enc", "dk1:forged"},
                              {"acct_password_enc", "forged"},
                              {"acct_password_set", "2020-01-01"},
                              {"id", "99"}}));
    // Posted without the helper because the address here carries a query.
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(real.flashes(b), Flashes{SAVED});
    auto c = company();
    EXPECT_EQ(c.text("name"), "Acme");
    EXPECT_EQ(c.integer("is_demo", 0), 0);
    EXPECT_EQ(c.text("email_password_enc"), "");
    EXPECT_EQ(c.text("acct_password_enc"), "");
    EXPECT_EQ(c.text("acct_password_set"), "");
    EXPECT_EQ(c.text("email_smtp_host"), "smtp.acme.example");
    // The box is ticked only in the query and is missing from the body, so 0 shows that the query
    // was not read.
    EXPECT_EQ(c.integer("email_auto_send"), 0);
}

TEST_F(EmailSettings, WithoutACompanyThePageSendsToTheCompanies) {
    // The browser is still signed in, so the redirect comes from the lack of a company. Both
    // showing the page and posting to it must lead there.
    real.insert("DELETE FROM companies");
    EXPECT_EQ(b.get(url).location(), "/companies");
    EXPECT_EQ(b.post(url, body()).location(), "/companies");
}

} // namespace
