// A company with one employee, Ann Baker, over the finished-payroll database, and the one-box
// period the pay-before tests save.
#pragma once

#include <string>

#include "engine/prior/prior.hpp"
#include "finished_runs_fixture.hpp"

namespace prior_fixture {

class PriorDb : public finished_runs::FinishedRunsDb {
protected:
    std::int64_t co = 0, ann = 0;
    void SetUp() override {
        FinishedRunsDb::SetUp();
        co = company();
        ann = employee(co, "Ann", "Baker");
    }
    tw::db::Row company_row() {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {co});
    }
    static tw::prior::Period period(double gross, const std::string& through = "") {
        tw::prior::Period p;
        p.amounts["gross"] = gross;
        p.through_date = through;
        return p;
    }
};

} // namespace prior_fixture
