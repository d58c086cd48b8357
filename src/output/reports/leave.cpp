/*
 * Lays out the leave figures as table sections, doing little arithmetic of its own beyond rounding
 * and a weeks-to-hours conversion. leave_report opens a read snapshot, finds the tax table and
 * sick policy for the date, then reads the employees once and hands those rows to the balances and
 * time bank builders. The personal days builder runs its own query, since it covers a narrower set
 * of people. The balances section is always present, and the other two are added with their notes
 * when they apply. The order of the pushes is the order of the report.
 */
#include "output/reports/leave.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/json_value.hpp"
#include "core/rounding.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/available.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/leave/vacation.hpp"
#include "engine/leave/vacation_average.hpp"
#include "engine/rules/timebank.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/holidaypay/balances.hpp"
#include "timekeeping/holidays/fields.hpp"

namespace tw::reports {

namespace {

namespace hf = holidays::fields;

// A cap as the tax table holds it: "72" for a whole number, "72.0" for one written with a point.
std::string as_held(const engine::TableFigure& f) {
    // The integer branch cuts off any fraction, so a figure of 72.5 prints in full only if
    // written_as_float is set for it.
    const nlohmann::ordered_json v =
        f.written_as_float ? nlohmann::ordered_json(f.value)
                           : nlohmann::ordered_json(static_cast<std::int64_t>(f.value));
    return json_value::str(v);
}

// Only the exact setting "carry" turns carry-over on. Any other text, blank included, is told as
// days expiring, and the cap is then not looked at.
std::string carry_words(const db::Row& company) {
    if (hf::text(company, "float_carryover") != "carry")
        return "none (unused days expire at year end)";
    // Asked before the number is read, so that an unset cap is told as no limit and not as a
    // number of days.
    if (hf::blank(company, "float_carry_cap"))
        return "all unused days";
    return fmt::format("up to {:g} days", hf::number(company, "float_carry_cap"));
}

// Keeps the order of the rows. Both bulk reads, for leave and for the time bank, take their
// employees from here.
std::vector<std::int64_t> ids_of(const db::Rows& people) {
    std::vector<std::int64_t> out;
    out.reserve(people.size());
    for (const auto& emp : people)
        out.push_back(emp.integer("id"));
    return out;
}

// Gives one row per person in `people`, in their order. `any_weeks` is only ever raised to true
// here, so the caller must start it at false; it tells the caller whether the note on weeks is
// needed.
Section balances(db::Connection& conn, const db::Row& company, const db::Rows& people,
                 const std::string& as_of, const engine::SickPolicy& policy, bool& any_weeks) {
    // There is no totals row: the vacation columns can hold weeks for one person and hours for the
    // next, so their sum would mean nothing.
    Section s{"Balances (sick in hours; vacation in the unit shown)",
              SectionKind::table,
              {"Employee", "Sick carry-in/adj", "Sick accrued", "Sick used", "Sick balance",
               "Vac unit", "Vac carry-in/adj", "Vac accrued", "Vac used", "Vac balance",
               "Vac balance ~hrs"},
              {},
              std::nullopt};
    // One set of sick caps serves everyone, while the vacation cap is worked out for each employee
    // inside the loop.
    const engine::CarryoverCap sick_caps(policy.carryover_caps);
    const bool frontload = policy.method == "frontload";
    // Everyone's tallies in one pass; a sick bank shared across the employer's companies is
    // still read for its own employee.
    const engine::BothLeaveTallies read =
        engine::both_leave_tallies_for(conn, ids_of(people), as_of, std::nullopt);
    for (const auto& emp : people) {
        // Both summaries get the address of tallies in `read`, so it has to stay alive for the
        // whole loop. Front-loading is passed for sick time only; vacation passes false.
        const auto sick =
            engine::leave_summary(conn, emp, engine::LeaveKind::sick, as_of, sick_caps, frontload,
                                  std::nullopt, true, &read.sick);
        const auto vac = engine::leave_summary(conn, emp, engine::LeaveKind::vacation, as_of,
                                               engine::vacation_cap(emp), false, std::nullopt, true,
                                               &read.vacation);
        const bool weeks = db::column_text(emp, "vac_method") == engine::VAC_WEEKS;
        // Balances as they can be used in full, with parts that add up to them.
        const auto told = [](const engine::LeaveSummary& b) {
            // The five figures go in together because they must agree after rounding. The table
            // below uses these stated figures and never the raw summary.
            return engine::stated_leave({b.carry_in, b.adjustments, b.accrued, b.used, b.balance});
        };
        const engine::StatedLeave sick_told = told(sick), vac_told = told(vac);
        // Stays empty for someone tracked in hours, whose balance column already is the figure in
        // hours.
        std::string hours;
        if (weeks) {
            any_weeks = true;
            const double avg =
                engine::vacation_average(conn, engine::read_vacation_company(company),
                                         engine::read_vacation_employee(emp), as_of)
                    .avg;
            // Multiplies the stated balance, so the hours agree with the weeks printed beside
            // them: 1.5 weeks at an average of 32 hours gives "48.00".
            hours = fmt::format("{:.2f}", rounding::r2_times(vac_told.balance, avg));
        }
        // Carry-in and adjustments share one column. Their sum is rounded again because adding two
        // cent-rounded doubles can leave a binary remainder.
        s.rows.push_back({name(emp), rounding::r2(sick_told.start + sick_told.adjusted),
                          sick_told.earned, sick_told.used, sick_told.balance,
                          std::string(weeks ? "weeks" : "hours"),
                          rounding::r2(vac_told.start + vac_told.adjusted), vac_told.earned,
                          vac_told.used, vac_told.balance, hours});
    }
    return s;
}

// A row is written even for someone with no personal days, so that the birthday column can still
// be told. Being on the list does not mean having a grant.
Section personal_days(db::Connection& conn, const db::Row& company, int year) {
    Section s{fmt::format("Personal days and birthday holiday {} (days)", year),
              SectionKind::table,
              {"Employee", "Carried in", "Granted", "Used", "Paid out", "Personal days left",
               "Birthday left"},
              {},
              std::nullopt};
    const bool birthday_on = hf::on(company, "float_birthday");
    // Someone who left before the year began has no days in it.
    const db::Rows people =
        conn.query("SELECT * FROM employees WHERE company_id=? AND (term_date IS NULL OR "
                   "term_date='' OR term_date>=?) ORDER BY last_name, first_name, id",
                   {company.integer("id"), fmt::format("{}-01-01", year)});
    for (const auto& emp : people) {
        CellRow row{name(emp)};
        // Left empty when the personal day rules don't cover this person, which shows as blanks
        // and not as zeros: a zero would read as a balance used up.
        std::optional<holidays::FloatBalance> fb;
        if (holidays::personal_days_for(company, emp))
            fb = holidays::float_balance(conn, company, emp, year);
        if (fb) {
            for (double v : {fb->carried, fb->grant, fb->used, fb->paid_out, fb->balance})
                row.emplace_back(v);
        } else {
            // The count must match the five figures of the other branch, or the birthday cell
            // would slide under the wrong heading.
            for (int i = 0; i < 5; ++i)
                row.emplace_back(std::string());
        }
        // Without a birthday balance the cell tells two cases apart: "off" when the company
        // doesn't give the holiday, blank when it does but this person has no balance.
        if (const auto bb = holidays::birthday_balance(conn, company, emp, year))
            row.emplace_back(bb->balance);
        else
            row.emplace_back(std::string(birthday_on ? "" : "off"));
        s.rows.push_back(std::move(row));
    }
    return s;
}

// Returns nothing when no one has a row, so the caller can leave out both the section and its
// note.
std::optional<Section> time_bank(db::Connection& conn, const db::Row& company,
                                 const db::Rows& people, const std::string& as_of) {
    Section s{"Time bank (after tax), held for employees",
              SectionKind::table,
              {"Employee", "Set aside", "Paid back", "In the bank $", "About hours"},
              {},
              std::nullopt};
    const bool bank_on = timebank::on(company);
    // Everyone's paychecks with money in or out in one pass, each balance counting those paid
    // by the day asked for.
    const timebank::LinesByEmployee read = timebank::lines_by_employee(conn, ids_of(people));
    // Dates written YYYY-MM-DD sort as text in calendar order, so a plain string comparison works.
    // A paycheck dated on the day itself counts.
    const std::string through = as_of.substr(0, 10);
    for (const auto& emp : people) {
        std::vector<timebank::Line> paid;
        if (const auto found = read.find(emp.integer("id")); found != read.end())
            for (const auto& l : found->second)
                if (l.pay_date <= through)
                    paid.push_back(l);
        // Someone without paychecks in the bank gets the balance of an empty list, and can still
        // earn a row below through a choice on file.
        const timebank::Balance b = timebank::balance_of(paid);
        // Money still held or ever put in keeps its row after the company stops the bank; a
        // choice alone only while the bank is on.
        if (b.amount > 0 || b.put_in > 0 || (bank_on && !db::column_text(emp, "tb_mode").empty()))
            s.rows.push_back({name(emp), b.put_in, b.taken, b.amount,
                              rounding::half_even_on_binary(b.hours, 2)});
    }
    if (s.rows.empty())
        return std::nullopt;
    return s;
}

} // namespace

Report leave_report(db::Connection& conn, const db::Row& company, const std::string& as_of) {
    // Parsed before the snapshot opens, so a malformed date throws before anything is read.
    const dates::Date day = dates::parse_date(as_of);
    const int year = hf::year_of(day);
    // Must stay ahead of the first query and live to the end of the function; otherwise a payroll
    // finalized midway could show in one section and not in another.
    db::ReadSnapshot one_state(conn);

    const auto table = taxtables::table_for_date(conn, as_of);
    const engine::SickPolicy policy = engine::sick_policy(conn, company, table.data, day);
    Report r =
        base(company, "Sick & Vacation Balances",
             fmt::format("As of {}  |  ESTA: {}, usage cap {} hrs/yr, carryover cap {} "
                         "hrs, method {}",
                         as_of, policy.size ? policy.size->label : std::string(),
                         as_held(policy.usage_cap), as_held(policy.carryover_cap), policy.method));

    // There is no filter on the leaving date, so people who have left keep their rows in the
    // balances and the time bank.
    const db::Rows people =
        conn.query("SELECT * FROM employees WHERE company_id=? ORDER BY last_name, first_name, id",
                   {company.integer("id")});
    bool any_weeks = false;
    r.sections.push_back(balances(conn, company, people, as_of, policy, any_weeks));

    // Either setting brings in the section, because personal days and the birthday holiday share
    // one table.
    if (holidays::personal_days_on(&conn, company) || hf::on(company, "float_birthday")) {
        r.sections.push_back(personal_days(conn, company, year));
        r.notes.push_back("Personal days: carry-over " + carry_words(company) +
                          "; used = approved personal day requests this year. Birthday blank = "
                          "no birthday on the employee's page.");
    }
    if (auto bank = time_bank(conn, company, people, as_of)) {
        r.sections.push_back(std::move(*bank));
        r.notes.push_back("Time bank: money employees asked to have set aside from their pay "
                          "after tax; the business owes it to them until it is paid back "
                          "(finalized payrolls up to this date).");
    }
    if (any_weeks)
        r.notes.push_back("Vacation tracked in weeks: '~hrs' = balance in weeks x the employee's "
                          "current average weekly hours (basis hours / divisor).");
    return r;
}

} // namespace tw::reports
