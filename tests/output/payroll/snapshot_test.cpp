// The labor-cost snapshot: its query, sentences, items worth a look and the bar chart, checked
// against figures and chart coordinates worked by hand.
#include <gtest/gtest.h>

#include <map>

#include "core/money.hpp"
#include "output/payroll/snapshot.hpp"
#include "support/test_db.hpp"

namespace tw::snapshot {
namespace {

// Compares exact characters, so the chart tests built on it also fix attribute order, spacing and
// the number of decimals. Tests that care only about values go through elements() instead.
bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// One element of the chart as written: its tag, its attributes and the text up to the next tag.
struct Element {
    // Children are elements of their own, not part of the parent: a bar's path has empty text, and
    // the title inside it comes next in the list.
    std::string tag;
    std::map<std::string, std::string> attrs;
    std::string text;
    // A missing attribute or one that does not start with a number throws, which fails the test
    // instead of comparing with a made-up 0.
    double num(const std::string& name) const { return std::stod(attrs.at(name)); }
};

// The chart's elements in order. The chart writes every attribute value in double quotes with
// its markup escaped, so a quote always ends a value and '>' never occurs inside one.
std::vector<Element> elements(const std::string& svg) {
    // Nesting is flattened: opening and self-closing tags are listed in the order they are
    // written, and closing tags are skipped. Tests rely on that order to pick elements by index.
    std::vector<Element> out;
    std::size_t i = 0;
    while ((i = svg.find('<', i)) != std::string::npos) {
        const std::size_t end = svg.find('>', i);
        std::string body = svg.substr(i + 1, end - i - 1);
        // Moved past the tag before anything is skipped; otherwise a closing tag would be found
        // again and the loop would never end.
        i = end + 1;
        if (body.empty() || body[0] == '/')
            continue;
        // Drops the slash of a self-closing tag, which would otherwise stay on the name of a tag
        // without attributes.
        if (body.back() == '/')
            body.pop_back();
        Element e;
        std::size_t k = body.find(' ');
        e.tag = body.substr(0, k);
        // Here k stands on the space before an attribute. For line x1="46" x2="352" it starts at
        // 4, the name runs from 5 up to the =" at 7, the value from 9 to the quote at 11, and k
        // moves to 12, the next space. Exactly one space between attributes is assumed.
        while (k != std::string::npos && k < body.size()) {
            const std::size_t eq = body.find("=\"", k);
            if (eq == std::string::npos)
                break;
            const std::size_t close = body.find('"', eq + 2);
            e.attrs[body.substr(k + 1, eq - k - 1)] = body.substr(eq + 2, close - eq - 2);
            k = close + 1;
        }
        // Entities stay as written, so an ampersand in a label still reads as its escape here.
        e.text = svg.substr(i, svg.find('<', i) - i);
        out.push_back(std::move(e));
    }
    return out;
}

// Keeps document order. In a chart the first three lines and the first three texts belong to the
// grid, the date labels follow, and the average line and the last value's label come at the end.
std::vector<Element> of_tag(const std::vector<Element>& all, const std::string& tag) {
    std::vector<Element> out;
    for (const auto& e : all)
        if (e.tag == tag)
            out.push_back(e);
    return out;
}

// The numbers of a bar's path data, in order.
std::vector<double> path_numbers(const std::string& d) {
    std::vector<double> out;
    std::string cur;
    // The added space ends the last number, which would otherwise be left in cur when the string
    // ends on a digit. Letters, commas and spaces all separate; exponents are not understood, and
    // the bars are written without them.
    for (char c : d + " ") {
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
            cur += c;
        } else if (!cur.empty()) {
            out.push_back(std::stod(cur));
            cur.clear();
        }
    }
    return out;
}

// Dollars are rounded to the even whole on a tie: 1,234.5 goes down to $1,234 and 1,235.5 up to
// $1,236. Hours keep at most two decimals, lose trailing zeros and get no thousands separators, so
// 8/3 is 2.67 h and 10 is 10 h.
TEST(SnapshotText, Formatters) {
    struct Case {
        double v;
        const char* money;
        const char* hrs;
    };
    for (const Case& c :
         {Case{1234.5, "$1,234", "1234.5 h"}, Case{1235.5, "$1,236", "1235.5 h"},
          Case{1234567.89, "$1,234,568", "1234567.89 h"}, Case{0, "$0", "0 h"},
          Case{-1234, "-$1,234", "-1234 h"}, Case{7.5, "$8", "7.5 h"}, Case{10, "$10", "10 h"},
          Case{12.25, "$12", "12.25 h"}, Case{8.0 / 3, "$3", "2.67 h"}}) {
        EXPECT_EQ(tw::money::whole_dollars(c.v), c.money) << c.v;
        EXPECT_EQ(hours(c.v), c.hrs) << c.v;
    }
    // Year and leading zeros are dropped, so 03/07 becomes 3/7.
    EXPECT_EQ(short_date("2025-03-07"), "3/7");
    EXPECT_EQ(short_date("2024-12-31"), "12/31");
}

// The difference is taken as a share of the average. A full 5% already counts as higher, while
// 4.99% is still "about the same". With an average of 0 there is no share to give, hence no words
// at all.
TEST(SnapshotText, ComparisonWords) {
    struct Case {
        double last, avg;
        std::optional<std::string> words;
    };
    for (const Case& c : {Case{125, 100, "25% higher than"}, Case{105, 100, "5% higher than"},
                          Case{104.99, 100, "about the same as"}, Case{92, 100, "8% lower than"},
                          // 12.5% is a tie: to the even whole percent.
                          Case{112.5, 100, "12% higher than"}, Case{113.5, 100, "14% higher than"},
                          Case{16000, 12000, "33% higher than"}, Case{5, 0, std::nullopt}}) {
        EXPECT_EQ(compare_text(c.last, c.avg).first, c.words) << c.last << " " << c.avg;
    }
    // The second value is the share itself, unrounded and as a fraction: 25% is 0.25.
    EXPECT_DOUBLE_EQ(compare_text(125, 100).second, 0.25);
}

// The top is the next round step at or above the value: 8 and 10,000 stay, while 10,000.5 already
// goes to 15,000. For 0 it is 1, so the chart never divides by a top of zero.
TEST(SnapshotChart, NiceMaximum) {
    for (auto [v, want] : std::vector<std::pair<double, double>>{{0, 1.0},
                                                                 {0.25, 0.25},
                                                                 {1.4, 1.5},
                                                                 {7, 8},
                                                                 {8, 8},
                                                                 {99, 100},
                                                                 {9000, 10000},
                                                                 {10000, 10000},
                                                                 {10000.5, 15000},
                                                                 {11234, 15000}})
        EXPECT_DOUBLE_EQ(nice_max(v), want) << v;
}

TEST(SnapshotChart, TwoPayrollsWithAnAverage) {
    // Top 15,000: y(v) = 16 + 112 - v/15000*112. slot 306/2 = 153, bars 28 wide, centres 122.5
    // and 275.5. 10,000 is 74.67 high: top 53.3; 12,000 is 89.6 high: top 38.4. y(11,000) 45.9.
    const std::string svg = bar_svg({10000, 12000}, {"3/1", "3/15"},
                                    "Labor cost per payroll, last 2 payrolls, in dollars",
                                    tw::money::whole_dollars, 11000.0);
    // The label spells out every bar and the average, because a screen reader gets nothing from
    // the shapes. Its amounts use the same formatter as the visible labels.
    EXPECT_TRUE(has(svg, "aria-label=\"Labor cost per payroll, last 2 payrolls, in dollars: 3/1 "
                         "$10,000; 3/15 $12,000. Average $11,000.\""));
    EXPECT_TRUE(has(svg, "<line x1=\"46\" x2=\"352\" y1=\"128.0\" y2=\"128.0\" "
                         "stroke=\"currentColor\" stroke-opacity=\"0.45\" stroke-width=\"1\"/>"));
    // The middle grid line is at half the top: 7,500 / 15,000 x 112 = 56 above 128, so 72. It is
    // much fainter than the baseline, which has 0.45.
    EXPECT_TRUE(
        has(svg, "y1=\"72.0\" y2=\"72.0\" stroke=\"currentColor\" stroke-opacity=\"0.12\""));
    EXPECT_TRUE(has(svg, "y1=\"16.0\""));
    EXPECT_TRUE(has(svg, "y=\"131.5\" font-size=\"10\" text-anchor=\"end\" fill=\"currentColor\" "
                         "fill-opacity=\"0.7\">$0</text>"));
    EXPECT_TRUE(has(svg, "y=\"75.5\" font-size=\"10\" text-anchor=\"end\" fill=\"currentColor\" "
                         "fill-opacity=\"0.7\">$7,500</text>"));
    EXPECT_TRUE(has(svg, ">$15,000</text>"));
    // Left edge 122.5 - 14 = 108.5, right edge 136.5. The top corners are rounded by 4: the side
    // stops at 53.3 + 4 = 57.3 and the curve ends at 108.5 + 4 = 112.5. Earlier bars are drawn at
    // 0.55 and the latest at full strength.
    EXPECT_TRUE(has(svg, "d=\"M108.5,128.0 L108.5,57.3 Q108.5,53.3 112.5,53.3 L132.5,53.3 "
                         "Q136.5,53.3 136.5,57.3 L136.5,128.0 Z\" "
                         "style=\"fill:var(--link,var(--accent,#1f5f8b))\" fill-opacity=\"0.55\">"
                         "<title>3/1: $10,000</title></path>"));
    EXPECT_TRUE(has(svg, "d=\"M261.5,128.0 L261.5,42.4 Q261.5,38.4 265.5,38.4 L285.5,38.4 "
                         "Q289.5,38.4 289.5,42.4 L289.5,128.0 Z\" "
                         "style=\"fill:var(--link,var(--accent,#1f5f8b))\" fill-opacity=\"1\">"));
    EXPECT_TRUE(has(svg, "<text x=\"122.5\" y=\"143\" font-size=\"10\" text-anchor=\"middle\" "
                         "fill=\"currentColor\" fill-opacity=\"0.7\">3/1</text>"));
    EXPECT_TRUE(has(svg,
                    "<text x=\"275.5\" y=\"143\" font-size=\"10\" text-anchor=\"middle\" "
                    "fill=\"currentColor\" fill-opacity=\"1\" font-weight=\"600\">3/15</text>"));
    // The value label: |45.9 - 38.4| < 12, so it clears both at min(38.4, 45.9) - 4 = 34.4.
    EXPECT_TRUE(has(svg, "<text x=\"289.5\" y=\"34.4\" font-size=\"10\" font-weight=\"600\" "
                         "text-anchor=\"end\" fill=\"currentColor\">$12,000</text>"));
    // The average comes last, directly before the end of the svg, so it is painted over the bars
    // and stays visible across them.
    EXPECT_TRUE(has(svg, "<line x1=\"46\" x2=\"352\" y1=\"45.9\" y2=\"45.9\" "
                         "stroke=\"currentColor\" stroke-opacity=\"0.7\" stroke-width=\"1.5\" "
                         "stroke-dasharray=\"4 3\"><title>Average $11,000</title></line></svg>"));
    // A search backwards from position 0 can match only at the very start, so this is a test of
    // what the string begins with.
    EXPECT_EQ(svg.rfind("<svg class=\"snap-chart\" viewBox=\"0 0 360 150\" width=\"100%\" "
                        "role=\"img\" aria-label=",
                        0),
              0u);
    EXPECT_TRUE(has(svg, "style=\"max-width:360px;height:auto;color:inherit;display:block\" "
                         "preserveAspectRatio=\"xMinYMin meet\"><title>Labor cost per payroll"));
    EXPECT_EQ(svg.find('\n'), std::string::npos);
}

TEST(SnapshotChart, ZeroBarsAreTransparentTargets) {
    // Top 8 for 6.5 hours; the zero bar is a transparent box as high as the plot.
    const std::string svg = bar_svg({0, 6.5}, {"3/1", "3/15"}, "Overtime", hours);
    // A bar of no height could not be pointed at, so its title would never show. The box covers
    // the whole plot height, 128 - 16 = 112, and takes the place of the path.
    EXPECT_TRUE(has(svg, "<rect x=\"108.5\" y=\"16.0\" width=\"28.0\" height=\"112.0\" "
                         "fill=\"transparent\"><title>3/1: 0 h</title></rect>"));
    EXPECT_TRUE(has(svg, ">0 h</text>"));
    EXPECT_TRUE(has(svg, ">4 h</text>"));
    EXPECT_TRUE(has(svg, ">8 h</text>"));
    EXPECT_TRUE(has(svg, "3/15 6.5 h.\""));
    // No average was passed, so there is no dashed line; the label also ends after the last value.
    EXPECT_FALSE(has(svg, "stroke-dasharray"));

    // All zero: top 1; the last bar's label sits 4 above the baseline.
    const std::string flat = bar_svg({0, 0}, {"a", "b"}, "Flat", hours);
    // With only zeros there is no path at all, and a top of 1 keeps the heights finite.
    EXPECT_FALSE(has(flat, "<path"));
    EXPECT_TRUE(has(flat, "y=\"124.0\" font-size=\"10\" font-weight=\"600\""));

    // One value: a single slot of 306, centred at 46 + 153 = 199.
    const std::string one = bar_svg({5}, {"1/2"}, "One", hours);
    EXPECT_TRUE(has(one, "<text x=\"199.0\" y=\"143\""));
    EXPECT_TRUE(has(one, "fill-opacity=\"1\"><title>1/2: 5 h</title></path>"));
}

TEST(SnapshotChart, TextIsEscaped) {
    // Labels can hold any characters. Quotes must be escaped since the same title also goes into
    // the aria-label attribute, where a bare one would end the value early; elements() depends on
    // this as well.
    const std::string svg = bar_svg({1}, {"<b>&"}, "A \"title\" & 'more'", hours);
    EXPECT_TRUE(has(svg, "<title>A &#34;title&#34; &amp; &#39;more&#39;</title>"));
    EXPECT_TRUE(has(svg, "&lt;b&gt;&amp;</text>"));
    EXPECT_FALSE(has(svg, "<b>"));
}

// Tests add their own payrolls for one company and one employee. Everything runs on the one
// connection, which sees its own writes, so nothing is committed here.
class SnapshotOfPayrolls : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, emp_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'A', "
                      "'B')",
                      {company_});
        emp_ = conn_.last_insert_rowid();
    }
    // A payroll with one line costing `labor` in all (gross only) and the overtime given.
    void payroll(const std::string& pay_date, double labor, double ot_hours = 0, double ot_pay = 0,
                 const std::string& status = "final", const std::string& type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {company_, pay_date, pay_date, pay_date, status, type});
        // Must be read before the pay line goes in, since that insert replaces the last row id.
        // The employer taxes are set to 0, which leaves the labor cost equal to the gross.
        const auto run = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, er_ss, er_medicare, "
                      "futa, suta, ot_hours, ot_pay) VALUES (?, ?, ?, 0, 0, 0, 0, ?, ?)",
                      {run, emp_, labor, ot_hours, ot_pay});
    }
    // Days of March 2025, from 1 to 31. The zero in front of a single digit keeps the dates in
    // order when they are compared as text.
    static std::string fmt_date(int d) {
        return std::string("2025-03-") + (d < 10 ? "0" : "") + std::to_string(d);
    }
    // Reads the company row on each call and needs it to exist. The result is empty when there is
    // no payroll to show.
    std::optional<Snapshot> snap() { return build(conn_, *db::get_company(conn_, company_)); }
};

