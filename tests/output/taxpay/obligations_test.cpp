// The tax payments a year owes: Form 941 by the deposit schedule (monthly, the next-day split,
// semiweekly, the $2,500 quarter), Form 940 with its carry, Michigan withholding by filing
// frequency, city tax per city and month, UIA per quarter; each with its due date on a business
// day, method, send-by date and settled fields, over every company of one EIN, in due-date
// order. Every figure and date is worked out by hand from the calendar of 2026.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "output/taxpay/taxpay.hpp"
#include "taxes/taxpay/methods.hpp"
#include "taxpay_fixture.hpp"

namespace tw::taxpay {
namespace {

using dates::parse_date;

// Compared as a whole with the notes of the next-day record, so a change to the program's wording
// has to be made here too.
const char* const ND_NOTE =
    "$100,000 next-day deposit rule: the tax built up since the last deposit reached $100,000, "
    "so it is due the next business day, and you are a semiweekly depositor from now on (change "
    "it in Company Setup > Taxes).";

// Shared ground for the tests below: paydays and settings go in through the inherited pay and set,
// year() figures the whole list for 2026, and keys() and get() pick from it. The list is figured
// anew on each call, so a test may change a setting or the payroll and call year() again.
class Obligations : public testing::TaxCompany {
protected:
    // The date of today is fixed, because days_left, status and the $2,500 quarter rule depend on
    // it. Passing f replaces the agency details for that call. An id of 0 stands for the fixture's
    // own company, another id for a company the test has added.
    std::vector<Obligation> year(const std::string& today = "2026-06-30",
                                 const std::map<std::string, std::string>* f = nullptr,
                                 std::int64_t id = 0) {
        return obligations(conn_, company(id), 2026, parse_date(today), f);
    }

    // Keeps the order of the list, so a comparison of keys also checks the due-date order within
    // one kind.
    static std::vector<std::string> keys(const std::vector<Obligation>& list,
                                         const std::string& kind) {
        std::vector<std::string> out;
        for (const auto& o : list)
            if (o.kind == kind)
                out.push_back(o.period_key);
        return out;
    }

    // Returns a reference into the list, so the list must outlive it. On a temporary, as in
    // get(year(), ...), the result may be used only within the same statement. A missing record
    // throws, which fails the test with the kind and key in the message.
    static const Obligation& get(const std::vector<Obligation>& list, const std::string& kind,
                                 const std::string& key) {
        for (const auto& o : list)
            if (o.kind == kind && o.period_key == key)
                return o;
        throw std::out_of_range("no obligation " + kind + " " + key);
    }

    // A paycheck with income tax alone: with no social security or Medicare and their employer
    // shares, the Form 941 deposit is exactly the figure given.
    static testing::TaxLine fit(double v) {
        testing::TaxLine t;
        t.fit = v;
        return t;
    }

