// The tax ACH file page: the ticked payments made into one file, stored sealed with their
// marks, downloaded, repeats refused, the settlement dates and warnings, through the real pages.
#include "taxpay_fixture.hpp"

#include <algorithm>

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "shared/form_once_support.hpp"
#include "store/form_token.hpp"
#include "taxes/taxpay/calendar.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

class AchPage : public TaxPages {
protected:
    std::int64_t bank = 0;
    void SetUp() override {
        TaxPages::SetUp();
        bank = add_bank();
    }
    Reply make(const std::string& extra = "") {
        std::string body = "year=2026&pay=" + web::url_quote("941|2026-03") +
                           "&pay=" + web::url_quote("mi_wh|2026-03");
        return b.post("/tax-payments/ach", body + extra);
    }
    db::Rows files() {
        return query("SELECT id, kind, file_name, entry_count, total_credit, items, content FROM "
                     "ach_files ORDER BY id");
    }
};

TEST_F(AchPage, ALiveFileIsMadeStoredAndDownloaded) {
    const auto r = make();
    ASSERT_EQ(r.status, 200) << r.location();
    EXPECT_EQ(r.header("Content-Type").substr(0, 10), "text/plain");
    const auto rows = files();
    ASSERT_EQ(rows.size(), 1u);
    const std::string name = rows[0].text("file_name");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=" + name);
    EXPECT_TRUE(name.starts_with("tax_live_") && name.ends_with(".ach")) << name;
    EXPECT_EQ(name.size(), std::string("tax_live_20261112_091530.ach").size());
    EXPECT_EQ(rows[0].text("kind"), "tax");
    EXPECT_EQ(rows[0].text("items"), R"(["941|2026-03", "mi_wh|2026-03"])");
    EXPECT_EQ(rows[0].text("content"), r.body);
    // 506.00 to the IRS and 80.00 to Michigan.
    EXPECT_DOUBLE_EQ(rows[0].real("total_credit"), 586.00);
    EXPECT_EQ(rows[0].integer("entry_count"), 2);
    auto c = db::connect(real.db_path);
    EXPECT_TRUE(
        fieldcrypt::is_sealed(c.query_stored("SELECT content FROM ach_files")[0].text("content")));
    // Records of 94 characters, each ended by a line feed alone.
    ASSERT_EQ(r.body.size() % 95, 0u);
    for (std::size_t at = 0; at < r.body.size(); at += 95)
        EXPECT_EQ(r.body[at + 94], '\n');
    EXPECT_NE(r.body.find("TXP*123456789*94105*260301*"), std::string::npos);
    EXPECT_NE(r.body.find("0000050600"), std::string::npos);

    const Flashes got = flashes();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(),
              (std::pair<std::string, std::string>{
                  "ACH credit file " + name +
                      " made (2 payments, $586.00). Upload it to your bank, then log the "
                      "confirmation numbers. Nothing was sent.",
                  "success"}));
    // The payments are past due, so they settle on the next bank day, after their due dates.
    EXPECT_EQ(got.front(), (std::pair<std::string, std::string>{
                               "Careful: 2 payments settle after their due date.", "warning"}));

    // Offered once: a live file downloaded again could be uploaded twice and pay twice.
    const auto again = b.get("/tax-payments/ach/" + std::to_string(rows[0].integer("id")));
    EXPECT_EQ(again.status, 404);
    const auto list = b.get("/tax-payments/?year=2026");
    EXPECT_TRUE(has(list.body, name));
    EXPECT_TRUE(has(list.body, "In an ACH file made"));
}

