// A company paid twice a month in its main group with a weekly group beside it, for the tests of
// days paid in another pay group: finding them and handling a draft's lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/pay_schedule.hpp"
#include "engine/run/paid_elsewhere_apply.hpp"
#include "groups_fixture.hpp"

namespace paid_elsewhere_test {

inline tw::engine::Piece range(const char* first, const char* last) {
    return {tw::engine::parse_date(first), tw::engine::parse_date(last)};
}

class PaidElsewhereDb : public GroupsDb {
protected:
    void SetUp() override {
        GroupsDb::SetUp();
        co_ = company({{"pay_frequency", "semimonthly"}, {"workweek_start_day", 0}});
        weekly_ = group(co_, "Weekly staff", "weekly");
    }
    // A finished payroll of the weekly group that paid the employee.
    std::int64_t paid_weekly(std::int64_t emp, const char* start, const char* end,
                             json cols = json::object()) {
        if (!cols.contains("pay_group_id"))
            cols["pay_group_id"] = weekly_;
        if (!cols.contains("status"))
            cols["status"] = "final";
        const std::int64_t r = run(co_, start, end, cols);
        input(r, emp);
        line(r, emp, 500.0);
        return r;
    }
    std::vector<std::string>
    apply(std::int64_t draft, tw::engine::PrefillMode mode = tw::engine::PrefillMode::automatic()) {
        return tw::engine::apply_paid_elsewhere(conn_, company_row(co_), draft, mode);
    }
    std::int64_t co_ = 0, weekly_ = 0;
};

} // namespace paid_elsewhere_test
