/*
 * Builds a complete demo company by running real payrolls through the engine. setup stores the
 * company and its people in one commit; then for each weekly pay date a run is created, its hours
 * are drawn from a seeded generator, and the run is finalized before the next one reads leave
 * balances. The last run is then corrected, its bank file made, and extras adds time off and the
 * prior year's wages. These steps commit as they go, so a failure leaves a partial company behind,
 * which remove_partial_demo or the catch in reset_demo takes away.
 */
#include "output/demo_company.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/demo.hpp"
#include "engine/leave/balances.hpp"
#include "engine/prior/prior.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/setup.hpp"
#include "engine/run/void.hpp"
#include "output/ach/bank_files.hpp"
#include "store/companies.hpp"
#include "store/fieldcrypt.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/schedule.hpp"

namespace tw::seed {

namespace {

using Cols = std::vector<std::pair<std::string, db::Value>>;

// These three helpers fix the stored type where the value is written: whole(1) goes in as an
// integer, real(45.0) as a floating-point number.
db::Value text(const char* s) {
    return db::Value(std::string(s));
}
db::Value whole(std::int64_t n) {
    return db::Value(n);
}
db::Value real(double x) {
    return db::Value(x);
}

// Table and column names are joined into the SQL and have to be names fixed in code; values are
// bound. Columns "name" and "ein" give "(name, ein) VALUES (?, ?)". The id is read straight after
// the insert, before another insert on the connection can replace it. Committing is left to the
// owner of tx.
std::int64_t insert(db::Transaction& tx, db::Connection& conn, const std::string& table,
                    const Cols& cols) {
    std::string names, marks;
    db::Params params;
    for (const auto& [name, value] : cols) {
        names += (names.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(value);
    }
    tx.execute("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", params);
    return conn.last_insert_rowid();
}

// Seven hour numbers, Monday first, as the days of a saved week.
schedule::Week week_of(const std::array<double, 7>& hours) {
    schedule::Week w;
    for (std::size_t d = 0; d < 7; ++d) {
        // Zero hours makes a day off with no hours set, not a fixed day of 0: 8, 8, 8, 8, 4, 0, 0
        // gives five fixed days and two off.
        if (hours[d] != 0) {
            w[d].kind = schedule::FIXED;
            w[d].hours = hours[d];
        } else {
            w[d].kind = schedule::OFF;
            w[d].hours.reset();
        }
    }
    return w;
}

db::Value json_value(const nlohmann::ordered_json& v) {
    if (v.is_null())
        return db::Value();
    // Integers are tested before numbers in general, because is_number is true for both and would
    // store a whole 8 as 8.0.
    if (v.is_number_integer())
        return db::Value(v.get<std::int64_t>());
    if (v.is_number())
        return db::Value(v.get<double>());
    if (v.is_boolean())
        return db::Value(std::int64_t{v.get<bool>() ? 1 : 0});
    // An array or object is kept as its JSON text.
    return db::Value(v.is_string() ? v.get<std::string>() : v.dump());
}

// The week stands apart from the plain columns because setup turns it into several of them.
struct Person {
    Cols cols;
    std::array<double, 7> week;
};

// The three made-up people, in id order: their order is their index in the payroll loop.
std::vector<Person> people() {
    // Other code counts on this order by index: the first person gets the 401(k) and the prior
    // year's wages, the second the health deduction, the bonus of the corrected run and a separate
    // draw of hours, the third the uniform deduction. Opening balances in setup are arrays of
    // three, so another person needs an entry there as well as a place at the end here.
    return {
        {{{"first_name", text("Rosa")},
          {"last_name", text("Delgado")},
          {"email", text("rosa.delgado@example.com")},
          {"email_stubs", whole(1)},
          {"address", text("45 Elm St")},
          {"city", text("Lansing")},
          {"zip", text("48912")},
          {"ssn", text("000-12-3401")},
          {"ssn_last4", text("3401")},
          {"hire_date", text("2023-03-06")},
          {"hourly_rate", real(22.5)},
          {"filing_status", text("single")},
          {"mi_exemptions", whole(1)},
          {"fit_extra_pct", real(2.5)},
          {"mi_extra_pct", real(1.0)},
          {"city_name", text("Lansing")},
          {"city_resident", whole(1)},
          {"city_exemptions", whole(1)},
          {"vac_method", text("per_hour")},
          {"vac_rate", real(0.0385)},
          {"vac_max_balance", real(120)},
          {"vac_carryover_cap", real(40)}},
         {8, 8, 8, 8, 8, 0, 0}},
        {{{"first_name", text("Owen")},
          {"last_name", text("Fletcher")},
          {"address", text("802 Oak Ave")},
          {"city", text("DeWitt")},
          {"zip", text("48820")},
          {"ssn", text("000-34-5602")},
          {"ssn_last4", text("5602")},
          {"hire_date", text("2024-06-17")},
          {"hourly_rate", real(18.0)},
          {"filing_status", text("married_jointly")},
          {"w4_children", whole(2)},
          {"step3", real(4400)},
          {"mi_exemptions", whole(4)},
          {"city_name", text("Lansing")},
          {"city_resident", whole(0)},
          {"city_exemptions", whole(4)},
          {"vac_method", text("per_period")},
          {"vac_rate", real(1.54)},
          {"vac_max_balance", real(80)},
          {"vac_carryover_cap", db::Value()}},
         {8, 8, 8, 8, 4, 0, 0}},
        {{{"first_name", text("Nadia")},
          {"last_name", text("Kapoor")},
          {"email", text("nadia.kapoor@example.com")},
          {"email_stubs", whole(1)},
          {"address", text("17 Maple Ln")},
          {"city", text("Okemos")},
          {"zip", text("48864")},
          {"ssn", text("000-56-7803")},
          {"ssn_last4", text("7803")},
          {"hire_date", text("2021-09-01")},
          {"hourly_rate", real(28.0)},
          {"filing_status", text("head_of_household")},
          {"w4_children", whole(1)},
          {"step3", real(2200)},
          {"mi_exemptions", whole(2)},
          {"city_name", text("Lansing")},
          {"city_resident", whole(0)},
          {"city_exemptions", whole(2)},
          {"vac_method", text("annual")},
          {"vac_rate", real(80)},
          {"vac_max_balance", real(120)},
          {"vac_carryover_cap", real(40)}},
         {8, 8, 8, 8, 8, 0, 0}},
    };
}

// Answers the column names the table really has, for setup to filter by. SQLite gives no rows for
// a table that doesn't exist, so the set is then empty.
std::set<std::string> columns_of(db::Connection& conn, const std::string& table) {
    std::set<std::string> out;
    for (const auto& r : conn.query("PRAGMA table_info(" + table + ")"))
        out.insert(r.text("name"));
    return out;
}

// The company, its people, their deductions, accounts and opening balances; one commit.
std::pair<std::int64_t, std::vector<std::int64_t>> setup(db::Connection& conn) {
    const auto dk = fieldcrypt::dk_of(conn).value_or("");
    // Used for the check and bank account numbers; the employees' SSNs are sealed with the same
    // key in their own loop below.
    auto sealed = [&](const char* plain) { return fieldcrypt::seal_value(text(plain), dk); };
    db::Transaction tx(conn);
    const std::int64_t co = insert(tx, conn, "companies",
                                   {{"name", text(DEMO_NAME)},
                                    {"address", text("123 Demo Street")},
                                    {"city", text("Lansing")},
                                    {"state", text("MI")},
                                    {"zip", text("48933")},
                                    {"phone", text("(517) 555-0100")},
                                    {"ein", text("00-0000000")},
                                    {"mi_withholding_acct", text("00-0000000")},
                                    {"mi_uia_acct", text("0000000000")},
                                    {"suta_rate", real(0.027)},
                                    {"pay_frequency", text("weekly")},
                                    {"depositor_schedule", text("monthly")},
                                    {"mi_filing_frequency", text("monthly")},
                                    {"is_demo", whole(1)},
                                    {"feature_city_tax", whole(1)},
                                    {"feature_direct_deposit", whole(1)},
                                    {"feature_checks", whole(1)},
                                    {"ach_immediate_destination", text("072000326")},
                                    {"ach_destination_name", text("DEMO BANK")},
                                    {"ach_immediate_origin", text("1000000000")},
                                    {"ach_origin_name", text("CEDAR HOLLOW OVENS")},
                                    {"ach_company_id", text("1000000000")},
                                    {"ach_odfi_routing", text("072000326")},
                                    {"check_next_number", whole(5001)},
                                    {"check_bank_name", text("Demo Community Bank")},
                                    {"check_bank_address", text("Lansing, MI")},
                                    {"check_routing", sealed("072000326")},
                                    {"check_account", sealed("123456789")},
                                    {"check_fraction", text("74-32/724")}});
    // Only the sick-time settings of a new company; the rest keep their schema defaults (a
    // workweek start left unset follows the Monday-to-Sunday periods).
    std::string sets;
    db::Params params;
    for (const auto& [column, value] : db::NEW_COMPANY_DEFAULTS) {
        const std::string name(column);
        if (name != "sick_midyear_mode" && name != "sick_prorate_method" &&
            name != "esta_increase_timing")
            continue;
        sets += (sets.empty() ? "" : ", ") + name + " = ?";
        // The defaults hold values of more than one type: an integer stays one, and anything else
        // is made into a string before it is bound.
        params.push_back(std::visit(
            [](const auto& v) {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::int64_t>)
                    return db::Value(v);
                else
                    return db::Value(std::string(v));
            },
            value));
    }
    // Bound last because the mark in the WHERE comes after those in the SET.
    params.push_back(whole(co));
    tx.execute("UPDATE companies SET " + sets + " WHERE id = ?", params);

    const auto columns = columns_of(conn, "employees");
    std::vector<std::int64_t> ids;
    for (auto& p : people()) {
        const schedule::Week w = week_of(p.week);
        Cols cols;
        // Only the full SSN is sealed; ssn_last4 goes in as plain text beside it.
        for (auto& [k, v] : p.cols)
            cols.emplace_back(k, k == "ssn" ? fieldcrypt::seal_value(v, dk) : v);
        // The week is stored as a whole and also as the columns derived from it. Both come from
        // the same w, so they agree.
        cols.emplace_back("week_schedule", db::Value(schedule::dumps(w)));
        const nlohmann::ordered_json derived = schedule::derived_columns(w);
        for (const auto& [k, v] : derived.items())
            cols.emplace_back(k, json_value(v));
        Cols kept{{"company_id", whole(co)}};
        // A name the employees table lacks is dropped without an error. This lets derived values
        // with no column of their own pass, but it also means a misspelled column in people()
        // simply goes missing.
        for (auto& c : cols)
            if (columns.count(c.first))
                kept.push_back(std::move(c));
        ids.push_back(insert(tx, conn, "employees", kept));
    }
    insert(tx, conn, "deductions",
           {{"employee_id", whole(ids[0])},
            {"name", text("401(k)")},
            {"type", text("pretax_401k")},
            {"percent", real(4.0)}});
    insert(tx, conn, "deductions",
           {{"employee_id", whole(ids[1])},
            {"name", text("Health ins (Sec 125)")},
            {"type", text("pretax_125")},
            {"amount", real(45.0)}});
    insert(tx, conn, "deductions",
           {{"employee_id", whole(ids[2])},
            {"name", text("Uniform")},
            {"type", text("posttax")},
            {"amount", real(5.0)}});
    // `who` is an index into ids, not an employee id. The first person has two accounts, a fixed
    // 100 to savings at priority 1 and the remainder to checking at priority 2; the second person
    // has none.
    struct Account {
        std::size_t who;
        const char *routing, *account, *type, *split;
        double value;
        std::int64_t priority;
    };
    for (const Account& a : {Account{0, "072000326", "5551234567", "savings", "amount", 100, 1},
                             Account{0, "072000326", "5559876543", "checking", "remainder", 0, 2},
                             Account{2, "021000021", "0007788990", "checking", "remainder", 0, 1}})
        insert(tx, conn, "bank_accounts",
               {{"employee_id", whole(ids[a.who])},
                {"routing", sealed(a.routing)},
                {"account", sealed(a.account)},
                {"acct_type", text(a.type)},
                {"split_type", text(a.split)},
                {"split_value", real(a.value)},
                {"priority", whole(a.priority)},
                {"prenote_status", text("verified")}});
    const double sick[] = {12, 8, 20}, vacation[] = {24, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        insert(tx, conn, "leave_adjustments",
               {{"employee_id", whole(ids[i])},
                {"kind", text("sick")},
                {"adj_date", text("2026-01-01")},
                {"hours", real(sick[i])},
                {"note", text("Opening balance (carryover from 2025)")}});
        // A zero opening balance for vacation gets no row, so only the first person has one; sick
        // time is added for all three.
        if (vacation[i] != 0)
            insert(tx, conn, "leave_adjustments",
                   {{"employee_id", whole(ids[i])},
                    {"kind", text("vacation")},
                    {"adj_date", text("2026-01-01")},
                    {"hours", real(vacation[i])},
                    {"note", text("Opening balance")}});
    }
    // Committed before the payroll loop starts, as set_line there opens a transaction of its own.
    tx.commit();
    return {co, ids};
}

// Counts the listed holidays from start to end, both days included, at 8 hours each: two in one
// period give 16. The dates are compared as ISO text, which sorts in date order.
double holiday_hours(const std::string& start, const std::string& end) {
    int n = 0;
    for (const auto& d : HOLIDAYS_2026)
        if (d >= start && d <= end)
            ++n;
    return 8.0 * n;
}

// This updates a line and doesn't add one, so the run must already hold a row for the employee;
// without it the statement matches nothing and the hours are lost without an error.
void set_line(db::Connection& conn, std::int64_t run, std::int64_t emp, const WeekHours& h,
              double holiday) {
    db::Transaction tx(conn);
    tx.execute(
        "UPDATE run_inputs SET hours_wk1 = ?, sick_hours = ?, vacation_hours = ?, "
        "holiday_hours = ? WHERE run_id = ? AND employee_id = ?",
        {real(h.worked), real(h.sick), real(h.vacation), real(holiday), whole(run), whole(emp)});
    tx.commit();
}

double cents(double x) {
    return rounding::half_even_on_binary(x, 2);
}

// What the demo adds after its payrolls: time off after the last one, and the first person's
// pay of the year before from the bakery's old payroll program.
void extras(db::Connection& conn, std::int64_t co, const std::vector<std::int64_t>& ids,
            dates::Date through) {
    const auto company = db::get_company(conn, co);
    if (!company)
        throw std::runtime_error("The demo company disappeared while it was being built.");
    // Finds the first Monday after the last payroll. From a Friday, day 4 with Monday as 0, it is
    // 3 days on. From a Monday the remainder is 0 and becomes 7, so the requests start after that
    // day and not on it.
    int d = numbers::pymod(7 - dates::weekday(through), 7);
    if (d == 0)
        d = 7;
    const dates::Date monday = through + std::chrono::days(d);
    const std::string decided = dates::iso(through) + " 12:00:00";
    // `from` and `to` are days counted from that Monday, both included. 35 to 36 is the Monday and
    // Tuesday five weeks later, hence 16 hours; 70 to 72 is three days and 24 hours; 0 to 0 is the
    // one sick day of 8. The amounts are written by hand and have to be changed with the days.
    struct Request {
        std::size_t who;
        const char* kind;
        int from, to;
        double amount;
        const char* status;
        bool decided;
        const char *source, *by, *note;
    };
    {
        // The block closes this transaction before the calls below that store the prior year's
        // wages.
        db::Transaction tx(conn);
        for (const Request& r :
             {Request{2, "vacation", 35, 36, 16, "pending", false, "", "", "Family visit"},
              Request{1, "vacation", 70, 72, 24, "approved", true, "", "", "Holiday trip"},
              Request{1, "sick", 0, 0, 8, "approved", true, "callin", "Demo",
                      "Called in sick (demo)"}})
            insert(tx, conn, "time_off_requests",
                   {{"company_id", whole(co)},
                    {"employee_id", whole(ids[r.who])},
                    {"kind", text(r.kind)},
                    {"start_date", db::Value(dates::iso(monday + std::chrono::days(r.from)))},
                    {"end_date", db::Value(dates::iso(monday + std::chrono::days(r.to)))},
                    {"amount", real(r.amount)},
                    {"unit", text("hours")},
                    {"note", text(r.note)},
                    {"status", text(r.status)},
                    {"decided_at", r.decided ? db::Value(decided) : db::Value()},
                    {"source", text(r.source)},
                    {"recorded_by", text(r.by)},
                    {"requested_amount", real(r.amount)}});
        tx.commit();
    }

    // The year before the last payroll's: a last pay date in 2026 puts these wages in 2025.
    const int year = static_cast<int>(std::chrono::year_month_day(through).year()) - 1;
    const double gross[] = {11250.0, 11925.0, 12150.0, 12600.0};
    for (int q = 1; q <= 4; ++q) {
        const double g = gross[q - 1];
        // Social Security and Medicare are figured on the full gross, federal and state tax on the
        // gross less the 401(k). For the first quarter, 11250 less 450 leaves 10800 of federal
        // wages, with 918 of federal tax, while Social Security is 697.50 on the whole 11250.
        const double k401 = cents(g * 0.04);
        const double fit_wages = cents(g - k401);
        prior::Period p;
        p.amounts = {{"gross", g},
                     {"ded_401k", k401},
                     {"fit_wages", fit_wages},
                     {"fit", cents(fit_wages * 0.085)},
                     {"ss_wages", g},
                     {"ss", cents(g * 0.062)},
                     {"med_wages", g},
                     {"medicare", cents(g * 0.0145)},
                     {"state_wages", fit_wages},
                     {"mi_tax", cents(std::max(0.0, fit_wages - 1450) * 0.0425)}};
        p.city_name = "";
        // Each quarter is brought in as one period ending on the quarter's last day.
        p.through_date = dates::iso(dates::quarter_bounds(year, q).second);
        p.note = "Uploaded from the bakery's old payroll program (demo)";
        prior::import_period(conn, *company, ids[0], year, q, p);
    }
    // Has to follow the four imports, since it adds up the rows they stored.
    const auto futa = conn.query_one(
        "SELECT COALESCE(SUM(futa), 0) AS t FROM prior_wages WHERE company_id = ? AND year = ?",
        {whole(co), whole(year)});
    const double futa_total = futa ? db::number_or_zero(*futa, "t") : 0.0;
    for (int q = 1; q <= 4; ++q) {
        // The deposits are set to the very liability of the imported rows, so they match it in
        // each quarter. The year's FUTA is entered whole in the fourth quarter and as 0 in the
        // other three.
        const double deposits = prior::employee_rows_liability(conn, co, year, q).first;
        prior::save_quarter(conn, co, year, q, std::nullopt, deposits,
                            q == 4 ? cents(futa_total) : 0.0,
                            "Paid by the old payroll program (demo)");
    }
    std::vector<std::pair<std::string, std::optional<double>>> paid;
    for (const auto& r : conn.query("SELECT month, SUM(mi_tax) AS t FROM prior_wages WHERE "
                                    "company_id = ? AND year = ? GROUP BY month ORDER BY month",
                                    {whole(co), whole(year)})) {
        const auto month = r.integer("month");
        // A row with month 0 can't make a monthly key and is passed over. The rest are recorded as
        // paid with exactly the Michigan tax withheld in that month.
        if (month != 0)
            paid.emplace_back(prior::mi_key(year, static_cast<int>(month), "month"),
                              db::number_or_zero(r, "t"));
    }
    prior::save_mi_paid(conn, co, paid);
}

} // namespace

// The order of the draws is part of the result: each takes the next numbers from the generator, so
// adding, removing or moving one changes the hours of everyone drawn after it.
WeekHours draw_hours(twister::Generator& gen, int index, double sick_balance,
                     double vacation_balance, double holiday_hours) {
    WeekHours h;
    // The chance is drawn before the balance is looked at; swapping the two tests would skip a
    // draw whenever the balance is short and shift all that follow.
    if (gen.uniform() < 0.06 && sick_balance >= 8)
        h.sick = 8;
    if (gen.uniform() < 0.05)
        h.vacation = 8.0 * gen.pick(std::vector<int>{1, 2, 3});
    // Cuts vacation to the whole days the balance covers: 24 hours drawn against a balance of 21
    // gives floor(2.625) = 2 days, so 16 hours. A negative balance makes this negative, which the
    // next test turns to 0.
    h.vacation = std::min(h.vacation, 8.0 * std::floor(vacation_balance / 8.0));
    if (h.vacation < 0)
        h.vacation = 0;
    const int w = gen.pick(std::vector<int>{38, 40, 40, 40, 42, 44, 46, 48});
    // Time off and holidays come out of the week's total: 44 drawn with 8 sick and 8 holiday
    // leaves 28 worked. 38 with 8 sick, 24 vacation and 8 holiday would be -2 and is held at 0.
    h.worked = std::max(0.0, w - h.sick - h.vacation - holiday_hours);
    // The second person's total is drawn again from a list with shorter weeks and replaces the
    // first. The first draw has still been used up, so skipping it for this person would change
    // later hours.
    if (index == 1) {
        const int w2 = gen.pick(std::vector<int>{32, 36, 40, 40, 45});
        h.worked = std::max(0.0, w2 - h.sick - h.vacation - holiday_hours);
    }
    return h;
}

std::int64_t create_demo_company(db::Connection& conn, std::optional<dates::Date> through,
                                 const BeforeFinalize& before_finalize) {
    // `through` is the last pay date allowed. One before 2026-01-09 gives no payroll at all, and
    // the build then stops at the check for a finished payroll to correct.
    const dates::Date last = through.value_or(dates::parse_date(DEFAULT_THROUGH));
    const auto [co, ids] = setup(conn);

    // A fixed seed, so a build with the same last date draws the same sequence.
    twister::Generator gen({42});
    for (dates::Date pay = dates::parse_date("2026-01-09"); pay <= last;
         pay += std::chrono::days(7)) {
        // The period ends five days before pay day and is seven days long: pay on Friday
        // 2026-01-09 covers Monday 2025-12-29 to Sunday 2026-01-04.
        const dates::Date end = pay - std::chrono::days(5);
        engine::NewRun args;
        args.company_id = co;
        args.period_start = dates::iso(end - std::chrono::days(6));
        args.period_end = dates::iso(end);
        args.pay_date = dates::iso(pay);
        const std::int64_t run = engine::create_run(conn, args);
        const double holiday = holiday_hours(args.period_start, args.period_end);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto emp = conn.query_one("SELECT * FROM employees WHERE id = ?", {ids[i]});
            if (!emp)
                throw std::runtime_error("A demo employee disappeared while it was being built.");
            // Balances are read again for each run as of its pay date. The earlier runs are
            // finalized by then, so time off drawn in them can count against what is left.
            const double sick = engine::leave_summary(conn, *emp, engine::LeaveKind::sick,
                                                      args.pay_date, engine::CarryoverCap(40.0))
                                    .balance;
            const double vacation = engine::leave_summary(conn, *emp, engine::LeaveKind::vacation,
                                                          args.pay_date, engine::vacation_cap(*emp))
                                        .balance;
            set_line(conn, run, ids[i],
                     draw_hours(gen, static_cast<int>(i), sick, vacation, holiday), holiday);
        }
        // The hook runs once per weekly payroll, after all its hours are set and before it is
        // finalized. It isn't called for the corrected run further down. An exception from it ends
        // the build.
        if (before_finalize)
            before_finalize(args.pay_date);
        engine::finalize_run(conn, run);
    }

