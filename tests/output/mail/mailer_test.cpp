// The mailer's small rules as tables, and the stub passwords and PINs over a sealed database with
// the locked PDF opened by qpdf and the PIN slip read back.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/local_time.hpp"
#include "mail_fixture.hpp"
#include "output/mail/mailer.hpp"
#include "output/stubs/stubs_pdf.hpp"
#include "support/pdf_text.hpp"

namespace tw {
namespace {

using namespace mail_fixture;

// ---- small rules --------------------------------------------------------------------------

TEST(Mailer, ReadinessListsTheMissingSettingsInOrder) {
    // A host of blanks and a null address both count as missing, and the labels come back in a
    // fixed order, server before address.
    EXPECT_EQ(mailer::smtp_ready(row(
                  {{"email_smtp_host", std::string("  ")}, {"email_from_address", db::Value()}})),
              (std::vector<std::string>{"SMTP server", "From address"}));
    // An empty string is missing just like a null, and a setting that is filled in leaves no entry
    // in the list.
    EXPECT_EQ(mailer::smtp_ready(row({{"email_smtp_host", std::string("smtp.example.com")},
                                      {"email_from_address", std::string("")}})),
              (std::vector<std::string>{"From address"}));
    // An empty list means ready. The row holds only these two columns, so no other setting is
    // needed for that answer.
    EXPECT_TRUE(mailer::smtp_ready(row({{"email_smtp_host", std::string("h")},
                                        {"email_from_address", std::string("a@b.co")}}))
                    .empty());
}

TEST(Mailer, AddressesAreCheckedAsOneMailbox) {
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
        {" a@b.co ", true},
        {"a@b.c.", true},
        {"a b@c.de", false},
        {"a@@b.co", false},
        {"a@bco", false},
        {"a@.co", false},
        {"a@b.", false},
    };
    for (const auto& [addr, ok] : cases)
        EXPECT_EQ(mailer::valid_email(addr), ok) << "'" << addr << "'";
}

// One dot with at least one character on each side of it, inside the domain, is enough, and those
// characters may be dots themselves. So "a@..." passes on its middle dot, while in "a@.." the
// first dot has nothing before it and the second nothing after it. A tab, form feed or vertical
// tab inside is refused like a blank, but a newline at the end is trimmed off.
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
    // This domain has no dot, so its shape alone would refuse it; the next address is well formed,
    // and only its length can.
    EXPECT_FALSE(mailer::valid_email("x@" + std::string(200000, 'y')));
    EXPECT_FALSE(mailer::valid_email("x@" + std::string(200000, 'y') + ".us"));
    const std::string at_254 = std::string(242, 'a') + "@example.com"; // 242 + 12
    ASSERT_EQ(at_254.size(), 254u);
    EXPECT_TRUE(mailer::valid_email(at_254));
    // One byte more makes 255, so 254 itself is the last length accepted.
    EXPECT_FALSE(mailer::valid_email("a" + at_254));
    // The length is measured after trimming: 258 bytes as typed, 254 once the blanks are gone.
    EXPECT_TRUE(mailer::valid_email("  " + at_254 + "  ")) << "the blanks around don't count";
}

// Each of these spaces is two or three bytes in UTF-8, so a test of single bytes for ASCII white
// space would miss them.
TEST(Mailer, UnicodeWhiteSpaceIsRefusedLikeABlank) {
    const std::vector<std::pair<std::string, const char*>> spaces = {
        {"\xc2\xa0", "no-break space"},
        {"\xe2\x80\x83", "em space"},
        {"\xe3\x80\x80", "ideographic space"},
        {"\xe2\x80\xaf", "narrow no-break space"},
        {"\xc2\x85", "next line"},
        {"\xe2\x80\xa8", "line separator"},
    };
    for (const auto& [sp, what] : spaces) {
        // The space is tried in four places: inside the local part, inside the domain, at the end
        // and at the start.
        EXPECT_FALSE(mailer::valid_email("ann" + sp + "lee@example.com")) << what;
        EXPECT_FALSE(mailer::valid_email("ann@exa" + sp + "mple.com")) << what;
        // pasted from a web page with the space at an end: refused too, never sent as typed
        EXPECT_FALSE(mailer::valid_email("ann@example.com" + sp)) << what;
        // Only ASCII blanks are trimmed from the ends. A Unicode space there stays part of the
        // address and makes it invalid.
        EXPECT_FALSE(mailer::valid_email(sp + "ann@example.com")) << what;
    }
    // letters outside ASCII that are not white space stay allowed
    EXPECT_TRUE(mailer::valid_email("zo\xc3\xab@example.com"));
    // These letters begin with the byte E3, as the ideographic space does, so the check has to
    // compare whole sequences and not lead bytes.
    EXPECT_TRUE(mailer::valid_email("ann@\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.jp"));
}

