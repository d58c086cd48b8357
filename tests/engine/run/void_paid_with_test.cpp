// A correction made long after the check pays it again with what the check was paid with: a move
// out of the city, a raise or a new W-4 since then changes nothing of the corrected check unless
// the owner puts it there, and later checks' year-to-date limits see the check as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/corrections/paid_with.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/void.hpp"
#include "payroll_fixture.hpp"

namespace en = tw::engine;
namespace pw = tw::paid_with;
using namespace payroll_test;

namespace {

class CorrectionPaidWith : public PayrollDb {
protected:
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"feature_city_tax", std::int64_t{1}}});
    }
    // A payroll of 40 hours a week for the employee, figured and finished.
    std::int64_t paid(std::int64_t emp, const char* start, const char* end, const char* pay_date) {
        const std::int64_t run =
            payroll(co, {{"period_start", start}, {"period_end", end}, {"pay_date", pay_date}});
        input(run, emp);
        en::compute_run(conn_, run);
        en::finalize_run(conn_, run);
        return run;
    }
    // A correction of the payroll, figured (and finished when asked).
    std::int64_t corrected(std::int64_t run, bool finish) {
        const std::int64_t copy = en::correct_run(conn_, run);
        en::compute_run(conn_, copy);
        if (finish)
            en::finalize_run(conn_, copy);
        return copy;
    }
    double figure(std::int64_t run, const char* column) {
        return rows(std::string("SELECT ") + column + " FROM pay_lines WHERE run_id=?", {run})
            .at(0)
            .real(column);
    }
    std::int64_t co = 0;
};

} // namespace

// March's check of 80 hours at 22.05 (1,764.00) for a Detroit resident with one city exemption:
// (1,764.00 - 600 / 26) x 2.4% = 41.78. She moves out of Detroit before the check is corrected
// in October; the correction still withholds Detroit's 41.78 on March's wages.
TEST_F(CorrectionPaidWith, ACorrectionAfterAMoveOutOfTheCityPaysTheCityTaxOfTheCheck) {
    const std::int64_t ann =
        employee(co, with(hourly("Ann", "Lee"), {{"hourly_rate", 22.05},
                                                 {"city_name", "Detroit"},
                                                 {"city_resident", std::int64_t{1}}}));
    const std::int64_t march = paid(ann, "2026-02-22", "2026-03-07", "2026-03-13");
    ASSERT_DOUBLE_EQ(figure(march, "city_tax"), 41.78);

    exec("UPDATE employees SET city_name='', city_resident=0 WHERE id=?", {ann});
    const std::int64_t copy = corrected(march, true);
    EXPECT_DOUBLE_EQ(figure(copy, "gross"), 1764.00);
    EXPECT_DOUBLE_EQ(figure(copy, "city_wages"), 1764.00);
    EXPECT_DOUBLE_EQ(figure(copy, "city_tax"), 41.78);
    EXPECT_EQ(
        rows("SELECT city_name FROM pay_lines WHERE run_id=?", {copy}).at(0).text("city_name"),
        "Detroit");
    // Her record is not put back: only the corrected check is paid as it was.
    EXPECT_EQ(rows("SELECT city_name FROM employees WHERE id=?", {ann}).at(0).text("city_name"),
              "");
}

// Two January checks of 80 hours at 24.50 (1,960.00 each), then a raise to 26.00 and a February
// check of 2,080.00: 6,000.00 of the 7,000.00 FUTA wage base is used. The first January check
// is corrected after the raise: it pays 1,960.00 again, not 2,080.00, so the next check's FUTA
// is 0.6% of the 1,000.00 left, 6.00 (not 5.28 on 880.00).
TEST_F(CorrectionPaidWith, ACorrectionAfterARaisePaysTheRateOfTheCheck) {
    const std::int64_t bo = employee(co, with(hourly("Bo", "Ray"), {{"hourly_rate", 24.50}}));
    const std::int64_t jan1 = paid(bo, "2025-12-21", "2026-01-03", "2026-01-09");
    paid(bo, "2026-01-04", "2026-01-17", "2026-01-23");
    exec("UPDATE employees SET hourly_rate=26.00 WHERE id=?", {bo});
    paid(bo, "2026-01-18", "2026-01-31", "2026-02-06");

    const std::int64_t copy = corrected(jan1, true);
    EXPECT_DOUBLE_EQ(figure(copy, "rate"), 24.50);
    EXPECT_DOUBLE_EQ(figure(copy, "gross"), 1960.00);

    const std::int64_t next = payroll(
        co,
        {{"period_start", "2026-02-01"}, {"period_end", "2026-02-14"}, {"pay_date", "2026-02-20"}});
    input(next, bo);
    en::compute_run(conn_, next);
    EXPECT_DOUBLE_EQ(figure(next, "gross"), 2080.00);
    EXPECT_DOUBLE_EQ(figure(next, "futa_wages"), 1000.00);
    EXPECT_DOUBLE_EQ(figure(next, "futa"), 6.00);
}

