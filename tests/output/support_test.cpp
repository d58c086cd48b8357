// The support file: which digit shapes its mask hides and which it keeps, the error log's newest
// part, the about.txt lines, and the zip with its three members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/zip_memory.hpp"
#include "output/support.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"

using namespace tw;

namespace {

// Checks that a support file carries enough to explain a problem but no personal numbers, names or
// secrets. The mask and key tests call their functions directly with tables of text. The others
// use a fixture with a temporary folder and database: they write a log, rows and settings there,
// then read back what log_tail, about and package make of them. The zip test comes last in that
// chain, since package joins the typed text, the about lines and the log tail, each with its
// numbers hidden. H stands for the replacement text in the expected strings.
const std::string H = support::HIDDEN;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(SupportMask, HidesNumberShapesAndKeepsDatesExactly) {
    // Six digits joined by single blanks or dashes are hidden, and five are kept. A doubled
    // separator ends the run, so "12345  6" stays. A group that touches an ASCII letter or
    // underscore is left out of the run: "123 456 789abc" hides only the first six digits. A date
    // is kept only when it stands alone, so one digit more on either side hides it. The accented
    // letter's bytes don't protect the digits after them, and its literal is split so that the hex
    // escape doesn't swallow the 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"2026-12-18", "2026-12-18"},
        {"12026-12-18", H},
        {"x2026-12-18", "x2026-12-18"},
        {"2026-12-189", H},
        {"2026-12-18x", "2026-12-18x"},
        {"2026-12-18 123456", "2026-12-18 " + H},
        {"123 45 6789", H},
        {"123 456 789abc", H + " 789abc"},
        {"1-2-3-4-5-6", H},
        {"1--2-3-4-5-6", "1--2-3-4-5-6"},
        {"12345 6", H},
        {"12345  6", "12345  6"},
        {"a123456", "a123456"},
        {"123456_", "123456_"},
        {"1234-56-78901", H},
        {"ssn 123-45-6789-0000", "ssn " + H + "-0000"},
        {"12 34 56 7x", H + " 7x"},
        {"acct 12345 ", "acct 12345 "},
        {"n\xc3\xa9"
         "123 456",
         "n\xc3\xa9" + H},
        {"1234567-", H + "-"},
        {"12345", "12345"},
        {"version 1.10.2, $1,234.56", "version 1.10.2, $1,234.56"},
        {"38-1234567", H},
        {"id_1234567", "id_1234567"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(support::mask(in), out) << in;
}

// However an SSN is written, with blanks, dots, dashes or a mix, and whatever stands around it.
TEST(SupportMask, NoSpellingOfAnSsnPasses) {
    // Each case has nine digits in a different grouping. Brackets, quotes, a colon, a closing full
    // stop and line breaks around the number must stay, because only the digits and the separators
    // between them are replaced.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"123-45-6789", H},
        {"123456789", H},
        {"123 45 6789", H},
        {"123.45.6789", H},
        {"123-45 6789", H},
        {"123.45-6789", H},
        {"123 45.6789", H},
        {"12345-6789", H},
        {"123-456789", H},
        {"123 456 789", H},
        {"12.345.6789", H},
        {"SSN:123-45-6789", "SSN:" + H},
        {"(123.45.6789)", "(" + H + ")"},
        {"ssn 123 45 6789.", "ssn " + H + "."},
        {"\"123-45-6789\",x", "\"" + H + "\",x"},
        {"line\n123 45 6789\nnext", "line\n" + H + "\nnext"},
        {"a 123-45-6789 and 987.65.4321", "a " + H + " and " + H},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(support::mask(in), out) << in;
}

// These runs have 60,001 groups. A matcher that recursed once per group could exhaust the stack
// here, and the whole run must still give a single replacement.
TEST(SupportMask, TakesAVeryLongLine) {
    std::string joined = "1";
    for (int i = 0; i < 60000; ++i)
        joined += "-1";
    EXPECT_EQ(support::mask("a " + joined + " b"), "a " + H + " b");
    std::string dotted = "1";
    for (int i = 0; i < 60000; ++i)
        dotted += ".1";
    EXPECT_EQ(support::mask(dotted), H);
    // The x after 200,000 digits keeps them all visible. Retrying from each digit in turn would
    // make the time grow with the square of the length.
    const std::string digits(200000, '4');
    EXPECT_EQ(support::mask(digits + "x"), digits + "x");
}

// The match is on parts of a key, whatever its case, so harmless names are caught too:
// shipping_days contains "pin" and monkey contains "key". An _enc counts only at the end, which is
// why enc_mode and encoding_enc_x pass.
TEST(SupportSettings, SecretKeysAreFoundAnywhereInAnyCase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"backup_remote_password_enc", true},
        {"smtp_PASS", true},
        {"api_Token", true},
        {"shipping_days", true},
        {"oauth_state", true},
        {"credit_line", true},
        {"monkey", true},
        {"email_smtp_user", true},
        {"backup_remote_url", true},
        {"backup_remote_user", true},
        {"seal_enc", true},
        {"seal_ENC", true},
        {"enc_mode", false},
        {"encoding_enc_x", false},
        {"backup_keep", false},
        {"theme", false},
        {"date_format", false},
    };
    for (const auto& [key, secret] : cases)
        EXPECT_EQ(support::secret_key(key), secret) << key;
}

