// A correction draft's card of what each check was paid with, through the real pages: the terms
// of the voided check shown with what differs in today's record, a changed term saved and figured,
// a box that can't be read refused beside it with nothing saved.
#include "support/real_app.hpp"

#include <fmt/format.h>

#include "core/numbers.hpp"
#include "engine/corrections/paid_with.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "views/runs/ops.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace pw = tw::paid_with;

namespace {

class PaidWithCard : public ::testing::Test {
protected:
    RealApp real;
    Browser b;
    std::int64_t acme = 0, ann = 0, march = 0;

    void SetUp() override {
        b = real.with_token(real.as("owner", "owner"), "token-for-the-paid-with-card");
        acme = real.insert("INSERT INTO companies (name, pay_frequency, feature_city_tax) VALUES "
                           "('Acme', 'biweekly', 1)");
        // 80 hours at 22.05 in Detroit, where she lived: 41.78 of city tax.
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                          "hourly_rate, city_name, city_resident, city_exemptions, mi_exemptions) "
                          "VALUES (?, 'Ann', 'Able', 'hourly', 22.05, 'Detroit', 1, 1, 1)",
                          {acme});
        march = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                            "pay_date, pay_group_id) VALUES (?, '2026-02-22', '2026-03-07', "
                            "'2026-03-13', 0)",
                            {acme});
        real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES "
                    "(?, ?, 40, 40)",
                    {march, ann});
        auto c = db::connect(real.db_path);
        engine::compute_run(c, march);
        engine::finalize_run(c, march);
    }
    static std::string page(std::int64_t id) { return "/payroll/" + std::to_string(id); }
    db::Row row(const std::string& sql, const db::Params& params) {
        auto c = db::connect(real.db_path);
        auto r = c.query_one(sql, params);
        EXPECT_TRUE(r) << sql;
        return r ? *r : db::Row();
    }
    // Void & correct on the page, then Calculate; answers the correction.
    std::int64_t correct() {
        EXPECT_EQ(b.post(page(march) + "/correct", "x=1").status, 302);
        const auto copy =
            row("SELECT id FROM payroll_runs WHERE replaces_run_id=?", {march}).integer("id");
        auto c = db::connect(real.db_path);
        engine::compute_run(c, copy);
        return copy;
    }
    std::string stored_terms(std::int64_t run) {
        return row("SELECT paid_with FROM run_inputs WHERE run_id=?", {run}).text("paid_with");
    }
    // The card's form as the page fills it, with some boxes typed over.
    std::string body(std::int64_t run, const std::map<std::string, std::string>& typed) {
        const auto terms = *pw::from_stored(stored_terms(run));
        std::string out = "x=1";
        for (const auto& t : pw::TERMS) {
            const std::string name = std::string("pw_") + t.column;
            const auto& v = terms.values[t.column];
            std::string text = v.is_null()     ? ""
                               : v.is_string() ? v.get<std::string>()
                                               : fmt::format("{}", numbers::number_or_zero(v));
            if (t.kind == pw::Kind::flag)
                text = numbers::truthy(v) ? "1" : "";
            if (const auto it = typed.find(name); it != typed.end())
                text = it->second;
            if (t.kind == pw::Kind::flag && text.empty())
                continue;
            out += "&" + name + "=" + web::url_quote(text);
        }
        return out;
    }
};

} // namespace

TEST_F(PaidWithCard, TheCorrectionShowsWhatTheCheckWasPaidWithAndWhatChangedSince) {
    real.insert("UPDATE employees SET city_name='', city_resident=0 WHERE id=?", {ann});
    const auto copy = correct();
    // Figured with the check's own terms.
    EXPECT_DOUBLE_EQ(row("SELECT city_tax FROM pay_lines WHERE run_id=?", {copy}).real("city_tax"),
                     41.78);

    const auto shown = b.get(page(copy));
    ASSERT_EQ(shown.status, 200);
    EXPECT_TRUE(has(shown.body, "id=\"paid-with\""));
    EXPECT_TRUE(has(shown.body,
                    escaped("Ann Able's record has changed since this check was paid (City for "
                            "city tax Detroit on the check, none today; Lives in that city Yes on "
                            "the check, No today).")));
    EXPECT_TRUE(has(shown.body, "name=\"pw_city_name\" value=\"Detroit\""));
    EXPECT_TRUE(has(shown.body, "name=\"pw_hourly_rate\" value=\"22.05\""));
    // A payroll that is no correction has no such card.
    EXPECT_FALSE(has(b.get(page(march)).body, "id=\"paid-with\""));
}