    // Leaves the installed tax tables without a FUTA rate.
    void no_futa_rate() {
        // Goes over each installed table, so none is left with a rate. The futa entry must be an
        // object, since erasing a key from anything else throws. The change lasts for the rest of
        // the test, so a case that needs the rate has to run before it.
        for (const auto& row : conn_.query("SELECT id, data FROM tax_tables")) {
            auto data = nlohmann::json::parse(row.text("data"));
            data["futa"].erase("rate");
            conn_.execute("UPDATE tax_tables SET data=? WHERE id=?",
                          {data.dump(), row.integer("id")});
        }
        conn_.commit();
    }
};

TEST_F(Obligations, AYearWithoutPayrollOwesZeroOnEveryMonthAndQuarterOnBusinessDays) {
    const auto list = year();
    // Twelve months of Form 941, twelve of Michigan withholding and four UIA quarters: a period
    // with nothing owed still gets its record.
    ASSERT_EQ(list.size(), 12u + 12u + 4u) << "no Form 940 without FUTA, no city tax unasked";
    EXPECT_TRUE(keys(list, "940").empty());
    EXPECT_TRUE(keys(list, "city").empty());
    EXPECT_EQ(keys(list, "uia"),
              (std::vector<std::string>{"2026-Q1", "2026-Q2", "2026-Q3", "2026-Q4"}));

    struct Due {
        const char* kind;
        const char* key;
        const char* due;
    };
    // The unadjusted days are the 15th for Form 941, the 20th for Michigan and the 25th for UIA. A
    // weekend moves them on: 2026-06-20 is a Saturday, so May's withholding is due Monday the
    // 22nd, and 2026-10-25 is a Sunday, so UIA is due the 26th.
    const Due dues[] = {
        {"941", "2026-01", "2026-02-17"}, // the 15th a Sunday, the 16th Washington's Birthday
        {"941", "2026-02", "2026-03-16"},   {"941", "2026-03", "2026-04-15"},
        {"941", "2026-10", "2026-11-16"},   {"941", "2026-12", "2027-01-15"},
        {"mi_wh", "2026-05", "2026-06-22"}, {"mi_wh", "2026-08", "2026-09-21"},
        {"mi_wh", "2026-11", "2026-12-21"}, {"mi_wh", "2026-12", "2027-01-20"},
        {"uia", "2026-Q1", "2026-04-27"},   {"uia", "2026-Q2", "2026-07-27"},
        {"uia", "2026-Q3", "2026-10-26"},   {"uia", "2026-Q4", "2027-01-25"},
    };
    for (const auto& d : dues)
        EXPECT_EQ(get(list, d.kind, d.key).due_date, d.due) << d.kind << " " << d.key;

    const Obligation& jan = get(list, "941", "2026-01");
    EXPECT_EQ(jan.period_label, "January 2026");
    EXPECT_EQ(jan.period_start, "2026-01-01");
    EXPECT_EQ(jan.period_end, "2026-01-31");
    // For Form 941 txp_end is the first day of the quarter's last month, whichever month the
    // deposit is for. Michigan's, checked below, is the last day of the month itself.
    EXPECT_EQ(jan.txp_end, "2026-03-01") << "the quarter's last month";
    EXPECT_EQ(jan.kind_label,
              "Federal Form 941 deposit (social security, Medicare, federal income tax)");
    EXPECT_EQ(jan.agency, "irs");
    EXPECT_EQ(jan.agency_name, "IRS (federal)");
    EXPECT_EQ(jan.method, "electronic");
    // Counting back from Tuesday the 17th skips the holiday on Monday and the weekend, which
    // leaves Friday the 13th.
    EXPECT_EQ(jan.send_by, "2026-02-13") << "one business day before, over the holiday";
    // From 2026-02-17 to 2026-06-30 are 11 + 31 + 30 + 31 + 30 = 133 days. The count goes negative
    // once the due date has passed, yet the status is "none" because nothing is owed.
    EXPECT_EQ(jan.days_left, -133);
    EXPECT_EQ(jan.status, "none");
    EXPECT_EQ(jan.parts, (std::map<std::string, double>{{"fitw", 0}, {"medicare", 0}, {"ss", 0}}));

    const Obligation& may = get(list, "mi_wh", "2026-05");
    EXPECT_EQ(may.agency, "mi");
    EXPECT_EQ(may.agency_name, "Michigan Treasury (withholding)");
    EXPECT_EQ(may.kind_label, "Michigan income tax withheld");
    EXPECT_EQ(may.txp_end, "2026-05-31");
    EXPECT_EQ(
        get(list, "uia", "2026-Q1").notes,
        (std::vector<std::string>{
            "File the quarterly wage/tax report in MiUI too (paper reports aren't accepted)."}));

    // Dates are year-month-day text, so comparing them as strings puts them in calendar order.
    // Agency and then kind settle the order within one due date.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::tie(a.due_date, a.agency, a.kind) < std::tie(b.due_date, b.agency, b.kind);
    }));
}

// The first two paydays of March add up to 110,000.00, which crosses the limit on the 13th and
// closes a deposit there. From then on each payday has a deposit of its own and the remaining
// months get no monthly record.
TEST_F(Obligations, AMonthlyDepositorSplitsTheMonthAtTheFirstNextDayPayday) {
    const std::pair<const char*, double> days[] = {{"2026-03-06", 40000},
                                                   {"2026-03-13", 70000},
                                                   {"2026-03-20", 30000},
                                                   {"2026-03-27", 80000},
                                                   {"2026-04-10", 5000}};
    for (const auto& [d, tax] : days)
        pay(d, fit(tax));
    const auto list = year();
    EXPECT_EQ(keys(list, "941"),
              (std::vector<std::string>{"2026-01", "2026-02", "2026-03-nd", "2026-03-20",
                                        "2026-03-27", "2026-04-10"}));
    // The key ends in "-nd" to set it apart from the plain month key. The record runs from the
    // first of the month to the payday that reached the limit, and Friday the 13th makes it due
    // Monday the 16th.
    const Obligation& nd = get(list, "941", "2026-03-nd");
    EXPECT_EQ(nd.period_label, "March 2026 through 2026-03-13 (next-day rule)");
    EXPECT_EQ(nd.period_start, "2026-03-01");
    EXPECT_EQ(nd.period_end, "2026-03-13");
    EXPECT_EQ(nd.due_date, "2026-03-16");
    EXPECT_DOUBLE_EQ(nd.amount, 110000.00);
    EXPECT_DOUBLE_EQ(nd.parts.at("fitw"), 110000.00);
    EXPECT_EQ(nd.notes, std::vector<std::string>{ND_NOTE});
    EXPECT_EQ(nd.txp_end, "2026-03-01");
    const Obligation& p20 = get(list, "941", "2026-03-20");
    EXPECT_EQ(p20.period_label, "Payday 2026-03-20");
    // A Friday payday on the semiweekly schedule is due the following Wednesday.
    EXPECT_EQ(p20.due_date, "2026-03-25");
    EXPECT_TRUE(p20.notes.empty());
    EXPECT_EQ(p20.txp_end, "2026-03-01");
    // The 30,000.00 of the 20th and the 80,000.00 of the 27th also add up to over 100,000.00, but
    // they belong to different semiweekly periods. The count starts again with each period, so
    // this one is due Wednesday and not the next business day.
    EXPECT_EQ(get(list, "941", "2026-03-27").due_date, "2026-04-01");
    EXPECT_EQ(get(list, "941", "2026-04-10").due_date, "2026-04-15");
    EXPECT_EQ(get(list, "941", "2026-04-10").txp_end, "2026-06-01");
}

