// Saving Company Setup through the real frame and an encrypted database: a refused post writes
// nothing, a good one writes the company, its history, the UIA rate of the year, salaries on a
// new pay frequency and the companies of a shared EIN, all in one transaction.
#include "support/real_app.hpp"

#include <chrono>

#include "core/dates.hpp"
#include "engine/reimburse.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;
using Fields = std::vector<std::pair<std::string, std::string>>;

const int THIS_YEAR = static_cast<int>(std::chrono::year_month_day(dates::local_today()).year());

std::string body_of(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

struct CompanySave : ::testing::Test {
    RealApp real;

    std::int64_t add_company(const std::string& name, const std::string& ein,
                             const std::string& extra_cols = "", const db::Params& extra = {}) {
        db::Params params{name, ein};
        params.insert(params.end(), extra.begin(), extra.end());
        std::string marks;
        for (std::size_t i = 0; i < extra.size(); ++i)
            marks += ", ?";
        return real.insert("INSERT INTO companies (name, ein" + extra_cols + ") VALUES (?, ?" +
                               marks + ")",
                           params);
    }
    // A browser of `role` working in company `id`, with its form token.
    Browser in(std::int64_t id, const std::string& role = "owner") {
        auto b = real.as(role == "owner" ? "owner" : role == "payroll" ? "pat" : "sue", role);
        auto s = b.session();
        s[web::session_keys::COMPANY_ID] = std::to_string(id);
        b.cookie = web::session_cookie::encode(s, real.app->secret_key);
        return real.with_token(b, "token-for-company-setup");
    }
    std::string col(std::int64_t id, const std::string& column) {
        auto c = db::connect(real.db_path);
        auto row = c.query_one("SELECT " + column + " FROM companies WHERE id=?", {id});
        return row ? db::value_text((*row)[0]) : "<none>";
    }
    std::int64_t count(const std::string& sql) { return real.count(sql); }
};

const Fields BASE = {{"name", "Acme Tool"},
                     {"address", "1 Main St"},
                     {"city", "Lansing"},
                     {"state", "MI"},
                     {"zip", "48933"},
                     {"phone", "517-555-0100"},
                     {"ein", "38-1234567"},
                     {"mi_withholding_acct", "38-1234567"},
                     {"mi_uia_acct", "1234567890"},
                     {"suta_rate_pct", "2.7"},
                     {"suta_rate_year", ""}};

Fields with(Fields base, const Fields& changes, const std::vector<std::string>& dropped = {}) {
    for (const auto& [k, v] : changes) {
        bool found = false;
        for (auto& f : base)
            if (f.first == k) {
                f.second = v;
                found = true;
            }
        if (!found)
            base.emplace_back(k, v);
    }
    Fields out;
    for (auto& f : base)
        if (std::find(dropped.begin(), dropped.end(), f.first) == dropped.end())
            out.push_back(f);
    return out;
}

TEST_F(CompanySave, WithoutACompanyThePageSendsToTheCompanies) {
    auto b = real.as();
    auto r = b.get("/company/settings");
    EXPECT_EQ(r.status, 302);
    auto p = b.post("/company/settings", body_of(BASE));
    EXPECT_EQ(p.status, 302);
    EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), 0);
}

TEST_F(CompanySave, ARefusedPostWritesNothingAndListsEveryProblemInGroupOrder) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    const auto history = count("SELECT COUNT(*) FROM change_log");
    const std::string top =
        reimburse::cents(reimburse::irs_rate(dates::iso(dates::local_today())).first);
    const std::vector<std::string> want = {
        "Legal name is required.",
        "Michigan unemployment (UIA) rate must be a number, like 2.7",
        "The year the UIA rate starts must be a year from 2000 to " +
            std::to_string(THIS_YEAR + 1) + ", like " + std::to_string(THIS_YEAR) + ".",
        "Federal EIN must be 9 digits, like 38-1234567 (it is on your IRS letter CP 575).",
        "ZIP must be 5 digits (48933) or ZIP+4 (48933-1234).",
        "Phone must be a 10-digit number with area code, like 517-555-0100.",
        "Choose how often you pay.",
        "The mileage rate is cents a mile, more than 0 and at most the IRS rate of " + top +
            " cents; leave it blank to use the IRS rate.",
        "Choose your federal deposit schedule: monthly or semiweekly."};
    auto r = b.post("/company/settings", body_of(with(BASE, {{"name", " "},
                                                             {"ein", "38-123456"},
                                                             {"zip", "4893"},
                                                             {"phone", "517-555-CALL"},
                                                             {"suta_rate_pct", "2,7"},
                                                             {"suta_rate_year", "1999"},
                                                             {"pay_frequency", "fortnightly"},
                                                             {"benefits_shown", "1"},
                                                             {"mileage_rate", "99"},
                                                             {"depositor_schedule", "daily"}})));
    EXPECT_NE(r.status, 500);
    const auto got = real.flashes(b);
    if (got.empty()) { // the page drew them itself, in order
        std::size_t at = 0;
        for (const auto& m : want) {
            const auto pos = r.body.find(escaped(m), at);
            ASSERT_NE(pos, std::string::npos) << m;
            at = pos;
        }
    } else {
        Flashes errors;
        for (const auto& m : want)
            errors.emplace_back(m, "error");
        EXPECT_EQ(got, errors);
    }
    EXPECT_EQ(col(id, "name"), "Acme Tool");
    EXPECT_EQ(col(id, "zip"), "");
    EXPECT_EQ(col(id, "pay_frequency"), "weekly");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), history);
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
}

