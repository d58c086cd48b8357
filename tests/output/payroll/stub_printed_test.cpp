// A finished check's stub, register and check print the employee and company the check was
// figured with: a new name, SSN, address or W-4 of the employee and a new company name since
// change none of them. Lines stored before lines kept their record get it once from what they
// print now.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "../../engine/payroll_fixture.hpp"
#include "engine/base/printed.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "output/payroll/documents.hpp"
#include "output/payroll/stub_data.hpp"
#include "output/reports/register.hpp"
#include "output/stubs/pay_stub.hpp"
#include "support/pdf_text.hpp"

namespace {

using tw::db::Value;

class PrintedStub : public payroll_test::PayrollDb {
protected:
    std::int64_t co = 0, emp = 0, run = 0, line = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"address", "12 Main St"}, {"city", "Lansing"}, {"zip", "48933"}});
        auto cols = payroll_test::hourly("Pat", "Lee");
        cols.emplace_back("ssn", "123-45-6701");
        cols.emplace_back("ssn_last4", "6701");
        cols.emplace_back("employee_number", "7");
        cols.emplace_back("address", "4 Oak Ave");
        cols.emplace_back("city", "Okemos");
        cols.emplace_back("zip", "48864");
        emp = employee(co, cols);
        run = payroll(co);
        input(run, emp);
        tw::engine::compute_run(conn_, run);
        tw::engine::finalize_run(conn_, run, true);
        line = count("SELECT id AS n FROM pay_lines WHERE run_id=?", {run});
    }
    tw::db::Row company_row() {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {co});
    }
    tw::db::Row run_row() {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {run});
    }
    // The employee and company as they are after the check: every fact the stub prints changed.
    void change_everything() {
        exec("UPDATE employees SET first_name='Patricia', last_name='Leigh', ssn='123-45-9999', "
             "ssn_last4='9999', employee_number='70', address='9 Elm Rd', city='Detroit', "
             "zip='48201', filing_status='married_jointly', step2=1, mi_exemptions=3, "
             "hourly_rate=31.00 WHERE id=?",
             {emp});
        exec("UPDATE companies SET name='Acme Tool and Die', address='1 New Way' WHERE id=?", {co});
    }
    tw::stubs::StubData stub() {
        const auto stubs = tw::services::stub_data(conn_, company_row(), run_row());
        EXPECT_EQ(stubs.size(), 1u);
        return stubs.empty() ? tw::stubs::StubData{} : stubs.front().stub;
    }
};

// The check was figured for Pat Lee (#7), SSN ending 6701, of 4 Oak Ave, Okemos, single with
// one Michigan exemption, at 20.00 an hour, by Acme Tool of 12 Main St.
TEST_F(PrintedStub, AFinishedChecksStubAndRegisterPrintWhomItWasFiguredFor) {
    change_everything();
    const tw::stubs::StubData s = stub();
    struct Case {
        const char* what;
        std::string printed, figured;
    };
    const tw::reports::Report reg = tw::reports::payroll_register(conn_, company_row(), run);
    const auto& first_cell = reg.sections.at(0).rows.at(0).at(0);
    const Case cases[] = {
        {"stub first name", s.employee.first_name, "Pat"},
        {"stub last name", s.employee.last_name, "Lee"},
        {"stub employee number", s.employee.employee_number, "7"},
        {"stub SSN", s.ssn_masked, "XXX-XX-6701"},
        {"stub W-4", s.employee.filing_status, "single"},
        {"stub Step 2", s.employee.step2 ? "ticked" : "not ticked", "not ticked"},
        {"stub MI-W4", s.employee.mi_exemptions, "1"},
        {"stub company", s.company.name, "Acme Tool"},
        {"stub company address", s.company.address, "12 Main St"},
        {"stub pay basis", tw::stubs::pay_basis(s), "Rate $20.00/hr"},
        {"register employee", std::get<std::string>(first_cell), "Lee, Pat (#7)"},
        {"register company", reg.company.name, "Acme Tool"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.printed, c.figured) << c.what;

    // The stubs PDF (printed, e-mailed, My pay).
    const std::string stubs_pdf = tw::testing::drawn_text(tw::services::run_stubs_pdf(
        conn_, company_row(), run, std::nullopt, tw::pdf::DateStyle::us));
    for (const char* said : {"Pat Lee", "XXX-XX-6701", "Fed: Single", "MI exemptions: 1"})
        EXPECT_NE(stubs_pdf.find(said), std::string::npos) << said;
    for (const char* gone : {"Patricia", "Leigh", "9999", "Married", "Acme Tool and Die"})
        EXPECT_EQ(stubs_pdf.find(gone), std::string::npos) << gone;
}

TEST_F(PrintedStub, LinesStoredBeforeTheRecordGetWhatTheyPrintNowOnce) {
    exec("UPDATE pay_lines SET printed='' WHERE id=?", {line});
    // A second payroll's line keeps its own record whatever the filling does.
    const std::int64_t later = payroll(
        co,
        {{"period_start", "2026-03-01"}, {"period_end", "2026-03-14"}, {"pay_date", "2026-03-20"}});
    input(later, emp);
    tw::engine::compute_run(conn_, later);
    change_everything();
    const std::string kept =
        conn_.query_one("SELECT printed FROM pay_lines WHERE run_id=?", {later})->text("printed");

    struct Round {
        int filled;
    };
    for (const Round r : {Round{1}, Round{0}}) {
        EXPECT_EQ(tw::engine::fill_printed_once(conn_) + tw::engine::fill_printed(conn_), r.filled);
        const auto p = tw::engine::printed_from_stored(
            conn_.query_one("SELECT printed FROM pay_lines WHERE id=?", {line})->text("printed"));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->employee.first_name, "Patricia") << "what the stub printed before the fill";
        EXPECT_EQ(p->employee.mi_exemptions, "3");
        EXPECT_EQ(p->company.name, "Acme Tool and Die");
        EXPECT_EQ(conn_.query_one("SELECT printed FROM pay_lines WHERE run_id=?", {later})
                      ->text("printed"),
                  kept);
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM app_settings WHERE key='pay_lines_printed_filled'"),
              1);
}

} // namespace