TEST_F(Obligations, ANextDayPaydayInAprilEndsTheMonthlyDeposits) {
    // One payday over the limit is enough. January to March keep their monthly records, with
    // nothing owed, and April has only the next-day one, due Monday the 13th, while March's is due
    // on the 15th.
    pay("2026-04-10", fit(110000));
    pay("2026-07-10", fit(1000));
    const auto list = year();
    // April's next-day deposit falls due before March's monthly one.
    EXPECT_EQ(keys(list, "941"), (std::vector<std::string>{"2026-01", "2026-02", "2026-04-nd",
                                                           "2026-03", "2026-07-10"}));
    // With the depositor now semiweekly, May and June have no payday and so no record, and Friday
    // 2026-07-10 is due the Wednesday after.
    EXPECT_EQ(get(list, "941", "2026-04-nd").due_date, "2026-04-13");
    EXPECT_EQ(get(list, "941", "2026-07-10").due_date, "2026-07-15");
}

TEST_F(Obligations, ASemiweeklyYearHasOnlyPaydayDeposits) {
    set("depositor_schedule", "semiweekly");
    // Wednesday the 4th and Friday the 6th lie in one semiweekly period, which reaches 105,000.00
    // on the Friday. Both paydays are then due Monday the 9th, though the 4th alone would have
    // until Wednesday the 11th. Saturday the 7th opens the next period, due Friday the 13th.
    pay("2026-03-04", fit(60000));
    pay("2026-03-06", fit(45000));
    pay("2026-03-07", fit(10000));
    const auto list = year();
    EXPECT_EQ(keys(list, "941"),
              (std::vector<std::string>{"2026-03-04", "2026-03-06", "2026-03-07"}));
    EXPECT_EQ(get(list, "941", "2026-03-04").due_date, "2026-03-09");
    EXPECT_EQ(get(list, "941", "2026-03-06").due_date, "2026-03-09");
    EXPECT_EQ(get(list, "941", "2026-03-07").due_date, "2026-03-13");
}

TEST_F(Obligations, PayingTheIrsByCheckSendsSmallQuartersWithTheReturn) {
    set("taxpay_method_irs", "check");
    set("paid_before_app", "no"); // the quarters of 2026 are known; the end of 2025 is not
    // The three figures take the rule through its cases. The first quarter is itself under
    // 2,500.00. The second, at 3,000.00, passes on the strength of the first. The third follows
    // one of 3,000.00 and isn't over yet, so it stays monthly. The fourth follows one of 100.00.
    pay("2026-02-13", fit(2400));
    pay("2026-05-15", fit(3000));
    pay("2026-08-14", fit(100));
    // On 2026-05-01 the first quarter is over and the second is still running, which decides the
    // reason each note gives. A later date could turn the third quarter into a single record as
    // well.
    const auto list = year("2026-05-01");
    EXPECT_EQ(keys(list, "941"), (std::vector<std::string>{"2026-Q1", "2026-Q2", "2026-07",
                                                           "2026-08", "2026-09", "2026-Q4"}));
    // The sentence is the same for both quarters but for the reason in the middle, and it is
    // expected to be the record's only note.
    const auto note = [](const std::string& reason) {
        return std::vector<std::string>{
            "You may pay this with Form 941 instead of depositing, because " + reason +
            " and no day reached $100,000 (Form 941 instructions, $2,500 rule)."};
    };
    // Paid with the return, the quarter takes the return's due date: the last day of the month
    // after it. Mail needs three business days, so Thursday 2026-04-30 goes back to Monday the
    // 27th.
    const Obligation& q1 = get(list, "941", "2026-Q1");
    EXPECT_EQ(q1.period_label, "Q1 2026 (pay with Form 941)");
    EXPECT_EQ(q1.notes, note("the quarter is over and its tax was under $2,500"));
    EXPECT_EQ(q1.due_date, "2026-04-30");
    EXPECT_EQ(q1.send_by, "2026-04-27") << "three business days for the mail";
    EXPECT_EQ(q1.txp_end, "2026-03-01");
    EXPECT_TRUE(q1.pay_with_return);
    const Obligation& q2 = get(list, "941", "2026-Q2");
    EXPECT_EQ(q2.notes, note("the previous quarter's tax was under $2,500"))
        << "while the quarter still runs";
    EXPECT_EQ(q2.due_date, "2026-07-31");
    EXPECT_DOUBLE_EQ(q2.amount, 3000.00);
    // 2027-01-31 is a Sunday, so the date moves to Monday.
    EXPECT_EQ(get(list, "941", "2026-Q4").due_date, "2027-02-01");
}

