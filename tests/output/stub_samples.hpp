// Stub data records for the tests of the stub pages, the check sheets and the slip: a plain
// paycheck, and the record read from a golden file's input.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "output/stubs/pay_stub.hpp"

namespace tw::testing {

// A pay line's figures from a map of figure names to numbers; a name that is no figure fails
// the test.
inline engine::PayLine figures_from(const stubs::json& j) {
    engine::PayLine out;
    if (!j.is_object())
        return out;
    for (const auto& [name, value] : j.items()) {
        if (double* f = engine::figure(out, name))
            *f = value.get<double>();
        else
            ADD_FAILURE() << "no such pay-line figure: " << name;
    }
    return out;
}

// The stub record written out as JSON: company, employee, line, ytd (figure maps), detail, the
// run's dates, ssn_masked, city_name, sn_ytd, ytd_deductions and check_number.
inline stubs::StubData stub_from_json(const stubs::json& j) {
    stubs::StubData s;
    const auto& c = j.at("company");
    s.company = {c.at("name"), c.at("address"), c.at("city"), c.at("state"), c.at("zip")};
    const auto& e = j.at("employee");
    s.employee.first_name = e.at("first_name");
    s.employee.last_name = e.at("last_name");
    s.employee.employee_number = e.value("employee_number", "");
    s.employee.pay_type = e.value("pay_type", "hourly");
    s.employee.salary_per_period = e.value("salary_per_period", 0.0);
    s.employee.filing_status = e.at("filing_status");
    s.employee.step2 = e.value("step2", false);
    s.employee.mi_exemptions = e.at("mi_exemptions");
    s.line = figures_from(j.at("line"));
    s.ytd = figures_from(j.at("ytd"));
    s.detail = j.value("detail", stubs::json::object());
    s.city_name = j.value("city_name", "");
    s.period_start = j.at("period_start");
    s.period_end = j.at("period_end");
    s.pay_date = j.at("pay_date");
    s.ssn_masked = j.at("ssn_masked");
    const stubs::json sn = j.value("sn_ytd", stubs::json::object());
    for (const auto& [k, v] : sn.items())
        s.sn_ytd[k] = v.get<double>();
    const stubs::json by_name = j.value("ytd_deductions", stubs::json::object());
    for (const auto& [k, v] : by_name.items())
        s.ytd_deductions[k] = v.get<double>();
    if (j.contains("check_number"))
        s.check_number = j.at("check_number").get<std::int64_t>();
    return s;
}

// Lee Park's weekly paycheck: 50 hours at $25.00, federal and FICA taxes and a 401(k), paid by
// check #1207 for $1,000.25.
inline stubs::StubData sample_stub() {
    stubs::StubData s;
    s.company = {"Maple Street Bakery", "120 Maple Street", "Lansing", "MI", "48933"};
    s.employee.first_name = "Lee";
    s.employee.last_name = "Park";
    s.employee.employee_number = "1001";
    s.employee.filing_status = "single";
    s.employee.mi_exemptions = "1";
    s.line.rate = 25.0;
    s.line.reg_hours = 50.0;
    s.line.reg_pay = 1250.0;
    s.line.gross = 1250.0;
    s.line.fit = 120.0;
    s.line.ss = 77.5;
    s.line.medicare = 18.13;
    s.line.net = 1000.25;
    s.line.check_amount = 1000.25;
    s.ytd = s.line;
    s.detail = stubs::json{
        {"deductions",
         stubs::json::array({{{"name", "401(k)"}, {"type", "pretax_401k"}, {"amount", 34.12}}})}};
    s.ytd_deductions["401(k)"] = 34.12;
    s.period_start = "2026-03-02";
    s.period_end = "2026-03-08";
    s.pay_date = "2026-03-13";
    s.ssn_masked = "\u2022\u2022\u20226789";
    s.check_number = 1207;
    return s;
}

} // namespace tw::testing
