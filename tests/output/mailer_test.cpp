// The mailer: its small rules as tables, the stub passwords and PINs over a sealed database, the
// locked PDF opened with qpdf, and a payroll's stubs sent to a real mail server on loopback.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <limits>
#include <set>
#include <thread>

#include <qpdf/qpdf-c.h>

#include "core/local_time.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "output/mail/mailer.hpp"
#include "output/stubs/stubs_pdf.hpp"
#include "store/crypto.hpp"
#include "store/schema.hpp"
#include "store/secretbox.hpp"
#include "store/vault.hpp"
#include "support/pdf_text.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

using testing::closed_port;
using testing::ReceivedMail;
using testing::SmtpServer;

// A row of named values, as the mailer reads a company or an employee.
db::Row row(const std::vector<std::pair<std::string, db::Value>>& values) {
    // Names and values are pushed in the same pass, so the name at position i belongs to the value
    // at position i. The names sit behind a shared pointer because that is the form in which
    // db::Row takes its columns.
    auto cols = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> vals;
    for (const auto& [k, v] : values) {
        cols->push_back(k);
        vals.push_back(v);
    }
    return db::Row(cols, vals);
}

// The number of pages qpdf reads from the PDF with the password; none when it can't open it.
std::optional<int> pages_with(const std::string& pdf, const std::string& password) {
    // The handle must reach qpdf_cleanup below on every path, so a failed read sets no early
    // return: it leaves the result empty and falls through to the single exit.
    qpdf_data q = qpdf_init();
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    std::optional<int> pages;
    // qpdf returns a bit mask in which warnings and errors have separate bits. Testing the error
    // bit alone lets a file that merely drew a warning still count as opened.
    if (!(qpdf_read_memory(q, "pdf", pdf.data(), pdf.size(), password.c_str()) & QPDF_ERRORS)) {
        // qpdf gives a negative number when it can't count the pages. That leaves the result
        // empty, so a caller can tell a failure from a document with zero pages.
        const int n = qpdf_get_num_pages(q);
        if (n >= 0)
            pages = n;
    }
    // Fetching an error also clears it from the handle, which is what ends this loop. It has to
    // come before the cleanup, since qpdf complains on stderr about an error nobody fetched.
    while (qpdf_has_error(q))
        qpdf_get_error(q); // a refused password is the answer, not a warning
    qpdf_cleanup(&q);
    return pages;
}

bool opens_with(const std::string& pdf, const std::string& password) {
    // The test for a value comes first, because reading an empty optional is undefined. A PDF that
    // opens but has no page counts as not opened.
    const auto n = pages_with(pdf, password);
    return n && *n >= 1;
}

// The PDF opened with the password and written out unlocked, its streams plain so that the
// drawn texts can be read; none when the password doesn't open it.
std::optional<std::string> unlocked(const std::string& pdf, const std::string& password) {
    qpdf_data q = qpdf_init();
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    std::optional<std::string> out;
    // The && stops at a failed read, so no output is set up for a document that wasn't opened.
    // With a wrong password the result stays empty and the code goes straight on to draining the
    // errors.
    if (!(qpdf_read_memory(q, "pdf", pdf.data(), pdf.size(), password.c_str()) & QPDF_ERRORS) &&
        !(qpdf_init_write_memory(q) & QPDF_ERRORS)) {
        // qpdf carries the input's encryption over to its output unless told otherwise. Without
        // this line the copy would still be locked and its text unreadable to the caller.
        qpdf_set_preserve_encryption(q, QPDF_FALSE);
        qpdf_set_compress_streams(q, QPDF_FALSE);
        // The generalized level undoes general-purpose filters such as Flate, while leaving image
        // formats such as JPEG alone. Together with the switched-off compression it puts the
        // page's drawing commands in the output as plain bytes.
        qpdf_set_decode_level(q, qpdf_dl_generalized);
        // The buffer belongs to the handle and goes away with it, so its bytes are copied into the
        // string before the cleanup. The length is passed because PDF data can hold zero bytes, at
        // which a plain C string would end.
        if (!(qpdf_write(q) & QPDF_ERRORS))
            out = std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                              qpdf_get_buffer_length(q));
    }
    while (qpdf_has_error(q))
        qpdf_get_error(q);
    qpdf_cleanup(&q);
    return out;
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// ---- small rules --------------------------------------------------------------------------

TEST(Mailer, ReadinessListsTheMissingSettingsInOrder) {
    // A host of two blanks and a null address both count as missing. The names come back in a
    // fixed order, server first, and later tests find them joined in that order in the text of an
    // EmailError.
    EXPECT_EQ(mailer::smtp_ready(row(
                  {{"email_smtp_host", std::string("  ")}, {"email_from_address", db::Value()}})),
              (std::vector<std::string>{"SMTP server", "From address"}));
    EXPECT_EQ(mailer::smtp_ready(row({{"email_smtp_host", std::string("smtp.example.com")},
                                      {"email_from_address", std::string("")}})),
              (std::vector<std::string>{"From address"}));
    // Host and address are enough to be ready. The row has no port, user or password column at
    // all, so the check has to do without them.
    EXPECT_TRUE(mailer::smtp_ready(row({{"email_smtp_host", std::string("h")},
                                        {"email_from_address", std::string("a@b.co")}}))
                    .empty());
}

TEST(Mailer, AddressesAreCheckedAsOneMailbox) {
    // Blanks around the address are trimmed off, while a blank inside it is refused. The domain
    // needs a dot with something on both sides: "example" has no dot, ".com" has nothing before it
    // and "example." nothing after.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ann@example.com", true},
        {"  ann@example.com  ", true},
        {"", false},
        {"ann @example.com", false},
        {"ann@ex@ample.com", false},
        {"ann@example", false},
        {"ann@.com", false},
        {"ann@example.", false},
        {"@example.com", false},
        {"a@b.co", true},
    };
    for (const auto& [addr, ok] : cases)
        EXPECT_EQ(mailer::valid_email(addr), ok) << "'" << addr << "'";
}

TEST(Mailer, AMailboxHasOneAtAndADotInsideItsDomain) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a@.b.c", true},   {"a@b..c", true},   {"a@b.c.", true},        {"a\tb@c.d", false},
        {"a@b\f.c", false}, {"a@b.c d", false}, {"\xc3\xa9@b.co", true}, {"a@@b.c", false},
        {"a@b.c\n", true},  {"a.b@c", false},   {"a@b.c@d", false},      {"a@b\v.c", false},
        {"a@.", false},     {"a@..", false},    {"a@...", true},
    };
    for (const auto& [addr, ok] : cases)
        EXPECT_EQ(mailer::valid_email(addr), ok) << "'" << addr << "'";
}

TEST(Mailer, AVeryLongAddressIsRefusedNotACrash) {
    // No mail server takes an address over 254 bytes; such text is refused before any scan.
    EXPECT_FALSE(mailer::valid_email(std::string(200000, 'a') + "@example.com"));
    // This one also lacks a dot in its domain. The next address has one, so there the length alone
    // is the reason for refusing it.
    EXPECT_FALSE(mailer::valid_email("x@" + std::string(200000, 'y')));
    EXPECT_FALSE(mailer::valid_email("x@" + std::string(200000, 'y') + ".us"));
    // The longest address that is accepted, to test the limit from both sides: 254 bytes pass, and
    // one more letter in front makes 255 and fails.
    const std::string at_254 = std::string(242, 'a') + "@example.com"; // 242 + 12
    ASSERT_EQ(at_254.size(), 254u);
    EXPECT_TRUE(mailer::valid_email(at_254));
    EXPECT_FALSE(mailer::valid_email("a" + at_254));
    // With its four blanks the text has 258 bytes and still passes, so the length has to be
    // measured after trimming.
    EXPECT_TRUE(mailer::valid_email("  " + at_254 + "  ")) << "the blanks around don't count";
}

TEST(Mailer, UnicodeWhiteSpaceIsRefusedLikeABlank) {
    // Each entry is the UTF-8 form of one character, two or three bytes long. A test that looks at
    // single bytes as ASCII would miss them all.
    const std::vector<std::pair<std::string, const char*>> spaces = {
        {"\xc2\xa0", "no-break space"},
        {"\xe2\x80\x83", "em space"},
        {"\xe3\x80\x80", "ideographic space"},
        {"\xe2\x80\xaf", "narrow no-break space"},
        {"\xc2\x85", "next line"},
        {"\xe2\x80\xa8", "line separator"},
    };
    for (const auto& [sp, what] : spaces) {
        EXPECT_FALSE(mailer::valid_email("ann" + sp + "lee@example.com")) << what;
        EXPECT_FALSE(mailer::valid_email("ann@exa" + sp + "mple.com")) << what;
        // pasted from a web page with the space at an end: refused too, never sent as typed
        EXPECT_FALSE(mailer::valid_email("ann@example.com" + sp)) << what;
        // The ASCII blank is treated differently: around an address it is trimmed and the address
        // accepted, whereas these characters cause a refusal even at the ends.
        EXPECT_FALSE(mailer::valid_email(sp + "ann@example.com")) << what;
    }
    // letters outside ASCII that are not white space stay allowed
    EXPECT_TRUE(mailer::valid_email("zo\xc3\xab@example.com"));
    // The letters of this domain start with the byte E3, and so does the ideographic space above.
    // The check therefore has to compare whole characters; going by the first byte would refuse
    // this address.
    EXPECT_TRUE(mailer::valid_email("ann@\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.jp"));
}

TEST(Mailer, OnlyLoopbackNamesCountAsThisComputer) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"localhost", true},       {" LocalHost ", true}, {"127.0.0.1", true},
        {"127.8.9.10", true},      {"::1", true},         {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true}, {"128.0.0.1", false},  {"10.0.0.5", false},
        {"mybox", false},          {"", false},           {"smtp.gmail.com", false},
    };
    for (const auto& [host, ok] : cases)
        EXPECT_EQ(mailer::loopback(host), ok) << "'" << host << "'";
}