// Each case breaks or meets one condition of the rule, and the result is read from whether the key
// "2026-Q1" is in the list. The month records that stand in for it aren't checked here.
TEST_F(Obligations, TheQuarterRuleAtItsThreshold) {
    struct Case {
        const char* method;
        double q1_tax;
        const char* next_day_payday; // a payday of the quarter reaching $100,000, or none
        bool quarter_record;
    };
    const Case cases[] = {
        {"check", 2499.99, nullptr, true},
        {"check", 2500.00, nullptr, false}, // not under the threshold
        {"electronic", 2400.00, nullptr, false},
        {"check", 2400.00, "2026-03-20", false},
    };
    for (const auto& c : cases) {
        // Each case starts without payroll, or the taxes of the earlier cases would add to the
        // quarter. The lines refer to their run, so they go first.
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM payroll_runs");
        set("taxpay_method_irs", c.method);
        pay("2026-02-13", fit(c.q1_tax));
        if (c.next_day_payday)
            pay(c.next_day_payday, fit(100000));
        // Today lies after the quarter's end, so its own tax can be judged as final.
        const auto got = keys(year("2026-05-01"), "941");
        EXPECT_EQ(std::count(got.begin(), got.end(), "2026-Q1"), c.quarter_record ? 1 : 0)
            << c.method << " " << c.q1_tax;
    }
}

TEST_F(Obligations, FutaIsCarriedUntilItIsOverFiveHundredAndTheFourthQuarterTakesTheRest) {
    // The paychecks' FUTA when the table gives no rate; the Form 940 figures of the FUTA wages
    // when it does (0.6% of 50,000.00, 25,000.00, 16,666.67 and 8,333.33).
    const char* const days[] = {"2026-02-13", "2026-05-15", "2026-08-14", "2026-11-13"};
    const double futa[] = {300, 150, 100, 50};
    const double wages[] = {50000, 25000, 16666.67, 8333.33};
    // The case with the rate must come first, because no_futa_rate takes it out of the tables and
    // nothing puts it back.
    for (const bool rated : {true, false}) {
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM payroll_runs");
        if (!rated)
            no_futa_rate();
        for (int q = 0; q < 4; ++q) {
            testing::TaxLine t;
            // Only one of the two inputs is filled in each case, so a figure taken from the wrong
            // one would come out as zero.
            t.futa = rated ? 0.0 : futa[q];
            // At 0.6% the wages give 300.00, 150.00, 100.00002 and 49.99998, so the last two match
            // only once rounded to the cent.
            t.futa_wages = rated ? wages[q] : 0.0;
            pay(days[q], t);
        }
        const auto list = year();
        // After the first quarter 300.00 is owed and after the second 450.00, neither over 500.00,
        // so both are carried without a record. The third brings it to 550.00, which is deposited,
        // and the count starts again for the fourth.
        ASSERT_EQ(keys(list, "940"), (std::vector<std::string>{"2026-Q3", "2026-Q4"})) << rated;
        const Obligation& q3 = get(list, "940", "2026-Q3");
        EXPECT_DOUBLE_EQ(q3.amount, 550.00);
        EXPECT_DOUBLE_EQ(q3.parts.at("futa"), 550.00);
        EXPECT_EQ(q3.period_label, "FUTA through Q3 2026");
        // The period starts with the third quarter although the amount reaches back to January,
        // which is why the label says "through".
        EXPECT_EQ(q3.period_start, "2026-07-01");
        // 2026-10-31 is a Saturday, which moves the deposit to Monday.
        EXPECT_EQ(q3.due_date, "2026-11-02");
        EXPECT_TRUE(q3.notes.empty());
        EXPECT_FALSE(q3.pay_with_return);
        // For Form 940 txp_end is the first day of the year's last month, the same for each
        // quarter's record.
        EXPECT_EQ(q3.txp_end, "2026-12-01");
        const Obligation& q4 = get(list, "940", "2026-Q4");
        EXPECT_DOUBLE_EQ(q4.amount, 50.00);
        EXPECT_EQ(q4.notes, std::vector<std::string>{"$500 or less for the year so far: pay it "
                                                     "with Form 940 or deposit it by the due "
                                                     "date."});
        EXPECT_TRUE(q4.pay_with_return);
        EXPECT_EQ(q4.due_date, "2027-02-01");
        EXPECT_EQ(q4.txp_end, "2026-12-01");
    }
}

// Payroll is entered once and stays the same, and only the first quarter's earlier deposit changes
// from case to case. With 200.00 deposited the balance runs 100.00, 250.00, 350.00 and 400.00, so
// it isn't over 500.00 until the year ends and one record is left.
TEST_F(Obligations, FutaDepositedBeforeTheProgramComesOffAndAnOverpaymentCarriesOn) {
    struct Case {
        double q1_deposit;
        std::vector<std::string> keys;
        double last; // the last record's amount
    };
    // Form 940 figures of 300, 150, 100 and 50 less what was deposited for the first quarter.
    const Case cases[] = {
        {200, {"2026-Q4"}, 400.00},
        // 500 deposited for a quarter of 300 leaves 200 paid ahead, which the next quarters use
        // up: the year owes 600 - 500.
        {500, {"2026-Q4"}, 100.00},
        {0, {"2026-Q3", "2026-Q4"}, 50.00},
    };
    const char* const days[] = {"2026-02-13", "2026-05-15", "2026-08-14", "2026-11-13"};
    const double wages[] = {50000, 25000, 16666.67, 8333.33};
    for (int q = 0; q < 4; ++q) {
        testing::TaxLine t;
        t.futa_wages = wages[q];
        pay(days[q], t);
    }
    for (const auto& c : cases) {
        // The previous case's deposit is removed first, so that each case has a single row for the
        // quarter.
        conn_.execute("DELETE FROM prior_quarters");
        conn_.execute("INSERT INTO prior_quarters (company_id, year, quarter, deposits_940) "
                      "VALUES (?, 2026, 1, ?)",
                      {cid, c.q1_deposit});
        conn_.commit();
        const auto list = year();
        EXPECT_EQ(keys(list, "940"), c.keys) << c.q1_deposit;
        // The last key is the fourth quarter in each case, the record that takes what is left of
        // the year.
        EXPECT_DOUBLE_EQ(get(list, "940", c.keys.back()).amount, c.last) << c.q1_deposit;
    }
}

