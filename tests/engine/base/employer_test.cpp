// One employer per EIN and one person per SSN across it; the deduction type labels; the relation
// of paychecks and pay before this program.
#include <gtest/gtest.h>

#include "balances_db.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/ytd.hpp"
#include "engine/rules/benefits.hpp"
#include "rows.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"
#include "store/schema.hpp"

namespace db = tw::db;
namespace employer = tw::employer;
using Ids = std::vector<std::int64_t>;

namespace {

class Employer : public tw::testing::BalancesDb {};

} // namespace

TEST_F(Employer, CompaniesOfOneEinAreOneEmployerWhateverTheHyphen) {
    company(1, "38-1234567");
    company(2, "381234567");
    company(3, "38-123456"); // eight digits: alone, even beside another with the same eight
    company(4, "38123456");
    company(5, "38-1234567", 1); // the demo company never joins
    company(6, "99-0000001");
    EXPECT_EQ(employer::tax_ids(conn_, company_row(1)), (Ids{1, 2}));
    EXPECT_EQ(employer::tax_ids(conn_, company_row(2)), (Ids{1, 2}));
    EXPECT_EQ(employer::tax_ids(conn_, company_row(3)), (Ids{3}));
    EXPECT_EQ(employer::tax_ids(conn_, company_row(5)), (Ids{5}));
    EXPECT_EQ(employer::tax_ids(conn_, company_row(6)), (Ids{6}));
    EXPECT_TRUE(employer::is_shared(conn_, company_row(2)));
    EXPECT_FALSE(employer::is_shared(conn_, company_row(4)));
    ASSERT_EQ(employer::group_rows(conn_, company_row(6)).size(), 1u);
    EXPECT_EQ(employer::group_rows(conn_, company_row(6))[0].text("name"), "Co 6");
}

// 00-0000000 is what a company gets before its EIN is known: such companies stay apart.
TEST_F(Employer, ThePlaceholderEinJoinsNothing) {
    company(1, "00-0000000");
    company(2, "000000000");
    for (std::int64_t id : {1, 2}) {
        EXPECT_EQ(employer::tax_ids(conn_, company_row(id)), (Ids{id}));
        EXPECT_TRUE(employer::others(conn_, company_row(id)).empty());
        EXPECT_EQ(employer::label(conn_, company_row(id)), "");
    }
}

TEST_F(Employer, OthersNamesAndTheLabelOfASharedEin) {
    company(1, "381234567");
    company(2, "38-1234567");
    company(3, "38-1234567", 1);
    conn_.execute("UPDATE companies SET name = 'Birchwood Dental Care' WHERE id = 1");
    conn_.execute("UPDATE companies SET name = 'Northgate Lawn Service' WHERE id = 2");
    const std::string both = "EIN 38-1234567: Birchwood Dental Care + Northgate Lawn Service";
    EXPECT_EQ(employer::label(conn_, company_row(2)), both);
    EXPECT_EQ(employer::label(conn_, company_row(1)), both);
    EXPECT_EQ(employer::label(conn_, company_row(3)), ""); // the demo company stays alone
    const auto rest = employer::others(conn_, company_row(2));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].integer("id"), 1);
    EXPECT_EQ(employer::names(conn_, company_row(1)),
              (std::vector<std::string>{"Birchwood Dental Care", "Northgate Lawn Service"}));
    // A company not stored yet, typed with the EIN of the two, sees both as the others.
    const auto fresh = row(R"({"ein": "38-1234567"})");
    const auto ids = employer::tax_ids(conn_, fresh);
    EXPECT_EQ(ids, (Ids{1, 2}));
    EXPECT_EQ(employer::others(conn_, fresh).size(), 2u);
}

TEST_F(Employer, OnePersonPerFullSsnAcrossTheEin) {
    one_person_on_two_records();
    company(3, "12-3456789");
    employee(12, 2, "000-00-0000");
    employee(13, 1, "000000000");
    employee(14, 1, "");
    employee(15, 3, "123456789"); // another EIN: another employer
    const auto map = employer::person_map(conn_, {1, 2});
    EXPECT_EQ(map, (std::map<std::int64_t, std::int64_t>{
                       {10, 10}, {20, 10}, {12, 12}, {13, 13}, {14, 14}}));
    EXPECT_TRUE(employer::person_map(conn_, {}).empty());
    EXPECT_EQ(employer::same_person_ids(conn_, company_row(2), 20), (Ids{10, 20}));
    EXPECT_EQ(employer::same_person_ids(conn_, company_row(1), 10), (Ids{10, 20}));
    EXPECT_EQ(employer::same_person_ids(conn_, company_row(1), 13), (Ids{13}));
    EXPECT_EQ(employer::same_person_ids(conn_, company_row(2), 12), (Ids{12}));
    EXPECT_EQ(employer::same_person_ids(conn_, company_row(3), 15), (Ids{15}));
}

