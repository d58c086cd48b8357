// The tax payments of periods that hold pay before Tallyworth: the UIA payment is what the
// quarter's report says is due, pay before Tallyworth counted; the Form 941, Michigan and city
// payments are the paychecks' tax alone, since an earlier provider pays the tax of its own
// payrolls, and each says in a sentence how its return differs; FUTA is figured as Form 940
// figures it. Every figure is worked by hand.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "engine/prior/prior.hpp"
#include "output/reports/941.hpp"
#include "output/reports/filings.hpp"
#include "output/reports/michigan.hpp"
#include "output/reports/uia.hpp"
#include "output/taxpay/log.hpp"
#include "output/taxpay/reminders.hpp"
#include "output/taxpay/taxpay.hpp"
#include "taxpay_fixture.hpp"

namespace tw::taxpay {
namespace {

using dates::parse_date;

// Ann switched to Tallyworth in December: pay before it through 11/28, then a payroll on 12/11.
class EarlierPay : public testing::TaxCompany {
protected:
    std::int64_t emp = 0;

    void SetUp() override {
        TaxCompany::SetUp();
        emp = conn_.query_one("SELECT MIN(id) AS id FROM employees WHERE company_id=?", {cid})
                  ->integer("id");
        conn_.execute("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, 2026, 0.027)",
                      {cid});
        conn_.commit();
    }