TEST_F(Obligations, FutaOfExactlyFiveHundredWaitsForTheFourthQuarter) {
    // Without a rate the FUTA on the paychecks counts, so the total can be set to exactly 500.00
    // without rounding.
    no_futa_rate();
    testing::TaxLine t;
    t.futa = 300;
    pay("2026-02-13", t);
    // The same line is used again with a new FUTA figure. 300.00 + 200.00 equals the limit but
    // isn't over it, so neither the second nor the third quarter has a deposit.
    t.futa = 200;
    pay("2026-05-15", t);
    const auto list = year();
    EXPECT_EQ(keys(list, "940"), std::vector<std::string>{"2026-Q4"});
    EXPECT_DOUBLE_EQ(get(list, "940", "2026-Q4").amount, 500.00);
    EXPECT_TRUE(get(list, "940", "2026-Q4").pay_with_return);
}

TEST_F(Obligations, MichiganWithholdingFollowsTheFilingFrequency) {
    testing::TaxLine t;
    t.mi_tax = 150.25;
    pay("2026-02-13", t);
    struct Case {
        const char* frequency;
        const char* due_day; // the agency detail
        std::vector<std::string> keys;
        std::vector<std::string> dues;
        const char* label;
    };
    // An empty frequency means monthly, and its empty key list sends the loop to the branch that
    // counts twelve records. The annual date is 2027-02-28, a Sunday, moved to Monday. It doesn't
    // follow the due day of 20.
    const Case cases[] = {
        {"annual", "20", {"2026"}, {"2027-03-01"}, "Year 2026 (Form 5081)"},
        {"quarterly",
         "20",
         {"2026-Q1", "2026-Q2", "2026-Q3", "2026-Q4"},
         {"2026-04-20", "2026-07-20", "2026-10-20", "2027-01-20"},
         "Q1 2026"},
        {"", "25", {}, {}, "February 2026"}, // monthly: twelve months, due the 25th
    };
    // A copy of the agency details, changed for each case and passed to year(), so the stored ones
    // stay as they are.
    auto f = facts(conn_);
    for (const auto& c : cases) {
        set("mi_filing_frequency", c.frequency);
        f["mi_due_day"] = c.due_day;
        const auto list = year("2026-06-30", &f);
        const auto got = keys(list, "mi_wh");
        if (!c.keys.empty()) {
            EXPECT_EQ(got, c.keys) << c.frequency;
            for (std::size_t i = 0; i < c.keys.size(); ++i)
                EXPECT_EQ(get(list, "mi_wh", c.keys[i]).due_date, c.dues[i]) << c.keys[i];
        } else {
            EXPECT_EQ(got.size(), 12u);
            EXPECT_EQ(get(list, "mi_wh", "2026-02").due_date, "2026-03-25");
        }
        // The record that contains the payday of 2026-02-13: the year, the first quarter or
        // February. The same 150.25 has to show up whole in each of them.
        const Obligation& paid = get(list, "mi_wh", c.keys.empty() ? "2026-02" : c.keys[0]);
        EXPECT_EQ(paid.period_label, c.label);
        EXPECT_DOUBLE_EQ(paid.amount, 150.25) << c.frequency;
        EXPECT_DOUBLE_EQ(paid.parts.at("mi"), 150.25);
        EXPECT_EQ(paid.notes.size(), std::string(c.frequency) == "annual" ? 1u : 0u);
    }
    set("mi_filing_frequency", "annual");
    EXPECT_EQ(get(year(), "mi_wh", "2026").notes,
              std::vector<std::string>{"Annual filer: paid with Form 5081."});
}