TEST_F(AchPage, ARepeatIsRefusedUnlessAskedAndTestFilesNeverAre) {
    ASSERT_EQ(make().status, 200);
    flashes();
    const auto refused = make();
    EXPECT_EQ(refused.status, 302);
    EXPECT_EQ(refused.location(), "/tax-payments/?year=2026");
    // The company's day (America/Detroit), the clock of every page.
    const std::string made_iso = [] {
        const local_time::ZoneScope in_company("America/Detroit");
        return dates::iso(dates::local_today());
    }();
    const std::string made_on =
        made_iso.substr(5, 2) + "/" + made_iso.substr(8, 2) + "/" + made_iso.substr(0, 4);
    const Flashes got = flashes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, "error");
    EXPECT_TRUE(got[0].first.starts_with("Already in an ACH file: Federal Form 941 deposit"))
        << got[0].first;
    EXPECT_TRUE(has(got[0].first, "March 2026 (file made ")) << got[0].first;
    EXPECT_TRUE(has(got[0].first, "; Michigan")) << got[0].first;
    EXPECT_TRUE(got[0].first.ends_with(
        "If that file was never sent to your bank, tick \"Include payments already in an ACH "
        "file\" and make the file again."))
        << got[0].first;
    EXPECT_EQ(files().size(), 1u);

    EXPECT_EQ(make("&ach_mode=prenote").status, 200);
    EXPECT_EQ(make("&ach_mode=zero").status, 200);
    // Asked for again, the page first puts the question naming the live file and its date.
    const auto question = make("&ach_include_repeat=1");
    ASSERT_EQ(question.status, 200);
    EXPECT_EQ(question.header("Content-Type").substr(0, 9), "text/html");
    const std::string first = files()[0].text("file_name");
    const std::string first_id = std::to_string(files()[0].integer("id"));
    EXPECT_TRUE(has(question.body, "These payments are already in the live ACH file " + first +
                                       " made " + made_on + " "))
        << question.body;
    EXPECT_TRUE(has(question.body, "name=\"ach_repeat_of\" value=\"" + first_id + "\""));
    EXPECT_EQ(files().size(), 3u) << "the question stores nothing";
    // The answer for that file makes it; the same answer again asks about the new file.
    EXPECT_EQ(make("&ach_include_repeat=1&ach_repeat_of=" + first_id).status, 200);
    const auto again = make("&ach_include_repeat=1&ach_repeat_of=" + first_id);
    EXPECT_EQ(again.header("Content-Type").substr(0, 9), "text/html");
    EXPECT_TRUE(has(again.body, "value=\"" + std::to_string(files()[3].integer("id")) + "\""));
    const auto rows = files();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].text("kind"), "tax_test");
    EXPECT_EQ(rows[1].text("items"), "");
    EXPECT_TRUE(rows[1].text("file_name").starts_with("tax_prenote_"));
    EXPECT_TRUE(rows[2].text("file_name").starts_with("tax_zero_"));
    EXPECT_EQ(rows[3].text("kind"), "tax");
    // One day's tax files take the modifiers in turn, live and test alike.
    std::string letters;
    for (const auto& row : rows)
        letters += row.text("content").substr(33, 1);
    EXPECT_EQ(letters, "ABCD");
}

// The file's form sent twice with the token of the page shown, one after the other and released
// together: one file (a test file has no repeat to be refused for), and the second post is told
// the form was sent twice.
TEST_F(AchPage, TheFormSentTwiceMakesOneFileAndTheSecondAnswerSaysSo) {
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        const auto shown = b.get("/tax-payments/?year=2026");
        ASSERT_EQ(shown.status, 200);
        const std::string token = form_once_cases::token_after(shown.body, "id=\"ach-form\"");
        ASSERT_TRUE(form_token::read(token));
        flashes();
        const std::size_t before = files().size();
        const std::string extra = "&ach_mode=prenote&form_token=" + token;
        const std::string body = "year=2026&pay=" + web::url_quote("941|2026-03") +
                                 "&pay=" + web::url_quote("mi_wh|2026-03") + extra;
        auto sent = form_once_cases::post_from_two_tabs(b, "/tax-payments/ach", body, together);
        EXPECT_EQ(files().size(), before + 1);
        EXPECT_EQ(sent.answers[0].status + sent.answers[1].status, 200 + 302);
        const Flashes got = form_once_cases::flashes_of(real, sent);
        EXPECT_EQ(std::count(got.begin(), got.end(),
                             std::pair<std::string, std::string>{
                                 form_once_cases::again("tax payment file"), "info"}),
                  1);
    }
}

// A mode the form doesn't offer (mistyped or tampered) is refused: taken for live it would move
// money. No mode at all is the form's first choice, a live file.
TEST_F(AchPage, AnUnknownModeIsRefusedAndNoModeIsALiveFile) {
    EXPECT_EQ(make("&ach_mode=test").status, 302);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(make("").status, 200);
    const auto rows = files();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("kind"), "tax");
    EXPECT_TRUE(rows[0].text("file_name").starts_with("tax_live_"));
}

TEST_F(AchPage, RefusalsGoBackToTheListAndStoreNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"year=2026&ach_effective_date=2026-W46-5&pay=" + web::url_quote("941|2026-03"),
         "Settlement date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to "
         "2100."},
        {"year=2026&ach_effective_date=20261113&pay=" + web::url_quote("941|2026-03"),
         "Settlement date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to "
         "2100."},
        {"year=2026", "Tick at least one payment."},
        {"year=2026&ach_mode=prenot&pay=" + web::url_quote("941|2026-03"),
         "Pick the kind of file: live, prenote or zero-dollar test."},
        {"year=2026&pay=" + web::url_quote("941|2026-03") + "&pay=" + web::url_quote("941|2026-03"),
         "Federal Form 941 deposit (social security, Medicare, federal income tax) March 2026 is "
         "ticked twice."},
        {"year=2026&ach_bank_id=999&pay=" + web::url_quote("941|2026-03"),
         "Pick the tax bank account the money comes from (Tax payments > Payment setup and tax "
         "bank accounts)."},
    };
    for (const auto& [body, message] : cases) {
        const auto r = b.post("/tax-payments/ach", body);
        EXPECT_EQ(r.status, 302) << body;
        EXPECT_EQ(r.location(), "/tax-payments/?year=2026") << body;
        EXPECT_EQ(flashes(), (Flashes{{message, "error"}})) << body;
    }
    // A settlement date refused is said beside its box, what was typed kept.
    b.post("/tax-payments/ach",
           "year=2026&ach_effective_date=20261113&pay=" + web::url_quote("941|2026-03"));
    const std::string page = b.get("/tax-payments/?year=2026").body;
    const auto box =
        page.find("name=\"ach_effective_date\" value=\"20261113\" aria-invalid=\"true\" "
                  "aria-describedby=\"err-ach_effective_date\">");
    const auto said = page.find("<span class=\"field-error\" id=\"err-ach_effective_date\">"
                                "Settlement date must be a date written MM/DD/YYYY or YYYY-MM-DD");
    ASSERT_NE(box, std::string::npos) << page;
    ASSERT_NE(said, std::string::npos) << page;
    // beside its box: no other box between them
    EXPECT_LT(box, said);
    EXPECT_GT(page.find("<input", box + 1), said);
    EXPECT_EQ(b.post("/tax-payments/ach", "pay=" + web::url_quote("941|2026-99")).status, 404);
    EXPECT_EQ(b.post("/tax-payments/ach", "pay=941").status, 404);
    EXPECT_TRUE(files().empty());
}