// One payroll for each reason to be left out: not finished, voided, a bonus run, and one imported
// from another program. With no others there is no snapshot at all, not one full of zeros.
TEST_F(SnapshotOfPayrolls, NothingFinishedNothingShown) {
    payroll("2025-03-01", 100, 0, 0, "draft");
    payroll("2025-03-02", 100, 0, 0, "void");
    payroll("2025-03-03", 100, 0, 0, "final", "bonus");
    payroll("2025-03-04", 100, 0, 0, "final", "imported");
    EXPECT_FALSE(snap());
}

TEST_F(SnapshotOfPayrolls, LaborCostIsPayLessCustomersTipsPlusEmployerCosts) {
    // 1,000 gross - 40 cash tips - 60 charged tips + 62 + 14.5 + 6 + 27 + 25 employer HSA
    // = 1,034.50.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2025-03-01', '2025-03-07', '2025-03-07', 'final')",
                  {company_});
    const auto run = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, tips_cash, tips_charged, "
                  "er_ss, er_medicare, futa, suta, er_hsa, ot_hours, ot_pay, ot_regrate_pay, "
                  "ot_credit) VALUES (?, ?, 1000, 40, 60, 62, 14.5, 6, 27, 25, 3, 90, 10, 20)",
                  {run, emp_});
    const auto s = snap();
    ASSERT_TRUE(s);
    // Customers' tips are taken off because they are in the gross but are not the employer's
    // money; the employer's HSA share is added like the taxes.
    EXPECT_DOUBLE_EQ(s->last, 1034.5);
    EXPECT_DOUBLE_EQ(s->table[0].ot_pay, 80.0); // 90 + 10 - 20
    // A single payroll has nothing to be compared with, so the sentence explains the figure
    // instead. 1,034.50 is a tie and goes to the even dollar, $1,034.
    EXPECT_EQ(s->labor_line,
              "Your first payroll (3/7) cost $1,034 in all: pay plus the employer's taxes and "
              "benefits. After a few more payrolls you'll see how each one compares.");
    EXPECT_EQ(s->ot_line, "Overtime: 3 h ($80) in your first payroll.");
    EXPECT_TRUE(s->attention.empty());
    EXPECT_FALSE(has(s->labor_chart, "stroke-dasharray")); // no average for one payroll
}