TEST_F(PaidWithCard, AChangedTermIsSavedAndTheCorrectionFiguredWithIt) {
    const auto copy = correct();
    const std::string url = page(copy) + "/paid-with/" + std::to_string(ann);

    // A box that can't be read: the card comes back as typed, the sentence beside the box,
    // nothing saved or figured.
    const std::string before = stored_terms(copy);
    const auto refused = b.post(url, body(copy, {{"pw_hourly_rate", "2x.00"}}));
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(has(refused.body, "name=\"pw_hourly_rate\" value=\"2x.00\""));
    EXPECT_TRUE(has(refused.body, escaped("Enter \"Hourly rate\" in dollars, such as 24.50.")));
    EXPECT_EQ(stored_terms(copy), before);
    const auto blank = b.post(url, body(copy, {{"pw_mi_exemptions", " "}}));
    EXPECT_TRUE(
        has(blank.body, escaped("Enter a value for \"Michigan exemptions\" (0 for none).")));
    EXPECT_EQ(stored_terms(copy), before);

    // 80 hours at 25.00.
    const auto saved = b.post(url, body(copy, {{"pw_hourly_rate", "25.00"}}));
    EXPECT_EQ(saved.status, 302);
    EXPECT_TRUE(has(saved.location(), page(copy) + "#paid-with"));
    EXPECT_EQ(real.flashes(b).back(),
              (std::pair<std::string, std::string>{
                  "Saved what Ann Able's corrected check is paid with, and figured it again.",
                  "success"}));
    EXPECT_DOUBLE_EQ(row("SELECT gross FROM pay_lines WHERE run_id=?", {copy}).real("gross"),
                     2000.00);
    // The record of today is not touched.
    EXPECT_DOUBLE_EQ(row("SELECT hourly_rate FROM employees WHERE id=?", {ann}).real("hourly_rate"),
                     22.05);

    // Only a correction has terms to change, and only while it is a draft.
    EXPECT_EQ(b.post(page(march) + "/paid-with/" + std::to_string(ann), body(copy, {})).status,
              404);
    real.insert("UPDATE payroll_runs SET status='final' WHERE id=?", {copy});
    const std::string kept = stored_terms(copy);
    EXPECT_EQ(b.post(url, body(copy, {{"pw_hourly_rate", "30.00"}})).status, 302);
    EXPECT_EQ(real.flashes(b).back().first, views::runs::NO_LONGER_DRAFT);
    EXPECT_EQ(stored_terms(copy), kept);
}

// A box of dollars on the card reads as every box of dollars does: each refusal beside its box
// says what is wrong with what was typed, which stays in the box, and nothing is saved.
TEST_F(PaidWithCard, ABoxOfDollarsSaysWhyItRefusesWhatWasTypedAndKeepsIt) {
    const auto copy = correct();
    const std::string url = page(copy) + "/paid-with/" + std::to_string(ann);
    const std::string before = stored_terms(copy);
    const std::string box = "\"W-4 Step 4(c) extra withholding\"";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"2.675", " must be in dollars and cents, at most two places after the point, like 2.68."},
        {"12,50", " must be an amount in dollars and cents. A comma may only separate thousands: "
                  "type a decimal point, like 1,234.50."},
        {"1.5E+3", " must be written out in digits, like 1500.00, without an exponent."},
        {"\u0661\u0662\u0663", " must be typed with the digits 0 to 9, like 1,234.50."},
        {std::string(400, '9'), " has more digits than any amount."},
        {"(12.50)", " must be 0 or more, without parentheses or a minus sign."},
        {"100,000,000", " must be at most $99,999,999.99."},
    };
    const std::string id = "pw_" + std::to_string(ann) + "_step4c";
    for (const auto& [typed, why] : refused) {
        SCOPED_TRACE(typed.substr(0, 30));
        const auto r = b.post(url, body(copy, {{"pw_step4c", typed}}));
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(has(r.body, "name=\"pw_step4c\" value=\"" + escaped(typed) + "\""));
        EXPECT_TRUE(
            has(r.body, "<small class=\"box-error\" id=\"" + id + "_err\">" + escaped(box + why)));
        EXPECT_EQ(stored_terms(copy), before);
    }
    // "$1,250.50" is read as people write it.
    EXPECT_EQ(b.post(url, body(copy, {{"pw_step4c", "$1,250.50"}})).status, 302);
    EXPECT_DOUBLE_EQ(pw::from_stored(stored_terms(copy))->values["step4c"].get<double>(), 1250.5);
}