// The correction keeps every term of the check, and a line figured before lines kept their
// terms gives the correction what it recorded itself (its rate, city and pay type), the rest
// from the record, marked as not the check's own.
TEST_F(CorrectionPaidWith, TheCorrectionDraftHoldsWhatEachCheckWasPaidWith) {
    const std::int64_t cy =
        employee(co, with(hourly("Cy", "Adams"), {{"hourly_rate", 22.05},
                                                  {"city_name", "Detroit"},
                                                  {"city_resident", std::int64_t{1}},
                                                  {"filing_status", "married_jointly"},
                                                  {"step4c", 15.0},
                                                  {"mi_exemptions", 3.0}}));
    const std::int64_t run = paid(cy, "2026-02-22", "2026-03-07", "2026-03-13");
    exec("UPDATE employees SET hourly_rate=30.0, city_name='', filing_status='single', step4c=0, "
         "mi_exemptions=0 WHERE id=?",
         {cy});
    const std::int64_t copy = en::correct_run(conn_, run);
    const auto kept = pw::from_stored(
        rows("SELECT paid_with FROM run_inputs WHERE run_id=?", {copy}).at(0).text("paid_with"));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->from_check);
    EXPECT_EQ(kept->values["hourly_rate"], 22.05);
    EXPECT_EQ(kept->values["city_name"], "Detroit");
    EXPECT_EQ(kept->values["filing_status"], "married_jointly");
    EXPECT_EQ(kept->values["step4c"], 15.0);
    EXPECT_EQ(kept->values["mi_exemptions"], 3.0);

    // The same check as a line of before: only what the line itself recorded is the check's.
    exec("DELETE FROM payroll_runs WHERE id=?", {copy});
    exec("UPDATE payroll_runs SET status='final', voided_at=NULL WHERE id=?", {run});
    exec("UPDATE pay_lines SET paid_with='' WHERE run_id=?", {run});
    const std::int64_t old_copy = en::correct_run(conn_, run);
    const auto rebuilt =
        pw::from_stored(rows("SELECT paid_with FROM run_inputs WHERE run_id=?", {old_copy})
                            .at(0)
                            .text("paid_with"));
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->from_check);
    EXPECT_EQ(rebuilt->values["hourly_rate"], 22.05);
    EXPECT_EQ(rebuilt->values["city_name"], "Detroit");
    EXPECT_EQ(rebuilt->values["filing_status"], "single");
}

// The owner may change what the correction pays with: the draft is figured with the changed
// terms, and a regular draft never takes terms that reached its line.
TEST_F(CorrectionPaidWith, TheTermsOnTheDraftAreWhatItIsFiguredWith) {
    const std::int64_t dee = employee(co, with(hourly("Dee", "Fox"), {{"hourly_rate", 24.50}}));
    const std::int64_t run = paid(dee, "2026-02-22", "2026-03-07", "2026-03-13");
    exec("UPDATE employees SET hourly_rate=26.00 WHERE id=?", {dee});
    const std::int64_t copy = en::correct_run(conn_, run);
    auto terms = *pw::from_stored(
        rows("SELECT paid_with FROM run_inputs WHERE run_id=?", {copy}).at(0).text("paid_with"));
    terms.values["hourly_rate"] = 25.00;
    exec("UPDATE run_inputs SET paid_with=? WHERE run_id=?", {pw::to_stored(terms), copy});
    en::compute_run(conn_, copy);
    EXPECT_DOUBLE_EQ(figure(copy, "gross"), 2000.00);

    const std::int64_t draft = payroll(
        co,
        {{"period_start", "2026-03-08"}, {"period_end", "2026-03-21"}, {"pay_date", "2026-03-27"}});
    input(draft, dee, {{"paid_with", pw::to_stored(terms)}});
    en::compute_run(conn_, draft);
    EXPECT_DOUBLE_EQ(figure(draft, "gross"), 2080.00);
}