// Outside a write the people are kept while the data stands: each commit that changes an SSN, or
// adds a record, is seen by the next reading, and inside a write what it has not yet committed.
TEST_F(Employer, ThePeopleKeptWhileTheDataStandsFollowEveryChange) {
    using People = std::map<std::int64_t, std::int64_t>;
    one_person_on_two_records();
    conn_.commit();
    const People one{{10, 10}, {20, 10}}, two{{10, 10}, {20, 20}};
    EXPECT_EQ(employer::person_map(conn_, {1, 2}), one);
    EXPECT_EQ(employer::person_map(conn_, {1, 2}), one); // asked again: the same
    EXPECT_EQ(employer::person_map(conn_, {2}), (People{{20, 20}}));
    conn_.execute("UPDATE employees SET ssn = '987-65-4321' WHERE id = 20");
    EXPECT_EQ(employer::person_map(conn_, {1, 2}), two); // inside the write
    conn_.commit();
    EXPECT_EQ(employer::person_map(conn_, {1, 2}), two);
    conn_.execute("UPDATE employees SET ssn = '123-45-6789' WHERE id = 20");
    conn_.commit();
    EXPECT_EQ(employer::person_map(conn_, {1, 2}), one);
    employee(30, 2, "987654321");
    conn_.commit();
    EXPECT_EQ(employer::person_map(conn_, {1, 2}), (People{{10, 10}, {20, 10}, {30, 30}}));
    // Another connection's commit is seen as well.
    auto other = db::connect(conn_.path(), tw::testing::TEST_DB_KEY);
    other.execute("UPDATE employees SET ssn = '123456789' WHERE id = 30");
    other.commit();
    EXPECT_EQ(employer::person_map(conn_, {1, 2}), (People{{10, 10}, {20, 10}, {30, 10}}));
}

// An SSN counts by its digits however it is kept: sealed or plain, with hyphens or without, as a
// number, and still after the keys are forgotten and the cipher made again.
TEST_F(Employer, ASealedSsnIsThePersonItsDigitsAre) {
    using People = std::map<std::int64_t, std::int64_t>;
    company(1, "38-1234567");
    company(2, "381234567");
    const auto sealed = [](const std::string& ssn) {
        return tw::fieldcrypt::seal_value(db::Value(ssn), tw::testing::TEST_DB_KEY);
    };
    const struct {
        std::int64_t id, company;
        db::Value ssn;
    } rows[] = {
        {10, 1, db::Value(std::string("123-45-6789"))},
        {20, 2, sealed("123456789")},
        {30, 2, sealed("123-45-6789")},
        {40, 1, db::Value(std::int64_t{123456789})},
        {50, 1, sealed("000-00-0000")}, // no one's SSN: a person of its own
        {60, 2, sealed("12345678")},    // eight digits: likewise
        {70, 1, sealed("987-65-4321")},
        {80, 2, db::Value(std::string("987654321"))},
        {90, 2, db::Value()},
    };
    for (const auto& r : rows)
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name, ssn) "
                      "VALUES (?, ?, 'Ann', 'Lee', ?)",
                      {r.id, r.company, r.ssn});
    conn_.commit();
    const People people{{10, 10}, {20, 10}, {30, 10}, {40, 10}, {50, 50},
                        {60, 60}, {70, 70}, {80, 70}, {90, 90}};
    EXPECT_EQ(employer::person_map(conn_, {1, 2}), people);
    tw::fieldcrypt::forget_keys();
    auto again = db::connect(conn_.path(), tw::testing::TEST_DB_KEY);
    EXPECT_EQ(employer::person_map(again, {1, 2}), people);
    // Within a write (nothing kept), the same.
    again.execute("UPDATE employees SET first_name = 'Bo' WHERE id = 90");
    EXPECT_EQ(employer::person_map(again, {1, 2}), people);
    again.rollback();
}

TEST(Benefits, EveryTypeHasItsLabelAndOthersNone) {
    EXPECT_EQ(tw::benefits::TYPE_LABELS.size(), 8u);
    EXPECT_EQ(tw::benefits::type_label("hsa_pretax"), "HSA pre-tax (cafeteria plan)");
    EXPECT_EQ(tw::benefits::type_label("pretax_125"), "Section 125 pre-tax");
    EXPECT_EQ(tw::benefits::type_label("roth_403b"), "Roth 403(b)");
    EXPECT_EQ(tw::benefits::type_label("garnish"), std::nullopt);
}

TEST_F(Employer, PriorLinesReadLikePayLinesOfTheirPayrolls) {
    company(1, "");
    employee(10, 1, "");
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (7, 1, '2026-01-01', '2026-01-07', '2026-01-09', "
                  "'final', '')");
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, city_name, gross, net, ss) "
                  "VALUES (7, 10, 'Detroit', 1000, 800, 62)");
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "gross, ss, suta_wages) VALUES (1, 10, 2026, 1, '2026-03-31', 500, 31, 500)");
    const auto rows =
        conn_.query("SELECT * FROM " + tw::engine::all_lines_sql() + " pl ORDER BY is_prior");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].columns().size(), db::PAY_LINE_NUM_FIELDS.size() + 8);
    EXPECT_EQ(rows[0].text("run_type"), "regular");
    EXPECT_EQ(rows[0].integer("run_id"), 7);
    EXPECT_EQ(rows[0].text("pay_date"), "2026-01-09");
    EXPECT_EQ(rows[0].real("net"), 800);
    EXPECT_EQ(rows[1].integer("is_prior"), 1);
    EXPECT_EQ(rows[1].integer("run_id"), 0);
    EXPECT_EQ(rows[1].text("status"), "final");
    EXPECT_EQ(rows[1].text("pay_date"), "2026-03-31");
    EXPECT_EQ(rows[1].real("gross"), 500);
    EXPECT_EQ(rows[1].real("suta_wages"), 500);
    // not a stored figure of pay before this program: what is left of its gross after its
    // taxes and deductions, 500.00 - 31.00 = 469.00 (it read 0)
    EXPECT_EQ(rows[1].real("net"), 469);
    EXPECT_EQ(rows[1].real("reg_pay"), 0); // nor is this, and it has no worked-out value
}
