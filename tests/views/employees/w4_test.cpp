// Step 3 of the W-4 typed as the form writes it (dollars) or as counts: the dollar boxes read
// into the counts the withholding uses, refused beside their box when they are no whole number of
// dependents, and the same paycheck withholding either way.
#include "support/real_app.hpp"

#include "engine/run/compute.hpp"
#include "engine/run/setup.hpp"
#include "views/employees/w4.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace employees = tw::views::employees;

namespace {

using Refusals = std::vector<std::pair<std::string, std::string>>;

const std::string CHILD_BOX = "w4_children_amount";
const std::string OTHER_BOX = "w4_other_deps_amount";

TEST(Step3FromAmounts, DollarAmountsAreWholeNumbersOfDependentsOrRefused) {
    employees::DependentAmounts in_force; // the 2026 form: $2,200 a child, $500 another
    in_force.child = 2200;
    in_force.other = 500;
    // Read as every box of dollars is, each refusal saying what is wrong with what was typed.
    const std::string children = "Step 3 amount for children under 17";
    const std::string others = "Step 3 amount for other dependents";
    const std::string not_amount = " must be an amount in dollars and cents, like 1,234.50.";
    struct Case {
        std::string children, others;
        std::int64_t want_children, want_others;
        Refusals refusals;
    } cases[] = {
        {"4,400", "500", 2, 1, {}},
        {"$6,600.00", "", 3, 0, {}},
        {"", "", 0, 0, {}},
        {" 0 ", "$1,500", 0, 3, {}},
        {"217,800", "", 99, 0, {}},
        {"4,500",
         "",
         0,
         0,
         {{CHILD_BOX, "Step 3 amount for children under 17 must be a multiple of $2,200 ($2,200 "
                      "for each qualifying child under 17); $4,500 isn't"}}},
        {"",
         "750",
         0,
         0,
         {{OTHER_BOX, "Step 3 amount for other dependents must be a multiple of $500 ($500 for "
                      "each other dependent); $750 isn't"}}},
        {"2,200.50",
         "",
         0,
         0,
         {{CHILD_BOX, "Step 3 amount for children under 17 must be a multiple of $2,200 ($2,200 "
                      "for each qualifying child under 17); $2,200.50 isn't"}}},
        {"220,000",
         "",
         0,
         0,
         {{CHILD_BOX, "Step 3 amount for children under 17 can be at most $217,800 (99 children "
                      "under 17)"}}},
        {"-2200", "", 0, 0, {{CHILD_BOX, children + " must be 0 or more, without a minus sign."}}},
        {"two",
         "nan",
         0,
         0,
         {{CHILD_BOX, children + not_amount}, {OTHER_BOX, others + not_amount}}},
        {"2200.001",
         "1e3",
         0,
         0,
         {{CHILD_BOX, children + " must be in dollars and cents, at most two places after the "
                                 "point, like 2.68."},
          {OTHER_BOX,
           others + " must be written out in digits, like 1500.00, without an exponent."}}},
        {"4400,00",
         "\u0661\u0662",
         0,
         0,
         {{CHILD_BOX, children + " must be an amount in dollars and cents. A comma may only "
                                 "separate thousands: type a decimal point, like 1,234.50."},
          {OTHER_BOX, others + " must be typed with the digits 0 to 9, like 1,234.50."}}},
        {std::string(400, '9'),
         "1.5E+3",
         0,
         0,
         {{CHILD_BOX, children + " has more digits than any amount."},
          {OTHER_BOX,
           others + " must be written out in digits, like 1500.00, without an exponent."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children + " / " + c.others);
        const auto got = employees::step3_from_amounts(c.children, c.others, in_force);
        EXPECT_EQ(got.refusals, c.refusals);
        if (!c.refusals.empty())
            continue;
        EXPECT_EQ(got.children, c.want_children);
        EXPECT_EQ(got.others, c.want_others);
    }
    // An older table's amount per child: $2,000.
    in_force.child = 2000;
    EXPECT_EQ(employees::step3_from_amounts("4,000", "", in_force).children, 2);
    EXPECT_EQ(employees::step3_from_amounts("4,400", "", in_force).refusals.size(), 1u);
    // No amount in the table: the counts must be typed.
    in_force.child = 0;
    EXPECT_EQ(employees::step3_from_amounts("4,400", "", in_force).refusals,
              (Refusals{{CHILD_BOX, "The tax table has no amount for each qualifying child under "
                                    "17, so type the number of children under 17 instead"}}));
    EXPECT_EQ(employees::dollars_text(2200), "$2,200");
    EXPECT_EQ(employees::dollars_text(2200.5), "$2,200.50");
}

const char* TOKEN = "token-for-the-w4-boxes";

class Step3Page : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0;
    Browser b;

    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app) VALUES "
                           "('Acme', 'weekly', 'no')");
        b = real.with_token(real.as("owner", "owner"), TOKEN);
    }
    // A new single employee at $37.50 an hour with `step3` laid over the form.
    Reply add(const std::string& first,
              const std::vector<std::pair<std::string, std::string>>& step3) {
        std::string body = std::string("csrf_token=") + TOKEN + "&first_name=" + first +
                           "&last_name=Able&pay_type=hourly&hourly_rate=37.50&hire_date=2026-01-05"
                           "&state=MI&vac_method=none&filing_status=single&w4_version=2020";
        for (const auto& [k, v] : step3)
            body += "&" + k + "=" + web::url_quote(v);
        return b.post("/employees/new", body);
    }
    std::int64_t added(const std::string& first,
                       const std::vector<std::pair<std::string, std::string>>& step3) {
        const auto r = add(first, step3);
        EXPECT_EQ(r.status, 302) << r.body.substr(0, 4000);
        real.flashes(b);
        return std::stoll(r.location().substr(r.location().rfind('/') + 1));
    }
    db::Row row(std::int64_t id) {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
};