    // A pay-before row of `through` with these figures ("suta_wages", "fit", ...).
    void earlier(const std::string& through, const std::vector<std::pair<std::string, double>>& v,
                 const std::string& city = "") {
        std::string cols = "company_id, employee_id, year, quarter, through_date, city_name";
        std::string marks = "?, ?, 2026, ?, ?, ?";
        db::Params p{cid, emp, std::int64_t{(std::stoi(through.substr(5, 2)) + 2) / 3}, through,
                     city};
        for (const auto& [k, x] : v) {
            cols += ", " + k;
            marks += ", ?";
            p.emplace_back(x);
        }
        conn_.execute("INSERT INTO prior_wages (" + cols + ") VALUES (" + marks + ")", p);
        conn_.commit();
    }
    void quarter_row(double deposits_941, double deposits_940 = 0) {
        conn_.execute("INSERT OR REPLACE INTO prior_quarters (company_id, year, quarter, "
                      "deposits_941, deposits_940) VALUES (?, 2026, 4, ?, ?)",
                      {cid, deposits_941, deposits_940});
        conn_.commit();
    }
    std::vector<Obligation> year() {
        return obligations(conn_, company(), 2026, parse_date("2027-01-15"));
    }
    static const Obligation& get(const std::vector<Obligation>& list, const std::string& kind,
                                 const std::string& key) {
        for (const auto& o : list)
            if (o.kind == kind && o.period_key == key)
                return o;
        throw std::out_of_range("no obligation " + kind + " " + key);
    }
    static std::string notes(const Obligation& o) {
        std::string all;
        for (const auto& n : o.notes)
            all += n + "\n";
        return all;
    }
    static bool says(const Obligation& o, const std::string& part) {
        return notes(o).find(part) != std::string::npos;
    }
};

// The report's contributions due, and the payment, to the cent:
// - 4,000.00 before and a check of 2,400.00: 6,400.00 x 2.7% = 172.80 (the check alone 64.80);
// - 8,000.00 before and a check of 2,400.00 that used the 1,000.00 left of the $9,000 base:
//   9,000.00 x 2.7% = 243.00 (the check alone 27.00).
TEST_F(EarlierPay, TheUiaPaymentIsTheQuartersReportsContributions) {
    struct Case {
        double before, check_wages, due, earlier_part;
    };
    for (const Case& c : {Case{4000, 2400, 172.80, 4000}, Case{8000, 1000, 243.00, 8000}}) {
        SCOPED_TRACE(c.due);
        conn_.execute("DELETE FROM prior_wages");
        conn_.execute("DELETE FROM pay_lines");
        conn_.commit();
        earlier("2026-11-28",
                {{"gross", c.before}, {"suta_subject", c.before}, {"suta_wages", c.before}});
        testing::TaxLine t;
        t.suta_wages = c.check_wages;
        t.suta = rounding::r2_times(c.check_wages, 0.027);
        pay("2026-12-11", t);
        conn_.execute("UPDATE pay_lines SET suta_subject = 2400");
        conn_.commit();

        const auto list = year();
        const Obligation& q4 = get(list, "uia", "2026-Q4");
        EXPECT_DOUBLE_EQ(q4.amount, c.due);
        EXPECT_DOUBLE_EQ(q4.parts.at("uia"), c.due);
        EXPECT_DOUBLE_EQ(q4.remaining, c.due);
        const auto report = reports::uia_1028(conn_, company(), 2026, 4);
        EXPECT_DOUBLE_EQ(report.form->at("contrib").get<double>(), c.due);
        EXPECT_TRUE(says(q4, fmt::format("({} of them paid before Tallyworth) at 2.70% is {} due",
                                         money::dollars(c.earlier_part), money::dollars(c.due))))
            << notes(q4);
    }
}

// What an earlier provider is recorded as having paid counts as paid: 172.80 - 102.84 = 69.96.
TEST_F(EarlierPay, WhatTheEarlierProviderPaidLeavesTheRest) {
    earlier("2026-11-28", {{"gross", 4000}, {"suta_subject", 4000}, {"suta_wages", 4000}});
    testing::TaxLine t;
    t.suta_wages = 2400;
    pay("2026-12-11", t);
    const Obligation q4 = get(year(), "uia", "2026-Q4");
    EXPECT_TRUE(takes_earlier_payment(conn_, {cid}, q4));
    EXPECT_FALSE(takes_earlier_payment(conn_, {cid}, get(year(), "uia", "2026-Q1")));
    log_earlier_payment(conn_, cid, q4, 102.84, std::nullopt);
    const Obligation after = get(year(), "uia", "2026-Q4");
    EXPECT_DOUBLE_EQ(after.amount, 172.80);
    EXPECT_DOUBLE_EQ(after.paid_amount, 102.84);
    EXPECT_DOUBLE_EQ(after.remaining, 69.96);
    EXPECT_EQ(after.status, "due_soon");
    // More than the 69.96 left is refused, and nothing is stored.
    EXPECT_THROW(log_earlier_payment(conn_, cid, after, 69.97, std::nullopt), UserError);
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM tax_payments")->integer("n"), 1);
}

// Form 941 for Q4: the pay before Tallyworth holds 400.00 of income tax, 248.00 + 248.00 of
// social security and 58.00 + 58.00 of Medicare, 1,012.00 the return counts beside the 12/11
// payroll's 100.00. The payment stays 100.00; the sentence says what the return shows beyond it:
// 1,012.00 - the deposits entered (line 13).
TEST_F(EarlierPay, TheForm941PaymentSaysHowItsReturnDiffers) {
    earlier("2026-11-28", {{"gross", 4000},
                           {"fit", 400},
                           {"ss", 248},
                           {"er_ss", 248},
                           {"medicare", 58},
                           {"er_medicare", 58}});
    pay("2026-12-11", 100.0);
    struct Case {
        std::optional<double> deposited;
        std::string sentence;
        double remaining = 100.00;
        std::string counted = {}; // what the deposits entered beyond that tax pay of it
    };
    const std::string head = "Q4 2026's Form 941 also counts $1,012.00 of tax on pay before "
                             "Tallyworth";
    const std::vector<Case> cases = {
        {1012.00, head + ", and the $1,012.00 your earlier provider deposited for it (entered "
                         "with pay before Tallyworth) on line 13, so the quarter's payments "
                         "here are Tallyworth's paychecks alone."},
        {600.00, head + ", but only $600.00 of your earlier provider's deposits is entered with "
                        "pay before Tallyworth (line 13), so the return shows $412.00 more due "
                        "than these payments, which are Tallyworth's paychecks alone: enter what "
                        "it deposited, or pay the rest if it wasn't deposited."},
        {std::nullopt,
         head + ", but only $0.00 of your earlier provider's deposits is entered with pay before "
                "Tallyworth (line 13), so the return shows $1,012.00 more due than these "
                "payments, which are Tallyworth's paychecks alone: enter what it deposited, or "
                "pay the rest if it wasn't deposited."},
        // The 88.00 beyond that tax counts as paid toward December's payment, as line 13 counts
        // it: 100.00 - 88.00 = 12.00 is asked, line 14's 1,012.00 + 100.00 - 1,100.00.
        {1100.00,
         head + ", and $1,100.00 of your earlier provider's deposits is entered with pay before "
                "Tallyworth (line 13), $88.00 more than that tax, which counts as paid toward the "
                "quarter's payments here: check the deposits entered.",
         12.00,
         "$88.00 of your earlier provider's 941 deposits for Q4 2026 entered with pay before "
         "Tallyworth is more than the tax of its own pay and checks, and counts as paid toward "
         "this payment, as the return counts it (line 13)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deposited.value_or(-1));
        conn_.execute("DELETE FROM prior_quarters");
        conn_.commit();
        if (c.deposited)
            quarter_row(*c.deposited);
        const auto list = year();
        const Obligation& dec = get(list, "941", "2026-12");
        EXPECT_DOUBLE_EQ(dec.amount, 100.00);
        EXPECT_DOUBLE_EQ(dec.remaining, c.remaining);
        std::vector<std::string> said{c.sentence};
        if (!c.counted.empty())
            said.push_back(c.counted);
        EXPECT_EQ(dec.notes, said);
        // Said once for the quarter, on its payment that owes something.
        EXPECT_TRUE(get(list, "941", "2026-11").notes.empty());
        EXPECT_TRUE(get(list, "941", "2026-03").notes.empty());
    }
}

// The return and the payment side by side: with 600.00 of earlier deposits entered, the Q4 Form
// 941 worksheet's line 14 is (1,012.00 + 100.00) - 600.00 = 512.00, the 100.00 payment and the
// 412.00 its sentence names; November's 5080 worksheet counts 170.00 withheld and 120.00 paid,
// the 50.00 its sentence names beside a payment of 0.00.
TEST_F(EarlierPay, TheReturnsShowThePaymentAndTheDifferenceItNames) {
    earlier("2026-11-28", {{"gross", 4000},
                           {"fit", 400},
                           {"ss", 248},
                           {"er_ss", 248},
                           {"medicare", 58},
                           {"er_medicare", 58},
                           {"mi_tax", 170}});
    pay("2026-12-11", 100.0);
    quarter_row(600.00);
    conn_.execute("INSERT INTO prior_mi_paid (company_id, year, period_key, amount) VALUES (?, "
                  "2026, '2026-11', 120)",
                  {cid});
    conn_.commit();
    const auto form = reports::form_941(conn_, company(), 2026, 4);
    std::optional<double> line14;
    for (const auto& section : form.sections)
        for (const auto& row : section.rows)
            if (std::get<std::string>(row[0]) == "Line 14 Balance due")
                line14 = std::get<double>(row[1]);
    ASSERT_TRUE(line14);
    EXPECT_DOUBLE_EQ(*line14, 512.00);
    const auto list = year();
    EXPECT_DOUBLE_EQ(get(list, "941", "2026-12").amount, 100.00);
    EXPECT_TRUE(says(get(list, "941", "2026-12"), "the return shows $412.00 more due"));

    const auto mi = reports::mi5080(conn_, company(), 2026, 11);
    EXPECT_DOUBLE_EQ(mi.form->at("mi_tax").get<double>(), 170.00);
    EXPECT_DOUBLE_EQ(mi.form->at("paid").at(0).get<double>(), 120.00);
    EXPECT_DOUBLE_EQ(get(list, "mi_wh", "2026-11").amount, 0.00);
    EXPECT_TRUE(says(get(list, "mi_wh", "2026-11"), "the return shows $50.00 more due"));
}

// Michigan, a monthly filer: the pay before Tallyworth withheld 170.00 in November; the 5080 of
// November counts it, and what the earlier provider is entered as having paid for it.
TEST_F(EarlierPay, TheMichiganPaymentSaysHowItsReturnDiffers) {
    set("mi_filing_frequency", "monthly");
    earlier("2026-11-28", {{"gross", 4000}, {"mi_tax", 170}});
    testing::TaxLine t;
    t.mi_tax = 102.00;
    pay("2026-12-11", t);
    const std::string head = "The Form 5080 of November 2026 also counts $170.00 of Michigan tax "
                             "withheld from pay before Tallyworth";
    EXPECT_EQ(get(year(), "mi_wh", "2026-11").notes,
              std::vector<std::string>{
                  head + ", and what your earlier provider paid for it isn't entered yet, so the "
                         "return's balance can't be told from this payment, which is "
                         "Tallyworth's paychecks alone: enter it with pay before Tallyworth, "
                         "which the return counts as paid."});
    struct Case {
        double paid;
        std::string rest;
    };
    for (const Case& c : {Case{170.00, ", and the $170.00 your earlier provider paid for it "
                                       "(entered with pay before Tallyworth) as paid, so the "
                                       "return's balance is this payment, which is Tallyworth's "
                                       "paychecks alone."},
                          Case{120.00, ", but only $120.00 is entered as paid by your earlier "
                                       "provider, so the return shows $50.00 more due than this "
                                       "payment, which is Tallyworth's paychecks alone: enter "
                                       "what it paid, or pay the rest if it wasn't paid."}}) {
        SCOPED_TRACE(c.paid);
        conn_.execute("INSERT OR REPLACE INTO prior_mi_paid (company_id, year, period_key, amount) "
                      "VALUES (?, 2026, '2026-11', ?)",
                      {cid, c.paid});
        conn_.commit();
        const auto list = year();
        const Obligation& nov = get(list, "mi_wh", "2026-11");
        EXPECT_DOUBLE_EQ(nov.amount, 0.00);
        EXPECT_EQ(nov.notes, std::vector<std::string>{head + c.rest});
        EXPECT_DOUBLE_EQ(get(list, "mi_wh", "2026-12").amount, 102.00);
        EXPECT_TRUE(get(list, "mi_wh", "2026-12").notes.empty());
    }
}

// Michigan, a monthly filer that moved to Tallyworth in March: its earlier provider withheld
// 714.15 in January and 476.10 in February and in March through 03/13, 1,666.35 for the quarter,
// and the first payroll here, 03/20, withheld 40.00. Typed as the quarter's total, the earlier
// pay is spread over the 31 + 28 + 13 = 72 days it paid: January 1,666.35 x 31/72 = 717.45625,
// 717.46; February 1,666.35 x 28/72 = 648.025, 648.03; March the rest, 1,666.35 - 717.46 -
// 648.03 = 300.86. Month by month that would tell January 717.46 - 714.15 = 3.31 and February
// 648.03 - 476.10 = 171.93 more due and March 476.10 - 300.86 = 175.24 less, from the spread
// alone. Typed by quarter, every month is compared as the quarter, 1,666.35 against what the
// earlier provider is entered as having paid for the three months; typed by month, each month by
// its own. March's payment is its paycheck's 40.00 either way.
TEST_F(EarlierPay, AMonthKnownOnlyAsPartOfItsQuarterIsComparedAsTheQuarter) {
    set("mi_filing_frequency", "monthly");
    testing::TaxLine t;
    t.mi_tax = 40.00;
    pay("2026-03-20", t);
    const auto period = [](double gross, double mi, const char* through) {
        prior::Period p;
        p.amounts = {{"gross", gross}, {"mi_tax", mi}};
        p.through_date = through;
        return p;
    };
    const std::string quarter =
        "Pay before Tallyworth was entered by quarter for Q1 2026, so its months are known only "
        "together and are compared as the quarter: the Forms 5080 of January to March 2026 also "
        "count $1,666.35 of Michigan tax withheld from it";
    const std::string these = "these months' payments, which are Tallyworth's paychecks alone";
    const auto month = [](const char* name, const char* tax) {
        return fmt::format("The Form 5080 of {} 2026 also counts {} of Michigan tax withheld from "
                           "pay before Tallyworth",
                           name, tax);
    };
    const auto even = [](const char* tax) {
        return fmt::format(", and the {} your earlier provider paid for it (entered with pay "
                           "before Tallyworth) as paid, so the return's balance is this payment, "
                           "which is Tallyworth's paychecks alone.",
                           tax);
    };
    struct Case {
        const char* name;
        bool by_quarter;
        std::vector<double> paid; // entered for January, February and March
        std::array<std::string, 3> notes;
    };
    // Entered as paid: 714.15 + 476.10 + 476.10 = 1,666.35, the quarter's tax; with 400.00 for
    // March 1,590.25, 76.10 short; with 600.00, 1,790.25, 123.90 over; March left out: unknown.
    const std::string matched = quarter +
                                ", and the $1,666.35 your earlier provider paid for "
                                "those months (entered with pay before Tallyworth) as "
                                "paid, so the quarter's balance is " +
                                these + ".";
    const std::string short_ = quarter +
                               ", but only $1,590.25 is entered as paid by your "
                               "earlier provider for those months, so the quarter's "
                               "returns show $76.10 more due than " +
                               these + ": enter what it paid, or pay the rest if it wasn't paid.";
    const std::string over = quarter +
                             ", and $1,790.25 is entered as paid by your earlier "
                             "provider for those months, $123.90 more than that tax, "
                             "so the quarter's returns show that much less due than " +
                             these + ": check what was entered with pay before Tallyworth.";
    const std::string unknown = quarter +
                                ", and what your earlier provider paid for those months "
                                "isn't entered yet, so the quarter's balance can't be "
                                "told from " +
                                these +
                                ": enter it with pay before Tallyworth, which the "
                                "returns count as paid.";
    const std::vector<Case> cases = {
        {"by quarter, paid as withheld",
         true,
         {714.15, 476.10, 476.10},
         {matched, matched, matched}},
        {"by quarter, March short", true, {714.15, 476.10, 400.00}, {short_, short_, short_}},
        {"by quarter, March over", true, {714.15, 476.10, 600.00}, {over, over, over}},
        {"by quarter, March not entered", true, {714.15, 476.10}, {unknown, unknown, unknown}},
        {"by month, March short",
         false,
         {714.15, 476.10, 400.00},
         {month("January", "$714.15") + even("$714.15"),
          month("February", "$476.10") + even("$476.10"),
          month("March", "$476.10") +
              ", but only $400.00 is entered as paid by your earlier provider, so the return "
              "shows $76.10 more due than this payment, which is Tallyworth's paychecks alone: "
              "enter what it paid, or pay the rest if it wasn't paid."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn_.execute("DELETE FROM prior_mi_paid");
        conn_.commit();
        if (c.by_quarter) {
            prior::save(conn_, company(), emp, 2026, 1, period(39000.00, 1666.35, "2026-03-13"));
            std::vector<double> spread;
            for (const auto& r : conn_.query("SELECT mi_tax FROM prior_wages ORDER BY month"))
                spread.push_back(r.real("mi_tax"));
            EXPECT_EQ(spread, (std::vector<double>{717.46, 648.03, 300.86}));
        } else
            prior::save_months(conn_, company(), emp, 2026,
                               {{1, period(16700.00, 714.15, "2026-01-30")},
                                {2, period(11150.00, 476.10, "2026-02-27")},
                                {3, period(11150.00, 476.10, "2026-03-13")}});
        std::vector<std::pair<std::string, std::optional<double>>> paid;
        for (std::size_t m = 0; m < c.paid.size(); ++m)
            paid.emplace_back(prior::mi_key(2026, static_cast<int>(m + 1), "month"), c.paid[m]);
        prior::save_mi_paid(conn_, cid, paid);
        const auto list = year();
        for (int m = 1; m <= 3; ++m) {
            const Obligation& o = get(list, "mi_wh", prior::mi_key(2026, m, "month"));
            EXPECT_EQ(o.notes, std::vector<std::string>{c.notes[m - 1]}) << o.period_key;
            EXPECT_DOUBLE_EQ(o.amount, m == 3 ? 40.00 : 0.00) << o.period_key;
        }
        // The month's return leaves its balance blank when its share was figured, and says why.
        const auto january = reports::mi5080(conn_, company(), 2026, 1);
        EXPECT_EQ(january.form->at("paid_unknown").get<bool>(), c.by_quarter);
        EXPECT_EQ(january.form->contains("paid_by_quarter"), c.by_quarter);
        bool says_quarter = false;
        for (const auto& n : january.notes)
            says_quarter = says_quarter || n.find("entered by quarter for Q1 2026") != n.npos;
        EXPECT_EQ(says_quarter, c.by_quarter);
    }
}

// City tax: December's Detroit payment is the 12/11 payroll's 20.00; the pay before Tallyworth
// through 12/04 withheld 12.00 more, which the sentence names.
TEST_F(EarlierPay, TheCityPaymentNamesTheCityTaxOfEarlierPay) {
    set("feature_city_tax", std::int64_t{1});
    earlier("2026-12-04", {{"gross", 1000}, {"city_tax", 12.00}}, "Detroit");
    testing::TaxLine t;
    t.city_tax = 20.00;
    t.city_name = "Detroit";
    pay("2026-12-11", t);
    const auto list = year();
    const Obligation& dec = get(list, "city", "2026-12-Detroit");
    EXPECT_DOUBLE_EQ(dec.amount, 20.00);
    EXPECT_TRUE(says(dec, "Pay before Tallyworth this month withheld $12.00 of Detroit city tax, "
                          "which this payment leaves out: your earlier provider pays it with its "
                          "own payrolls; if it didn't, pay it with this one."))
        << notes(dec);
}

// FUTA as Form 940 figures it: (4,000.00 before + 2,400.00) x 0.6% = 38.40, less the 24.00 the
// earlier provider is entered as having deposited: 14.40, with the fourth quarter.
TEST_F(EarlierPay, TheFutaPaymentCountsEarlierPayLessItsDeposits) {
    earlier("2026-11-28", {{"gross", 4000}, {"futa_subject", 4000}, {"futa_wages", 4000}});
    testing::TaxLine t;
    t.futa_wages = 2400;
    t.futa = 14.40;
    pay("2026-12-11", t);
    quarter_row(0, 24.00);
    const auto list = year();
    const Obligation& q4 = get(list, "940", "2026-Q4");
    EXPECT_DOUBLE_EQ(q4.amount, 14.40);
    EXPECT_TRUE(says(q4, "less the $24.00 of your earlier provider's FUTA deposits entered with "
                         "pay before Tallyworth."))
        << notes(q4);
    EXPECT_TRUE(says(q4, "This counts the FUTA on pay before Tallyworth together with the FUTA "
                         "on the paychecks, as Form 940 does"))
        << notes(q4);
}

// Pay before Tallyworth through 04/30 (the first quarter's row and April's), the first payroll
// on 05/08: the first quarter holds none of Tallyworth's own paychecks. Its UIA is
// 9,000.00 x 2.7% = 243.00 by the 1028, due 04/27 and overdue by 06/15 if it were owed here;
// it is the earlier provider's, as are January to March of Form 941 and Michigan. April is of a
// quarter Tallyworth pays in, so it and the second quarter stay Tallyworth's. Before the first
// payroll the first quarter, ended before the last payday of 04/30, is the earlier provider's
// already (it was once owed here and overdue until a payroll was finished).
TEST_F(EarlierPay, AQuarterWhollyBeforeTheProgramIsTheEarlierProvidersToFileAndPay) {
    set("mi_filing_frequency", "monthly");
    earlier("2026-03-31", {{"gross", 9000},
                           {"suta_subject", 9000},
                           {"suta_wages", 9000},
                           {"fit", 900},
                           {"mi_tax", 300}});
    earlier("2026-04-30", {{"gross", 3000}, {"fit", 300}, {"mi_tax", 100}});
    const std::string says_earlier = " holds pay before Tallyworth and none of Tallyworth's own "
                                     "paychecks: your earlier provider files and pays it, so "
                                     "nothing is owed here.";
    struct Case {
        const char* payroll; // the first payroll of the program
        const char* today;
    };
    {
        const dates::Date today = parse_date("2026-05-05");
        const Obligation q1 = get(obligations(conn_, company(), 2026, today), "uia", "2026-Q1");
        EXPECT_DOUBLE_EQ(q1.amount, 243.00);
        EXPECT_DOUBLE_EQ(q1.remaining, 0.00);
        EXPECT_EQ(q1.status, EARLIER_STATUS);
    }
    for (const Case& c : {Case{"2026-05-08", "2026-06-15"}, Case{"2026-04-03", "2026-05-05"}}) {
        SCOPED_TRACE(c.today);
        conn_.execute("DELETE FROM payroll_runs");
        conn_.commit();
        pay(c.payroll, 100.0);
        const dates::Date today = parse_date(c.today);
        const auto list = obligations(conn_, company(), 2026, today);
        const Obligation& q1 = get(list, "uia", "2026-Q1");
        EXPECT_DOUBLE_EQ(q1.amount, 243.00);
        EXPECT_DOUBLE_EQ(q1.remaining, 0.00);
        EXPECT_EQ(q1.status, EARLIER_STATUS);
        EXPECT_EQ(q1.notes, std::vector<std::string>{"Q1 2026" + says_earlier});
        for (const char* key : {"2026-01", "2026-02", "2026-03"}) {
            EXPECT_EQ(get(list, "941", key).status, EARLIER_STATUS) << key;
            EXPECT_EQ(get(list, "mi_wh", key).status, EARLIER_STATUS) << key;
        }
        EXPECT_EQ(get(list, "mi_wh", "2026-03").notes,
                  std::vector<std::string>{"March 2026" + says_earlier});
        EXPECT_NE(get(list, "941", "2026-04").status, EARLIER_STATUS);
        EXPECT_NE(get(list, "mi_wh", "2026-04").status, EARLIER_STATUS);
        EXPECT_NE(get(list, "uia", "2026-Q2").status, EARLIER_STATUS);
        for (const auto& o : reminders(conn_, company(), today))
            EXPECT_NE(o.period_key, "2026-Q1") << o.kind;
    }
}

// Before any payroll of the program's own, on 06/15/2026, a quarter that ended before the last
// payday of the pay before it is the earlier provider's, for every kind of payment and return,
// whether that pay was typed or its checks uploaded and kept as past payrolls. Worked by hand:
// - typed: twelve employees each paid 7,000.00 in the first quarter (through 03/31) and one paid
//   in the second, its last payday left blank (06/30): the first quarter's FUTA is 84,000.00 x 0.6%
//   = 504.00, due 04/30, and its UIA 84,000.00 x 2.7% = 2,268.00, due 04/27: both once owed here
//   and overdue, now 0.00 owed; its Form 941 and UIA returns, due 04/30 and 04/27, are no longer
//   listed as overdue. The second quarter stays Tallyworth's;
// - uploaded: old-program checks on 03/27 and 04/24 (income tax 100.00, Michigan 40.00, Detroit
//   12.00, UIA wages 1,000.00 x 2.7% = 27.00): the first quarter's payments were once "paid"
//   outside, the UIA one beside "an earlier provider has normally paid none of it"; now the
//   earlier provider's, with the words that say so, and named with the earlier provider's
//   periods. April's stays paid outside, of a quarter that is not over;
// - uploaded, then a payroll of its own on 05/08: the same.
TEST_F(EarlierPay, BeforeAnyPayrollAQuarterEndedBeforeTheEarlierPayIsTheEarlierProviders) {
    set("mi_filing_frequency", "monthly");
    set("feature_city_tax", std::int64_t{1});
    const std::string says_earlier = " holds pay before Tallyworth and none of Tallyworth's own "
                                     "paychecks: your earlier provider files and pays it, so "
                                     "nothing is owed here.";
    const auto typed = [&] {
        for (int i = 0; i < 12; ++i) {
            conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Server', ?)",
                          {cid, "No. " + std::to_string(i + 1)});
            const std::int64_t e = conn_.last_insert_rowid();
            conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                          "through_date, gross, futa_subject, futa_wages, suta_subject, "
                          "suta_wages, fit, mi_tax) VALUES (?, ?, 2026, 1, '2026-03-31', 7000, "
                          "7000, 7000, 7000, 7000, 500, 200)",
                          {cid, e});
        }
        conn_.commit();
        // The second quarter typed on 06/15 with its last payday left blank: its last day,
        // 06/30, still to come, which makes the quarter nobody's yet.
        earlier("2026-06-30", {{"gross", 3000}, {"fit", 300}, {"mi_tax", 100}});
    };
    const auto uploaded = [&] {
        for (const char* day : {"2026-03-27", "2026-04-24"}) {
            testing::TaxLine t;
            t.fit = 100;
            t.mi_tax = 40;
            t.city_tax = 12;
            t.city_name = "Detroit";
            t.suta_wages = 1000;
            t.suta = 27;
            const std::int64_t run = pay(day, t);
            conn_.execute("UPDATE payroll_runs SET run_type='imported' WHERE id=?", {run});
            conn_.execute("UPDATE pay_lines SET suta_subject=1000, gross=1000 WHERE run_id=?",
                          {run});
        }
        conn_.commit();
    };
    struct Want {
        const char* kind;
        const char* key;
        double amount;
        bool earlier; // the earlier provider's, 0.00 owed; else Tallyworth's
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* own_payroll; // a payroll of the program's own, or none
        std::vector<Want> want;
    };
    const std::vector<Case> cases = {
        {"typed",
         typed,
         nullptr,
         {{"941", "2026-01", 0, true},
          {"941", "2026-03", 0, true},
          {"mi_wh", "2026-02", 0, true},
          {"940", "2026-Q1", 504.00, true},
          {"uia", "2026-Q1", 2268.00, true},
          {"941", "2026-04", 0, false},
          {"mi_wh", "2026-04", 0, false},
          {"uia", "2026-Q2", 0, false}}},
        {"uploaded",
         uploaded,
         nullptr,
         {{"941", "2026-03", 100.00, true},
          {"mi_wh", "2026-03", 40.00, true},
          {"city", "2026-03-Detroit", 12.00, true},
          {"uia", "2026-Q1", 27.00, true},
          {"941", "2026-04", 100.00, false},
          {"uia", "2026-Q2", 27.00, false}}},
        {"uploaded, then a payroll",
         uploaded,
         "2026-05-08",
         {{"941", "2026-03", 100.00, true},
          {"mi_wh", "2026-03", 40.00, true},
          {"city", "2026-03-Detroit", 12.00, true},
          {"uia", "2026-Q1", 27.00, true},
          {"941", "2026-04", 100.00, false}}},
    };
    const dates::Date today = parse_date("2026-06-15");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        conn_.execute("DELETE FROM prior_wages");
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM payroll_runs");
        conn_.execute("DELETE FROM employees WHERE id<>?", {emp});
        conn_.commit();
        c.make();
        if (c.own_payroll)
            pay(c.own_payroll, 100.0);
        const auto list = obligations(conn_, company(), 2026, today);
        for (const Want& w : c.want) {
            SCOPED_TRACE(std::string(w.kind) + " " + w.key);
            const Obligation& o = get(list, w.kind, w.key);
            EXPECT_DOUBLE_EQ(o.amount, w.amount);
            if (w.earlier) {
                EXPECT_EQ(o.status, EARLIER_STATUS);
                EXPECT_DOUBLE_EQ(o.remaining, 0.00);
                EXPECT_EQ(o.notes, std::vector<std::string>{o.period_label + says_earlier});
                EXPECT_EQ(o.confirmation, "");
                // Nothing is owed here, so nothing of the earlier provider's is recorded here.
                EXPECT_FALSE(takes_earlier_payment(conn_, {cid}, o));
            } else {
                EXPECT_NE(o.status, EARLIER_STATUS);
                EXPECT_NE(o.status, "overdue");
            }
        }
        for (const auto& o : reminders(conn_, company(), today))
            EXPECT_FALSE(o.period_end <= "2026-03-31") << o.kind << " " << o.period_key;
        const Obligation q1 = get(list, "uia", "2026-Q1");
        try {
            log_earlier_payment(conn_, cid, q1, 10.00, std::nullopt);
            ADD_FAILURE() << "recorded toward a quarter the earlier provider paid";
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "Q1 2026 holds none of Tallyworth's own paychecks: your "
                                   "earlier provider files and pays it, so nothing of it is owed "
                                   "or recorded here.");
        }
        // The returns due: the first quarter's Form 941 and UIA report are not listed, the
        // second quarter's are.
        std::set<std::string> listed;
        for (const auto& r : filings::returns(conn_, company(), today))
            listed.insert(r.form + " " + r.period_key);
        EXPECT_FALSE(listed.count("941 2026-Q1"));
        EXPECT_FALSE(listed.count("uia 2026-Q1"));
        // the old program's checks alone list nothing at all
        const bool lists = std::string(c.what) != "uploaded";
        EXPECT_EQ(listed.count("941 2026-Q2") + listed.count("uia 2026-Q2"), lists ? 2u : 0u);
        EXPECT_EQ(filings::report_quarter(conn_, company(), today, "uia"), std::make_pair(2026, 2));
    }
}

// A machine shop's first own month, July 2026, holds its earlier provider's check of 07/02, kept
// with the past payrolls: 941 tax 500.00 + 2 x 300.00 + 2 x 58.34 = 1,216.68, Michigan 187.50,
// Detroit 120.30. Its own payroll of 07/10: 2,000.00 + 2 x 1,000.00 + 400.00 + 394.07 =
// 4,794.07, Michigan 740.60, Detroit 475.89. July's payments: 941 1,216.68 + 4,794.07 =
// 6,010.75, Michigan 187.50 + 740.60 = 928.10, Detroit 120.30 + 475.89 = 596.19; each says how
// much is the earlier provider's check and where what it paid is entered, and August, without
// one, says nothing of it.
TEST_F(EarlierPay, APaymentCountingTheEarlierProvidersChecksSaysHowMuchAndWhereItsPaidIsEntered) {
    set("feature_city_tax", std::int64_t{1});
    set("mi_filing_frequency", std::string("monthly"));
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-06-26', '2026-07-02', '2026-07-02', "
                  "'final', 'imported')",
                  {cid});
    const std::int64_t old_run = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, er_ss, medicare, "
                  "er_medicare, mi_tax, city_tax, city_name) VALUES (?, ?, 4838.71, 500, 300, "
                  "300, 58.34, 58.34, 187.50, 120.30, 'Detroit')",
                  {old_run, emp});
    conn_.commit();
    testing::TaxLine own;
    own.fit = 2000.00;
    own.ss = own.er_ss = 1000.00;
    own.medicare = 400.00;
    own.er_medicare = 394.07;
    own.mi_tax = 740.60;
    own.city_tax = 475.89;
    own.city_name = "Detroit";
    pay("2026-07-10", own);
    own.city_tax = 10.00;
    pay("2026-08-14", own);

    struct Case {
        const char* kind;
        const char* key;
        double amount, earlier;
        std::string words;
    };
    const std::string check = " of this is the tax of your earlier provider's check of "
                              "07/02/2026, kept with your past payrolls. If that provider paid "
                              "it, ";
    const std::vector<Case> cases = {
        {"941", "2026-07", 6010.75, 1216.68,
         "$1,216.68" + check +
             "enter its 941 deposits for Q3 2026 under Company totals before Tallyworth, where "
             "the return counts it, and pay only the rest here ($4,794.07)."},
        {"mi_wh", "2026-07", 928.10, 187.50,
         "$187.50" + check +
             "enter the Michigan withholding it paid for July 2026 under Company totals before "
             "Tallyworth, where the return counts it, and pay only the rest here ($740.60)."},
        {"city", "2026-07-Detroit", 596.19, 120.30,
         "$120.30" + check + "pay only the rest here ($475.89)."},
        {"941", "2026-08", 4794.07, 0, ""},
        {"mi_wh", "2026-08", 740.60, 0, ""},
    };
    const auto list = year();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.key);
        const Obligation& o = get(list, c.kind, c.key);
        EXPECT_DOUBLE_EQ(o.amount, c.amount);
        EXPECT_DOUBLE_EQ(o.earlier_checks, c.earlier);
        EXPECT_EQ(earlier_checks_words(o), c.words);
        if (c.words.empty()) {
            EXPECT_FALSE(says(o, "earlier provider's check")) << notes(o);
        } else {
            EXPECT_TRUE(says(o, c.words)) << notes(o);
        }
        EXPECT_EQ(earlier_paid_recorded_before(o), std::string(c.kind) != "city" && c.earlier > 0);
    }

    // What that provider paid, entered under the company totals, counts as paid toward the
    // checks' share as the returns count it: 941 deposits of 1,216.68 for Q3 leave July's
    // 4,794.07 to pay; 100.00 of July's Michigan withholding leaves 928.10 - 100.00 = 828.10.
    conn_.execute("INSERT INTO prior_quarters (company_id, year, quarter, deposits_941) VALUES "
                  "(?, 2026, 3, 1216.68)",
                  {cid});
    conn_.commit();
    prior::save_mi_paid(conn_, cid, {{"2026-07", 100.00}});
    const auto entered = year();
    const Obligation& july = get(entered, "941", "2026-07");
    EXPECT_DOUBLE_EQ(july.earlier_entered, 1216.68);
    EXPECT_DOUBLE_EQ(july.paid_amount, 1216.68);
    EXPECT_DOUBLE_EQ(july.remaining, 4794.07);
    EXPECT_EQ(earlier_checks_words(july),
              "$1,216.68" + check.substr(0, check.find(". If")) +
                  ". Company totals before Tallyworth has $1,216.68 of it as paid by that "
                  "provider, which counts as paid here.");
    const Obligation& mi = get(entered, "mi_wh", "2026-07");
    EXPECT_DOUBLE_EQ(mi.remaining, 828.10);
    EXPECT_EQ(earlier_checks_words(mi),
              "$187.50" + check.substr(0, check.find(". If")) +
                  ". Company totals before Tallyworth has $100.00 of it as paid by that provider, "
                  "which counts as paid here: if it paid more of it, enter that there too.");
    // August holds no check of the earlier provider: nothing entered counts toward it.
    EXPECT_DOUBLE_EQ(get(entered, "941", "2026-08").remaining, 4794.07);
}