TEST_F(CompanySave, AGoodPostIsSavedTidiedWithItsHistory) {
    const auto id = add_company("Acme Tool", "");
    auto b = in(id);
    auto r =
        b.post("/company/settings", body_of(with(BASE, {{"ein", "38 1234567"},
                                                        {"zip", "489331234"},
                                                        {"phone", "1 (517) 555-0100"},
                                                        {"mi_withholding_acct", "tr 1234567"},
                                                        {"pay_frequency", "biweekly"},
                                                        {"depositor_schedule", "semiweekly"}})));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/company/settings");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(col(id, "ein"), "38-1234567");
    EXPECT_EQ(col(id, "zip"), "48933-1234");
    EXPECT_EQ(col(id, "phone"), "(517) 555-0100");
    EXPECT_EQ(col(id, "mi_withholding_acct"), "TR1234567");
    EXPECT_EQ(col(id, "pay_frequency"), "biweekly");
    EXPECT_EQ(col(id, "depositor_schedule"), "semiweekly");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='company' AND field='ein' AND "
                    "new_value='38-1234567' AND company_id=" +
                    std::to_string(id)),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind != 'company'"), 0);
    // Saving the same again changes nothing and records nothing.
    const auto history = count("SELECT COUNT(*) FROM change_log");
    b.post("/company/settings", body_of(with(BASE, {{"mi_withholding_acct", "TR1234567"},
                                                    {"zip", "48933-1234"},
                                                    {"phone", "(517) 555-0100"}})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), history);
}

TEST_F(CompanySave, FieldsNotPostedKeepTheirStoredValues) {
    const auto id = add_company("Acme Tool", "38-1234567",
                                ", pay_frequency, depositor_schedule, mi_filing_frequency, "
                                "suta_wage_base_mode, tip_topup, suta_rate, address",
                                {"monthly", "semiweekly", "quarterly", "delinquent",
                                 std::int64_t(0), 0.031, std::string("9 Elm St")});
    auto b = in(id);
    auto r = b.post("/company/settings",
                    body_of(with(BASE, {}, {"suta_rate_pct", "suta_rate_year", "address"})));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(col(id, "address"), "9 Elm St");
    EXPECT_EQ(col(id, "pay_frequency"), "monthly");
    EXPECT_EQ(col(id, "depositor_schedule"), "semiweekly");
    EXPECT_EQ(col(id, "mi_filing_frequency"), "quarterly");
    EXPECT_EQ(col(id, "suta_wage_base_mode"), "delinquent");
    EXPECT_EQ(col(id, "tip_topup"), "0");
    EXPECT_EQ(col(id, "suta_rate"), "0.031");
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
}

TEST_F(CompanySave, OnlyCompanySetupColumnsAreEverWritten) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    auto r = b.post("/company/settings", body_of(with(BASE, {{"is_demo", "1"},
                                                             {"email_password_enc", "x"},
                                                             {"id", "99"},
                                                             {"name=name, is_demo", "1"}})));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(col(id, "is_demo"), "0");
    EXPECT_EQ(col(id, "email_password_enc"), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id=99"), 0);
}