// The base class supplies dir_ and conn_. The helpers put the log and the settings where the
// support functions look for them, and cut the resulting text into lines to compare.
class SupportFile : public tw::testing::EncryptedDb {
protected:
    // Binary mode keeps the byte count exact, which the size tests rely on. Each call replaces the
    // former log, and the temporary stream closes at the end of the statement, before anything
    // reads the file.
    void write_log(const std::string& bytes) {
        std::ofstream(dir_ / "error_log.txt", std::ios::binary) << bytes;
    }
    // Passing false leaves the folder empty, which stands for a copy without a running
    // application.
    support::About about(bool app = true) {
        return {"1.4.2", "release", "2026-12-01 20:31",
                app ? std::optional<std::string>(dir_.string()) : std::nullopt};
    }
    // Empty lines inside the text are kept, but a final line break adds none: "a\n\nb\n" gives a,
    // an empty line and b.
    std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < text.size()) {
            const auto nl = text.find('\n', at);
            // Without another line break nl is npos, and substr cuts the oversized count to the
            // end of the text.
            out.push_back(text.substr(at, nl - at));
            at = nl == std::string::npos ? text.size() : nl + 1;
        }
        return out;
    }
    // The lines from the heading up to the next empty line.
    std::vector<std::string> section(const std::string& text, const std::string& heading) {
        const auto all = lines(text);
        std::vector<std::string> out;
        bool in = false;
        for (const auto& l : all) {
            if (in && l.empty())
                break;
            // The flag is set only after this push, so the heading itself is left out. A heading
            // that isn't found gives an empty list.
            if (in)
                out.push_back(l);
            in = in || l == heading;
        }
        return out;
    }
    // Replaces an existing value, so a test can set the same key again and again. It doesn't
    // commit; about reads through the same connection.
    void setting(const std::string& key, const std::string& value) {
        conn_.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                      {db::Value(key), db::Value(value)});
    }
    // Read once for each test's fixture, so package and about get the same moment and their texts
    // can be compared.
    std::time_t now = tw::clock::seconds_now();
};