TEST_F(Step3Page, TheDollarAmountsAreStoredAsTheCountsTheyStandFor) {
    const auto id = added("Dee", {{"w4_step3_as", "dollars"},
                                  {"w4_children_amount", "4,400"},
                                  {"w4_other_deps_amount", "$500"},
                                  {"w4_other_credits", "300"}});
    const auto e = row(id);
    EXPECT_EQ(e.integer("w4_children"), 2);
    EXPECT_EQ(e.integer("w4_other_deps"), 1);
    // 2 x 2,200 + 1 x 500 + 300 = 5,200.00.
    EXPECT_DOUBLE_EQ(e.real("step3"), 5200.00);
}

TEST_F(Step3Page, ABadAmountIsRefusedBesideItsBoxKeepingWhatWasTyped) {
    const auto before = real.count("SELECT COUNT(*) FROM employees");
    const auto r = add("Dee", {{"w4_step3_as", "dollars"},
                               {"w4_children_amount", "4,500"},
                               {"w4_other_deps_amount", "500"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM employees"), before);
    EXPECT_TRUE(has(r.body,
                    "id=\"w4_children_amount\" name=\"w4_children_amount\" "
                    "value=\"4,500\" size=\"9\" inputmode=\"decimal\" aria-invalid=\"true\" "
                    "aria-describedby=\"err-w4_children_amount"))
        << r.body.substr(r.body.find("w4-step3"), 3000);
    EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-w4_children_amount\">" +
                                escaped("Step 3 amount for children under 17 must be a multiple "
                                        "of $2,200 ($2,200 for each qualifying child under 17); "
                                        "$4,500 isn't") +
                                "</span>"));
    EXPECT_TRUE(has(r.body, "name=\"w4_other_deps_amount\" value=\"500\""));
    EXPECT_TRUE(has(r.body, "name=\"w4_step3_as\" value=\"dollars\" checked"));
    EXPECT_FALSE(has(r.body, "name=\"w4_step3_as\" value=\"counts\" checked"));
}

TEST_F(Step3Page, ABoxOfTheWayNotChosenThatSaysOtherwiseIsRefusedNotDropped) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> step3;
        std::string box, sentence;
    } cases[] = {
        {"counts chosen, a dollar amount for three children typed too",
         {{"w4_step3_as", "counts"}, {"w4_children", "2"}, {"w4_children_amount", "6,600"}},
         CHILD_BOX,
         "Qualifying children under 17 says 2, but the Step 3 amount for children under 17 "
         "($6,600) is 3; clear the box you don't mean"},
        {"dollars chosen, a count of two other dependents typed too",
         {{"w4_step3_as", "dollars"}, {"w4_other_deps", "2"}, {"w4_other_deps_amount", "500"}},
         "w4_other_deps",
         "Other dependents says 2, but the Step 3 amount for other dependents ($500) is 1; "
         "clear the box you don't mean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = add("Dee", c.step3);
        ASSERT_EQ(r.status, 200);
        real.flashes(b);
        EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-" + c.box + "\">" +
                                    escaped(c.sentence) + "</span>"))
            << r.body.substr(r.body.find("w4-step3"), 3000);
    }
    // The same boxes agreeing are taken.
    const auto id = added(
        "Eve", {{"w4_step3_as", "counts"}, {"w4_children", "3"}, {"w4_children_amount", "6,600"}});
    EXPECT_EQ(row(id).integer("w4_children"), 3);
}

// One weekly paycheck for two single employees at $37.50 x 40 hours = $1,500.00, one W-4 typed as
// counts (2 children, 1 other dependent), the other as the form's dollars ($4,400 and $500).
// IRS Pub. 15-T 2026, Worksheet 1A, Step 2 unchecked:
//   1c 1,500.00 x 52 = 78,000.00; 1g 8,600 (single); 1i 78,000 - 8,600 = 69,400.00
//   single schedule: 5,800 + 22% x (69,400 - 57,900) = 5,800 + 2,530 = 8,330.00 a year
//   Step 3: 2 x 2,200 + 1 x 500 = 4,900.00 a year
//   (8,330.00 - 4,900.00) / 52 = 65.9615... -> $65.96 withheld on each paycheck.
TEST_F(Step3Page, CountsOrDollarsWithholdTheSameFederalTaxOnAPaycheck) {
    const auto by_counts =
        added("Cy", {{"w4_step3_as", "counts"}, {"w4_children", "2"}, {"w4_other_deps", "1"}});
    const auto by_dollars = added("Dee", {{"w4_step3_as", "dollars"},
                                          {"w4_children_amount", "4,400"},
                                          {"w4_other_deps_amount", "500"}});
    auto c = db::connect(real.db_path);
    engine::NewRun r;
    r.company_id = acme;
    r.period_start = "2026-03-02";
    r.period_end = "2026-03-08";
    r.pay_date = "2026-03-13";
    r.defaults_hours = 40;
    const auto run = engine::create_run(c, r);
    engine::compute_run(c, run);
    for (const auto id : {by_counts, by_dollars}) {
        SCOPED_TRACE(id);
        const auto line = c.query_one(
            "SELECT gross, fit FROM pay_lines WHERE run_id = ? AND employee_id = ?", {run, id});
        ASSERT_TRUE(line);
        EXPECT_DOUBLE_EQ(line->real("gross"), 1500.00);
        EXPECT_DOUBLE_EQ(line->real("fit"), 65.96);
    }
}

} // namespace