TEST_F(CompanySave, ATypedValueThatLooksSealedIsRefused) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    for (const std::string typed : {"fv1:abc", "dk1:abc"}) {
        auto r = b.post("/company/settings", body_of(with(BASE, {{"forms_legal_name", typed}})));
        auto got = real.flashes(b);
        if (r.status == 302) {
            EXPECT_EQ(got, (Flashes{{"A setting can't start with \u201cfv1:\u201d or "
                                     "\u201cdk1:\u201d; type the number or text itself.",
                                     "error"}}));
        }
        EXPECT_EQ(col(id, "forms_legal_name"), "");
    }
}

TEST_F(CompanySave, UiaRateRecordOfTheYearOnlyWhenTheRateChanges) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    const std::string year = std::to_string(THIS_YEAR);
    const std::string rate_rows = "SELECT COUNT(*) FROM change_log WHERE field LIKE 'suta_rate_%'";

    // The stored rate (2.7%) typed again: no row, no history.
    b.post("/company/settings", body_of(BASE));
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
    EXPECT_EQ(count(rate_rows), 0);

    b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.1"}})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE year=" + year +
                    " AND abs(rate - 0.031) < 1e-12"),
              1);
    EXPECT_EQ(col(id, "suta_rate"), "0.031");
    EXPECT_EQ(count(rate_rows + " AND field='suta_rate_" + year +
                    "' AND old_value='0.027' AND new_value='0.031'"),
              1);

    // Within 1e-9 of the saved rate: nothing new.
    b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.1000000000001"}})));
    EXPECT_EQ(count(rate_rows), 1);

    // A rate for next year adds next year's row.
    b.post("/company/settings",
           body_of(with(
               BASE, {{"suta_rate_pct", "4"}, {"suta_rate_year", std::to_string(THIS_YEAR + 1)}})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE year=" + std::to_string(THIS_YEAR + 1) +
                    " AND abs(rate - 0.04) < 1e-12"),
              1);
    EXPECT_EQ(count(rate_rows), 2);

    // The highest rate passes exactly.
    auto r = b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "10.3"}})));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(r.status, 302);
}

TEST_F(CompanySave, SalariesMoveOnlyWhenTheFrequencyReallyChanges) {
    const auto id = add_company("Acme Tool", "38-1234567", ", pay_frequency", {std::string("")});
    const auto emp = real.insert(
        "INSERT INTO employees (company_id, first_name, last_name, pay_type, salary_per_period) "
        "VALUES (?, 'Ann', 'Lee', 'salary_exempt', 1000)",
        {id});
    auto b = in(id);
    auto salary = [&] {
        auto c = db::connect(real.db_path);
        return db::value_text(
            c.query("SELECT salary_per_period FROM employees WHERE id=?", {emp})[0][0]);
    };

    // A stored empty frequency is weekly: posting weekly converts nothing.
    b.post("/company/settings", body_of(with(BASE, {{"pay_frequency", "weekly"}})));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(salary(), "1000.0");

    // Weekly to every two weeks: 1,000 x 52 = 52,000 a year = 2,000 a paycheck.
    b.post("/company/settings", body_of(with(BASE, {{"pay_frequency", "biweekly"}})));
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Company settings saved.", "success"},
                       {"Ann Lee's salary per paycheck changed from $1,000.00 (weekly) to "
                        "$2,000.00 (every two weeks), keeping $52,000.00 a year.",
                        "success"}}));
    EXPECT_EQ(salary(), "2000.0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='pay' AND field="
                    "'salary_per_period' AND note='Pay schedule changed to every two weeks'"),
              1);

    // The page asked and the answer was no: salaries stay, one warning names them.
    b.post("/company/settings",
           body_of(with(BASE, {{"pay_frequency", "monthly"}, {"pg_convert_shown", "1"}})));
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Company settings saved.", "success"},
                       {"Salaries per paycheck were left as they were for Ann Lee, so their "
                        "yearly pay changes (paid monthly now). Check them on their pages.",
                        "warning"}}));
    EXPECT_EQ(salary(), "2000.0");

    // No frequency posted: nothing moves, the stored one stays.
    b.post("/company/settings", body_of(BASE));
    EXPECT_EQ(col(id, "pay_frequency"), "monthly");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
}

