#include "output/register.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/rounding.hpp"
#include "core/text.hpp"

namespace tw::reports {

namespace {

using json = nlohmann::ordered_json;

// Sums in whole cents, so a total is the sum of the amounts as shown.
struct Cents {
    std::int64_t v = 0;
    void add(double x) { v += static_cast<std::int64_t>(std::llround(rounding::r2(x) * 100.0)); }
    double dollars() const { return static_cast<double>(v) / 100.0; }
};

double cents(double x) {
    return rounding::r2(x);
}

struct PayColumn {
    const char* label;
    const char* field; // nullptr for the employee's name
};
// The pay columns of the register, in order.
constexpr std::array<PayColumn, 11> PAY = {{
    {"Employee", nullptr},
    {"Gross pay", "gross"},
    {"Federal income tax", "fit"},
    {"Social Security", "ss"},
    {"Medicare", "medicare"},
    {"Additional Medicare", "addl_medicare"},
    {"Michigan income tax", "mi_tax"},
    {"City income tax", "city_tax"},
    {"Deductions", "total_deductions"},
    {"Net pay", "net"},
    {"Direct deposit", "dd_amount"},
}};

} // namespace

json payroll_register(db::Connection& conn, const db::Row& company, std::int64_t run_id) {
    auto run = conn.query_one("SELECT * FROM payroll_runs WHERE id=? AND company_id=?",
                              {run_id, company.integer("id")});
    if (!run)
        throw std::out_of_range("no such payroll");

    std::string subtitle = "Run #" + std::to_string(run_id) + "  |  Period " +
                           run->text("period_start") + " to " + run->text("period_end") +
                           "  |  Pay date " + run->text("pay_date") +
                           "  |  Status: " + text::upper(run->text("status"));
    if (run->text("run_type") == "imported")
        subtitle += "  |  Paid by your old payroll program";

    // one read of the payroll's lines with their employees' names
    const auto lines =
        conn.query("SELECT l.*, e.first_name, e.last_name FROM pay_lines l JOIN employees e ON "
                   "e.id = l.employee_id WHERE l.run_id=? ORDER BY e.last_name, e.first_name, l.id",
                   {run_id});

    json pay_columns = json::array();
    for (const auto& c : PAY)
        pay_columns.push_back(c.label);
    pay_columns.push_back("Check");

    std::array<Cents, PAY.size() + 1> totals{};
    Cents er_ss, er_med, futa, suta, dd, checks;
    int dd_count = 0, check_count = 0;
    json rows = json::array();
    for (const auto& l : lines) {
        json row = json::array();
        row.push_back(text::strip(l.text("first_name") + " " + l.text("last_name")));
        for (std::size_t i = 1; i < PAY.size(); ++i) {
            const double v = l.real(PAY[i].field);
            row.push_back(cents(v));
            totals[i].add(v);
        }
        const double check = l.real("check_amount");
        row.push_back(cents(check));
        totals[PAY.size()].add(check);
        er_ss.add(l.real("er_ss"));
        er_med.add(l.real("er_medicare"));
        futa.add(l.real("futa"));
        suta.add(l.real("suta"));
        dd.add(l.real("dd_amount"));
        checks.add(check);
        dd_count += rounding::r2(l.real("dd_amount")) > 0.0 ? 1 : 0;
        check_count += rounding::r2(check) > 0.0 ? 1 : 0;
        rows.push_back(std::move(row));
    }
    json total_row = json::array({"Total"});
    for (std::size_t i = 1; i < totals.size(); ++i)
        total_row.push_back(totals[i].dollars());

    json sections = json::array();
    sections.push_back({{"heading", "Employee pay"},
                        {"kind", "table"},
                        {"columns", pay_columns},
                        {"rows", rows},
                        {"totals", lines.empty() ? json::array() : total_row}});

    Cents er_total;
    er_total.v = er_ss.v + er_med.v + futa.v + suta.v;
    sections.push_back(
        {{"heading", "Employer taxes"},
         {"kind", "kv"},
         {"rows", json::array({json::array({"Social Security (employer)", er_ss.dollars(), ""}),
                               json::array({"Medicare (employer)", er_med.dollars(), ""}),
                               json::array({"Federal unemployment (FUTA)", futa.dollars(), ""}),
                               json::array({"Michigan unemployment (UIA)", suta.dollars(), ""}),
                               json::array({"Total employer taxes", er_total.dollars(), ""})})}});

    sections.push_back(
        {{"heading", "Payment method"},
         {"kind", "kv"},
         {"rows", json::array({json::array({"Direct deposit", dd.dollars(),
                                            std::to_string(dd_count) + " employee(s)"}),
                               json::array({"Checks", checks.dollars(),
                                            std::to_string(check_count) + " employee(s)"})})}});

    // what the payroll owes the tax agencies, employee and employer shares together
    Cents federal, mi, city;
    for (std::size_t i : {2u, 3u, 4u, 5u})
        federal.v += totals[i].v;
    federal.v += er_ss.v + er_med.v;
    mi = totals[6];
    city = totals[7];
    Cents all;
    all.v = federal.v + mi.v + city.v + futa.v + suta.v;
    sections.push_back(
        {{"heading", "Tax liability"},
         {"kind", "kv"},
         {"rows",
          json::array({json::array({"Federal deposit (income tax, Social Security, Medicare)",
                                    federal.dollars(), ""}),
                       json::array({"Michigan income tax", mi.dollars(), ""}),
                       json::array({"City income tax", city.dollars(), ""}),
                       json::array({"Federal unemployment (FUTA)", futa.dollars(), ""}),
                       json::array({"Michigan unemployment (UIA)", suta.dollars(), ""}),
                       json::array({"Total", all.dollars(), ""})})}});

    // the sections that apply only to some payrolls: one row per line that has the figures
    struct Extra {
        const char* heading;
        std::vector<std::pair<const char*, const char*>> columns; // label, field
        bool hours_first;
    };
    const std::vector<Extra> extras = {
        {"Holidays", {{"Holiday hours", "holiday_hours"}, {"Holiday pay", "holiday_pay"}}, true},
        {"Holiday premium",
         {{"Hours worked on holidays", "hol_work_hours"}, {"Holiday premium", "hol_premium_pay"}},
         true},
        {"Corrections",
         {{"Correction pay", "corr_pay"}, {"Overpayment recovered", "overpay_recovery"}},
         false},
    };
    for (const auto& extra : extras) {
        json cols = json::array({"Employee"});
        for (const auto& c : extra.columns)
            cols.push_back(c.first);
        json extra_rows = json::array();
        std::vector<Cents> sums(extra.columns.size());
        for (const auto& l : lines) {
            bool any = false;
            for (const auto& c : extra.columns)
                any = any || std::fabs(rounding::r2(l.real(c.second))) >= 0.005;
            if (!any)
                continue;
            json row = json::array({text::strip(l.text("first_name") + " " + l.text("last_name"))});
            for (std::size_t i = 0; i < extra.columns.size(); ++i) {
                row.push_back(cents(l.real(extra.columns[i].second)));
                sums[i].add(l.real(extra.columns[i].second));
            }
            extra_rows.push_back(std::move(row));
        }
        if (extra_rows.empty())
            continue;
        json extra_totals = json::array({"Total"});
        for (const auto& t : sums)
            extra_totals.push_back(t.dollars());
        sections.push_back({{"heading", extra.heading},
                            {"kind", "table"},
                            {"columns", cols},
                            {"rows", extra_rows},
                            {"totals", extra_totals}});
    }

    return json{{"company", {{"name", company.text("name")}}},
                {"title", "Payroll Register"},
                {"subtitle", subtitle},
                {"sections", sections},
                {"notes", json::array()}};
}

} // namespace tw::reports