TEST(Mailer, PortAndSecurityWarnOnlyForTheTwoMismatches) {
    // The expected sentences are written out in full, so a change of wording in the mailer has to
    // be made here as well.
    const std::string w465 = "Port 465 normally needs Security: SSL/TLS, not STARTTLS. Check your "
                             "email provider's settings; sending will probably time out as saved.";
    const std::string w587 =
        "Port 587 normally needs Security: STARTTLS, not SSL/TLS. Check your email provider's "
        "settings; sending will probably fail with an SSL error as saved.";
    // The port is text as typed, so "abc" and an empty port must give no warning rather than an
    // exception. Port 465 without encryption and port 25 with SSL also stay silent: the warning
    // covers the two swapped pairs alone.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"465", "starttls", w465}, {"587", "ssl", w587}, {"465", "ssl", ""},
        {"587", "starttls", ""},   {"465", "none", ""},  {"25", "ssl", ""},
        {"abc", "ssl", ""},        {"", "starttls", ""},
    };
    for (const auto& [port, security, want] : cases)
        EXPECT_EQ(mailer::security_warning(port, security), want) << port << " " << security;
}

TEST(Mailer, ShortTextOfErrors) {
    // A reply error becomes its code, one blank and the trimmed text, without the line end the
    // server sent.
    EXPECT_EQ(mailer::short_text(mailer::SmtpReplyError(550, "  No such mailbox\r\n")),
              "550 No such mailbox");
    // An error with no text of its own is shown by its type name, so the log doesn't get an empty
    // reason for a failure.
    EXPECT_EQ(mailer::short_text(mailer::SmtpDisconnected("")), "SmtpDisconnected");
    // 250 characters are cut to 200.
    EXPECT_EQ(mailer::short_text(std::runtime_error(std::string(250, 'x'))).size(), 200u);
}

TEST(Mailer, BaseMessageHeaders) {
    // The sender name is empty here, so the From header falls back to the company's name.
    auto company = row({{"name", std::string("Acme Tools")},
                        {"email_from_name", std::string("")},
                        {"email_from_address", std::string("payroll@acme.example")},
                        {"email_reply_to", std::string("   ")}});
    auto m = mailer::base_message(company, "ann@example.com", "Hello");
    EXPECT_EQ(m.header("From"), "\"Acme Tools\" <payroll@acme.example>");
    EXPECT_EQ(m.header("To"), "ann@example.com");
    EXPECT_EQ(m.header("Subject"), "Hello");
    EXPECT_EQ(m.header("Reply-To"), "") << "a Reply-To of blanks adds no header";
    // The Message-ID takes its domain from the part of the From address after the @. What stands
    // before that isn't compared, so the test checks the end alone.
    EXPECT_TRUE(m.header("Message-ID").ends_with("@acme.example>")) << m.header("Message-ID");

    // With no @ in the From address the whole address, "payroll", serves as the Message-ID's
    // domain. The Reply-To has blanks around it, which must be gone from the header.
    auto no_at = row({{"name", std::string("Acme")},
                      {"email_from_address", std::string("payroll")},
                      {"email_reply_to", std::string(" office@acme.example ")}});
    auto m2 = mailer::base_message(no_at, "ann@example.com", "Hi");
    EXPECT_TRUE(m2.header("Message-ID").ends_with("@payroll>")) << m2.header("Message-ID");
    EXPECT_EQ(m2.header("Reply-To"), "office@acme.example");

    // A line break in a header would end it and start another, so such a subject is refused with
    // an exception. A company's own subject template may still hold a break: the template test
    // further down shows it arriving as a blank.
    EXPECT_THROW(mailer::base_message(company, "ann@example.com", "Two\nlines"),
                 std::invalid_argument);
}

TEST(Mailer, TemplatesFillOnlyTheKnownTokens) {
    // The company's value itself contains a token. It must come out as typed, which holds only if
    // the template is filled in one pass and inserted text isn't scanned again.
    const std::map<std::string, std::string> v = {
        {"pay_date", "2026-01-15"}, {"company", "Acme {first_name}"}, {"first_name", "Ann"}};
    // The known tokens are a fixed set and not the keys of the map: {last_name} has no value here
    // and becomes empty, while {ssn} stays in the text as written. Tokens match exactly, so other
    // case or inner blanks leave them alone. In "{{company}}" the inner token is filled and the
    // outer braces remain.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{pay_date} {ssn} {Pay_Date} { company }", "2026-01-15 {ssn} {Pay_Date} { company }"},
        {"{{company}}", "{Acme {first_name}}"},
        {"Hi {first_name}, {last_name}.", "Hi Ann, ."},
        {"{ {pay_date", "{ {pay_date"},
        {"", ""},
    };
    for (const auto& [tpl, want] : cases)
        EXPECT_EQ(mailer::render(tpl, v), want) << tpl;
}

TEST(Mailer, DaysShowAsMonthDayYear) {
    // The time after the date is dropped. Text that isn't a date comes back unchanged, as "soon"
    // does below, so a caller needs no check of its own.
    EXPECT_EQ(mailer::day("2026-01-15 18:04:11"), "01/15/2026");
    EXPECT_EQ(mailer::day("2026-01-15"), "01/15/2026");
    EXPECT_EQ(mailer::day(""), "");
    EXPECT_EQ(mailer::day("soon"), "soon");
}

// ---- stub passwords -----------------------------------------------------------------------

TEST(StubPassword, KindAndPasswordFromTheEmployeeAndCompany) {
    // An empty password here means that no password is expected at all.
    struct Case {
        const char* what;
        std::string company_kind, own_kind, ssn, zip;
        std::string kind, password, description;
    };
    const std::string ssn = mailer::SSN_DESC, zip = mailer::ZIP_DESC;
    // Punctuation is stripped before the digits are counted: "123-45 6789" gives nine digits and
    // so the password "6789". With 8 or 10 digits the SSN is ignored and the first five digits of
    // the ZIP are used, "48103" out of "48103-1234". The employee's own kind, once trimmed, wins
    // over the company's, unless it is a word the mailer doesn't know.
    const std::vector<Case> cases = {
        {"dashes and spaces", "ssn_zip", "", "123-45 6789", "", "ssn_zip", "6789", ssn},
        {"8-digit SSN falls to ZIP", "ssn_zip", "", "12345678", "48103", "ssn_zip", "48103", zip},
        {"10-digit SSN falls to ZIP", "ssn_zip", "", "1234567890", "48103-1234", "ssn_zip", "48103",
         zip},
        // Unless the company chose otherwise, a stub opens only with a random PIN, never with the
        // last 4 of the SSN.
        {"no company kind is a random PIN", "", "", "123456789", "48103", "random", "", ""},
        {"4-digit ZIP and no SSN", "ssn_zip", "", "", "4810", "ssn_zip", "", ""},
        {"own kind with blanks", "ssn_zip", " random ", "123456789", "", "random", "", ""},
        {"unknown own kind follows company", "random", "banana", "123456789", "", "random", "", ""},
        {"own ssn_zip beats company random", "random", "ssn_zip", "123456789", "", "ssn_zip",
         "6789", ssn},
    };
    for (const auto& c : cases) {
        auto company = row({{"email_pin_kind", c.company_kind}});
        auto emp = row({{"stub_pin_kind", c.own_kind},
                        {"ssn", c.ssn},
                        {"zip", c.zip},
                        {"stub_pin_enc", std::string("")}});
        EXPECT_EQ(mailer::pin_kind_for(company, emp), c.kind) << c.what;
        // An empty in-memory database will do, because no row here holds a sealed PIN:
        // stub_pin_enc is blank in all the cases.
        auto conn = db::connect(":memory:");
        const auto pw = mailer::stub_password_for(conn, company, emp);
        // The result is an optional. Where there is no password, empty text stands in for it, so
        // one comparison serves the rows with and without a password.
        EXPECT_EQ(pw ? pw->password : "", c.password) << c.what;
        EXPECT_EQ(pw ? pw->description : "", c.description) << c.what;
    }
}

TEST(StubPassword, PinLengthIsReadLenientlyAndClamped) {
    // A value that isn't a number, and zero, give the default of 12. Other numbers lose their
    // fraction and are held between 6 and 12: 3 and -4 give 6, 99 gives 12 and 8.9 gives 8. The
    // text "8" is read as a number but "8.5" is not. The values of 1e300 and the NaN matter
    // because converting them straight to int is undefined in C++, so they have to be dealt with
    // before any conversion.
    const std::vector<std::pair<db::Value, int>> cases = {
        {std::string("abc"), 12},
        {std::string(""), 12},
        {std::int64_t(0), 12},
        {std::int64_t(3), 6},
        {std::int64_t(-4), 6},
        {std::int64_t(99), 12},
        {std::int64_t(8), 8},
        {std::string("8"), 8},
        {std::string("8.5"), 12},
        {8.9, 8},
        {db::Value(), 12},
        {1e300, 12},
        {-1e300, 6},
        {std::nan(""), 12},
    };
    for (const auto& [v, want] : cases)
        EXPECT_EQ(mailer::pin_length(row({{"email_pin_length", v}})), want) << db::value_text(v);
    EXPECT_EQ(mailer::make_pin(6).size(), 6u);
    // Called without a length it makes 12 digits, the same as the default that pin_length falls
    // back to.
    const std::string pin = mailer::make_pin();
    EXPECT_EQ(pin.size(), 12u);
    EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos);
}