// The last of three payrolls stands out both in cost and in overtime, so it must raise both items,
// with labor first. The average includes the last payroll itself: (10,000 + 10,000 + 16,000) / 3 =
// 12,000.
TEST_F(SnapshotOfPayrolls, AnUnusualLastPayrollIsWorthALook) {
    payroll("2025-02-07", 10000, 2, 60);
    payroll("2025-02-21", 10000, 0, 0);
    payroll("2025-03-07", 16000, 6, 180);
    const auto s = snap();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->n, 3);
    EXPECT_DOUBLE_EQ(s->avg, 12000.0);
    EXPECT_EQ(s->labor_line,
              "Last payroll $16,000 (3/7), 33% higher than your 3-payroll average of $12,000.");
    // Overtime average (2 + 0 + 6) / 3 = 2.67; 6 is at least 2 and above twice that.
    EXPECT_EQ(s->ot_line, "Overtime: 6 h ($180) last payroll, 2.67 h average.");
    // ASSERT, not EXPECT: the items are indexed below, and a shorter list would be read past its
    // end.
    ASSERT_EQ(s->attention.size(), 2u);
    EXPECT_EQ(s->attention[0].text,
              "The last payroll's labor cost ($16,000) was 33% higher than your average "
              "($12,000). Check the hours, bonuses and anyone added or left out.");
    // The bar to pass is twice the average, 2 x 2.67 = 5.33, and 6 hours are above it.
    EXPECT_EQ(s->attention[1].text, "Overtime last payroll (6 h) was well above your average "
                                    "(2.67 h).");
    EXPECT_EQ(s->attention[1].href, "#dash-snapshot");
    ASSERT_TRUE(s->ot_chart);
}