// The decision is made on the text of the name, ignoring case, outer blanks and square brackets.
// The whole 127 block counts, provided all four parts are written out, and the long spelling of
// ::1 counts as well.
TEST(Mailer, OnlyLoopbackNamesCountAsThisComputer) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"localhost", true},
        {" LocalHost ", true},
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"128.0.0.1", false},
        {"10.0.0.5", false},
        {"mybox", false},
        {"", false},
        {"smtp.gmail.com", false},
        {"LOCALHOST ", true},
        {"127.255.255.254", true},
        {"127.1", false},            // not a whole dotted address
        {"::ffff:127.0.0.1", false}, // an IPv4-mapped address is not the IPv6 loopback
        {"localhost.", false},       // no name lookup: only the bare name counts
        {"[[::1]]", true},
    };
    for (const auto& [host, ok] : cases)
        EXPECT_EQ(mailer::loopback(host), ok) << "'" << host << "'";
}

// The port is text as the user typed it: blanks around it are ignored, and a value that is empty
// or no number gives no warning. An empty result means there is nothing to warn about.
TEST(Mailer, PortAndSecurityWarnOnlyForTheTwoMismatches) {
    // On this port the server waits for a TLS handshake while a STARTTLS client waits for a plain
    // greeting, so neither side speaks and the attempt times out.
    const std::string w465 = "Port 465 normally needs Security: SSL/TLS, not STARTTLS. Check your "
                             "email provider's settings; sending will probably time out as saved.";
    // Here the mismatch is the other way round: the client starts TLS at once and gets a
    // plain-text greeting back, which shows up as an SSL error.
    const std::string w587 =
        "Port 587 normally needs Security: STARTTLS, not SSL/TLS. Check your email provider's "
        "settings; sending will probably fail with an SSL error as saved.";
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"465", "starttls", w465}, {"587", "ssl", w587},   {"465", "ssl", ""},
        {"587", "starttls", ""},   {"465", "none", ""},    {"25", "ssl", ""},
        {"abc", "ssl", ""},        {"", "starttls", ""},   {" 465 ", "starttls", w465},
        {"587", "none", ""},       {"25", "starttls", ""},
    };
    for (const auto& [port, security, want] : cases)
        EXPECT_EQ(mailer::security_warning(port, security), want) << port << " " << security;
}

TEST(Mailer, ShortTextOfErrors) {
    // The reply code goes in front of the server's text, which is trimmed of its blanks and line
    // end.
    EXPECT_EQ(mailer::short_text(mailer::SmtpReplyError(550, "  No such mailbox\r\n")),
              "550 No such mailbox");
    // An error without text falls back to the name of its type, so the message shown is never
    // blank.
    EXPECT_EQ(mailer::short_text(mailer::SmtpDisconnected("")), "SmtpDisconnected");
    // Long texts are cut to 200 characters; here 250 become 200.
    EXPECT_EQ(mailer::short_text(std::runtime_error(std::string(250, 'x'))).size(), 200u);
}

TEST(Mailer, BaseMessageHeaders) {
    // The sender name is empty here, so the company name takes its place in the From header.
    auto company = row({{"name", std::string("Acme Tools")},
                        {"email_from_name", std::string("")},
                        {"email_from_address", std::string("payroll@acme.example")},
                        {"email_reply_to", std::string("   ")}});
    auto m = mailer::base_message(company, "ann@example.com", "Hello");
    EXPECT_EQ(m.header("From"), "\"Acme Tools\" <payroll@acme.example>");
    EXPECT_EQ(m.header("To"), "ann@example.com");
    EXPECT_EQ(m.header("Subject"), "Hello");
    EXPECT_EQ(m.header("Reply-To"), "") << "a Reply-To of blanks adds no header";
    // The Message-ID takes its domain from the part of the From address after the @.
    EXPECT_TRUE(m.header("Message-ID").ends_with("@acme.example>")) << m.header("Message-ID");

    // This row has no sender name column at all and an address without an @.
    auto no_at = row({{"name", std::string("Acme")},
                      {"email_from_address", std::string("payroll")},
                      {"email_reply_to", std::string(" office@acme.example ")}});
    auto m2 = mailer::base_message(no_at, "ann@example.com", "Hi");
    // With no @ to split on, the whole address serves as the domain, so the Message-ID still has a
    // right-hand side.
    EXPECT_TRUE(m2.header("Message-ID").ends_with("@payroll>")) << m2.header("Message-ID");
    EXPECT_EQ(m2.header("Reply-To"), "office@acme.example");

    // A line break would end the Subject header early and turn the rest into another header line,
    // so it is refused with an exception and not quietly removed.
    EXPECT_THROW(mailer::base_message(company, "ann@example.com", "Two\nlines"),
                 std::invalid_argument);
}