TEST_F(AchPage, ATypedSettlementDateIsUsedAsTypedWithItsWarnings) {
    // A Saturday long past: every payment settles then, before its due date, with a warning.
    ASSERT_EQ(make("&ach_effective_date=2026-04-11").status, 200);
    Flashes got = flashes();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<std::string, std::string>{
                          "Careful: the settlement date is in the past.", "warning"}));
    EXPECT_EQ(files()[0].text("content").substr(94 + 1 + 69, 6), "260411")
        << "the batch's effective date";

    // A Sunday to come, past the due dates.
    const int next_year =
        static_cast<int>(std::chrono::year_month_day{dates::local_today()}.year()) + 1;
    dates::Date sunday = dates::parse_date(std::to_string(next_year) + "-06-01");
    while (std::chrono::weekday{sunday} != std::chrono::Sunday)
        sunday += std::chrono::days{1};
    // The second live file is asked for with the answer naming the first.
    ASSERT_EQ(
        make("&ach_include_repeat=1&ach_repeat_of=" + std::to_string(files()[0].integer("id")) +
             "&ach_effective_date=" + dates::iso(sunday))
            .status,
        200);
    got = flashes();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::pair<std::string, std::string>{
                          "Careful: 2 payments settle after their due date.", "warning"}));
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>{
                          "Careful: the settlement date is not a bank day.", "warning"}));
}

TEST_F(AchPage, APaymentDueLaterSettlesOnItsDueDate) {
    // A payroll paid next month: its deposit is due the 15th of the month after.
    const dates::Date today = dates::local_today();
    const std::chrono::year_month_day ymd{today};
    const auto next = std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{1};
    const std::string pay_day = dates::iso(std::chrono::sys_days{next / std::chrono::day{5}});
    payroll(maple, ann, pay_day);
    const std::string key = pay_day.substr(0, 7);
    auto r = b.post("/tax-payments/ach", "pay=" + web::url_quote("941|" + key));
    ASSERT_EQ(r.status, 200) << r.location();
    const auto got = flashes();
    ASSERT_EQ(got.size(), 1u) << "no warning";
    const auto after = std::chrono::year_month{next} + std::chrono::months{1};
    const dates::Date due = taxpay::next_business_day(std::chrono::sys_days{after / 15});
    EXPECT_EQ(r.body.substr(94 + 1 + 69, 6), dates::iso(due).substr(2, 2) +
                                                 dates::iso(due).substr(5, 2) +
                                                 dates::iso(due).substr(8, 2));
}

// A prenote or zero-dollar test file goes ahead of the live payment it tries out: without a
// typed date it settles on the next bank day, not on the payment's due date.
TEST_F(AchPage, ATestFileSettlesOnTheNextBankDayAheadOfItsPayment) {
    const dates::Date today = dates::local_today();
    const std::chrono::year_month_day ymd{today};
    const auto next = std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{1};
    const std::string pay_day = dates::iso(std::chrono::sys_days{next / std::chrono::day{5}});
    payroll(maple, ann, pay_day);
    const std::string key = pay_day.substr(0, 7);
    const dates::Date bank_day = taxpay::next_bank_day(today + std::chrono::days{1}, "");
    const std::string yymmdd = dates::iso(bank_day).substr(2, 2) +
                               dates::iso(bank_day).substr(5, 2) +
                               dates::iso(bank_day).substr(8, 2);
    for (const char* mode : {"prenote", "zero"}) {
        auto r = b.post("/tax-payments/ach",
                        "ach_mode=" + std::string(mode) + "&pay=" + web::url_quote("941|" + key));
        ASSERT_EQ(r.status, 200) << mode;
        EXPECT_EQ(r.body.substr(94 + 1 + 69, 6), yymmdd) << mode;
        EXPECT_EQ(flashes().size(), 1u) << mode << ": no warning";
    }
}

} // namespace