TEST_F(Obligations, CityTaxPerCityAndMonthToTheRightAgencyWithItsOwnMethod) {
    set("feature_city_tax", std::int64_t{1});
    // Each call is a payday of its own, also on a date used before, so January's tax per city has
    // to be added up over several runs.
    const auto city = [&](const char* day, const char* name, double tax) {
        testing::TaxLine t;
        t.city_name = name;
        t.city_tax = tax;
        pay(day, t);
    };
    city("2026-01-16", "Lansing", 10.00);
    // A city whose month adds up to zero gets no record, unlike the months of Form 941 and of
    // Michigan withholding, which are listed at zero.
    city("2026-01-30", "Lansing", -10.00); // January's Lansing tax adds up to nothing
    city("2026-01-16", "Grand Rapids", 15.00);
    city("2026-01-16", "Detroit", 24.00);
    city("2026-01-16", "LANSING", 5.00); // another spelling: a record of its own
    city("2026-01-16", "", 7.00);        // no city named: left out
    city("2026-02-13", "Lansing", 8.00);
    // One city is given by its name and the other in the form its agency key uses, and both must
    // be found. An empty result means there were no errors.
    ASSERT_TRUE(save_city_methods(conn_, cid, {{"Detroit", "bank_slip"}, {"grand_rapids", "check"}})
                    .empty());

    const auto list = year();
    EXPECT_EQ(keys(list, "city"),
              (std::vector<std::string>{"2026-01-Grand Rapids", "2026-01-LANSING",
                                        "2026-01-Detroit", "2026-02-Lansing"}))
        << "on one due date the cities' own agencies come before Michigan Treasury";

    const Obligation& detroit = get(list, "city", "2026-01-Detroit");
    EXPECT_EQ(detroit.agency, "mi");
    EXPECT_EQ(detroit.agency_name, "Michigan Treasury (withholding)");
    EXPECT_EQ(detroit.kind_label, "City income tax withheld");
    EXPECT_EQ(detroit.period_label, "January 2026 - Detroit");
    EXPECT_EQ(detroit.notes,
              std::vector<std::string>{"Detroit city tax is paid to Michigan Treasury online (MTO, "
                                       "https://mto.treasury.michigan.gov/), or by check with Form "
                                       "5323. File Form 5321 by the end of February."});
    EXPECT_EQ(detroit.due_date, "2026-02-17");
    // The method is set per city, so it applies although Detroit's tax goes to Michigan Treasury,
    // which has a method of its own.
    EXPECT_EQ(detroit.method, "bank_slip") << "the city's method, not Michigan Treasury's";
    EXPECT_EQ(detroit.send_by, "2026-02-12") << "the bank's two days, over the holiday";
    EXPECT_DOUBLE_EQ(detroit.parts.at("city"), 24.00);

    const Obligation& gr = get(list, "city", "2026-01-Grand Rapids");
    EXPECT_EQ(gr.agency, "city_grand_rapids");
    EXPECT_EQ(gr.agency_name, "City of Grand Rapids (income tax)");
    EXPECT_EQ(gr.kind_label, "City of Grand Rapids income tax withheld");
    EXPECT_EQ(gr.notes, std::vector<std::string>{
                            "Grand Rapids city tax is paid to the City of Grand Rapids, not to "
                            "Michigan Treasury: check the city's own due dates and forms."});
    EXPECT_EQ(gr.method, "check");
    // Three business days for a check, counted back from Tuesday the 17th over the holiday and the
    // weekend: the 13th, the 12th, the 11th.
    EXPECT_EQ(gr.send_by, "2026-02-11");
    // The agency key is in lower case, so both spellings of Lansing lead to one agency even though
    // their records stay apart.
    EXPECT_EQ(get(list, "city", "2026-01-LANSING").agency, "city_lansing");
    EXPECT_EQ(get(list, "city", "2026-01-LANSING").method, "electronic");

    // The records due 2026-02-17, in order: the cities' agencies, the IRS, Michigan Treasury.
    std::vector<std::string> on_day;
    for (const auto& o : list)
        if (o.due_date == "2026-02-17")
            on_day.push_back(o.agency + " " + o.kind);
    EXPECT_EQ(on_day, (std::vector<std::string>{"city_grand_rapids city", "city_lansing city",
                                                "irs 941", "mi city"}));

    // A city's due day past a short month's end is that month's last day.
    auto f = facts(conn_);
    // January's tax would be due on February 31, which becomes Saturday the 28th and then Monday,
    // March 2. March has a 31st, so February's needs no change.
    f["city_due_day"] = "31";
    const auto late = year("2026-06-30", &f);
    EXPECT_EQ(get(late, "city", "2026-01-Detroit").due_date, "2026-03-02") << "Feb 28 a Saturday";
    EXPECT_EQ(get(late, "city", "2026-02-Lansing").due_date, "2026-03-31");

    set("feature_city_tax", std::int64_t{0});
    // The paychecks with city tax are still there; with the setting off they no longer lead to
    // records.
    EXPECT_TRUE(keys(year(), "city").empty());
}

TEST_F(Obligations, UiaIsTheQuartersWagesAtTheRateElseThePaychecksTax) {
    set("suta_rate", 0.027);
    testing::TaxLine t;
    // 10,000.00 x 2.7% = 270.00. The paycheck's own 1.00 is there to show up if the wrong source
    // were used.
    t.suta_wages = 10000.00;
    t.suta = 1.00; // what the paycheck figured does not count beside wages
    pay("2026-02-13", t);
    // A quarter with UIA tax but no UIA wages has nothing to multiply by the rate, so the
    // paychecks' tax is taken as it is.
    testing::TaxLine only_tax;
    only_tax.suta = 12.34;
    pay("2026-05-15", only_tax);
    const auto list = year();
    EXPECT_DOUBLE_EQ(get(list, "uia", "2026-Q1").amount, 270.00);
    EXPECT_DOUBLE_EQ(get(list, "uia", "2026-Q1").parts.at("uia"), 270.00);
    EXPECT_DOUBLE_EQ(get(list, "uia", "2026-Q2").amount, 12.34);
    EXPECT_DOUBLE_EQ(get(list, "uia", "2026-Q3").amount, 0.00);
    EXPECT_EQ(get(list, "uia", "2026-Q1").agency_name, "Michigan UIA (unemployment)");
}