TEST(StubPassword, LockedPdfOpensOnlyWithItsPassword) {
    // An empty list of stubs still has to yield a PDF with a page, since opens_with below asks for
    // at least one.
    const std::string plain = stubs::stubs_pdf({}, false, false, pdf::DateStyle::iso);
    const std::string a = mailer::protect_pdf(plain, "6789");
    const std::string b = mailer::protect_pdf(plain, "6789");
    EXPECT_TRUE(opens_with(a, "6789"));
    EXPECT_FALSE(opens_with(a, "0000"));
    // Readers try the empty password before they ask for one, so a file that opens with it would
    // not be locked in practice.
    EXPECT_FALSE(opens_with(a, ""));
    EXPECT_NE(a, b) << "each lock has its own owner password";
    // Input that isn't a PDF ends in an exception. The caller is left with no file at all, rather
    // than with one that was passed through unlocked.
    EXPECT_ANY_THROW(mailer::protect_pdf("not a pdf", "1"));
}

// Base for the tests that need stored rows. It leaves an open connection and the id of one
// company, and its helpers commit what they insert, so a second connection to the same file sees
// those rows too.
class Sealed : public testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        // The key is registered for the path before the database is first opened. It belongs to
        // the path and not to the connection, so tests that open db_path_ a second time do so
        // without setting a key again.
        vault::set_key(db_path_, crypto::random_bytes(32));
        conn_ = db::connect(db_path_);
        db::init_db(conn_);
        // This uses conn_ and its tables, so it has to follow init_db. The kind 'ssn_zip' matters:
        // without it the company would count as "random", and an employee without a PIN would have
        // no password and get no stub.
        company_ = insert("INSERT INTO companies (name, pay_frequency, email_pin_kind) VALUES "
                          "('Acme', 'weekly', 'ssn_zip')");
    }
    void TearDown() override {
        // The connection is closed while the base fixture's folder is still there; the base tears
        // down after it.
        conn_.close();
        TempFolder::TearDown();
    }
    // Returns the id of the new row. SQLite keeps the last row id per connection, so it must be
    // read before the same connection inserts anything else.
    std::int64_t insert(const std::string& sql, const db::Params& p = {}) {
        conn_.execute(sql, p);
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    db::Row employee(std::int64_t id) {
        // The id must exist: an empty result is dereferenced without a check. The row is a copy of
        // the moment, so tests call this again after a change to see the new values.
        return *conn_.query_one("SELECT * FROM employees WHERE id=?", {id});
    }
    // Read from the database on each call, so a test that has just changed the settings gets them
    // without refreshing anything.
    db::Row company() { return *db::get_company(conn_, company_); }
    db::Connection conn_;
    std::int64_t company_ = 0;
};

TEST_F(Sealed, PinSlipWorksOnceUntilItsExpiry) {
    // The employee has a full SSN but the kind "random", which is the case where falling back to
    // the SSN would be a mistake.
    const auto emp = insert("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                            "stub_pin_kind) VALUES (?, 'Ann', 'Able', '123-45-6789', 'random')",
                            {company_});
    EXPECT_FALSE(mailer::stub_password_for(conn_, company(), employee(emp)))
        << "random kind without a PIN never falls back to the SSN";

    const std::time_t made = 1767225600; // a fixed moment; the expiry is 30 minutes later
    // The moment is passed in here and again on each use of the slip, so the test can step across
    // the expiry without waiting or depending on the clock.
    const auto [pin, token] = mailer::set_random_pin(conn_, emp, 8, made);
    EXPECT_EQ(pin.size(), 8u);
    EXPECT_EQ(token.size(), 24u);
    auto e = employee(emp);
    EXPECT_TRUE(e.text("stub_pin_enc").starts_with("dk1:")) << "stored sealed";
    // As many characters as the token has, one between, and 19, which is the length of a date with
    // a time to the second: 44 in all.
    EXPECT_EQ(e.text("stub_pin_slip").size(), 24u + 1 + 19);
    EXPECT_EQ(e.text("stub_pin_set"), local_time::at(made, "%Y-%m-%d %H:%M"));
    const auto pw = mailer::stub_password_for(conn_, company(), e);
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->password, pin);
    EXPECT_EQ(pw->description, mailer::RANDOM_DESC);

    // Refused tries must not use the slip up. The empty token, the wrong one and the late one all
    // come first, and the right token still works after them.
    EXPECT_FALSE(mailer::slip_pin(conn_, e, "", made));
    EXPECT_FALSE(mailer::slip_pin(conn_, e, std::string(24, 'A'), made)) << "wrong token";
    // The slip lasts 30 * 60 = 1800 seconds. At 1801 it is refused, and at exactly 1800, the next
    // call, it is still accepted.
    EXPECT_FALSE(mailer::slip_pin(conn_, e, token, made + 30 * 60 + 1)) << "one second late";
    EXPECT_EQ(mailer::slip_pin(conn_, e, token, made + 30 * 60), pin) << "within the second";
    // slip_pin also blanks the slip in the row it was given, so a caller who goes on using that
    // row doesn't see a slip that is already spent.
    EXPECT_EQ(e.text("stub_pin_slip"), "");
    // Read again from the database, to show that the slip is gone there and not just in the row in
    // memory.
    auto again = employee(emp);
    EXPECT_FALSE(mailer::slip_pin(conn_, again, token, made)) << "a slip prints the PIN once";

    // A reset makes the old token useless and the new PIN the password.
    const auto [pin2, token2] = mailer::set_random_pin(conn_, emp, 12, made);
    auto fresh = employee(emp);
    // The old token fails although the slip now on file is still unused. That refusal leaves the
    // new slip in place, and its own token works two lines below.
    EXPECT_FALSE(mailer::slip_pin(conn_, fresh, token, made));
    EXPECT_EQ(mailer::stub_password_for(conn_, company(), fresh)->password, pin2);
    EXPECT_EQ(mailer::slip_pin(conn_, fresh, token2, made), pin2);

    // Clearing empties the PIN, the time it was set and the slip, but keeps the employee's choice
    // of a random PIN. Until a new one is made there is no password, and so no stub can be sent.
    mailer::clear_pin(conn_, emp);
    auto cleared = employee(emp);
    EXPECT_EQ(cleared.text("stub_pin_enc") + cleared.text("stub_pin_set") +
                  cleared.text("stub_pin_slip"),
              "");
    EXPECT_EQ(cleared.text("stub_pin_kind"), "random");
    EXPECT_FALSE(mailer::stub_password_for(conn_, company(), cleared));
}

TEST_F(Sealed, SlipUsedByAnotherRequestFirstGivesNothing) {
    const auto emp = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES "
                            "(?, 'Ann', 'Able')",
                            {company_});
    const std::time_t made = 1767225600;
    const auto [pin, token] = mailer::set_random_pin(conn_, emp, 12, made);
    // Both copies still hold the unused slip in memory. After the first is used the second looks
    // valid by itself, so slip_pin must decide by what the database holds at that moment and not
    // by the row it was handed.
    auto mine = employee(emp), theirs = employee(emp); // both read before either used it
    EXPECT_EQ(mailer::slip_pin(conn_, theirs, token, made), pin);
    EXPECT_FALSE(mailer::slip_pin(conn_, mine, token, made));
}

TEST(StubPassword, SlipPdfDrawsThePinInGroupsOfFour) {
    const std::string pdf =
        mailer::pin_slip_pdf("Acme Tools", "Ann Able", "123456789012", "Tallyworth");
    // The empty password opens the slip: it is printed rather than mailed, so it isn't locked.
    EXPECT_EQ(pages_with(pdf, ""), 1);
    // The whole drawn page is compared, so a changed word, an extra line or another order fails
    // here. The twelve digits are drawn as three groups, while the text tells the employee to type
    // them without the spaces.
    EXPECT_EQ(testing::drawn_text(pdf),
              "Pay stub PIN for Ann Able\n"
              "Acme Tools  -  made " +
                  local_time::now("%Y-%m-%d") +
                  "\n"
                  "1234 5678 9012\n"
                  "Your emailed pay stubs are PDF files locked with this PIN. Type it without "
                  "spaces to open them.\n"
                  "The PIN is never sent by email. Keep this slip private, like a bank PIN.\n"
                  "Anyone who has both your email and this PIN can open your stubs. If you lose "
                  "it, ask for a new one;\n"
                  "the old PIN then stops working for new stubs (stubs already sent still open "
                  "with the old PIN).\n"
                  "Cut here and give the top part to the employee. Tallyworth\n");

    // Names too long for the page are cut, the employee's to 60 letters and the company's to 70.
    // The line end right after the 60th N shows that no 61st was drawn.
    const std::string cut = testing::drawn_text(
        mailer::pin_slip_pdf(std::string(80, 'C'), std::string(70, 'N'), "123456", "Payroll"));
    EXPECT_TRUE(contains(cut, "Pay stub PIN for " + std::string(60, 'N') + "\n"));
    EXPECT_TRUE(contains(cut, "\n" + std::string(70, 'C') + "  -  made "));
    // A PIN whose length isn't a multiple of four ends in a shorter group: six digits give four
    // and two.
    EXPECT_TRUE(contains(cut, "\n1234 56\n"));
}

// The string literals are split in the middle of a word because a hex escape in C++ takes in all
// the hex digits that follow it. Written in one piece, the "d" after \xb3 or \xf3 would be read as
// part of the escape.
TEST(StubPassword, SlipPrintsNamesInPlainLetters) {
    // The standard PDF fonts have no "Ł" or "ź": the slip prints the plain letter, never "?".
    const std::string drawn =
        testing::drawn_text(mailer::pin_slip_pdf("\xc5\x81\xc3\xb3"
                                                 "d\xc5\xba Tools",
                                                 "\xc5\x81ukasz Kowalski", "123456", "Tallyworth"));
    EXPECT_TRUE(contains(drawn, "Pay stub PIN for Lukasz Kowalski\n")) << drawn;
    // "ó" is a Windows-1252 letter and prints as itself (byte F3)
    EXPECT_TRUE(contains(drawn, "\nL\xf3"
                                "dz Tools  -  made "))
        << drawn;
    // Looks at the whole page, so a letter the font can't show may not turn up as "?" in the fixed
    // text either.
    EXPECT_FALSE(contains(drawn, "?"));
}