TEST(Mailer, TemplatesFillOnlyTheKnownTokens) {
    // The company value itself looks like a token. It must come out as it stands, which holds only
    // if filled-in text is not scanned again.
    const std::map<std::string, std::string> v = {
        {"pay_date", "2026-01-15"}, {"company", "Acme {first_name}"}, {"first_name", "Ann"}};
    // A token must match exactly, in case and without inner blanks; anything else stays as
    // written. {last_name} is a known token without a value here, so it becomes empty, unlike the
    // unknown {ssn}. In "{{company}}" only the inner braces are used up, and an unclosed brace is
    // plain text.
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

// ---- stub passwords -----------------------------------------------------------------------

TEST(StubPassword, KindAndPasswordFromTheEmployeeAndCompany) {
    // The first four strings after the label are input, the last three are what is expected; an
    // empty password means that no password can be made.
    struct Case {
        const char* what;
        std::string company_kind, own_kind, ssn, zip;
        std::string kind, password, description;
    };
    const std::string ssn = mailer::SSN_DESC, zip = mailer::ZIP_DESC;
    // An SSN counts only with exactly nine digits once dashes and spaces are dropped: "123-45
    // 6789" gives 6789. Otherwise the first five digits of the ZIP are used, so "48103-1234" gives
    // 48103, and a ZIP of four digits gives nothing. The employee's own kind wins over the
    // company's if it is a known one after trimming.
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
        // No PIN is stored, so each case that ends in the random kind must give no password, even
        // with a valid SSN in the row.
        auto emp = row({{"stub_pin_kind", c.own_kind},
                        {"ssn", c.ssn},
                        {"zip", c.zip},
                        {"stub_pin_enc", std::string("")}});
        EXPECT_EQ(mailer::pin_kind_for(company, emp), c.kind) << c.what;
        auto conn = db::connect(":memory:");
        const auto pw = mailer::stub_password_for(conn, company, emp);
        EXPECT_EQ(pw ? pw->password : "", c.password) << c.what;
        EXPECT_EQ(pw ? pw->description : "", c.description) << c.what;
    }
}

// Text that is not a whole number, zero, null and NaN give the default of 12; other numbers are
// clamped to 6 through 12. A real number loses its fraction, so 8.9 gives 8, but the text "8.5" is
// no whole number and gives 12. The huge values must be clamped before they become an int, since
// that conversion is undefined out of range.
TEST(StubPassword, PinLengthIsReadLenientlyAndClamped) {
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
    const std::string pin = mailer::make_pin();
    EXPECT_EQ(pin.size(), 12u);
    // A PIN is digits only but is kept as text, so that zeros at the front survive.
    EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos);
}

TEST(StubPassword, LockedPdfOpensOnlyWithItsPassword) {
    // An empty list of stubs still makes a valid PDF, which is all the locking needs.
    const std::string plain = stubs::stubs_pdf({}, false, false, pdf::DateStyle::iso);
    const std::string a = mailer::protect_pdf(plain, "6789");
    const std::string b = mailer::protect_pdf(plain, "6789");
    EXPECT_TRUE(opens_with(a, "6789"));
    EXPECT_FALSE(opens_with(a, "0000"));
    // A file that accepted the empty password would open in a viewer without asking for one.
    EXPECT_FALSE(opens_with(a, ""));
    EXPECT_NE(a, b) << "each lock has its own owner password";
    // Input that cannot be read as a PDF throws, so a caller never gets unlocked bytes back as if
    // they were locked.
    EXPECT_ANY_THROW(mailer::protect_pdf("not a pdf", "1"));
}