TEST_F(SnapshotOfPayrolls, QuietPayrollsAddNothing) {
    struct Case {
        std::vector<double> labor, ot;
        std::size_t items;
    };
    // 75/125: 25% is not above the unusual mark; 0/10 overtime: fewer than three payrolls;
    // 0/0/1.5: under two hours.
    for (const Case& c : {Case{{75, 125}, {0, 0}, 0}, Case{{100, 100}, {0, 10}, 0},
                          Case{{100, 100, 100}, {0, 0, 1.5}, 0}}) {
        // Clears the payrolls of the case before, which would otherwise enter this one's average.
        // In the last case 1.5 hours are three times the average of 0.5, so only the two-hour
        // minimum keeps the item away.
        conn_.execute("DELETE FROM payroll_runs");
        for (std::size_t i = 0; i < c.labor.size(); ++i)
            payroll("2025-03-0" + std::to_string(i + 1), c.labor[i], c.ot[i], c.ot[i] * 30);
        const auto s = snap();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->attention.size(), c.items);
    }
}

TEST_F(SnapshotOfPayrolls, SameDayGroupsAddUpAndOnlyTheNewestEightCount) {
    // Nine pay dates of 100 to 900. Only eight are kept, so the first of March must drop out and
    // the table begin with the second.
    for (int d = 1; d <= 9; ++d)
        payroll(fmt_date(d), 100.0 * d);
    payroll(fmt_date(9), 50); // a second group paid the same day
    const auto s = snap();
    ASSERT_TRUE(s);
    // Counts pay dates, not runs: the 9th has two runs but is one entry, with 900 + 50 = 950. Were
    // runs counted, the second group would push the 2nd of March out as well.
    EXPECT_EQ(s->n, 8);
    EXPECT_EQ(s->table.front().pay_date, fmt_date(2));
    EXPECT_EQ(s->table.back().runs, 2);
    EXPECT_DOUBLE_EQ(s->last, 950.0);
    // (200 + 300 + ... + 800 + 950) / 8 = 4,450 / 8 = 556.25.
    EXPECT_DOUBLE_EQ(s->avg, 556.25);
    // Without any overtime the sentence says so and the chart is left out, rather than drawn with
    // empty bars.
    EXPECT_EQ(s->ot_line, "No overtime in the last 8 payrolls.");
    EXPECT_FALSE(s->ot_chart);
}