// ---- a payroll's stubs sent to a real server ----------------------------------------------

class StubMail : public Sealed {
protected:
    // The payroll that send() mails and whose rows log() reads. Sending another run means calling
    // mailer::send_run directly, as the test of the refusals does.
    std::int64_t run_ = 0;

    void SetUp() override {
        // The base comes first, since make_run needs the open connection and the company's id.
        Sealed::SetUp();
        run_ = make_run("final", "2026-01-15");
    }
    std::int64_t make_run(const std::string& status, const std::string& pay_date,
                          const std::string& type = "regular", std::int64_t company = 0) {
        // The period is the same for every run made here, and the tests of deleted payrolls rely
        // on its dates. A company of 0 stands for the fixture's own; the ids SQLite hands out
        // start at 1, so 0 is never a real one.
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '2026-01-05', '2026-01-11', ?, ?, ?)",
                      {company ? company : company_, pay_date, status, type});
    }
    // An opted-in employee with a 9-digit SSN (password: its last 4) and a line on the payroll.
    std::int64_t person(const std::string& first, const std::string& last, const std::string& email,
                        const std::string& ssn = "123-45-6789", int opted = 1,
                        std::int64_t run = 0) {
        // The ZIP is stored empty, so passing an empty SSN makes an employee for whom no password
        // can be formed until a test sets a ZIP or a PIN.
        const auto id = insert("INSERT INTO employees (company_id, first_name, last_name, email, "
                               "email_stubs, ssn, zip) VALUES (?, ?, ?, ?, ?, ?, '')",
                               {company_, first, last, email, std::int64_t(opted), ssn});
        // The line ties the employee to a payroll. It needs the id from the insert above, and that
        // id is what the method returns, not the line's own.
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) VALUES "
               "(?, ?, 1000, 800, 800)",
               {run ? run : run_, id});
        return id;
    }
    void mail_settings(int port, const std::string& security = "none",
                       const std::string& user = "payroll", const std::string& password = "pw1",
                       const std::string& host = "127.0.0.1") {
        // The password is stored encrypted, as the mailer expects to find it. Tests whose server
        // asks for no sign-in pass an empty user name. The default host is a loopback address,
        // which is why a sign-in with security "none" gets through in the tests that use it.
        conn_.execute("UPDATE companies SET email_smtp_host=?, email_smtp_port=?, "
                      "email_security=?, email_username=?, email_password_enc=?, "
                      "email_from_address='payroll@acme.example', email_from_name='Acme Payroll' "
                      "WHERE id=?",
                      {host, std::int64_t(port), security, user,
                       secretbox::encrypt(conn_, password), company_});
        conn_.commit();
    }
    // Sends over conn_ with the company as it stands now. Default options mean the whole payroll,
    // without a retry and without corrected copies.
    mailer::SendResult send(mailer::SendOptions o = {}) {
        return mailer::send_run(conn_, company(), run_, o);
    }
    // (employee id, status, error, protected, corrected) of every log row, oldest first.
    std::vector<std::tuple<std::int64_t, std::string, std::string, int, int>> log() {
        std::vector<std::tuple<std::int64_t, std::string, std::string, int, int>> out;
        // Ids grow with each attempt, so the order by id is the order in which the attempts were
        // started. The tests read positions in this list as the order of sending.
        for (const auto& r :
             conn_.query("SELECT * FROM email_log WHERE run_id=? ORDER BY id", {run_}))
            out.emplace_back(r.integer("employee_id"), r.text("status"), r.text("error"),
                             int(r.integer("protected")), int(r.integer("corrected")));
        return out;
    }
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& r : log())
            out.push_back(std::get<1>(r));
        return out;
    }
};

TEST_F(StubMail, EachEmployeeGetsTheirOwnLockedStub) {
    SmtpServer server({"--login", "payroll:pw1"});
    mail_settings(server.port());
    const auto ann = person("Ann", "Able", "ann@example.com");
    // Bob covers two cleanups at once: an address with blanks around it, and no SSN, so that his
    // password has to come from the ZIP code set below, where "48103-2211" gives "48103".
    const auto bob = person("Bob", "Baker", " bob@example.com ", "", 1);
    conn_.execute("UPDATE employees SET zip='48103-2211' WHERE id=?", {bob});
    conn_.commit();
    person("Cy", "Cole", "cy@example.com", "123456789", 0); // not opted in

    const auto r = send();
    // Cy isn't opted in. He is left out of the count altogether and doesn't show up as a failure.
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(server.connections(), 1) << "one session carries every message";
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    const ReceivedMail& a = mails[0];
    EXPECT_EQ(a.to, "ann@example.com");
    EXPECT_EQ(a.from, "payroll@acme.example");
    EXPECT_EQ(a.subject, "Your pay stub for 2026-01-15 - Acme");
    EXPECT_EQ(a.headers.value("From", ""), "Acme Payroll <payroll@acme.example>");
    // Compares the beginning alone, because the paragraph about the password goes on after this.
    EXPECT_TRUE(a.body.starts_with("Hi Ann,\n\nYour pay stub for the pay date 2026-01-15 is "
                                   "attached.\n\nThank you,\nAcme\n\nThe attached PDF is "
                                   "password-protected. Its password is the last 4 digits of "
                                   "your Social Security number. This is light protection"))
        << a.body;
    EXPECT_FALSE(contains(a.raw, "6789")) << "the password never goes into the e-mail";
    ASSERT_EQ(a.files.size(), 1u);
    EXPECT_EQ(a.files[0].name, "paystub_2026-01-15.pdf");
    EXPECT_EQ(a.files[0].type, "application/pdf");
    EXPECT_TRUE(opens_with(a.files[0].data, "6789"));
    EXPECT_FALSE(opens_with(a.files[0].data, "1234"));

    EXPECT_EQ(mails[1].to, "bob@example.com");
    EXPECT_TRUE(contains(mails[1].body, "Its password is your 5-digit home ZIP code."));
    EXPECT_TRUE(opens_with(mails[1].files[0].data, "48103"));

    using Row = std::tuple<std::int64_t, std::string, std::string, int, int>;
    // The log holds a row for each of the two and none for Cy. The 1 says that the PDF was
    // protected, the 0 that it was not a corrected copy.
    EXPECT_EQ(log(), (std::vector<Row>{{ann, "sent", "", 1, 0}, {bob, "sent", "", 1, 0}}));
    auto to = conn_.query_one("SELECT to_address FROM email_log WHERE employee_id=?", {bob});
    // The log keeps the trimmed address, the one the message really went to, and not the text in
    // the employee's row.
    EXPECT_EQ(to->text("to_address"), "bob@example.com");
}

TEST_F(StubMail, CompanyTemplatesAndTheRandomPinParagraph) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    // The subject template holds a line break, which has to arrive as a blank because a header is
    // a single line. The body template is empty and gives way to the built-in text.
    conn_.execute("UPDATE companies SET email_subject_tpl=?, email_body_tpl='' WHERE id=?",
                  {std::string("Stub {pay_date}\nfor {first_name}"), company_});
    conn_.commit();
    // With no SSN and no ZIP code, the random PIN made below is the one thing that can lock this
    // stub.
    const auto ann = person("Ann", "Able", "ann@example.com", "");
    conn_.execute("UPDATE employees SET stub_pin_kind='random' WHERE id=?", {ann});
    conn_.commit();
    const auto [pin, token] = mailer::set_random_pin(conn_, ann, 12);

    ASSERT_EQ(send().sent, 1);
    const auto m = server.mails().at(0);
    EXPECT_EQ(m.subject, "Stub 2026-01-15 for Ann");
    EXPECT_TRUE(contains(m.body, "Hi Ann,\n\nYour pay stub for the pay date 2026-01-15"));
    EXPECT_TRUE(contains(m.body, std::string("Its password is ") + mailer::RANDOM_DESC +
                                     ". This is stronger than an SSN or ZIP code"));
    // Searches the raw message, so the PIN may not appear in a header, the body or the attachment
    // as sent.
    EXPECT_FALSE(contains(m.raw, pin));
    EXPECT_TRUE(opens_with(m.files.at(0).data, pin));
}