    // The id settles a tie, so of two final runs with the same pay date the one added later is
    // taken.
    const auto latest = conn.query_one("SELECT id FROM payroll_runs WHERE company_id = ? AND "
                                       "status = 'final' ORDER BY pay_date DESC, id DESC LIMIT 1",
                                       {whole(co)});
    if (!latest)
        throw std::runtime_error("The demo company has no finished payroll to correct.");
    const std::int64_t copy = engine::correct_run(conn, latest->integer("id"));
    {
        // The bonus is put on the copy, in a transaction that ends before the copy is finalized;
        // set afterwards, it would miss the figures the finalizing works out.
        db::Transaction tx(conn);
        tx.execute("UPDATE run_inputs SET bonus = 50 WHERE run_id = ? AND employee_id = ?",
                   {whole(copy), whole(ids[1])});
        tx.commit();
    }
    engine::finalize_run(conn, copy);

    const auto company = db::get_company(conn, co);
    if (!company)
        throw std::runtime_error("The demo company disappeared while it was being built.");
    // The bank file is made from the corrected copy, and only once that copy is finalized.
    services::generate_ach(conn, *company, copy);
    extras(conn, co, ids, last);
    return co;
}

// Removes all demo companies that demo_ids answers, finished or not, where reset_demo spares the
// old ones. A standard exception is logged and goes no further, so a failed cleanup doesn't stop
// the caller.
void remove_partial_demo(db::Connection& conn) {
    try {
        // Work left open by the failed build has to be dropped before the companies are looked up
        // and removed.
        conn.rollback();
        for (auto id : demo::demo_ids(conn))
            companies::remove(conn, id);
    } catch (const std::exception& e) {
        log_line(std::string(" Couldn't remove the half-made DEMO company: ") + e.what());
    }
}

std::int64_t reset_demo(db::Connection& conn, const BeforeFinalize& before_finalize) {
    // Taken before the build, because afterwards the new company is in the same list and could no
    // longer be told from the old.
    const auto old = demo::demo_ids(conn);
    std::optional<std::int64_t> made;
    try {
        const std::int64_t id = create_demo_company(conn, std::nullopt, before_finalize);
        made = id;
    } catch (...) {
        // Clean up as the unlock does, but only the company this build made: the old demo
        // stays until a new one is complete.
        conn.rollback();
        for (auto id : demo::demo_ids(conn))
            if (std::find(old.begin(), old.end(), id) == old.end())
                companies::remove(conn, id);
        // The caller still gets the build's own error once the cleanup is done. If the cleanup
        // itself throws, that error goes up in its place.
        throw;
    }
    // Reached only with the new demo complete, so until here both stand side by side. An error
    // while removing an old one leaves the new one in place.
    for (auto id : old)
        companies::remove(conn, id);
    // Holds a value here, as the catch above never falls through.
    return *made;
}

} // namespace tw::seed