TEST_F(SupportFile, TheLogTailTakesTheNewestPartAndHidesNumbers) {
    EXPECT_EQ(support::log_tail(dir_.string()),
              "(no error_log.txt: Tallyworth hasn't recorded an unexpected error)\n");

    write_log("==== error\nssn 123 45 6789 acct 12345678\n");
    EXPECT_EQ(support::log_tail(dir_.string()), "==== error\nssn " + H + " acct " + H + "\n");

    // Exactly the ceiling goes in whole, without the added line.
    std::string exact = "first line\n" + std::string(support::MAX_LOG - 11 - 5, 'x') + "\nend\n";
    // The parts add up to the ceiling: 11 bytes for "first line\n", MAX_LOG - 16 for the x's and 5
    // for "\nend\n".
    ASSERT_EQ(exact.size(), support::MAX_LOG);
    write_log(exact);
    EXPECT_EQ(support::log_tail(dir_.string()), exact);

    // One byte more: the cut line goes and the sizes are named.
    write_log("!" + exact);
    // The newest MAX_LOG bytes now begin just after the "!", so "first line" is the rest of a cut
    // line and is dropped.
    EXPECT_EQ(support::log_tail(dir_.string()), "(the last 200 KB of 200 KB)\n" +
                                                    std::string(support::MAX_LOG - 16, 'x') +
                                                    "\nend\n");

    // A tail without a line break keeps all of it behind the added line.
    write_log(std::string(support::MAX_LOG + 3000, 'y'));
    // Dropping up to the first line break would leave nothing here. The size is cut to whole KB:
    // 3000 more bytes are 2.9 KB, so 202 is named.
    EXPECT_EQ(support::log_tail(dir_.string()),
              "(the last 200 KB of 202 KB)\n" + std::string(support::MAX_LOG, 'y'));

    // Bytes that are not UTF-8 become U+FFFD; good characters stay.
    write_log("bad \xff\xfe here, caf\xc3\xa9, cut \xe2\x82\n");
    // Each bad byte gets its own replacement, so the two bytes of the cut character at the end
    // give two.
    EXPECT_EQ(support::log_tail(dir_.string()),
              "bad \xEF\xBF\xBD\xEF\xBF\xBD here, caf\xc3\xa9, cut \xEF\xBF\xBD\xEF\xBF\xBD\n");
}

// A log grown far past the ceiling is read only from its newest part.
TEST_F(SupportFile, AHugeLogGivesOnlyItsTail) {
    {
        std::ofstream out(dir_ / "error_log.txt", std::ios::binary);
        const std::string line = "==== boom at 2026-12-01, account 123456789\n";
        // Stops at the first whole line past 40 MB: 975,420 lines of 43 bytes are 41,943,060
        // bytes, or 40960 whole KB. The block closes the stream before the log is read.
        for (std::size_t written = 0; written < 40u * 1024 * 1024; written += line.size())
            out << line;
    }
    const std::string tail = support::log_tail(dir_.string());
    EXPECT_TRUE(tail.starts_with("(the last 200 KB of 40960 KB)\n==== boom")) << tail.substr(0, 80);
    EXPECT_LE(tail.size(), 2 * support::MAX_LOG); // the mask lengthens each line
    EXPECT_FALSE(has(tail, "123456789"));
}