TEST_F(StubMail, RefusalsComeBeforeAnythingIsReadOrWritten) {
    // Nothing listens on this port. A refusal that came after trying to connect would show up as a
    // connection error and not match the texts expected below.
    mail_settings(closed_port());
    const auto other = insert("INSERT INTO companies (name) VALUES ('Zenith')");
    struct Case {
        std::int64_t run;
        std::string error;
    };
    // A payroll of another company gets the same answer as one that doesn't exist, so the answer
    // doesn't tell that it is there.
    const std::vector<Case> cases = {
        {make_run("final", "2026-01-15", "regular", other), "Payroll not found."},
        {987654, "Payroll not found."},
        {make_run("void", "2026-01-15"),
         "Only finalized payrolls can be emailed (this one is void)."},
        {make_run("draft", "2026-01-15"),
         "Only finalized payrolls can be emailed (this one is draft)."},
        {make_run("final", "2026-01-15", "imported"), engine::IMPORTED_NO},
    };
    for (const auto& c : cases) {
        try {
            mailer::send_run(conn_, company(), c.run);
            ADD_FAILURE() << "sent for " << c.error;
        } catch (const mailer::EmailError& e) {
            // The loop catches EmailError alone; an exception of another type would end the test
            // as a failure. The message is compared whole, with the run's status in it.
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // The settings are taken away after the cases above, so those are answered with working
    // settings and this one is about the settings alone.
    conn_.execute("UPDATE companies SET email_smtp_host=' ', email_from_address='' WHERE id=?",
                  {company_});
    conn_.commit();
    try {
        send(); // nobody is opted in, and it is still refused
        ADD_FAILURE() << "sent without settings";
    } catch (const mailer::EmailError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Set up Email settings first (missing: SMTP server, From address).");
    }
    // Counts the whole table and not just one run, so none of the six refusals may have left a row
    // behind.
    EXPECT_EQ(conn_.query("SELECT id FROM email_log").size(), 0u);
}

TEST_F(StubMail, NobodyEligibleOpensNoSessionAndWritesNothing) {
    mail_settings(closed_port());
    person("Ann", "Able", "ann@example.com", "123456789", 0);
    person("Bob", "Baker", "not an address");
    const auto r = send();
    // The three counts are added so that one comparison shows them all to be zero.
    EXPECT_EQ(r.count + r.sent + r.failed, 0);
    EXPECT_EQ(r.error, "") << "no connection was tried";
    EXPECT_TRUE(log().empty());

    mailer::SendOptions none;
    // A set that is present but empty means nobody, unlike no set at all, which means everyone
    // eligible. Cy, added next, could receive a stub, so the count of 0 comes from the empty set
    // and not from a lack of candidates.
    none.employee_ids = std::set<std::int64_t>{};
    const auto cy = person("Cy", "Cole", "cy@example.com");
    EXPECT_EQ(send(none).count, 0);
    mailer::SendOptions ineligible;
    // Employees get consecutive ids here, so the one before Cy's is Bob, whose address is no
    // address. The set narrows the list of eligible employees and can't add to it.
    ineligible.employee_ids = std::set<std::int64_t>{cy - 1}; // Bob
    EXPECT_EQ(send(ineligible).count, 0) << "naming an ineligible employee doesn't send";
}

TEST_F(StubMail, ReasonsInTheirOrder) {
    mail_settings(closed_port());
    const auto ok = person("Ann", "Able", "ann@example.com");
    person("Bob", "Baker", "bob@example.com", "123456789", 0);
    person("Cy", "Cole", "cy@example", "123456789");
    // No SSN here and none for Eve below, but the reasons differ: Di's says what is missing on
    // file, while Eve's points to the PIN that still has to be made.
    person("Di", "Dunn", "di@example.com", "");
    const auto eve = person("Eve", "Evans", "eve@example.com", "");
    conn_.execute("UPDATE employees SET stub_pin_kind='random' WHERE id=?", {eve});
    conn_.commit();
    // The list has everyone on the payroll, including those who can't be sent to, each with a
    // reason. A send draws on the eligible ones.
    const auto recs = mailer::recipients(conn_, company(), run_);
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[0].employee_id(), ok);
    EXPECT_TRUE(recs[0].eligible);
    EXPECT_EQ(recs[1].reason, "Not set to receive emailed stubs");
    EXPECT_EQ(recs[2].reason, "No valid email address");
    EXPECT_EQ(recs[3].reason, "No password for the PDF: no SSN or ZIP code is on file");
    EXPECT_EQ(recs[4].reason, "No password for the PDF: a random PIN is chosen but no PIN has "
                              "been made for this employee (open the employee > Stub PDF PIN)");
    for (std::size_t i = 1; i < recs.size(); ++i)
        EXPECT_FALSE(recs[i].eligible);
}

TEST_F(StubMail, UnreachableOrRefusingServerFailsEveryChosenEmployee) {
    const auto ann = person("Ann", "Able", "ann@example.com");
    const auto bob = person("Bob", "Baker", "bob@example.com");
    {
        // The inner block ends the server's life before the second half, which needs a port where
        // nothing answers.
        SmtpServer server({"--login", "payroll:right"});
        mail_settings(server.port(), "none", "payroll", "wrong");
        const auto r = send();
        EXPECT_EQ(r.count, 2);
        EXPECT_EQ(r.failed, 2);
        EXPECT_EQ(r.sent, 0);
        EXPECT_TRUE(r.error.starts_with("The email server rejected the username/password (535 "))
            << r.error << " " << std::get<2>(log().at(0));
        EXPECT_TRUE(r.error.ends_with("Check the username, and for Gmail/Yahoo use an app "
                                      "password."))
            << r.error;
        EXPECT_TRUE(server.mails().empty());
        using Row = std::tuple<std::int64_t, std::string, std::string, int, int>;
        // A session that can't be opened is written down for each person who would have been
        // mailed, with the same error. Protected is 0, as no locked PDF was sent.
        EXPECT_EQ(log(), (std::vector<Row>{{ann, "failed", r.error, 0, 0},
                                           {bob, "failed", r.error, 0, 0}}));
    }
    const int port = closed_port();
    mail_settings(port);
    const auto r = send();
    EXPECT_EQ(r.failed, 2);
    EXPECT_TRUE(
        r.error.starts_with("Could not connect to 127.0.0.1:" + std::to_string(port) + " ("))
        << r.error;
    // The second send adds two rows and leaves the earlier ones as they were. A failed row doesn't
    // block a plain send: unlike a sent one, it lets the employee be tried again.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"failed", "failed", "failed", "failed"}));
}

TEST_F(StubMail, PasswordNeverGoesOutUnencryptedToAnotherComputer) {
    person("Ann", "Able", "ann@example.com");
    // A user name, no encryption and a host that isn't loopback. The error must be exactly the
    // refusal, so a lookup or connection error for this host would fail the test.
    mail_settings(closed_port(), "none", "payroll", "pw1", "mail.example.com");
    const auto r = send();
    // The refusal is treated like a session that couldn't be opened: the employee gets a failed
    // row and no exception reaches the caller.
    EXPECT_EQ(r.error, mailer::PLAIN_LOGIN_REFUSED);
    EXPECT_EQ(r.failed, 1);
}

TEST_F(StubMail, EncryptionIsRequiredAsConfigured) {
    person("Ann", "Able", "ann@example.com");
    {
        // Asking for STARTTLS from a server that doesn't offer it has to fail. Carrying on in
        // plain text would deliver the stub and leave a message in the list checked below.
        SmtpServer plain; // offers no STARTTLS
        mail_settings(plain.port(), "starttls");
        const auto r = send();
        EXPECT_TRUE(r.error.starts_with("Could not connect to 127.0.0.1:")) << r.error;
        EXPECT_TRUE(plain.mails().empty());
    }
    // This server does speak STARTTLS, but send() uses the mailer's own opener, which doesn't know
    // the test authority. The certificate check therefore fails, and the stub isn't sent.
    SmtpServer self_signed({"--tls", "starttls", "--login", "payroll:pw1"});
    mail_settings(self_signed.port(), "starttls");
    const auto r = send();
    EXPECT_TRUE(r.error.ends_with(mailer::PORT_HINT)) << "a certificate failure: " << r.error;
    EXPECT_TRUE(self_signed.mails().empty());
}

TEST_F(StubMail, RefusedRecipientFailsAloneAndRetrySendsOnlyTheFailed) {
    SmtpServer server({"--refuse", "bob@"});
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    const auto bob = person("Bob", "Baker", "bob@example.com");
    const auto r = send();
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(r.failed, 1);
    // The error of the result is about the session. One refused recipient leaves it empty, and the
    // server's answer stands in that employee's log row instead.
    EXPECT_EQ(r.error, "");
    const auto rows = log();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<0>(rows[1]), bob);
    EXPECT_EQ(std::get<2>(rows[1]), "550 5.1.1 No such mailbox here");

    // Bob's address is corrected; a retry sends only to him.
    conn_.execute("UPDATE employees SET email='robert@example.org' WHERE id=?", {bob});
    conn_.commit();
    mailer::SendOptions retry;
    retry.only_failed = true;
    const auto again = send(retry);
    EXPECT_EQ(again.count, 1);
    EXPECT_EQ(again.error, "");
    // Checked before the count of sent messages, so that if the retry fails the test prints the
    // server's reason first.
    EXPECT_EQ(std::get<2>(log().back()), "");
    EXPECT_EQ(again.sent, 1);
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].to, "robert@example.org");
    // last_status gives the newest attempt by employee. Ann's is still her first one, since the
    // retry left her alone.
    EXPECT_EQ(mailer::last_status(conn_, run_).at(ann).text("status"), "sent");
    // Bob now has a failed row followed by a sent one. Only the newest decides, so nobody is left
    // to retry.
    EXPECT_EQ(send(retry).count, 0) << "nobody's latest attempt failed now";
}

TEST_F(StubMail, RetryTakesOnlyThoseWhoseLatestAttemptFailed) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto never = person("Ann", "Able", "ann@example.com");
    const auto sent = person("Bob", "Baker", "bob@example.com");
    const auto sent_then_failed = person("Cy", "Cole", "cy@example.com");
    // The rows are inserted in this order and so get rising ids. Cy's newest is "failed", which
    // makes him the one to retry, although an older row says "sent". Bob's newest is "sent", and
    // Ann has no row: never having been tried isn't a failure.
    for (const auto& [emp, status] : std::vector<std::pair<std::int64_t, std::string>>{
             {sent, "sent"}, {sent_then_failed, "sent"}, {sent_then_failed, "failed"}})
        insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status) "
               "VALUES (?, ?, ?, 'x@example.com', ?)",
               {company_, run_, emp, status});
    mailer::SendOptions retry;
    retry.only_failed = true;
    const auto r = send(retry);
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "cy@example.com");
    (void)never;
}

TEST_F(StubMail, ASecondSendPassesOverThoseAlreadySent) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    person("Ann", "Able", "ann@example.com");
    person("Bob", "Baker", "bob@example.com");
    EXPECT_EQ(send().sent, 2);
    const auto again = send(); // a double click, or the automatic send after finalizing
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(server.mails().size(), 2u) << "one e-mail each";
    // Passing over someone writes no row, so the log still has the two from the first send.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"sent", "sent"}));
}