// The quarter's UIA payment is its wages times the rate, the exact decimal rounded once, half
// up. Worked by hand: 355.00 x 2.7% = 9.585 -> 9.59 (9.584999999999999 in doubles); 225.00 x
// 0.06% = 0.135 -> 0.14; 25.00 x 10.3% = 2.575 -> 2.58.
TEST_F(Obligations, UiaIsTheExactProductOfTheWagesAndTheRateRoundedOnce) {
    struct Case {
        double rate, wages, amount;
    };
    for (const Case& c :
         {Case{0.027, 355.00, 9.59}, Case{0.0006, 225.00, 0.14}, Case{0.103, 25.00, 2.58}}) {
        // Adds the rate to the message of a failure, since the cases share one expectation.
        SCOPED_TRACE(c.rate);
        // Only the lines are removed. The runs of earlier cases stay behind without lines and add
        // nothing to the quarter.
        conn_.execute("DELETE FROM pay_lines");
        set("suta_rate", c.rate);
        testing::TaxLine t;
        t.suta_wages = c.wages;
        pay("2026-02-13", t);
        EXPECT_DOUBLE_EQ(get(year(), "uia", "2026-Q1").amount, c.amount);
    }
}

TEST_F(Obligations, CompaniesOfOneEinOweTogetherEachWithItsOwnChoices) {
    // The same EIN as the fixture's company is what joins the two; the settings made below apply
    // to the first company only.
    const std::int64_t other = add_company("38-1234567", "Second Shop");
    set("taxpay_method_irs", "ach_file");
    set("taxpay_lead_days", std::int64_t{3});
    set("mi_filing_frequency", "annual");
    pay("2026-03-06", fit(100.00));
    pay("2026-03-13", fit(50.00), other);

    const auto mine = year("2026-03-31");
    // 100.00 from one company and 50.00 from the other. Both see the full 150.00, since the
    // deposit is owed by the EIN, while method, lead days and filing frequency are each company's
    // own.
    const Obligation& march = get(mine, "941", "2026-03");
    EXPECT_DOUBLE_EQ(march.amount, 150.00);
    EXPECT_EQ(march.method, "ach_file");
    // The days counted back are the 14th, the 13th and Friday the 10th; the weekend doesn't count.
    // The other company's electronic payment needs just one, the 14th.
    EXPECT_EQ(march.send_by, "2026-04-10") << "three bank days before Wednesday the 15th";
    EXPECT_EQ(march.days_left, 15);
    EXPECT_EQ(march.status, "upcoming");
    EXPECT_EQ(keys(mine, "mi_wh"), std::vector<std::string>{"2026"});

    const auto theirs = year("2026-03-31", nullptr, other);
    EXPECT_DOUBLE_EQ(get(theirs, "941", "2026-03").amount, 150.00);
    EXPECT_EQ(get(theirs, "941", "2026-03").method, "electronic");
    EXPECT_EQ(get(theirs, "941", "2026-03").send_by, "2026-04-14");
    EXPECT_EQ(keys(theirs, "mi_wh").size(), 12u);
}

TEST_F(Obligations, ThePaymentLogSettlesTheList) {
    pay("2026-03-06", fit(100.00));
    pay("2026-04-10", fit(80.00));
    // The payment is matched to its record by kind and period key and covers the full 100.00, so
    // nothing remains. April has no payment and must stay open.
    conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount, paid_date, "
                  "confirmation) VALUES (?, '941', '2026-03', 100, '2026-04-14', 'EFT-1')",
                  {cid});
    conn_.commit();
    const auto list = year("2026-05-10");
    const Obligation& march = get(list, "941", "2026-03");
    EXPECT_EQ(march.status, "paid");
    EXPECT_DOUBLE_EQ(march.remaining, 0.0);
    EXPECT_EQ(march.confirmation, "EFT-1");
    // Five days ahead counts as due soon, whereas fifteen days ahead was still "upcoming" in the
    // test above.
    EXPECT_EQ(get(list, "941", "2026-04").status, "due_soon") << "due 2026-05-15";
    EXPECT_DOUBLE_EQ(get(list, "941", "2026-04").remaining, 80.00);
}

TEST_F(Obligations, AnExtraHolidayMovesTheDueDate) {
    auto f = facts(conn_);
    // The extra day is a Wednesday, and the day after it is a holiday already, so the date has to
    // move twice to reach Friday the 17th.
    f["extra_holidays"] = "2026-04-15";
    const auto list = year("2026-06-30", &f);
    EXPECT_EQ(get(list, "941", "2026-03").due_date, "2026-04-17") << "the 16th is Emancipation Day";
}

TEST_F(Obligations, OnOneDueDateForm940ComesBeforeForm941) {
    set("taxpay_method_irs", "check");
    // The line has FUTA tax but no FUTA wages, so the rate has to go for the 40.00 to count.
    no_futa_rate();
    testing::TaxLine t;
    t.fit = 10;
    t.futa = 40;
    pay("2026-11-13", t);
    std::vector<std::string> on_day;
    for (const auto& o : year("2027-01-10"))
        if (o.due_date == "2027-02-01")
            on_day.push_back(o.kind + " " + o.period_key);
    // Both are paid to the IRS on the same day, so the kind decides, and "940" sorts before "941".
    // Both quarters are small enough to go with their returns, which is how they come to share a
    // date.
    EXPECT_EQ(on_day, (std::vector<std::string>{"940 2026-Q4", "941 2026-Q4"}));
}