TEST_F(SupportFile, AboutNamesTheCopyTablesCompaniesAndOnlyShownSettings) {
    conn_.execute("INSERT INTO tax_tables (year, version, effective_date, status, origin, "
                  "installed_at, data) VALUES (2026, '2026.1', '2026-01-01', 'active', "
                  "'bundled', '2026-01-02 10:00:00', '{}')");
    conn_.execute("INSERT INTO companies (id, name, business_type, pay_frequency, "
                  "feature_tips, feature_checks) VALUES (3, 'Jane Q Doe Bakery', 'retail', "
                  "'biweekly', 1, 1)");
    conn_.execute("INSERT INTO companies (id, name, pay_frequency, is_demo) VALUES (7, "
                  "'Demo Co', 'weekly', 1)");
    // One active and one inactive employee make "1 active employees (2 in all)".
    for (const auto& [active, ssn] : {std::pair{1, "123-45-6789"}, std::pair{0, "987654321"}})
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, active) "
                      "VALUES (3, 'Mary', 'Major', ?, ?)",
                      {db::Value(std::string(ssn)), std::int64_t(active)});
    // Only final runs count as finalized, so the last pay date is 04-03 although a draft and a
    // void run are later. The void run appears in no count.
    for (const auto& [pay, status] :
         {std::pair{"2026-03-20", "final"}, std::pair{"2026-04-03", "final"},
          std::pair{"2026-04-17", "draft"}, std::pair{"2026-05-01", "void"}})
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (3, ?, ?, ?, ?)",
                      {db::Value(std::string(pay)), db::Value(std::string(pay)),
                       db::Value(std::string(pay)), db::Value(std::string(status))});
    setting("tt_auto_last_ok", "2026-12-01 06:00");
    setting("tt_auto_result", R"({"status": "failed", "message": "Site 123456789 said no"})");
    setting("backup_remote_password_enc", "fv1:very-secret");
    setting("backup_local_dir", "/home/jane/payroll");
    setting("footer_text", "Jane Q Doe");
    setting("backup_last_status", "Sent to 123 45 6789");
    // 160 characters is the longest value shown whole; the next setting is one longer and must be
    // cut.
    setting("theme", std::string(160, 't'));
    setting("date_format", std::string(161, 'd'));
    conn_.commit();

    // Every time in it is a moment on the company's clock, its zone named: 2026-12-01 20:31 UTC.
    const local_time::ZoneScope company("America/Detroit");
    // The moment is passed in and the zone fixed above, so the expected times don't depend on the
    // computer's clock or zone.
    const std::string text = support::about(conn_, about(), 1796157060);
    const auto all = lines(text);
    ASSERT_GE(all.size(), 12u);
    EXPECT_EQ(all[0], "Tallyworth support file");
    EXPECT_EQ(all[1], "Made 12/01/2026 3:31 PM EST");
    EXPECT_EQ(all[2], "");
    EXPECT_EQ(all[3], "== Tallyworth");
    EXPECT_EQ(all[4], "Version: 1.4.2");
    // The build time is taken as already local, so 20:31 stays 8:31 PM, while the moment made is
    // converted from UTC to 3:31 PM.
    EXPECT_EQ(all[5], "Kind of copy: release (built 12/01/2026 8:31 PM EST)");
    // Compiler, system and machine differ between computers, so only the fixed parts of these
    // lines are compared.
    EXPECT_TRUE(all[6].starts_with("Built with ")) << all[6];
    EXPECT_TRUE(all[7].starts_with("Computer: ") && all[7].ends_with(")")) << all[7];
    EXPECT_TRUE(all[8].starts_with("Machine: ")) << all[8];
    EXPECT_EQ(all[9], "Data folder: " + dir_.string());
    EXPECT_EQ(all[10], "");
    EXPECT_TRUE(text.ends_with("\n") && !text.ends_with("\n\n"));

    // installed_at is read as UTC, so 10:00 becomes 5:00 AM EST, but the last check's 06:00 is
    // shown as it stands. The record's message is printed in place of its status, with its number
    // hidden.
    EXPECT_EQ(section(text, "== Tax tables (installed)"),
              (std::vector<std::string>{
                  "2026  version 2026.1  from 2026-01-01  active  bundled  installed 01/02/2026 "
                  "5:00 AM EST",
                  "Last tax-table check that reached the official sites: 12/01/2026 6:00 AM EST",
                  "Last Tallyworth version check: never", "Newest Tallyworth on the website: never",
                  "Last tax-table check: Site " + H + " said no"}));
    // Companies appear by id alone, because a name can identify a person. A missing business type
    // reads "not chosen".
    EXPECT_EQ(section(text, "== Companies"),
              (std::vector<std::string>{
                  "Company 3",
                  "  type of business retail, pays biweekly, 1 active employees (2 in all), 2 "
                  "finalized payrolls (last pay date 2026-04-03), 1 drafts",
                  "  features: checks, tips", "Company 7  (demo)",
                  "  type of business not chosen, pays weekly, 0 active employees (0 in all), 0 "
                  "finalized payrolls (last pay date none), 0 drafts",
                  "  features: none"}));

    const auto settings = section(text, "== App settings (passwords and secrets left out)");
    auto shown = [&](const std::string& line) {
        return std::find(settings.begin(), settings.end(), line) != settings.end();
    };
    // This test never sets backup_keep, so the 30 comes from outside it.
    EXPECT_TRUE(shown("backup_keep = 30"));
    EXPECT_TRUE(shown("backup_last_status = Sent to " + H));
    EXPECT_TRUE(shown("theme = " + std::string(160, 't')));
    EXPECT_TRUE(shown("date_format = " + std::string(160, 'd') + "..."));
    EXPECT_TRUE(std::is_sorted(settings.begin(), settings.end()));
    for (const auto& l : settings) {
        EXPECT_FALSE(l.starts_with("app_version") || l.starts_with("tt_auto")) << l;
        // Each line must start with a whole key from SETTINGS_SHOWN; the " = " stops a short key
        // from matching a longer one. A setting outside that list fails here even if its name
        // looks harmless.
        EXPECT_TRUE(std::find_if(support::SETTINGS_SHOWN.begin(), support::SETTINGS_SHOWN.end(),
                                 [&](const std::string& k) { return l.starts_with(k + " = "); }) !=
                    support::SETTINGS_SHOWN.end())
            << l;
    }
    // "6789" covers the end of the dashed SSN and of the numbers in the messages, but not
    // 987654321, which is listed by itself.
    for (const char* secret : {"very-secret", "/home/jane", "Jane Q Doe", "Mary", "Major", "6789",
                               "987654321", "Demo Co"})
        EXPECT_FALSE(has(text, secret)) << secret;
}