TEST_F(Sealed, PinSlipWorksOnceUntilItsExpiry) {
    // The employee has a valid SSN, so a wrong fallback to its last four digits would show up in
    // the next check.
    const auto emp = insert("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                            "stub_pin_kind) VALUES (?, 'Ann', 'Able', '123-45-6789', 'random')",
                            {company_});
    EXPECT_FALSE(mailer::stub_password_for(conn_, company(), employee(emp)))
        << "random kind without a PIN never falls back to the SSN";

    const std::time_t made = 1767225600; // a fixed moment; the expiry is 30 minutes later
    const auto [pin, token] = mailer::set_random_pin(conn_, emp, 8, made);
    EXPECT_EQ(pin.size(), 8u);
    EXPECT_EQ(token.size(), 24u);
    // The PIN is written to the database by employee id, so the row has to be read again to see
    // it.
    auto e = employee(emp);
    EXPECT_TRUE(e.text("stub_pin_enc").starts_with("dk1:")) << "stored sealed";
    // The slip column holds more than the token: the expiry has to be kept in the row too, because
    // slip_pin is given only the row, the token and the present moment.
    EXPECT_EQ(e.text("stub_pin_slip").size(), 24u + 1 + 19);
    EXPECT_EQ(e.text("stub_pin_set"), local_time::at(made, "%Y-%m-%d %H:%M"));
    const auto pw = mailer::stub_password_for(conn_, company(), e);
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->password, pin);
    EXPECT_EQ(pw->description, mailer::RANDOM_DESC);

    // An empty token must be refused outright, because the slip column is empty too once a slip is
    // used or cleared.
    EXPECT_FALSE(mailer::slip_pin(conn_, e, "", made));
    // A failed attempt does not use up the slip: after these three refusals the same row and token
    // still work.
    EXPECT_FALSE(mailer::slip_pin(conn_, e, std::string(24, 'A'), made)) << "wrong token";
    EXPECT_FALSE(mailer::slip_pin(conn_, e, token, made + 30 * 60 + 1)) << "one second late";
    // The limit is inclusive: 1800 seconds after it was made the slip still prints, at 1801 it
    // does not.
    EXPECT_EQ(mailer::slip_pin(conn_, e, token, made + 30 * 60), pin) << "within the second";
    // slip_pin also empties the slip in the caller's copy of the row; the fresh read that follows
    // shows that the database was changed as well.
    EXPECT_EQ(e.text("stub_pin_slip"), "");
    auto again = employee(emp);
    EXPECT_FALSE(mailer::slip_pin(conn_, again, token, made)) << "a slip prints the PIN once";

    // A reset makes the old token useless and the new PIN the password.
    const auto [pin2, token2] = mailer::set_random_pin(conn_, emp, 12, made);
    auto fresh = employee(emp);
    EXPECT_FALSE(mailer::slip_pin(conn_, fresh, token, made));
    // The password comes from the sealed PIN and not from the slip, so using or losing a slip
    // leaves it in force.
    EXPECT_EQ(mailer::stub_password_for(conn_, company(), fresh)->password, pin2);
    EXPECT_EQ(mailer::slip_pin(conn_, fresh, token2, made), pin2);

    mailer::clear_pin(conn_, emp);
    auto cleared = employee(emp);
    // The three columns joined are empty only if each of them is.
    EXPECT_EQ(cleared.text("stub_pin_enc") + cleared.text("stub_pin_set") +
                  cleared.text("stub_pin_slip"),
              "");
    // The kind outlives the PIN, so the employee has no stub password until a new PIN is set, and
    // the SSN does not step in.
    EXPECT_EQ(cleared.text("stub_pin_kind"), "random");
    EXPECT_FALSE(mailer::stub_password_for(conn_, company(), cleared));
}

TEST_F(Sealed, SlipUsedByAnotherRequestFirstGivesNothing) {
    const auto emp = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES "
                            "(?, 'Ann', 'Able')",
                            {company_});
    const std::time_t made = 1767225600;
    const auto [pin, token] = mailer::set_random_pin(conn_, emp, 12, made);
    auto mine = employee(emp), theirs = employee(emp); // both read before either used it
    EXPECT_EQ(mailer::slip_pin(conn_, theirs, token, made), pin);
    // This copy still holds the unused token, so comparing against the row in memory would pass.
    // The refusal has to come from the state of the database at the moment of use.
    EXPECT_FALSE(mailer::slip_pin(conn_, mine, token, made));
}

TEST(StubPassword, SlipPdfDrawsThePinInGroupsOfFour) {
    const std::string pdf =
        mailer::pin_slip_pdf("Acme Tools", "Ann Able", "123456789012", "Tallyworth");
    // The slip itself opens with an empty password, since it is what tells the employee the PIN.
    EXPECT_EQ(pages_with(pdf, ""), 1);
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

    // Names too long for the slip are cut, the employee's from 70 to 60 characters and the
    // company's from 80 to 70. The text checked right after each name proves that nothing more of
    // it was drawn.
    const std::string cut = testing::drawn_text(
        mailer::pin_slip_pdf(std::string(80, 'C'), std::string(70, 'N'), "123456", "Payroll"));
    EXPECT_TRUE(contains(cut, "Pay stub PIN for " + std::string(60, 'N') + "\n"));
    EXPECT_TRUE(contains(cut, "\n" + std::string(70, 'C') + "  -  made "));
    // A length that is not a multiple of four leaves a short last group, here 4 and 2.
    EXPECT_TRUE(contains(cut, "\n1234 56\n"));
    // a PIN may begin with 0, and prints so
    EXPECT_TRUE(contains(testing::drawn_text(mailer::pin_slip_pdf("A", "B", "012345678901")),
                         "\n0123 4567 8901\n"));
}

// Some literals are split before a "d" because it is a hex digit and would otherwise be read as
// part of the escape in front of it.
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
    EXPECT_FALSE(contains(drawn, "?"));
}

} // namespace
} // namespace tw