// Wages repaid outside payroll in the year they were paid: the deposits of the month repaid in
// and the quarter's UIA owe the lower tax, the repayment going with the month's next payday.
class RepaidObligations : public Obligations {
protected:
    // The run of the February payday. Zero means not set yet, so the loop in SetUp keeps the first
    // run only.
    std::int64_t feb = 0;
    void SetUp() override {
        // The company has to exist before the rate and the repayment can refer to it.
        Obligations::SetUp();
        conn_.execute("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, 2026, 0.027)",
                      {cid});
        // Three checks of 1,000.00: income tax 100.00, social security 62.00 and Medicare
        // 14.50 each share, UIA 1,000.00 x 2.7% = 27.00.
        testing::TaxLine t;
        // With both shares a check owes 100.00 + 124.00 + 29.00 = 253.00 on Form 941.
        t.fit = 100, t.ss = t.er_ss = 62, t.medicare = t.er_medicare = 14.50;
        t.suta_wages = 1000, t.suta = 27;
        for (const char* day : {"2026-02-06", "2026-03-06", "2026-03-20"}) {
            const auto run = pay(day, t);
            // Records the wages behind the taxes, so the line agrees with its figures: 62.00 is
            // 6.2% of 1,000.00 and 14.50 is 1.45%.
            conn_.execute("UPDATE pay_lines SET ss_wages=1000, med_wages=1000, fit_wages=1000, "
                          "suta_subject=1000 WHERE run_id=?",
                          {run});
            if (!feb)
                feb = run;
        }
        // The February check overpaid 73.00, repaid in cash on 2026-03-10.
        const auto line =
            conn_.query_one("SELECT id, employee_id FROM pay_lines WHERE run_id=?", {feb});
        // The correction holds the 73.00 as a negative amount, the overpayment below as a positive
        // one. The three inserts must keep their order with nothing inserted between them, because
        // each of the later two takes the id of the row before it from last_insert_rowid.
        conn_.execute("INSERT INTO pay_corrections (company_id, employee_id, line_id, "
                      "orig_run_id, orig_pay_date, kind, amount) VALUES (?, ?, ?, ?, "
                      "'2026-02-06', 'over', -73)",
                      {cid, line->integer("employee_id"), line->integer("id"), feb});
        conn_.execute("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                      "orig_pay_date, deadline) VALUES (?, ?, ?, 73, '2026-02-06', '2026-08-06')",
                      {conn_.last_insert_rowid(), cid, line->integer("employee_id")});
        // The date lies between the paydays of March 6 and March 20, and it, not the February
        // payday, decides which deposit is lowered.
        conn_.execute("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date, method) "
                      "VALUES (?, 73, '2026-03-10', 'cash')",
                      {conn_.last_insert_rowid()});
        conn_.commit();
    }
};

// Social security 73.00 x 6.2% = 4.526 -> 4.53 and Medicare 73.00 x 1.45% = 1.0585 -> 1.06 each
// share come off: March's two checks owe 2 x 253.00 = 506.00 - 2 x (4.53 + 1.06) = 494.82
// (social security 248.00 - 9.06 = 238.94, Medicare 58.00 - 2.12 = 55.88); February keeps
// 253.00. The first quarter's UIA: (3,000.00 - 73.00) x 2.7% = 79.029 -> 79.03.
TEST_F(RepaidObligations, TheMonthRepaidInOwesLessTax) {
    const auto list = year();
    EXPECT_DOUBLE_EQ(get(list, "941", "2026-02").amount, 253.00);
    const Obligation& march = get(list, "941", "2026-03");
    EXPECT_DOUBLE_EQ(march.amount, 494.82);
    EXPECT_DOUBLE_EQ(march.parts.at("ss"), 238.94);
    EXPECT_DOUBLE_EQ(march.parts.at("medicare"), 55.88);
    // Income tax stays at two checks of 100.00: the repayment takes off social security and
    // Medicare but no income tax withheld.
    EXPECT_DOUBLE_EQ(march.parts.at("fitw"), 200.00);
    EXPECT_DOUBLE_EQ(get(list, "uia", "2026-Q1").amount, 79.03);
}

// A semiweekly depositor takes it off the deposit of the next payday, 2026-03-20: 253.00 -
// 11.18 = 241.82; no deposit is made of the day it was repaid.
TEST_F(RepaidObligations, ASemiweeklyDepositorTakesItOffTheNextPayday) {
    set("depositor_schedule", "semiweekly");
    const auto list = year();
    EXPECT_EQ(keys(list, "941"),
              (std::vector<std::string>{"2026-02-06", "2026-03-06", "2026-03-20"}));
    // This payday came before the repayment, so its deposit stays whole. Together the two deposits
    // of March make 494.82, the same as the monthly depositor owes.
    EXPECT_DOUBLE_EQ(get(list, "941", "2026-03-06").amount, 253.00);
    EXPECT_DOUBLE_EQ(get(list, "941", "2026-03-20").amount, 241.82);
}

} // namespace
} // namespace tw::taxpay
