#include "engine/paygroups.hpp"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/vocabulary.hpp"
#include "store/id_lists.hpp"

namespace tw::paygroups {
namespace {

std::string freq_of(const db::Row& company) {
    std::string f = company.has("pay_frequency") ? company.text("pay_frequency") : "";
    return f.empty() ? "weekly" : f;
}

} // namespace

std::int64_t id_of(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return std::isfinite(*d) ? static_cast<std::int64_t>(*d) : MAIN;
    if (const auto* s = std::get_if<std::string>(&v))
        return numbers::read_int(*s).value_or(MAIN);
    return MAIN;
}

bool has_groups(db::Connection& conn, std::int64_t company_id) {
    return conn
        .query_one("SELECT 1 FROM pay_groups WHERE company_id=? AND active=1 LIMIT 1", {company_id})
        .has_value();
}

std::optional<Group> get_group(db::Connection& conn, const db::Row& company, std::int64_t gid) {
    const std::int64_t cid = company.integer("id");
    if (gid == MAIN) {
        Group g;
        g.company_id = cid;
        g.name = text::strip(company.has("pay_group_name") ? company.text("pay_group_name") : "");
        if (g.name.empty())
            g.name = has_groups(conn, cid) ? MAIN_NAME_MULTI : MAIN_NAME;
        g.pay_frequency = freq_of(company);
        return g;
    }
    auto row = conn.query_one("SELECT * FROM pay_groups WHERE id=? AND company_id=?", {gid, cid});
    if (!row)
        return std::nullopt;
    Group g;
    g.id = gid;
    g.company_id = cid;
    g.name = row->text("name");
    g.pay_frequency = row->text("pay_frequency");
    g.active = row->integer("active", 0) != 0;
    g.main = false;
    return g;
}

std::string group_name(db::Connection& conn, const db::Row& company, std::int64_t gid) {
    auto g = get_group(conn, company, gid);
    return g ? g->name : "(removed group)";
}

db::Row with_frequency(const db::Row& company, const std::string& freq) {
    if (freq.empty())
        return company;
    if (company.has("pay_frequency")) {
        db::Row copy = company;
        copy.at("pay_frequency") = freq;
        return copy;
    }
    auto columns = std::make_shared<std::vector<std::string>>(company.columns());
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < company.size(); ++i)
        values.push_back(company[i]);
    columns->push_back("pay_frequency");
    values.emplace_back(freq);
    return db::Row(std::move(columns), std::move(values));
}

std::optional<std::int64_t> run_group(const db::Row& run) {
    std::string type = run.has("run_type") ? run.text("run_type") : "";
    if (type.empty())
        type = "regular";
    const db::Value none;
    const db::Value& v = run.has("pay_group_id") ? run["pay_group_id"] : none;
    const bool empty = std::holds_alternative<std::monostate>(v) ||
                       (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty());
    if (empty)
        return type == "bonus" ? std::nullopt : std::optional<std::int64_t>(MAIN);
    return id_of(v);
}

db::Row company_for_run(db::Connection& conn, const db::Row& run,
                        const std::optional<db::Row>& company) {
    db::Row co;
    if (company) {
        co = *company;
    } else {
        auto read = db::get_company(conn, run.integer("company_id"));
        if (!read)
            throw std::invalid_argument("the payroll's company does not exist");
        co = *read;
    }
    auto gid = run_group(run);
    if (!gid || *gid == MAIN)
        return co;
    auto g = get_group(conn, co, *gid);
    if (!g)
        return co;
    return with_frequency(co, g->pay_frequency);
}

db::Row company_for_employee(db::Connection& conn, const db::Row& company, const db::Row& emp,
                             std::map<std::int64_t, db::Row>& cache) {
    const std::int64_t gid = emp.has("pay_group_id") ? id_of(emp["pay_group_id"]) : MAIN;
    if (gid == MAIN)
        return company;
    if (auto hit = cache.find(gid); hit != cache.end())
        return hit->second;
    auto g = get_group(conn, company, gid);
    db::Row co = g ? with_frequency(company, g->pay_frequency) : company;
    cache.emplace(gid, co);
    return co;
}

std::pair<std::string, db::Params> member_sql(std::optional<std::int64_t> gid,
                                              const std::string& alias) {
    if (!gid)
        return {"", {}};
    return {" AND COALESCE(NULLIF(" + alias + ".pay_group_id,''),0)=?", {*gid}};
}

std::optional<db::Row> last_regular_run(db::Connection& conn, std::int64_t company_id,
                                        std::int64_t gid,
                                        const std::vector<std::string>& statuses) {
    if (statuses.empty())
        return std::nullopt;
    db::Params params{company_id};
    params.insert(params.end(), statuses.begin(), statuses.end());
    params.push_back(gid);
    return conn.query_one(
        "SELECT * FROM payroll_runs WHERE company_id=? AND status IN (" +
            db::placeholders(statuses.size()) +
            ") AND COALESCE(NULLIF(run_type,''),'regular') NOT IN ('bonus','imported') AND "
            "COALESCE(NULLIF(pay_group_id,''),0)=? ORDER BY period_end DESC LIMIT 1",
        params);
}