TEST(SnapshotText, NegativeZeroAndShortDates) {
    // A value that rounds to no dollars is written without a sign (Python would write "-0").
    EXPECT_EQ(tw::money::whole_dollars(-0.4), "$0");
    // A tie between 0 and -1, which goes to the even 0 and so loses its sign; -0.6 is past the tie
    // and keeps it.
    EXPECT_EQ(tw::money::whole_dollars(-0.5), "$0");
    EXPECT_EQ(tw::money::whole_dollars(-0.6), "-$1");
    EXPECT_EQ(hours(-0.001), "0 h");
    EXPECT_EQ(hours(0.004), "0 h");
    EXPECT_EQ(hours(0.1), "0.1 h");
    for (auto [iso, want] : std::vector<std::pair<const char*, const char*>>{
             {"2025-03-07", "3/7"}, {"2024-12-31", "12/31"}, {"2026-10-01", "10/1"}})
        EXPECT_EQ(short_date(iso), want);
}

TEST(SnapshotChart, TheBarsStandOnTheBaselineAtTheirValues) {
    // The same chart as in TwoPayrollsWithAnAverage, this time read back into numbers. Heights and
    // positions are checked against the values, independent of how the attributes are laid out.
    const auto all = elements(bar_svg({10000, 12000}, {"3/1", "3/15"},
                                      "Labor cost per payroll, last 2 payrolls, in dollars",
                                      tw::money::whole_dollars, 11000.0));
    ASSERT_EQ(all.front().tag, "svg");
    EXPECT_EQ(all.front().attrs.at("role"), "img");
    EXPECT_EQ(all.front().attrs.at("viewBox"), "0 0 360 150");

    // Three grid lines at 0, 7,500 and 15,000 (the nice maximum of 12,000), their values beside.
    const auto lines = of_tag(all, "line");
    // The average is the fourth line, at index 3. ASSERT guards the indexing in the loop below.
    ASSERT_EQ(lines.size(), 4u); // and the average
    const double grid_y[] = {128.0, 72.0, 16.0};
    const char* grid_text[] = {"$0", "$7,500", "$15,000"};
    const auto texts = of_tag(all, "text");
    for (int g = 0; g < 3; ++g) {
        EXPECT_DOUBLE_EQ(lines[g].num("y1"), grid_y[g]);
        EXPECT_DOUBLE_EQ(lines[g].num("y2"), grid_y[g]);
        EXPECT_DOUBLE_EQ(lines[g].num("x1"), 46);
        EXPECT_DOUBLE_EQ(lines[g].num("x2"), 352);
        EXPECT_EQ(lines[g].attrs.at("stroke-opacity"), g == 0 ? "0.45" : "0.12");
        EXPECT_EQ(texts[g].text, grid_text[g]);
        EXPECT_DOUBLE_EQ(texts[g].num("y"), grid_y[g] + 3.5);
    }

    // Heights by hand: 10,000 / 15,000 x 112 = 74.67 and 12,000 / 15,000 x 112 = 89.6, each 28
    // wide, centred in slots of 153 (at 122.5 and 275.5).
    const auto bars = of_tag(all, "path");
    ASSERT_EQ(bars.size(), 2u);
    const double height[] = {74.67, 89.6}, centre[] = {122.5, 275.5};
    for (int b = 0; b < 2; ++b) {
        const auto p = path_numbers(bars[b].attrs.at("d"));
        // The path is M, L, Q, L, Q, L with x before y, which makes 16 numbers. p[0] is the left
        // edge, p[1] and p[15] are the baseline, p[5] is the top, where the first curve has its
        // control point, and p[12] is the right edge.
        ASSERT_EQ(p.size(), 16u);
        EXPECT_DOUBLE_EQ(p[1], 128.0);               // from the baseline
        EXPECT_DOUBLE_EQ(p[15], 128.0);              // back to it
        EXPECT_NEAR(128.0 - p[5], height[b], 0.051); // the top, to the tenth written
        EXPECT_NEAR(p[12] - p[0], 28.0, 1e-9);
        EXPECT_NEAR((p[0] + p[12]) / 2, centre[b], 1e-9);
        EXPECT_EQ(bars[b].attrs.at("fill-opacity"), b == 1 ? "1" : "0.55");
    }
    // Each date under its bar; the latest one's value above it, at its right edge.
    EXPECT_EQ(texts[3].text, "3/1");
    // The dates follow the three grid labels, so they are texts 3 and 4. Only the latest is bold.
    EXPECT_DOUBLE_EQ(texts[3].num("x"), 122.5);
    EXPECT_DOUBLE_EQ(texts[3].num("y"), 143);
    EXPECT_EQ(texts[3].attrs.count("font-weight"), 0u);
    EXPECT_EQ(texts[4].text, "3/15");
    EXPECT_EQ(texts[4].attrs.at("font-weight"), "600");
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[5].text, "$12,000");
    // The right edge of the last bar, 275.5 + 14 = 289.5. The label stands 4 above the bar's top
    // of 38.4, because the average at 45.9 is lower on the page.
    EXPECT_DOUBLE_EQ(texts[5].num("x"), 289.5);
    EXPECT_DOUBLE_EQ(texts[5].num("y"), 34.4);
    // The average: 11,000 / 15,000 x 112 = 82.13 above the baseline, at 45.9; dashed.
    EXPECT_DOUBLE_EQ(lines[3].num("y1"), 45.9);
    EXPECT_EQ(lines[3].attrs.at("stroke-dasharray"), "4 3");
    // The average line contains its title, and closing tags are not listed, so that title is the
    // final element.
    EXPECT_EQ(all.back().tag, "title");
    EXPECT_EQ(all.back().text, "Average $11,000");
}