TEST_F(SupportFile, TheLastCheckLineFollowsItsRecord) {
    // A message wins over the status, and an empty or absent one falls back to it. A number is
    // printed as text, two nulls leave nothing after the colon, and a long message is cut to 400
    // characters. A value that isn't a JSON object gives no line.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"status": "ok", "message": ""})", "Last tax-table check: ok"},
        {R"({"status": "ok"})", "Last tax-table check: ok"},
        {R"({"message": 5})", "Last tax-table check: 5"},
        {R"({"status": null, "message": null})", "Last tax-table check: "},
        {R"({"message": ")" + std::string(500, 'm') + R"("})",
         "Last tax-table check: " + std::string(400, 'm')},
        {"not json {", ""},
        {"[1, 2]", ""},
    };
    for (const auto& [value, line] : cases) {
        setting("tt_auto_result", value);
        const auto tables =
            section(support::about(conn_, about(), now), "== Tax tables (installed)");
        // No tax table is installed here, so three lines remain besides this one: the last check
        // that reached the sites and two about versions.
        ASSERT_EQ(tables.size(), line.empty() ? 3u : 4u) << value;
        if (!line.empty()) {
            EXPECT_EQ(tables.back(), line) << value;
        }
    }
}

TEST_F(SupportFile, TheZipHoldsExactlyItsThreeMembers) {
    conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
    conn_.commit();
    write_log("==== boom\nacct 000123456789\n");
    // The typed text loses its outer blanks and line breaks, keeps the inner one and ends with
    // exactly one.
    auto [name, zip] =
        support::package(conn_, about(), "  \n It froze on 123.45.6789\nthen\n ", now);
    char stamp[32];
    std::tm tm{};
    // The name carries the local date and time without a colon, as in "2026-12-01 2031".
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &tm);
    EXPECT_EQ(name, std::string("Tallyworth support ") + stamp + ".zip");
    zip_memory::Reader r(zip);
    // The order of the members is compared too, with the user's own words first.
    EXPECT_EQ(r.names(),
              (std::vector<std::string>{"what_happened.txt", "about.txt", "error_log.txt"}));
    EXPECT_EQ(r.read("what_happened.txt", 1 << 20), "It froze on " + H + "\nthen\n");
    EXPECT_EQ(r.read("about.txt", 1 << 20), support::about(conn_, about(), now));
    EXPECT_EQ(r.read("error_log.txt", 1 << 20), "==== boom\nacct " + H + "\n");

    // Without a running application: no data folder line and an empty log member.
    auto [bare_name, bare] = support::package(conn_, about(false), " \n\t \n", now);
    zip_memory::Reader b(bare);
    EXPECT_EQ(b.names(),
              (std::vector<std::string>{"what_happened.txt", "about.txt", "error_log.txt"}));
    EXPECT_EQ(b.read("what_happened.txt", 1 << 20), "(nothing typed)\n");
    const std::string about_bare = b.read("about.txt", 1 << 20).value();
    EXPECT_FALSE(has(about_bare, "Data folder"));
    // With the data folder line gone, the empty line moves up from index 10 to 9 and the next
    // heading follows it.
    EXPECT_EQ(lines(about_bare)[9], "");
    EXPECT_EQ(lines(about_bare)[10], "== Tax tables (installed)");
    // The log written above is still in dir_, but without a folder in About it isn't read, and the
    // member stays in the zip empty.
    EXPECT_EQ(b.read("error_log.txt", 1 << 20), "");
}

} // namespace