std::string run_label(db::Connection& conn, const db::Row& company, const db::Row& run,
                      LabelCache& cache) {
    const std::int64_t cid = company.integer("id");
    if (!cache.multi)
        cache.multi = has_groups(conn, cid) ||
                      conn.query_one("SELECT 1 FROM payroll_runs WHERE company_id=? AND "
                                     "COALESCE(NULLIF(pay_group_id,''),0)<>0 LIMIT 1",
                                     {cid})
                          .has_value();
    if (!*cache.multi)
        return "";
    auto gid = run_group(run);
    if (!gid)
        return MAIN_NAME;
    auto it = cache.names.find(*gid);
    if (it == cache.names.end())
        it = cache.names.emplace(*gid, group_name(conn, company, *gid)).first;
    return it->second;
}

bool is_salaried(const db::Row& emp) {
    std::string t = emp.has("pay_type") ? emp.text("pay_type") : "";
    if (t.empty())
        t = "hourly";
    return t.rfind("salary", 0) == 0;
}

std::vector<Group> all_groups(db::Connection& conn, const db::Row& company, bool active_only) {
    std::vector<Group> out;
    if (auto main_group = get_group(conn, company, MAIN))
        out.push_back(*main_group);
    const std::int64_t cid = company.integer("id");
    for (const auto& r :
         conn.query(std::string("SELECT id, name, pay_frequency, active FROM pay_groups WHERE "
                                "company_id=?") +
                        (active_only ? " AND active=1" : "") + " ORDER BY sort, id",
                    {cid})) {
        Group g;
        g.id = r.integer("id");
        g.company_id = cid;
        g.name = r.text("name");
        g.pay_frequency = r.text("pay_frequency");
        g.active = r.integer("active", 0) != 0;
        g.main = false;
        out.push_back(g);
    }
    return out;
}

std::int64_t default_group(db::Connection& conn, const db::Row& company,
                           const std::string& pay_type) {
    const char* column =
        pay_type.rfind("salary", 0) == 0 ? "pg_default_salary" : "pg_default_hourly";
    const std::int64_t want =
        numbers::whole_number(db::value_json(company.has(column) ? company[column] : db::Value()));
    if (want == MAIN)
        return MAIN;
    auto row =
        conn.query_one("SELECT id FROM pay_groups WHERE id = ? AND company_id = ? AND active = 1",
                       {want, company.integer("id")});
    return row ? want : MAIN;
}

std::optional<db::Row> draft_blocking_move(db::Connection& conn, std::int64_t company_id,
                                           std::int64_t emp_id, std::int64_t new_gid) {
    for (const auto& run :
         conn.query("SELECT r.* FROM payroll_runs r WHERE r.status = 'draft' AND "
                    "r.company_id = ? AND EXISTS (SELECT 1 FROM run_inputs i WHERE "
                    "i.run_id = r.id AND i.employee_id = ?)",
                    {company_id, emp_id})) {
        const auto group = run_group(run);
        if (group && *group != new_gid)
            return run;
    }
    return std::nullopt;
}

const std::map<std::string, std::string>& FREQ_WORDS() {
    static const std::map<std::string, std::string> m = {{"weekly", "weekly"},
                                                         {"biweekly", "every two weeks"},
                                                         {"semimonthly", "twice a month"},
                                                         {"monthly", "monthly"}};
    return m;
}

int periods_of(const std::string& freq) {
    auto it = engine::FREQ_PERIODS().find(freq.empty() ? "weekly" : freq);
    return it == engine::FREQ_PERIODS().end() ? 52 : it->second;
}

std::string freq_words(const std::string& freq) {
    auto it = FREQ_WORDS().find(freq);
    return it == FREQ_WORDS().end() ? freq : it->second;
}

std::string pay_money(double amount) {
    const double r = rounding::r2(amount);
    return (r < 0 ? "-$" : "$") + money::grouped(std::fabs(r));
}

std::pair<double, double> convert_salary(double salary_per_period, double salary_per_year,
                                         const std::string& old_freq, const std::string& new_freq) {
    double yearly = rounding::r2(salary_per_period * periods_of(old_freq));
    if (salary_per_year > 0 && std::fabs(salary_per_year - yearly) <= 1.0)
        yearly = rounding::r2(salary_per_year);
    auto known = [](const std::string& f) {
        return engine::FREQ_PERIODS().count(f.empty() ? "weekly" : f) > 0;
    };
    if (!known(old_freq) || !known(new_freq))
        return {rounding::r2(salary_per_period), yearly};
    return {rounding::r2(yearly / periods_of(new_freq) + 0.000000001), yearly};
}

} // namespace tw::paygroups
