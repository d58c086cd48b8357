// A whole pay group moving to another pay frequency: its salaries per paycheck converted so the
// yearly pay stays the same, and the amounts per paycheck that don't follow by themselves listed.
#include "engine/paygroups.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "store/audit.hpp"

namespace tw::paygroups {

namespace {

// The employee's per-paycheck amounts other than the salary, as short review lines.
std::vector<std::string> other_per_paycheck(db::Connection& conn, const db::Row& emp) {
    std::vector<std::string> out;
    if (double v = emp.real("step4c"); v != 0)
        out.push_back("extra federal withholding (W-4 step 4(c)) " + pay_money(v));
    if (double v = emp.real("mi_additional"); v != 0)
        out.push_back("extra Michigan withholding " + pay_money(v));
    if (double v = emp.real("er_hsa_per_period"); v != 0)
        out.push_back("employer HSA contribution " + pay_money(v));
    if (emp.text("vac_method") == "per_period")
        if (double v = emp.real("vac_rate"); v != 0)
            out.push_back(fmt::format("vacation earned per paycheck ({:.4g} hours)", v));
    const std::int64_t id = emp.integer("id");
    for (const auto& d : conn.query("SELECT name, amount, percent FROM deductions WHERE "
                                    "employee_id = ? ORDER BY id",
                                    {id}))
        if (d.real("amount") != 0 && d.real("percent") == 0)
            out.push_back("deduction \u201c" + d.text("name") + "\u201d " +
                          pay_money(d.real("amount")));
    for (const auto& g : conn.query("SELECT kind, name, amount, percent, levy_exempt FROM "
                                    "garnishments WHERE employee_id = ? AND active = 1 ORDER BY id",
                                    {id})) {
        const std::string name = g.text("name");
        if (g.text("kind") == "levy")
            out.push_back("IRS levy \u201c" + (name.empty() ? std::string("Form 668-W") : name) +
                          "\u201d exempt amount " + pay_money(g.real("levy_exempt")) +
                          " per pay period \u2014 look up the new figure in IRS Pub 1494 for the "
                          "new pay schedule");
        else if (g.real("amount") != 0 && g.real("percent") == 0)
            out.push_back("court order \u201c" + (name.empty() ? g.text("kind") : name) +
                          "\u201d " + pay_money(g.real("amount")));
    }
    return out;
}

} // namespace

std::vector<std::pair<std::string, std::string>>
convert_group(db::Connection& conn, std::int64_t company_id, std::int64_t gid,
              const std::string& old_freq, const std::string& new_freq, bool convert) {
    std::vector<std::pair<std::string, std::string>> msgs;
    if (old_freq.empty() || old_freq == new_freq)
        return msgs;
    std::vector<std::string> left;
    for (const auto& emp :
         conn.query("SELECT * FROM employees WHERE company_id = ? AND active = 1 AND "
                    "COALESCE(NULLIF(pay_group_id, ''), 0) = ? ORDER BY last_name, first_name",
                    {company_id, gid})) {
        const std::string name = text::strip(emp.text("first_name") + " " + emp.text("last_name"));
        const double sal = emp.real("salary_per_period");
        if (is_salaried(emp) && sal > 0) {
            if (!convert) {
                left.push_back(name);
            } else {
                const double stored_year = db::value_number(emp["salary_per_year"]).value_or(0.0);
                const auto [per, yearly] = convert_salary(sal, stored_year, old_freq, new_freq);
                conn.execute("UPDATE employees SET salary_per_period = ?, salary_per_year = ? "
                             "WHERE id = ?",
                             {per, yearly, emp.integer("id")});
                audit::ChangeOptions opt;
                opt.company_id = company_id;
                opt.employee_id = emp.integer("id");
                opt.kind_of = &audit::EMP_KINDS();
                opt.note = "Pay schedule changed to " + freq_words(new_freq);
                audit::log_changes(conn, "employee", emp.integer("id"), emp,
                                   {{"salary_per_period", per}, {"salary_per_year", yearly}}, opt);
                msgs.emplace_back("success",
                                  fmt::format("{}'s salary per paycheck changed from {} ({}) to {} "
                                              "({}), keeping {} a year.",
                                              name, pay_money(sal), freq_words(old_freq),
                                              pay_money(per), freq_words(new_freq),
                                              pay_money(yearly)));
            }
        }
        if (auto others = other_per_paycheck(conn, emp); !others.empty())
            msgs.emplace_back("warning",
                              fmt::format("Check {}'s other per-paycheck amounts, which don't "
                                          "change by themselves now that they are paid {}: {}.",
                                          name, freq_words(new_freq), text::join(others, "; ")));
    }
    if (!left.empty())
        msgs.emplace_back("warning",
                          fmt::format("Salaries per paycheck were left as they were for {}, so "
                                      "their yearly pay changes (paid {} now). Check them on "
                                      "their pages.",
                                      text::join(left, ", "), freq_words(new_freq)));
    return msgs;
}

} // namespace tw::paygroups