TEST(SnapshotChart, TheLastValueClearsAnAverageCloseToIt) {
    // 100 and 101 with the average 100.5: top 150. The average at 128 - 100.5/150*112 = 52.96,
    // the bar's top at 128 - 101/150*112 = 52.59: closer than 12, so the label goes 4 above the
    // higher of the two, 48.6.
    const auto all =
        elements(bar_svg({100, 101}, {"a", "b"}, "T", tw::money::whole_dollars, 100.5));
    const auto lines = of_tag(all, "line");
    EXPECT_EQ(lines.back().attrs.at("y1"), "53.0");
    // The last path is the latest bar. The label is worked out from the unrounded top, 52.59 - 4 =
    // 48.59, and only then written as 48.6.
    const auto p = path_numbers(of_tag(all, "path").back().attrs.at("d"));
    EXPECT_DOUBLE_EQ(p[5], 52.6);
    EXPECT_EQ(of_tag(all, "text").back().attrs.at("y"), "48.6");
    EXPECT_EQ(of_tag(all, "text")[2].text, "$150");

    // An average far below: the label sits 4 above the bar. 100 and 20 with the average 60:
    // top 100, bar top 16.0, average at 60.8; the label at max(10, 12.0) = 12.0.
    const auto far = elements(bar_svg({20, 100}, {"a", "b"}, "T", tw::money::whole_dollars, 60.0));
    EXPECT_EQ(of_tag(far, "text").back().attrs.at("y"), "12.0");
}