TEST_F(StubMail, AnEmployeeBeingSentByAnotherRequestIsPassedOver) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    person("Bob", "Baker", "bob@example.com");
    // Another request claimed Ann a moment ago and is still sending.
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status) VALUES "
           "(?, ?, ?, 'ann@example.com', 'sending')",
           {company_, run_, ann});
    // Ann's row says "sending", which counts as a claim held by someone else. She is left out
    // without a failure, and Bob goes as usual.
    const auto r = send();
    EXPECT_EQ(r.sent, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "bob@example.com");

    // A claim left by a program that stopped long ago counts as a failure: a retry sends it.
    conn_.execute(
        "UPDATE email_log SET sent_at=datetime('now', '-2 hours') WHERE status='sending'");
    conn_.commit();
    mailer::SendOptions retry;
    retry.only_failed = true;
    // One goes out: Ann, whose two-hour-old claim is past the age the mailer respects. Bob's
    // newest row is "sent", so the retry leaves him alone.
    EXPECT_EQ(send(retry).sent, 1);
    EXPECT_EQ(server.mails().size(), 2u);
}

TEST_F(StubMail, ServerDroppingTheConnectionFailsThatOneAndTheRestGoOnANewSession) {
    // The server closes the connection on the third message, so Cy is the one who loses his.
    SmtpServer server({"--drop", "3"});
    mail_settings(server.port(), "none", "");
    std::vector<std::int64_t> ids;
    for (const char* n : {"Ann", "Bob", "Cy", "Di", "Eve"})
        ids.push_back(person(n, std::string(n) + "son", std::string(n) + "@example.com"));
    const auto r = send();
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.sent, 4);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.error, "") << "the new session opened";
    const auto rows = log();
    ASSERT_EQ(rows.size(), 5u);
    // The lost message isn't sent again on the new session. It stays failed and waits for a retry,
    // while the fourth and fifth go on.
    EXPECT_EQ(std::get<1>(rows[2]), "failed");
    EXPECT_TRUE(std::get<2>(rows[2]).starts_with("Server disconnected: ")) << std::get<2>(rows[2]);
    EXPECT_EQ(std::get<1>(rows[3]), "sent");
    EXPECT_EQ(std::get<1>(rows[4]), "sent");
    EXPECT_EQ(server.mails().size(), 4u);
    EXPECT_EQ(server.connections(), 2) << "a new session after the dropped one, no more";
}

TEST_F(StubMail, StubsFromADeletedPayrollAreHeldOrSentAsCorrectedCopies) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    const auto bob = person("Bob", "Baker", "bob@example.com");
    const auto cy = person("Cy", "Cole", "cy@example.com");
    // Payroll 1 of the same pay date was deleted after Ann and Bob got stubs; Cy's failed.
    const std::int64_t gone = 9001;
    // The period differs from that of the fixture's payroll, so it is the shared pay date that
    // links the two.
    insert("INSERT INTO deleted_payrolls (run_id, company_id, period_start, period_end, pay_date) "
           "VALUES (?, ?, '2025-12-29', '2026-01-04', '2026-01-15')",
           {gone, company_});
    // Ann has two sent rows, and the later one gives the date in the reason below. Cy's failed row
    // must not hold him back, since he never got a stub.
    for (const auto& [emp, status, at] :
         std::vector<std::tuple<std::int64_t, std::string, std::string>>{
             {ann, "sent", "2026-01-14 09:00:00"},
             {ann, "sent", "2026-01-15 18:04:11"},
             {bob, "sent", "2026-01-15 10:00:00"},
             {cy, "failed", "2026-01-15 10:00:00"}})
        insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, "
               "sent_at) VALUES (?, ?, ?, 'old@example.com', ?, ?)",
               {company_, gone, emp, status, at});
    // Bob has since turned e-mailed stubs off.
    conn_.execute("UPDATE employees SET email_stubs=0 WHERE id=?", {bob});
    conn_.commit();

    const auto recs = mailer::recipients(conn_, company(), run_);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].reason, "Ann Able already received a stub for this pay date on 01/15/2026");
    EXPECT_TRUE(recs[0].can_correct);
    // Ann and Bob have both received a stub already, but Bob no longer takes them by e-mail, so he
    // can't be offered a corrected copy.
    EXPECT_FALSE(recs[1].can_correct);
    EXPECT_TRUE(recs[2].eligible) << "a failed row of the deleted payroll doesn't count";

    const auto plain = send();
    EXPECT_EQ(plain.count, 1);
    // Held counts those kept back because of the earlier stub, and Bob is among them even though
    // he has opted out.
    EXPECT_EQ(plain.held, 2);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "cy@example.com");

    mailer::SendOptions corrected;
    corrected.corrected_ids = {ann, bob};
    const auto r = send(corrected);
    // Ann alone goes: Bob can't be sent to, and Cy already has his stub from the send above.
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.held, 0) << "Bob was chosen, so he is not held; he can't be sent either";
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].subject, "Corrected copy: Your pay stub for 2026-01-15 - Acme");
    EXPECT_TRUE(mails[1].body.starts_with(
        "This is a corrected copy of the pay stub for pay date 2026-01-15. It replaces the one "
        "emailed to you on 01/15/2026.\n\nHi Ann,"))
        << mails[1].body;
    const auto rows = log();
    EXPECT_EQ(std::get<4>(rows.back()), 1) << "marked corrected";
    // The options name no last row seen, so the copy logged a moment ago counts as the answer to
    // this request and isn't repeated.
    EXPECT_EQ(send(corrected).count, 0) << "chosen again: the copy already went";
    EXPECT_EQ(server.mails().size(), 2u);
}

TEST_F(StubMail, SamePeriodWithAnotherPayDateAlsoCountsAsAlreadySent) {
    const auto ann = person("Ann", "Able", "ann@example.com");
    // The same period as the fixture's payroll, 5 to 11 January, but paid a day later. Either
    // match, on pay date or on period, makes the earlier stub count.
    insert("INSERT INTO deleted_payrolls (run_id, company_id, period_start, period_end, pay_date) "
           "VALUES (9002, ?, '2026-01-05', '2026-01-11', '2026-01-16')",
           {company_});
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, sent_at) "
           "VALUES (?, 9002, ?, 'a@example.com', 'sent', '2026-01-16 08:00:00')",
           {company_, ann});
    // The map goes from the employee's id to the time of the stub as stored. The count is asserted
    // first because at() throws on a missing key.
    const auto map = mailer::already_sent(conn_, company_, run_);
    ASSERT_EQ(map.count(ann), 1u);
    EXPECT_EQ(map.at(ann), "2026-01-16 08:00:00");
}

TEST_F(StubMail, NoPasswordAtSendingTimeFailsWithoutSending) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    // The SSN goes after the list was made: the session opener removes it.
    mailer::SendOptions o;
    // The opener runs after the recipients are picked and before the first PDF is locked, so it
    // can change an employee in between. The password must thus be looked up again for each
    // message, not carried over from the list.
    o.connect = [&](db::Connection& c, const db::Row& co) {
        c.execute("UPDATE employees SET ssn='' WHERE id=?", {ann});
        c.commit();
        return mailer::connect(c, co);
    };
    const auto r = mailer::send_run(conn_, company(), run_, o);
    EXPECT_EQ(r.failed, 1);
    EXPECT_TRUE(server.mails().empty());
    EXPECT_EQ(std::get<2>(log().at(0)), "no password for the PDF, so it was not sent");
}

TEST_F(StubMail, APasswordThatCantBeOpenedStopsBeforeAnyTraffic) {
    SmtpServer server({"--login", "payroll:pw1"});
    mail_settings(server.port());
    // The text has the prefix of a sealed value, but what follows can't be opened with the key.
    conn_.execute("UPDATE companies SET email_password_enc='dk1:not-a-token' WHERE id=?",
                  {company_});
    conn_.commit();
    person("Ann", "Able", "ann@example.com");
    const auto r = send();
    EXPECT_TRUE(r.error.starts_with(
        "Could not connect to 127.0.0.1:" + std::to_string(server.port()) + " ("))
        << r.error;
    // The hint about port and security would mislead here: the trouble is the stored password, not
    // the connection.
    EXPECT_FALSE(contains(r.error, mailer::PORT_HINT)) << r.error;
    EXPECT_EQ(r.failed, 1);
    EXPECT_TRUE(server.mails().empty());
}