// The payments asked and the returns agree when the earlier provider is entered as having paid
// more than the tax of its checks. Q1 2026: its check of 01/09 kept with the past payrolls, 941
// tax 300.00 + 2 x 186.00 + 2 x 53.69 = 779.38, Michigan 120.00; the paychecks here of 01/23 and
// 02/13, 200.00 + 2 x 124.00 + 2 x 29.00 = 506.00 each, and of 03/13, 240.76 + 248.00 + 58.00 =
// 546.76, Michigan 100.00 each. The quarter's Form 941 tax: 779.38 + 506.00 + 506.00 + 546.76 =
// 2,338.14; January's 5080: 120.00 + 100.00 = 220.00.
TEST_F(EarlierPay, ThePaymentsAskedAgreeWithTheirReturn) {
    set("mi_filing_frequency", std::string("monthly"));
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-01-03', '2026-01-09', '2026-01-09', "
                  "'final', 'imported')",
                  {cid});
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, er_ss, medicare, "
                  "er_medicare, mi_tax) VALUES (?, ?, 3000, 300, 186, 186, 53.69, 53.69, 120)",
                  {conn_.last_insert_rowid(), emp});
    conn_.commit();
    for (const auto& [day, fit] : {std::pair{"2026-01-23", 200.00}, std::pair{"2026-02-13", 200.00},
                                   std::pair{"2026-03-13", 240.76}}) {
        testing::TaxLine t;
        t.fit = fit;
        t.ss = t.er_ss = 124.00;
        t.medicare = t.er_medicare = 29.00;
        t.mi_tax = 100.00;
        pay(day, t);
    }
    struct Case {
        const char* what;
        double deposited_941, paid_mi; // entered with pay before Tallyworth
        double asked_941, asked_mi;    // the quarter's 941 payments still owed, January's 5080
    };
    // 2,338.14 - 1,000.00 = 1,338.14 (the check's 779.38 and 220.62 more counted as paid);
    // 2,338.14 - 500.00 = 1,838.14; 220.00 - 150.00 = 70.00; 220.00 - 100.00 = 120.00.
    for (const Case& c : {Case{"more than the checks' tax", 1000.00, 150.00, 1338.14, 70.00},
                          Case{"less than the checks' tax", 500.00, 100.00, 1838.14, 120.00},
                          Case{"nothing entered", 0.00, 0.00, 2338.14, 220.00}}) {
        SCOPED_TRACE(c.what);
        conn_.execute("DELETE FROM prior_quarters");
        conn_.execute("DELETE FROM prior_mi_paid");
        conn_.execute("INSERT INTO prior_quarters (company_id, year, quarter, deposits_941) VALUES "
                      "(?, 2026, 1, ?)",
                      {cid, c.deposited_941});
        conn_.commit();
        if (c.paid_mi > 0)
            prior::save_mi_paid(conn_, cid, {{"2026-01", c.paid_mi}});
        const auto list = obligations(conn_, company(), 2026, parse_date("2026-04-10"));
        double asked_941 = 0;
        for (const Obligation& o : list)
            if (o.kind == "941" && o.period_end <= "2026-03-31")
                asked_941 += o.remaining;
        EXPECT_NEAR(asked_941, c.asked_941, 0.001);
        EXPECT_DOUBLE_EQ(get(list, "mi_wh", "2026-01").remaining, c.asked_mi);

        // The returns say the same.
        const auto form = reports::form_941(conn_, company(), 2026, 1);
        std::optional<double> line14;
        for (const auto& section : form.sections)
            for (const auto& row : section.rows)
                if (std::get<std::string>(row[0]) == "Line 14 Balance due")
                    line14 = std::get<double>(row[1]);
        ASSERT_TRUE(line14);
        EXPECT_DOUBLE_EQ(*line14, c.asked_941);
        const auto mi = reports::mi5080(conn_, company(), 2026, 1);
        const double paid =
            mi.form->at("paid").empty() ? 0.0 : mi.form->at("paid").at(0).get<double>();
        EXPECT_NEAR(mi.form->at("mi_tax").get<double>() - paid, c.asked_mi, 0.001);
    }
}

} // namespace
} // namespace tw::taxpay