TEST(SnapshotChart, EightBarsShareThePlot) {
    // 1 to 8 with the average 4.5: top 8, slots 306/8 = 38.25, bars 28 wide. The first centred at
    // 46 + 19.125 = 65.125, written 65.1; 14 high (1/8 of 112), so its top is at 114.
    const std::string svg = bar_svg({1, 2, 3, 4, 5, 6, 7, 8},
                                    {"1", "2", "3", "4", "5", "6", "7", "8"}, "T", hours, 4.5);
    // Coordinates are rounded when written, not before: the left edge is 65.125 - 14 = 51.125,
    // written 51.1, and the right 79.125, written 79.1. The corner starts 4 under the top, at 118.
    EXPECT_TRUE(has(svg, "d=\"M51.1,128.0 L51.1,118.0 Q51.1,114.0 55.1,114.0 L75.1,114.0 "
                         "Q79.1,114.0 79.1,118.0 L79.1,128.0 Z\""));
    const auto all = elements(svg);
    const auto bars = of_tag(all, "path");
    ASSERT_EQ(bars.size(), 8u);
    for (std::size_t b = 0; b < 8; ++b) {
        const auto p = path_numbers(bars[b].attrs.at("d"));
        // One unit is 112 / 8 = 14 high, so bar b, counted from 0, stands 14 x (b + 1) above the
        // baseline.
        EXPECT_NEAR(128.0 - p[5], 14.0 * static_cast<double>(b + 1), 0.051) << b;
        EXPECT_EQ(bars[b].attrs.at("fill-opacity"), b == 7 ? "1" : "0.55");
    }
    // Index 3 is the first date, after the three grid labels.
    EXPECT_EQ(of_tag(all, "text")[3].attrs.at("x"), "65.1");
    // y(4.5) = 128 - 4.5/8*112 = 65.0
    EXPECT_EQ(of_tag(all, "line").back().attrs.at("y1"), "65.0");
    EXPECT_TRUE(has(all.front().attrs.at("aria-label"),
                    "T: 1 1 h; 2 2 h; 3 3 h; 4 4 h; 5 5 h; 6 6 h; 7 7 h; 8 8 h. Average 4.5 h."));
}

TEST(SnapshotChart, AZeroAverageDrawsNoLine) {
    // An average of 0 is treated like none: no line and no words in the label. Both zero values
    // still get their transparent boxes.
    const std::string svg = bar_svg({0, 0}, {"a", "b"}, "Flat", tw::money::whole_dollars, 0.0);
    EXPECT_FALSE(has(svg, "stroke-dasharray"));
    EXPECT_FALSE(has(svg, "Average"));
    EXPECT_EQ(of_tag(elements(svg), "rect").size(), 2u);
    // The average word is written with its first letter upper case, the rest lower case.
    EXPECT_TRUE(has(bar_svg({1, 2}, {"a", "b"}, "T", hours, 1.5, "mEAN"), "Mean 1.5 h."));
}

TEST_F(SnapshotOfPayrolls, AnEmptyRunTypeIsARegularPayroll) {
    // An empty type is counted just like "regular", whereas bonus and imported runs are left out.
    payroll("2025-03-07", 100, 0, 0, "final", "");
    const auto s = snap();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->n, 1);
    EXPECT_DOUBLE_EQ(s->last, 100.0);
}