TEST_F(StubMail, TestEmailAndFilesAreSentOnceEach) {
    SmtpServer server({"--refuse", "nobody@"});
    mail_settings(server.port(), "none", "");
    auto co = company();
    mailer::send_test(conn_, co, "owner@example.com");
    // These sends return no counts. They either deliver one message or throw EmailError, which is
    // what the table below relies on.
    mailer::send_files(conn_, co, "acct@example.com", "Files", "See attached.",
                       {{"a.pdf", "%PDF-1.4 one", "application", "pdf"},
                        {"b.zip", "PK zip", "application", "zip"}});
    mailer::send_files(conn_, co, "acct@example.com", "No files", "Plain.", {});
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[0].subject, "Test email from Acme");
    EXPECT_EQ(mails[0].body, "This is a test email from your payroll program. If you received "
                             "it, the email settings for Acme work.");
    ASSERT_EQ(mails[1].files.size(), 2u);
    EXPECT_EQ(mails[1].files[0].name, "a.pdf");
    EXPECT_EQ(mails[1].files[0].type, "application/pdf");
    EXPECT_EQ(mails[1].files[0].data, "%PDF-1.4 one");
    EXPECT_EQ(mails[1].files[1].type, "application/zip");
    EXPECT_TRUE(mails[2].files.empty());

    struct Case {
        std::function<void()> send;
        std::string error;
    };
    // A copy, so blanking its two fields leaves co with working settings for the cases that need
    // them.
    auto bare = co;
    bare.at("email_smtp_host") = std::string("");
    bare.at("email_from_address") = std::string(" ");
    // Missing settings are worded differently in the two functions, a form to fill in for the test
    // e-mail and a pointer to the settings for files. An empty address has its own sentence as
    // well, because there is nothing to quote. The last case passes the checks made beforehand and
    // fails on the server's refusal.
    const std::vector<Case> cases = {
        {[&] { mailer::send_test(conn_, bare, "a@example.com"); },
         "Fill in: SMTP server, From address"},
        {[&] { mailer::send_test(conn_, co, "not-an-address"); },
         "Enter a valid address to send the test to."},
        {[&] { mailer::send_files(conn_, bare, "a@example.com", "s", "b", {}); },
         "Set up Email settings first (missing: SMTP server, From address)."},
        {[&] { mailer::send_files(conn_, co, "", "s", "b", {}); },
         "The address is not a valid email address."},
        {[&] { mailer::send_files(conn_, co, "a b@example.com", "s", "b", {}); },
         "a b@example.com is not a valid email address."},
        {[&] { mailer::send_test(conn_, co, "nobody@example.com"); },
         "The server did not accept the message (550 5.1.1 No such mailbox here)."},
    };
    for (const auto& c : cases) {
        try {
            c.send();
            ADD_FAILURE() << "sent: " << c.error;
        } catch (const mailer::EmailError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // Still the three messages from the start, so none of the six failing calls delivered
    // anything.
    EXPECT_EQ(server.mails().size(), 3u);
}

TEST_F(StubMail, TwoSendsAtOnceMailEachEmployeeOnce) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    for (const char* n : {"Ann", "Bob", "Cy", "Di", "Eve", "Flo"})
        person(n, std::string(n) + "son", std::string(n) + "@example.com");
    // A double click: two requests, each on its own connection, send the same payroll at once.
    std::latch start(2);
    // Each thread writes to its own slot and the slots are read after both joins, so no lock is
    // needed.
    std::vector<mailer::SendResult> results(2);
    std::vector<std::string> errors(2);
    auto one = [&](int i) {
        // An exception that leaves a thread's function ends the whole program. It is kept as text
        // instead and compared after the joins.
        try {
            auto c = db::connect(db_path_);
            auto co = *db::get_company(c, company_);
            // Both threads have connected and read the company by now, and they leave this point
            // together, so the two sends overlap as far as possible.
            start.arrive_and_wait();
            results[i] = mailer::send_run(c, co, run_);
        } catch (const std::exception& e) {
            errors[i] = e.what();
        }
    };
    std::thread a(one, 0), b(one, 1);
    a.join();
    b.join();
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    // Who sends which stub is open and may differ from run to run, so only the sums are fixed. The
    // count also adds up to six: an employee claimed by one request isn't counted by the other.
    EXPECT_EQ(results[0].sent + results[1].sent, 6);
    EXPECT_EQ(results[0].count + results[1].count, 6);
    EXPECT_EQ(results[0].failed + results[1].failed, 0);
    std::set<std::string> to;
    // Inserting into a set reports false for a value already there, which names the address that
    // was mailed twice.
    for (const auto& m : server.mails())
        EXPECT_TRUE(to.insert(m.to).second) << m.to << " got two stubs";
    EXPECT_EQ(to.size(), 6u);
    // Six rows and no more: the request that comes too late for an employee leaves no row of its
    // own.
    EXPECT_EQ(statuses(), std::vector<std::string>(6, "sent"));
}

TEST_F(StubMail, NamesOutsideAsciiAreEncodedInTheHeaders) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    // Long on purpose as well as outside ASCII. An encoded word in a header may have at most 75
    // characters, so the name has to be split over several, and a split inside a character's bytes
    // would garble it.
    const std::string name = "Café Olé Bakery & Sons of Ypsilanti — Zoë’s Kitchen";
    // With the sender name emptied, the From header falls back to this name, so both headers have
    // to encode it.
    conn_.execute("UPDATE companies SET name=?, email_from_name='' WHERE id=?", {name, company_});
    conn_.commit();
    mailer::send_test(conn_, company(), "owner@example.com");
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Test email from " + name);
    // Readers differ in the white space they keep between encoded words; the words are whole.
    std::string from;
    // Squeezes each run of blanks into one before comparing, so an extra blank between two encoded
    // words doesn't matter while a missing or broken letter still does.
    for (char c : mails[0].headers.value("From", ""))
        if (c != ' ' || from.empty() || from.back() != ' ')
            from += c;
    EXPECT_EQ(from, name + " <payroll@acme.example>");
    EXPECT_TRUE(contains(mails[0].body, name));
}

TEST_F(StubMail, ANewSessionThatWontOpenFailsTheRestOneByOne) {
    SmtpServer server({"--drop", "2"});
    mail_settings(server.port(), "none", "");
    for (const char* n : {"Ann", "Bob", "Cy", "Di"})
        person(n, std::string(n) + "son", std::string(n) + "@example.com");
    int opened = 0;
    mailer::SendOptions o;
    o.connect = [&](db::Connection& c, const db::Row& co) -> mailer::SessionPtr {
        // The first session is real. From the second on the opener throws, as if the server had
        // gone for good after dropping Bob's message.
        if (++opened > 1)
            throw mailer::EmailError("Could not connect to the test server (gone).");
        return mailer::connect(c, co);
    };
    const auto r = send(o);
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(r.failed, 3);
    EXPECT_EQ(r.error, "Could not connect to the test server (gone).");
    // One opening for the start, then one more try after each of Bob, Cy and Di, the last
    // included, makes four.
    EXPECT_EQ(opened, 4) << "one new session tried after each lost message";
    const auto rows = log();
    ASSERT_EQ(rows.size(), 4u);
    // The rows keep what happened to the message itself, a lost connection, while the error of the
    // result tells why no new session could be opened.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(std::get<2>(rows[i]).starts_with("Server disconnected: ")) << i;
}

// ---- encrypted sessions that succeed --------------------------------------------------------

// Opens sessions that check the test server's certificate against its own test authority.
mailer::Connect trusting(const std::string& ca_file) {
    // The path is captured by value because the opener outlives this call and its argument.
    // Everything else is the mailer's own connect, so the tests run the real certificate check
    // with another authority.
    return [ca_file](db::Connection& c, const db::Row& co) {
        return mailer::connect(c, co, mailer::TIMEOUT_SECONDS, ca_file);
    };
}

TEST_F(StubMail, StartTlsAndSslWithSignInDeliver) {
    struct Case {
        std::string security, host;
    };
    const std::vector<Case> cases = {
        {"starttls", "127.0.0.1"}, // the certificate names the address
        {"starttls", "localhost"}, // and the name
        {"ssl", "127.0.0.1"},      // TLS from the first byte, on the server's own port
    };
    // Ann is made once, outside the loop, so her log rows add up from case to case.
    const auto ann = person("Ann", "Able", "ann@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security + " " + c.host);
        // The same word sets the server's mode and, below, the company's security, so the two
        // sides agree in each case.
        SmtpServer server({"--tls", c.security, "--login", "payroll:pw1"});
        mail_settings(server.port(), c.security, "payroll", "pw1", c.host);
        mailer::SendOptions o;
        o.connect = trusting(server.ca_file());
        o.employee_ids = std::set<std::int64_t>{ann};
        // Each row's id is at or below this, so all earlier sends count as seen by the user and
        // none of them stops this one.
        o.seen_log_id = std::numeric_limits<std::int64_t>::max(); // each case sends Ann again
        const auto r = send(o);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.sent, 1);
        EXPECT_EQ(r.failed, 0);
        const auto mails = server.mails();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].to, "ann@example.com");
        ASSERT_EQ(mails[0].files.size(), 1u);
        EXPECT_TRUE(opens_with(mails[0].files[0].data, "6789"));
        // The server notes how each sign-in reached it. Exactly one entry, "tls", rules out a
        // first try in plain text.
        EXPECT_EQ(server.sign_ins(), std::vector<std::string>{"tls"})
            << "signed in once, and only over the encrypted connection";

        // The whole sends go over the same encrypted session.
        mailer::send_files(conn_, company(), "acct@example.com", "Files", "See attached.",
                           {{"a.pdf", "%PDF-1.4 one", "application", "pdf"}},
                           trusting(server.ca_file()));
        ASSERT_EQ(server.mails().size(), 2u);
        EXPECT_EQ(server.mails()[1].files.at(0).data, "%PDF-1.4 one");
        EXPECT_EQ(server.sign_ins(), (std::vector<std::string>{"tls", "tls"}));
    }
}

TEST_F(StubMail, ACertificateTheAuthorityDidNotSignOrForAnotherHostIsRefused) {
    struct Case {
        std::string security, cert, why;
    };
    // The first two fail because the trusted authority signed neither certificate. The third is
    // about the name: the certificate is made out for another host than the one dialled. Each is
    // tried with STARTTLS and with TLS from the first byte, and the last column is a word the
    // reason must contain.
    const std::vector<Case> cases = {
        {"starttls", "self", "self-signed"},
        {"starttls", "otherca", "issuer"},
        {"starttls", "otherhost", "subject name"},
        {"ssl", "self", "self-signed"},
        {"ssl", "otherca", "issuer"},
        {"ssl", "otherhost", "subject name"},
    };
    person("Ann", "Able", "ann@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security + " " + c.cert);
        SmtpServer server({"--tls", c.security, "--cert", c.cert, "--login", "payroll:pw1"});
        mail_settings(server.port(), c.security);
        mailer::SendOptions o;
        o.connect = trusting(server.ca_file());
        const auto r = send(o);
        const std::string start =
            "Could not connect to 127.0.0.1:" + std::to_string(server.port()) + " (";
        EXPECT_TRUE(r.error.starts_with(start)) << r.error;
        EXPECT_TRUE(r.error.ends_with(std::string("). ") + mailer::PORT_HINT)) << r.error;
        EXPECT_TRUE(contains(r.error, "certificate")) << r.error;
        EXPECT_TRUE(contains(r.error, c.why)) << r.error;
        EXPECT_EQ(r.failed, 1);
        EXPECT_TRUE(server.mails().empty());
        // The server asks for a sign-in and the settings hold one, so an empty list shows that the
        // handshake failed before the user and password were sent.
        EXPECT_TRUE(server.sign_ins().empty()) << "the password never reached that server";
    }
}

