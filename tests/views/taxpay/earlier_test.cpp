// A quarter that holds pay before Tallyworth: its UIA payment is what the quarter's report says is
// due, pay before Tallyworth counted, and the payment's page records what the earlier provider
// paid toward it, through the real pages.
#include "taxpay_fixture.hpp"

#include "core/clock.hpp"
#include "views/shared/form_once_support.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Maple Ridge Bakery switched in December: Ann's pay before Tallyworth of 4,000.00 through
// 11/28, then a payroll of 2,400.00 on 12/11, at a UIA rate of 2.7%. The quarter's report counts
// both: 6,400.00 x 2.7% = 172.80 due (the paycheck alone figured 2,400.00 x 2.7% = 64.80).
class EarlierPay : public TaxPages {
protected:
    const clock::testing::Scope day{"2027-01-15T10:00:00", true};

    void SetUp() override {
        TaxPages::SetUp();
        insert("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, 2026, 0.027)", {maple});
        insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
               "gross, suta_subject, suta_wages) VALUES (?, ?, 2026, 4, '2026-11-28', 4000, "
               "4000, 4000)",
               {maple, ann});
        const auto run = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                "pay_date, status, run_type, pay_group_id) VALUES (?, "
                                "'2026-12-05', '2026-12-11', '2026-12-11', 'final', 'regular', 0)",
                                {maple});
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, suta_subject, suta_wages, "
               "suta) VALUES (?, ?, 2400, 2000, 2400, 2400, 64.80)",
               {run, ann});
    }

    static std::string unescaped(std::string body) {
        for (const auto& [entity, ch] :
             {std::pair<std::string, std::string>{"&#39;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}})
            for (auto p = body.find(entity); p != std::string::npos; p = body.find(entity, p + 1))
                body.replace(p, entity.size(), ch);
        return body;
    }
    std::string page() { return page_of("/tax-payments/pay/uia/2026-Q4"); }
    std::string page_of(const std::string& path) { return unescaped(b.get(path).body); }
    // The facts of the payment's page: "<dt>Amount</dt><dd>$172.80</dd>" and its kin.
    static std::string fact(const std::string& body, const std::string& what) {
        const std::string open = "<dt>" + what + "</dt><dd>";
        const auto at = body.find(open);
        if (at == std::string::npos)
            return "";
        const auto from = at + open.size();
        return body.substr(from, body.find("</dd>", from) - from);
    }
    std::int64_t logged() {
        return real.count("SELECT COUNT(*) FROM tax_payments WHERE kind='uia'");
    }
    // The box of the earlier provider's form named `name`, from its input to its sentence.
    static std::string box(const std::string& body, const std::string& name) {
        const auto at = body.find("name=\"" + name + "\"");
        if (at == std::string::npos)
            return "";
        return body.substr(at, body.find("</div>", body.find("</label>", at)) - at);
    }
};

TEST_F(EarlierPay, TheUiaPaymentIsWhatTheQuartersReportSaysIsDue) {
    const std::string list = b.get("/tax-payments/?year=2026").body;
    const auto row = list.find("<td><a href=\"/tax-payments/pay/uia/2026-Q4\"");
    ASSERT_NE(row, std::string::npos);
    EXPECT_TRUE(has(list.substr(row, list.find("</tr>", row) - row), "$172.80"));

    const std::string body = page();
    EXPECT_EQ(fact(body, "Amount"), "$172.80");
    EXPECT_EQ(fact(body, "Still owed"), "$172.80");
    EXPECT_TRUE(has(body, "$6,400.00 of taxable wages ($4,000.00 of them paid before "
                          "Tallyworth) at 2.70% is $172.80 due"))
        << body;
    EXPECT_TRUE(has(body, "Paid by your earlier provider"));

    // The Dashboard asks for the same, ten days before it is due.
    const std::string dash = unescaped(b.get("/").body);
    const auto card = dash.find("id=\"dash-taxpay\"");
    ASSERT_NE(card, std::string::npos);
    const std::string due = dash.substr(card, dash.find("</section>", card) - card);
    EXPECT_TRUE(has(due, "Michigan UIA unemployment tax, Q4 2026</a>: <strong>$172.80</strong>"))
        << due;
}

// 172.80 - 100.00 = 72.80 is left; the log names who paid it.
TEST_F(EarlierPay, WhatTheEarlierProviderPaidCountsAsPaidAndTheRestIsOwed) {
    auto r = b.post("/tax-payments/pay/uia/2026-Q4/earlier",
                    form({{"earlier_amount", " 100.00 "}, {"earlier_paid_date", "10/24/2026"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/tax-payments/pay/uia/2026-Q4");
    EXPECT_EQ(flashes(), (Flashes{{"Recorded: your earlier provider paid $100.00 toward Q4 2026.",
                                   "success"}}));
    const auto rows = query("SELECT amount, method, paid_date FROM tax_payments WHERE kind='uia'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].real("amount"), 100.00);
    EXPECT_EQ(rows[0].text("method"), "earlier");
    EXPECT_EQ(rows[0].text("paid_date"), "2026-10-24");

    const std::string body = page();
    EXPECT_EQ(fact(body, "Amount"), "$172.80");
    EXPECT_EQ(fact(body, "Still owed"), "$72.80");
    EXPECT_TRUE(has(body, "<td>Earlier provider</td>"));
    EXPECT_TRUE(has(b.get("/tax-payments/log").body, "<td>Earlier provider</td>"));

    // The rest, the date left empty: nothing is owed and the payment is paid.
    r = b.post("/tax-payments/pay/uia/2026-Q4/earlier", form({{"earlier_amount", "72.80"}}));
    EXPECT_EQ(r.status, 302);
    flashes();
    EXPECT_EQ(fact(page(), "Still owed"), "$0.00");
    EXPECT_EQ(query("SELECT paid_date FROM tax_payments WHERE kind='uia' ORDER BY id DESC")[0].text(
                  "paid_date"),
              "");
}

// Each box is read or refused with its sentence beside it, what was typed kept, nothing stored.
TEST_F(EarlierPay, EveryValueTypedIsReadOrRefusedBesideItsBox) {
    struct Case {
        std::string amount, date, box, sentence;
    };
    const std::vector<Case> cases = {
        {"", "", "earlier_amount", "Amount it paid is empty: type an amount, like 1,234.50."},
        {"abc", "", "earlier_amount",
         "Amount it paid must be an amount in dollars and cents, like 1,234.50."},
        {"12,5", "", "earlier_amount",
         "Amount it paid must be an amount in dollars and cents. A comma may only separate "
         "thousands: type a decimal point, like 1,234.50."},
        {"10.005", "", "earlier_amount",
         "Amount it paid must be in dollars and cents, at most two places after the point, like "
         "2.68."},
        {"-5", "", "earlier_amount", "Amount it paid must be 0 or more, without a minus sign."},
        // "-0", "1e3", "+500" and other digits once all got "must be dollars and cents"
        {"-0", "", "earlier_amount", "Amount it paid must be 0 or more, without a minus sign."},
        {"1e3", "", "earlier_amount",
         "Amount it paid must be written out in digits, like 1500.00, without an exponent."},
        {"+500", "", "earlier_amount", "Amount it paid must be typed without a plus sign."},
        {"\u0661\u0662", "", "earlier_amount",
         "Amount it paid must be typed with the digits 0 to 9, like 1,234.50."},
        {"0", "", "earlier_amount", "Amount it paid must be more than $0.00."},
        {"172.81", "", "earlier_amount",
         "$172.81 is more than the $172.80 still owed toward Q4 2026: record at most $172.80."},
        {"99999999999999999999", "", "earlier_amount",
         "Amount it paid must be at most $99,999,999.99."},
        {"50", "2026-02-30", "earlier_paid_date",
         "Paid date is not a day on the calendar; check the month and day. Leave it empty if "
         "you don't know it."},
        {"50", "28.11.2026", "earlier_paid_date",
         "Paid date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100. "
         "Leave it empty if you don't know it."},
        {"50", "01/16/2027", "earlier_paid_date",
         "Paid date can't be after today (01/15/2027): type the day it was paid."},
        {"50", "2025-12-31", "earlier_paid_date",
         "Paid date can't be before 01/01/2026: a tax of 2026 is paid in its year or later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount + " / " + c.date);
        const auto r = b.post("/tax-payments/pay/uia/2026-Q4/earlier",
                              form({{"earlier_amount", c.amount}, {"earlier_paid_date", c.date}}));
        EXPECT_EQ(r.status, 302);
        // The page opens at the form, where the sentence stands beside its box.
        EXPECT_EQ(r.location(), "/tax-payments/pay/uia/2026-Q4#earlier");
        EXPECT_TRUE(flashes().empty());
        EXPECT_EQ(logged(), 0);
        const std::string body = page();
        EXPECT_TRUE(has(body, "<section class=\"card\" id=\"earlier\""));
        const std::string refused = box(body, c.box);
        EXPECT_TRUE(has(refused, "aria-invalid=\"true\"")) << refused;
        EXPECT_TRUE(has(refused, "<p class=\"field-error\">" + c.sentence + "</p>")) << refused;
        EXPECT_TRUE(has(box(body, "earlier_amount"), "value=\"" + c.amount + "\""));
        EXPECT_TRUE(has(box(body, "earlier_paid_date"), "value=\"" + c.date + "\""));
        // Shown once: the next showing draws the form afresh.
        EXPECT_FALSE(has(page(), "field-error"));
    }
}

TEST_F(EarlierPay, TheFormPostedTwiceRecordsOnce) {
    form_once_cases::posted_twice(real, b,
                                  {{"payment",
                                    "/tax-payments/pay/uia/2026-Q4",
                                    "Paid by your earlier provider",
                                    "/tax-payments/pay/uia/2026-Q4/earlier",
                                    {{"earlier_amount", "40.00"}},
                                    "SELECT COUNT(*) FROM tax_payments WHERE kind='uia'"}});
    EXPECT_EQ(fact(page(), "Still owed"), "$132.80");
}

// The pay before Tallyworth also withheld 400.00 of income tax, 248.00 + 248.00 of social
// security, 58.00 + 58.00 of Medicare (1,012.00 on Q4's Form 941) and 170.00 of Michigan tax
// (November's 5080), none of it entered as paid: the list says so beside the payments, November's
// Michigan one too although Tallyworth owes nothing for it.
TEST_F(EarlierPay, TheListSaysHowTheReturnsOfEarlierPayDiffer) {
    insert("UPDATE prior_wages SET fit=400, ss=248, er_ss=248, medicare=58, er_medicare=58, "
           "mi_tax=170");
    insert("UPDATE pay_lines SET fit=100 WHERE suta_wages=2400");
    const std::string list = unescaped(b.get("/tax-payments/?year=2026").body);
    const auto row_of = [&](const std::string& href) {
        const auto at = list.find("<td><a href=\"" + href + "\"");
        return at == std::string::npos ? std::string()
                                       : list.substr(at, list.find("</tr>", at) - at);
    };
    const std::string dec = row_of("/tax-payments/pay/941/2026-12");
    EXPECT_TRUE(has(dec, "$100.00"));
    EXPECT_TRUE(has(dec, "Q4 2026's Form 941 also counts $1,012.00 of tax on pay before "
                         "Tallyworth, but only $0.00 of your earlier provider's deposits is "
                         "entered"))
        << dec;
    const std::string nov = row_of("/tax-payments/pay/mi_wh/2026-11");
    EXPECT_TRUE(has(nov, "The Form 5080 of November 2026 also counts $170.00 of Michigan tax "
                         "withheld from pay before Tallyworth"))
        << nov;
    EXPECT_TRUE(has(nov, "nothing owed"));
    // A month of neither is still left out.
    EXPECT_TRUE(row_of("/tax-payments/pay/mi_wh/2026-10").empty());
}

// Ann's first quarter typed on her page as its total, through 02/27 (her first payroll here was
// 03/06): 1,190.25 of Michigan tax, which the earlier provider withheld and paid as 714.15 in
// January and 476.10 in February, entered by month on the company totals page. Spread over the
// 31 + 27 = 58 days paid: January 1,190.25 x 31/58 = 636.168..., 636.17; February the rest,
// 554.08. Month by month the list would tell January 714.15 - 636.17 = 77.98 over and February
// 554.08 - 476.10 = 77.98 short, from the spread alone; it compares the quarter, 1,190.25 paid
// for 1,190.25 of tax, and says why.
TEST_F(EarlierPay, AQuarterTypedAsItsTotalIsComparedAsTheQuarterOnTheList) {
    ASSERT_EQ(b.post("/employees/" + std::to_string(ann) + "/prior",
                     "year=2026&prior_mode=quarter&gross_1=28000&mi_tax_1=1190.25&"
                     "through_date_1=2026-02-27&confirm_warnings=1")
                  .status,
              302);
    ASSERT_EQ(b.post("/employees/prior-company",
                     "mi_paid_shown=1&mi_paid_2026_1=714.15&mi_paid_2026_2=476.10")
                  .status,
              302);
    flashes();
    const std::string list = unescaped(b.get("/tax-payments/?year=2026").body);
    const auto row_of = [&](const std::string& href) {
        const auto at = list.find("<td><a href=\"" + href + "\"");
        return at == std::string::npos ? std::string()
                                       : list.substr(at, list.find("</tr>", at) - at);
    };
    for (const char* month : {"2026-01", "2026-02"}) {
        SCOPED_TRACE(month);
        const std::string row = row_of(std::string("/tax-payments/pay/mi_wh/") + month);
        EXPECT_TRUE(has(row, "Pay before Tallyworth was entered by quarter for Q1 2026, so its "
                             "months are known only together and are compared as the quarter: "
                             "the Forms 5080 of January to March 2026 also count $1,190.25 of "
                             "Michigan tax withheld from it, and the $1,190.25 your earlier "
                             "provider paid for those months (entered with pay before "
                             "Tallyworth) as paid"))
            << row;
        EXPECT_FALSE(has(row, "$77.98")) << row;
    }
    // March holds the two paychecks' 40.00 + 40.00 and no earlier pay: owed, and no note of it.
    const std::string march = row_of("/tax-payments/pay/mi_wh/2026-03");
    EXPECT_TRUE(has(march, "$80.00")) << march;
    EXPECT_FALSE(has(march, "Pay before Tallyworth")) << march;
}

// A quarter of Tallyworth's paychecks alone has no earlier provider to record, and says so.
TEST_F(EarlierPay, AQuarterWithoutEarlierPayTakesNoEarlierProvidersPayment) {
    EXPECT_FALSE(has(b.get("/tax-payments/pay/uia/2026-Q1").body, "Paid by your earlier provider"));
    b.post("/tax-payments/pay/uia/2026-Q1/earlier", form({{"earlier_amount", "10.00"}}));
    EXPECT_EQ(flashes(), (Flashes{{"Q1 2026 holds no pay before Tallyworth, so no earlier "
                                   "provider paid toward it: record a payment of your own instead.",
                                   "error"}}));
    EXPECT_EQ(logged(), 0);
    EXPECT_FALSE(has(b.get("/tax-payments/pay/941/2026-12").body, "Paid by your earlier provider"));
    b.post("/tax-payments/pay/941/2026-12/earlier", form({{"earlier_amount", "10.00"}}));
    EXPECT_EQ(flashes(), (Flashes{{"An earlier provider's Form 941, Form 940, Michigan and city "
                                   "payments are entered with pay before Tallyworth, where the "
                                   "returns read them.",
                                   "error"}}));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_payments"), 0);
}

// The old program's checks kept as past payrolls, paid 10/10 and 11/14/2025, before the first
// payroll of 03/06/2026: the fourth quarter of 2025 is the earlier provider's, and its UIA page
// says so (it once said "paid" beside "an earlier provider has normally paid none of it; record
// on this payment's page what it did pay", with the form to record it), named with the earlier
// provider's periods on the list as a typed quarter is.
TEST_F(EarlierPay, AQuarterOfTheOldProgramsChecksIsTheEarlierProvidersAndSaysSo) {
    for (const char* paid : {"2025-10-10", "2025-11-14"}) {
        const auto run = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                "pay_date, status, run_type, pay_group_id) VALUES (?, ?, ?, ?, "
                                "'final', 'imported', 0)",
                                {maple, paid, paid, paid});
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, fit, suta_subject, "
               "suta_wages, suta) VALUES (?, ?, 1000, 800, 100, 1000, 1000, 27)",
               {run, ann});
    }
    const std::string body = page_of("/tax-payments/pay/uia/2025-Q4");
    EXPECT_EQ(fact(body, "Still owed"), "$0.00");
    EXPECT_EQ(fact(body, "Status"), "earlier provider's");
    EXPECT_TRUE(has(body, "Q4 2025 holds pay before Tallyworth and none of Tallyworth's own "
                          "paychecks: your earlier provider files and pays it, so nothing is owed "
                          "here."))
        << body;
    EXPECT_FALSE(has(body, "normally paid none"));
    EXPECT_FALSE(has(body, "Paid by your earlier provider"));
    const std::string list = page_of("/tax-payments/?year=2025");
    const auto named = list.find("id=\"earlier-periods\"");
    ASSERT_NE(named, std::string::npos) << list;
    EXPECT_TRUE(has(list.substr(named, list.find("</div>", named) - named),
                    "Michigan UIA unemployment tax: Q4 2025"));
}

// March's Form 941 payment counts the earlier provider's check of 03/02, kept with the past
// payrolls (253.00 of tax, as each of the two own payrolls of March): 3 x 253.00 = 759.00 asked
// for, 253.00 of it that check's. The payment's page and the Dashboard's line say how much, and
// both link where what that provider deposited is entered.
TEST_F(TaxPages, APaymentCountingTheEarlierProvidersCheckSaysSoOnItsPageAndTheDashboard) {
    const clock::testing::Scope on_day{"2026-04-10T10:00:00", true};
    const auto old_run = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                "pay_date, status, run_type, pay_group_id) VALUES (?, "
                                "'2026-02-24', '2026-03-02', '2026-03-02', 'final', 'imported', 0)",
                                {maple});
    insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, fit, ss, er_ss, medicare, "
           "er_medicare, mi_tax) VALUES (?, ?, 1000, 700, 100, 62, 62, 14.5, 14.5, 40)",
           {old_run, ann});
    const std::string said = "$253.00 of this is the tax of your earlier provider's check of "
                             "03/02/2026, kept with your past payrolls. If that provider paid it, "
                             "enter its 941 deposits for Q1 2026 under Company totals before "
                             "Tallyworth, where the return counts it, and pay only the rest here "
                             "($506.00).";
    const std::string link = "<a href=\"/employees/prior-company\">Company totals before "
                             "Tallyworth</a>";
    std::string detail = b.get("/tax-payments/pay/941/2026-03").body;
    for (const auto& [entity, ch] :
         {std::pair<std::string, std::string>{"&#39;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}})
        for (auto p = detail.find(entity); p != std::string::npos; p = detail.find(entity, p + 1))
            detail.replace(p, entity.size(), ch);
    EXPECT_TRUE(has(detail, "<dd>$759.00</dd>"));
    EXPECT_TRUE(has(detail, said)) << detail;
    EXPECT_TRUE(has(detail, link));
    std::string dash = b.get("/").body;
    for (auto p = dash.find("&#39;"); p != std::string::npos; p = dash.find("&#39;", p + 1))
        dash.replace(p, 5, "'");
    EXPECT_TRUE(has(dash, said)) << dash;
    EXPECT_TRUE(has(dash, link));
}

} // namespace