TEST_F(CompanySave, Turning501c3OnOrOffFiguresPayBeforeThisProgramAgain) {
    const auto id = add_company("Acme Tool", "38-1234567");
    const auto emp = real.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', 'Lee')", {id});
    const std::string y = std::to_string(THIS_YEAR);
    real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                "gross, futa_subject, suta_subject, futa_wages) VALUES (?, ?, ?, 1, ?, 5000, "
                "5000, 5000, 5000)",
                {id, emp, std::int64_t(THIS_YEAR), y + "-03-31"});
    auto futa_wages = [&] { return count("SELECT CAST(futa_wages AS INTEGER) FROM prior_wages"); };
    auto b = in(id);
    const Fields benefits = {{"benefits_shown", "1"}, {"org_501c3_year", ""}};
    // On, for every year (no pay before this year): no FUTA wages this year.
    b.post("/company/settings", body_of(with(with(BASE, benefits), {{"org_501c3", "on"}})));
    EXPECT_EQ(col(id, "org_501c3"), "1");
    EXPECT_EQ(col(id, "org_501c3_year"), "");
    EXPECT_EQ(futa_wages(), 0);
    // Saved again the same: nothing figured again (a hand-made change stays).
    real.insert("UPDATE prior_wages SET futa_wages=123");
    b.post("/company/settings", body_of(with(with(BASE, benefits), {{"org_501c3", "on"}})));
    EXPECT_EQ(futa_wages(), 123);
    // Off: the wages are FUTA wages again.
    b.post("/company/settings", body_of(with(BASE, benefits)));
    EXPECT_EQ(col(id, "org_501c3"), "0");
    EXPECT_EQ(futa_wages(), 5000);
}

TEST_F(CompanySave, TheDemoCompanyKeepsItsNameAndNumbers) {
    const auto id =
        add_company("Demo Bakery", "99-9999999", ", is_demo, mi_uia_acct, check_account",
                    {std::int64_t(1), std::string("7654321"), std::string("123456789")});
    auto b = in(id);
    auto r = b.post("/company/settings", body_of(with(BASE, {{"name", "Real Bakery"},
                                                             {"ein", "38-1234567"},
                                                             {"mi_uia_acct", "7654321"},
                                                             {"city", "Detroit"}})));
    ASSERT_EQ(r.status, 302);
    const auto got = real.flashes(b);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].second, "warning");
    EXPECT_EQ(got[0].first.rfind("The demo company keeps its made-up tax ID and bank numbers", 0),
              0u);
    EXPECT_EQ(
        got[1].first.rfind("The demo company keeps its name; its output always says DEMO.", 0), 0u);
    EXPECT_EQ(got[2], (std::pair<std::string, std::string>{"Company settings saved.", "success"}));
    EXPECT_EQ(col(id, "name"), "Demo Bakery");
    EXPECT_EQ(col(id, "ein"), "99-9999999");
    EXPECT_EQ(col(id, "mi_uia_acct"), "7654321");
    EXPECT_EQ(col(id, "city"), "Detroit");

    // Its own values posted back (the stored UIA account, a masked bank box): no warning.
    b.post("/company/settings",
           body_of(with(BASE, {{"name", "Demo Bakery"},
                               {"ein", "99-9999999"},
                               {"mi_withholding_acct", ""},
                               {"mi_uia_acct", "7654321"},
                               {"check_account", "\u2022\u2022\u2022\u20226789"}})));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(col(id, "check_account"), "123456789");
    // Another bank number typed: warned, and the stored one kept.
    b.post("/company/settings", body_of(with(BASE, {{"name", "Demo Bakery"},
                                                    {"ein", "99-9999999"},
                                                    {"mi_withholding_acct", ""},
                                                    {"mi_uia_acct", "7654321"},
                                                    {"check_account", "5556667"}})));
    EXPECT_EQ(real.flashes(b).size(), 2u);
    EXPECT_EQ(col(id, "check_account"), "123456789");
}