TEST_F(SnapshotOfPayrolls, EachFigureIsSummedOnItsOwn) {
    // A line whose employer taxes were never written (NULL) still counts its pay: each figure is
    // summed over the lines that have it, rather than the line dropping out of one sum of all.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2025-03-01', '2025-03-07', '2025-03-07', 'final')",
                  {company_});
    const auto run = conn_.last_insert_rowid();
    // In SQL, NULL added to a number is NULL. Adding gross and taxes within each line before
    // summing would therefore lose this line's 500, while SUM over a single column just skips the
    // missing values.
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, er_ss, er_medicare, futa, "
                  "suta, ot_hours, ot_pay) VALUES (?, ?, 500, NULL, NULL, NULL, NULL, 2.675, 60)",
                  {run, emp_});
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, er_ss, er_medicare, futa, "
                  "suta) VALUES (?, ?, 1000, 62, 14.5, 6, 27)",
                  {run, emp_});
    const auto s = snap();
    ASSERT_TRUE(s);
    // 500 + 1,000 + 62 + 14.50 + 6 + 27 = 1,609.50
    EXPECT_DOUBLE_EQ(s->last, 1609.5);
    // Both lines are counted, 500 + 1,000, although only the second has taxes.
    EXPECT_DOUBLE_EQ(s->table[0].gross, 1500.0);
    // Hours are rounded half up on their decimal text: 2.675 is 2.68 (SQLite's ROUND, on the
    // binary value, would give 2.67).
    EXPECT_DOUBLE_EQ(s->table[0].ot_hours, 2.68);
    EXPECT_EQ(s->ot_line, "Overtime: 2.68 h ($60) in your first payroll.");
}

TEST_F(SnapshotOfPayrolls, TheLaborSentenceComparesWithTheAverage) {
    struct Case {
        std::vector<double> labor;
        const char* line;
    };
    // The average includes the last payroll, so 95 and 105 give 100 and exactly 5% more, the
    // smallest difference that is worded. 100, 102 and 101 average 101, the last value itself.
    // When the average is 0, compare_text gives no words and the sentence ends after the date.
    for (const Case& c : {
             Case{{95, 105},
                  "Last payroll $105 (3/2), 5% higher than your 2-payroll average of "
                  "$100."},
             Case{{75, 125},
                  "Last payroll $125 (3/2), 25% higher than your 2-payroll average of "
                  "$100."},
             Case{{108, 92},
                  "Last payroll $92 (3/2), 8% lower than your 2-payroll average of "
                  "$100."},
             Case{{100, 102, 101},
                  "Last payroll $101 (3/3), about the same as your 3-payroll "
                  "average of $101."},
             // Nothing to compare with when the payrolls cost nothing on average.
             Case{{0, 0}, "Last payroll $0 (3/2)."},
         }) {
        conn_.execute("DELETE FROM payroll_runs");
        for (std::size_t i = 0; i < c.labor.size(); ++i)
            payroll(fmt_date(static_cast<int>(i) + 1), c.labor[i]);
        const auto s = snap();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->labor_line, c.line);
        // None of these differences is large enough for an item, not even 25%, which lies on the
        // mark and not above it.
        EXPECT_TRUE(s->attention.empty());
        // The average line is drawn exactly when there is an average other than 0, in step with
        // the sentence.
        EXPECT_TRUE(has(s->labor_chart, "stroke-dasharray") == (s->avg != 0.0));
    }
}

TEST_F(SnapshotOfPayrolls, TheChartsSpeakTheirValues) {
    payroll("2025-03-01", 10000, 0, 0);
    payroll("2025-03-15", 12000, 6.5, 195);
    const auto s = snap();
    ASSERT_TRUE(s);
    EXPECT_TRUE(has(s->labor_chart, "aria-label=\"Labor cost per payroll, last 2 payrolls, in "
                                    "dollars: 3/1 $10,000; 3/15 $12,000. Average $11,000.\""));
    // The chart is optional and must be checked before it is dereferenced.
    ASSERT_TRUE(s->ot_chart);
    EXPECT_TRUE(has(*s->ot_chart, "aria-label=\"Overtime hours per payroll, last 2 payrolls: 3/1 "
                                  "0 h; 3/15 6.5 h.\""));
    // The overtime chart carries no average line; the average of 6.5 / 2 = 3.25 hours is given
    // only in the sentence.
    EXPECT_FALSE(has(*s->ot_chart, "stroke-dasharray"));
    EXPECT_EQ(s->ot_line, "Overtime: 6.5 h ($195) last payroll, 3.25 h average.");

    // Overtime pay without hours: a sentence, but no chart.
    conn_.execute("DELETE FROM payroll_runs");
    // The sentence appears if there are overtime hours or pay in any payroll shown, but the chart
    // plots hours alone and would have nothing to draw. The $50 belongs to the earlier payroll, so
    // the sentence about the last one reads $0.
    payroll("2025-03-01", 100, 0, 50);
    payroll("2025-03-15", 100, 0, 0);
    const auto pay_only = snap();
    ASSERT_TRUE(pay_only);
    EXPECT_EQ(pay_only->ot_line, "Overtime: 0 h ($0) last payroll, 0 h average.");
    EXPECT_FALSE(pay_only->ot_chart);
}

} // namespace
} // namespace tw::snapshot