// ---- a payroll's stubs, end to end ---------------------------------------------------------

TEST_F(StubMail, EachStubOpensOnlyWithItsOwnPassword) {
    SmtpServer server({"--tls", "starttls", "--login", "payroll:pw1"});
    mail_settings(server.port(), "starttls");
    person("Ann", "Able", "ann@example.com");                       // SSN: its last 4
    const auto bob = person("Bob", "Baker", "bob@example.com", ""); // no SSN: the ZIP code
    const auto cy = person("Cy", "Cole", "cy@example.com");         // a random PIN of his own
    conn_.execute("UPDATE employees SET zip='48103-2211' WHERE id=?", {bob});
    conn_.execute("UPDATE employees SET stub_pin_kind='random' WHERE id=?", {cy});
    conn_.commit();
    // Takes the PIN and lets the slip's token go, since no slip is printed here.
    const std::string pin = mailer::set_random_pin(conn_, cy, 12).first;

    mailer::SendOptions o;
    o.connect = trusting(server.ca_file());
    const auto r = send(o);
    EXPECT_EQ(r.sent, 3);
    EXPECT_EQ(r.error, "");
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 3u);

    struct Want {
        std::string to, password, description, name, others;
    };
    // In the order the employees were added, which is also the order in which the messages are
    // expected. The last column is a surname that must not be drawn on that person's stub.
    const std::vector<Want> wants = {
        {"ann@example.com", "6789", mailer::SSN_DESC, "Ann Able", "Baker"},
        {"bob@example.com", "48103", mailer::ZIP_DESC, "Bob Baker", "Able"},
        {"cy@example.com", pin, mailer::RANDOM_DESC, "Cy Cole", "Baker"},
    };
    for (std::size_t i = 0; i < wants.size(); ++i) {
        const Want& w = wants[i];
        const ReceivedMail& m = mails[i];
        SCOPED_TRACE(w.to);
        EXPECT_EQ(m.to, w.to);
        ASSERT_EQ(m.files.size(), 1u);
        EXPECT_EQ(m.files[0].name, "paystub_2026-01-15.pdf");
        EXPECT_EQ(m.files[0].type, "application/pdf");
        const std::string& pdf = m.files[0].data;
        // Asserted before use, as an empty result has no PDF to read. The copy is unlocked with
        // plain streams because the text on the page can't be read from the locked file.
        const auto open = unlocked(pdf, w.password);
        ASSERT_TRUE(open) << "opens with " << w.description;
        const std::string drawn = testing::drawn_text(*open);
        EXPECT_TRUE(contains(drawn, w.name)) << "their own stub:\n" << drawn;
        EXPECT_FALSE(contains(drawn, w.others)) << "only their own stub";
        EXPECT_FALSE(unlocked(pdf, "")) << "not without a password";
        for (const auto& other : wants) {
            // Skips the entry itself, and would skip another employee who happened to have the
            // same password.
            if (other.password != w.password) {
                EXPECT_FALSE(unlocked(pdf, other.password)) << "not with " << other.password;
            }
        }
        // One digit more, "67890" for Ann, must fail: the file has to check the whole password and
        // not just its beginning.
        EXPECT_FALSE(unlocked(pdf, w.password + "0"));
        EXPECT_TRUE(contains(m.body, "Its password is " + w.description + ".")) << m.body;
        // Body, subject and headers are searched separately; the description may say where the
        // password comes from but not what it is.
        EXPECT_FALSE(contains(m.body, w.password)) << "the body never holds the password";
        EXPECT_FALSE(contains(m.subject, w.password));
        EXPECT_FALSE(contains(m.headers.dump(), w.password));
    }
}

// A session that looks at the log from another connection before each message goes out.
class Watching : public mailer::Session {
public:
    // Takes over the wrapped session, so closing and destroying it now goes through this object.
    Watching(mailer::SessionPtr inner, std::function<void()> before)
        : inner_(std::move(inner)), before_(std::move(before)) {}
    void send(const mailer::Message& m) override {
        // The hook runs first, so it also sees a message the server is about to refuse. After a
        // send that throws it would not be reached.
        before_();
        inner_->send(m);
    }
    void close() override { inner_->close(); }

private:
    mailer::SessionPtr inner_;
    std::function<void()> before_;
};

TEST_F(StubMail, EachAttemptIsCommittedBeforeTheNextMessage) {
    SmtpServer server({"--refuse", "bob@"});
    mail_settings(server.port(), "none", "");
    // Lower case, so that Bob's address begins with the "bob@" the server refuses.
    for (const char* n : {"Ann", "Bob", "Cy"})
        person(n, std::string(n) + "son", text::lower(n) + "@example.com");
    // A second connection sees committed rows only. If the mailer kept its transaction open during
    // the run, the snapshots taken below would lack rows or show old states.
    auto other = db::connect(db_path_);
    std::vector<std::vector<std::string>> seen;
    mailer::SendOptions o;
    // The hook holds references to this test's variables. That works because the session ends
    // within send(), before any of them goes out of scope.
    o.connect = [&](db::Connection& c, const db::Row& co) -> mailer::SessionPtr {
        return std::make_unique<Watching>(mailer::connect(c, co), [&] {
            std::vector<std::string> rows;
            for (const auto& r : other.query("SELECT status FROM email_log WHERE run_id=? "
                                             "ORDER BY id",
                                             {run_}))
                rows.push_back(r.text("status"));
            seen.push_back(rows);
        });
    };
    const auto r = send(o);
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.failed, 1);
    // What another connection sees as each message leaves: every earlier attempt settled, and
    // the one going out claimed.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                        {"sending"}, {"sent", "sending"}, {"sent", "failed", "sending"}}));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"sent", "failed", "sent"}));
}

TEST_F(StubMail, ACorrectedCopyChosenAgainIsSentAgainButADoubleClickSendsItOnce) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    const auto cy = person("Cy", "Cole", "cy@example.com");
    // Pay date and period both match the fixture's payroll, so Ann's earlier stub counts and she
    // is held, while Cy has none and goes at once.
    insert("INSERT INTO deleted_payrolls (run_id, company_id, period_start, period_end, pay_date) "
           "VALUES (9003, ?, '2026-01-05', '2026-01-11', '2026-01-15')",
           {company_});
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, sent_at) "
           "VALUES (?, 9003, ?, 'ann@example.com', 'sent', '2026-01-15 10:00:00')",
           {company_, ann});
    // Cy gets his stub; Ann is held.
    const auto first = send();
    EXPECT_EQ(first.sent, 1);
    EXPECT_EQ(first.held, 1);

    // The page shows the log, the user ticks Ann: her corrected copy goes.
    auto newest = [&] {
        // The highest id stands for what the user's page showed last. Rows above it came after the
        // user made the choice.
        return conn_.query_one("SELECT MAX(id) AS m FROM email_log")->integer("m");
    };
    mailer::SendOptions corrected;
    corrected.corrected_ids = {ann, cy};
    // The log has two rows now, Ann's old stub and Cy's new one, so the user has seen up to 2. The
    // corrected copy becomes row 3, and when the same form is posted again, still saying 2, row 3
    // shows that the request was already served.
    corrected.seen_log_id = newest();
    const auto one = send(corrected);
    EXPECT_EQ(one.count, 1) << "Cy, not held, is not sent twice for being ticked";
    EXPECT_EQ(one.sent, 1);
    EXPECT_EQ(one.held, 0);
    // The same form posted again (a double click): nothing goes twice.
    const auto twice = send(corrected);
    EXPECT_EQ(twice.count, 0);
    ASSERT_EQ(server.mails().size(), 2u);

    // Ticked again after the page showed that copy: a second corrected copy goes.
    corrected.seen_log_id = newest();
    // The user has now seen up to 3, so the copy in row 3 no longer counts as the answer to this
    // request and another one goes out as row 4.
    const auto again = send(corrected);
    EXPECT_EQ(again.sent, 1);
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 3u);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(mails[i].to, "ann@example.com");
        EXPECT_TRUE(mails[i].subject.starts_with("Corrected copy: ")) << mails[i].subject;
    }
    const auto rows = log();
    ASSERT_EQ(rows.size(), 3u);
    using Row = std::tuple<std::int64_t, std::string, std::string, int, int>;
    // One row per attempt, with the last number set to 1 on Ann's two copies. Cy appears once
    // although he was ticked in each corrected send.
    EXPECT_EQ(rows, (std::vector<Row>{
                        {cy, "sent", "", 1, 0}, {ann, "sent", "", 1, 1}, {ann, "sent", "", 1, 1}}));
    // A plain send still holds Ann and passes over Cy.
    const auto plain = send();
    // Without her id among the corrected ones Ann falls back to being held, however many copies
    // she has had. Cy is neither counted nor held, since his stub belongs to this very payroll.
    EXPECT_EQ(plain.count, 0);
    EXPECT_EQ(plain.held, 1);

    // A copy being sent by another request right now is never sent beside it.
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status) VALUES "
           "(?, ?, ?, 'ann@example.com', 'sending')",
           {company_, run_, ann});
    // The claim itself is now within what the user has seen, and Ann is still passed over: having
    // seen a row lifts the block of a finished send, not that of one under way.
    corrected.seen_log_id = newest();
    EXPECT_EQ(send(corrected).count, 0);
    EXPECT_EQ(server.mails().size(), 3u);
}

} // namespace
} // namespace tw