TEST_F(CompanySave, ACompanyGivenAnEinInUseTakesThatEmployersTaxDetails) {
    const auto a = add_company("Acme Tool", "38-1234567", ", depositor_schedule, suta_rate",
                               {std::string("semiweekly"), 0.031});
    real.insert("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, ?, 0.031)",
                {a, std::int64_t(THIS_YEAR)});
    const auto b_id = add_company("Acme Bakery", "", ", ein_shared_ok", {std::int64_t(1)});
    auto b = in(b_id);
    auto r = b.post("/company/settings", body_of(with(BASE,
                                                      {{"name", "Acme Bakery"},
                                                       {"ein", "381234567"},
                                                       {"depositor_schedule", "monthly"}},
                                                      {"suta_rate_pct", "suta_rate_year"})));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Company settings saved.", "success"},
                       {"This EIN is also used by Acme Tool. Companies with one EIN are one "
                        "employer: their taxes are figured and filed together, so this company "
                        "now has the same tax details (Michigan accounts, UIA rate, deposit "
                        "schedule and the rest) as Acme Tool.",
                        "info"}}));
    EXPECT_EQ(col(b_id, "depositor_schedule"), "semiweekly");
    EXPECT_EQ(col(b_id, "suta_rate"), "0.031");
    EXPECT_EQ(col(b_id, "ein_shared_ok"), "0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE company_id=" + std::to_string(b_id)), 1);
    EXPECT_EQ(col(a, "depositor_schedule"), "semiweekly");

    // Saving A with a new rate copies it to B.
    auto ba = in(a);
    ba.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.5"}})));
    EXPECT_EQ(real.flashes(ba),
              (Flashes{{"Company settings saved.", "success"},
                       {"The tax details were copied to Acme Bakery too, because it has the same "
                        "EIN and taxes are filed together.",
                        "info"}}));
    EXPECT_EQ(col(b_id, "suta_rate"), "0.035");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='shared_tax_details' AND "
                    "company_id=" +
                    std::to_string(b_id) + " AND note LIKE 'Tax details copied from Acme Tool%'"),
              2);
    // Nothing different: no message.
    ba.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.5"}})));
    EXPECT_EQ(real.flashes(ba), (Flashes{{"Company settings saved.", "success"}}));
}

TEST_F(CompanySave, APlaceholderEinOfZerosJoinsNothing) {
    const auto a =
        add_company("Acme Tool", "00-0000000", ", depositor_schedule", {std::string("semiweekly")});
    const auto b_id = add_company("Acme Bakery", "");
    auto b = in(b_id);
    b.post("/company/settings", body_of(with(BASE, {{"name", "Acme Bakery"},
                                                    {"ein", "00-0000000"},
                                                    {"depositor_schedule", "monthly"}})));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(col(b_id, "depositor_schedule"), "monthly");
    EXPECT_EQ(col(a, "depositor_schedule"), "semiweekly");
}

TEST_F(CompanySave, AFailedRateCopyFailsTheWholeSave) {
    const auto a = add_company("Acme Tool", "38-1234567");
    const auto b_id = add_company("Acme Bakery", "38-1234567");
    real.insert("CREATE TRIGGER no_rates BEFORE INSERT ON suta_rates WHEN NEW.company_id = " +
                std::to_string(b_id) + " BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    auto ba = in(a);
    auto r = ba.post("/company/settings",
                     body_of(with(BASE, {{"suta_rate_pct", "3.5"}, {"city", "Detroit"}})));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(col(a, "city"), "");
    EXPECT_EQ(col(a, "suta_rate"), "0.027");
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='company'"), 0);
}

TEST_F(CompanySave, ConfirmingOneEmployerMarksEveryCompanyOfTheEin) {
    const auto a = add_company("Acme Tool", "38-1234567");
    const auto b_id = add_company("Acme Bakery", "381234567");
    const auto c = add_company("Other", "38-7654321");
    auto b = in(a);
    auto r = b.post("/company/ein-shared-ok");
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/company/settings");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Saved: these companies are business names of one "
                                         "employer, filed together under one EIN.",
                                         "success"}}));
    EXPECT_EQ(col(a, "ein_shared_ok"), "1");
    EXPECT_EQ(col(b_id, "ein_shared_ok"), "1");
    EXPECT_EQ(col(c, "ein_shared_ok"), "0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='ein_shared_ok' AND note="
                    "'Confirmed: these companies are business names of one employer (EIN "
                    "38-1234567: Acme Tool + Acme Bakery)'"),
              1);
}

TEST_F(CompanySave, PayrollUsersSaveSupervisorsDoNot) {
    const auto id = add_company("Acme Tool", "38-1234567");
    real.add_person("pat", "payroll", "given password 1", false);
    real.add_person("sue", "supervisor", "given password 2", false);
    auto pay = in(id, "payroll");
    auto r = pay.post("/company/settings", body_of(with(BASE, {{"city", "Detroit"}})));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(col(id, "city"), "Detroit");
    auto sup = in(id, "supervisor");
    sup.post("/company/settings", body_of(with(BASE, {{"city", "Flint"}})));
    EXPECT_EQ(col(id, "city"), "Detroit");
}

TEST_F(CompanySave, TheQueryStringNeverFeedsASave) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    b.post("/company/settings?pay_frequency=monthly&city=Flint", body_of(BASE));
    EXPECT_EQ(col(id, "pay_frequency"), "weekly");
    EXPECT_EQ(col(id, "city"), "Lansing");
}

} // namespace
