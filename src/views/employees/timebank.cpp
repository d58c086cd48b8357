#include "views/employees/timebank.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "core/box_text.hpp"
#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/rules/timebank.hpp"
#include "views/shared/date_boxes.hpp"
#include "web/fields.hpp"

namespace tw::views::employees {

namespace {

const char* const NOT_A_NUMBER = "Time bank amount each paycheck must be a number";

std::string text_of(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return box_text::text(*it);
}

// Hours as the bank keeps them, without trailing zeros ("2.5", "8").
std::string hours_text(double h) {
    return fmt::format("{:g}", money::r2(h));
}

// An hourly rate to its four places, shown with at least cents ("$25.00", "$24.0385").
std::string rate_text(double rate) {
    std::string plain = fmt::format("{:.4f}", rate);
    while (plain.size() > plain.find('.') + 3 && plain.back() == '0')
        plain.pop_back();
    return "$" + text::group_thousands(plain);
}

// An amount moved on one paycheck with the hours it stands for, or "" when nothing moved.
std::string moved_text(double amount, double hours) {
    if (money::is_zero(amount))
        return "";
    return money::dollars(amount) + (money::is_zero(hours) ? "" : " (" + hours_text(hours) + " h)");
}

constexpr std::size_t LEDGER_ROWS = 12;

// Money left in the bank of someone who has left is still theirs, and no later payroll takes
// them on by itself: say so where it can't be missed.
std::string owed_text(const db::Row& emp, const timebank::Balance& bank, const std::string& today) {
    if (bank.amount <= 0.004 || !timebank::has_left(emp, today))
        return "";
    std::string name = text::strip(emp.text("first_name") + " " + emp.text("last_name"));
    if (name.empty())
        name = "This employee";
    const std::string held =
        money::dollars(bank.amount) +
        (money::is_zero(bank.hours) ? "" : " (" + hours_text(bank.hours) + " hours)");
    const std::string term =
        text::strip(emp.has("term_date") ? emp.text("term_date") : "").substr(0, 10);
    if (!term.empty() && term <= today.substr(0, 10))
        return name + " left on " + term + " with " + held +
               " still in the time bank. It is owed to them: their final paycheck pays it all out.";
    return name + " is no longer active, with " + held +
           " still in the time bank. It is owed to them: enter the termination date, and their "
           "final paycheck pays it all out.";
}

} // namespace

json time_bank_card(db::Connection& conn, const db::Row& company, const db::Row& emp,
                    const std::string& today) {
    const std::int64_t id = emp.integer("id");
    const bool on = timebank::on(company);
    const auto history = timebank::ledger(conn, id);
    // money already in the bank is shown (and paid out) after the company turns the bank off
    if (!on && emp.text("tb_mode").empty() && history.empty())
        return nullptr;
    const auto bank = timebank::balance(conn, id);
    std::map<std::int64_t, db::Row> groups;
    const double rate =
        timebank::hourly_rate(paygroups::company_for_employee(conn, company, emp, groups), emp);

    json rows = json::array();
    const std::size_t first = history.size() > LEDGER_ROWS ? history.size() - LEDGER_ROWS : 0;
    for (std::size_t i = first; i < history.size(); ++i) {
        const auto& r = history[i];
        rows.push_back({{"date", r.line.pay_date},
                        {"put_in", moved_text(r.line.tb_in, r.line.tb_in_hours)},
                        {"paid_out", moved_text(r.line.tb_out, r.line.tb_out_hours)},
                        {"balance", money::dollars(r.balance)}});
    }
    const bool hours_mode = emp.text("tb_mode") == "hours";
    return {{"on", on},
            {"amount", money::dollars(bank.amount)},
            {"hours", money::is_zero(bank.hours) ? "" : hours_text(bank.hours)},
            {"rate", rate > 0 ? rate_text(rate) : ""},
            {"no_rate_for_hours", hours_mode && rate <= 0},
            {"saving", timebank::saving(company, emp, today)},
            {"owed", owed_text(emp, bank, today)},
            {"ledger", rows},
            {"has_ledger", !rows.empty()},
            {"older", history.size() > LEDGER_ROWS ? std::to_string(history.size()) : ""}};
}

void timebank_fields(Save& s) {
    const auto& form = s.form;
    if (!form.has("tb_shown"))
        return; // the card was not on the page: the stored settings stay
    std::string mode = form.get_or("tb_mode");
    if (mode != "hours" && mode != "dollars")
        mode = "";

    // Read as money is written ("$1,250.50"), a comma only between thousands: "1,2,3" is
    // refused, never read as 123.
    namespace wf = web::fields;
    const auto read =
        wf::number(form.get_or("tb_per_check"),
                   wf::NumberRule(-wf::ANY_NUMBER_BOUND, wf::ANY_NUMBER_BOUND, NOT_A_NUMBER)
                       .empty_means(0.0)
                       .with_thousands()
                       .with_dollar_sign());
    double amount = 0.0;
    if (!read || *read < 0)
        refuse_field(s, "tb_per_check", NOT_A_NUMBER);
    else
        amount = *read;
    // Hours and dollars are kept to two places; more would be rounded away unseen.
    if (read && money::r2(amount) != amount)
        refuse_field(s, "tb_per_check",
                     "Time bank amount each paycheck can have at most 2 decimal places");

    if (mode == "hours" && amount > timebank::MAX_HOURS)
        refuse_field(
            s, "tb_per_check",
            fmt::format("Time bank hours each paycheck can be at most {:g}", timebank::MAX_HOURS));
    else if (mode == "dollars" && amount > timebank::MAX_DOLLARS)
        refuse_field(s, "tb_per_check",
                     "Time bank dollars each paycheck can be at most $" +
                         text::group_thousands(fmt::format("{:.0f}", timebank::MAX_DOLLARS)));
    else if (mode.empty() && amount > timebank::MAX_DOLLARS)
        // Kept while the bank is off, so it must be an amount either mode could take.
        refuse_field(s, "tb_per_check",
                     "Time bank amount each paycheck can be at most " +
                         text::group_thousands(fmt::format("{:.0f}", timebank::MAX_DOLLARS)));

    json signed_on = nullptr;
    const std::string date = text::strip(form.get_or("tb_consent_date"));
    if (!date.empty()) {
        if (auto d = views::typed_date(date))
            signed_on = *d;
        else
            refuse_field(s, "tb_consent_date",
                         views::date_refusal("Date the time bank form was signed", date));
    }

    s.rec["tb_mode"] = mode;
    s.rec["tb_per_check"] = money::r2(amount);
    s.rec["tb_consent_date"] = signed_on;
}

json timebank_context(web::Request& rq, const json& rec) {
    const std::string mode = text_of(rec, "tb_mode");
    const bool on = rq.g.company && rq.g.company->has("feature_time_bank") &&
                    rq.g.company->integer("feature_time_bank") != 0;
    json modes = json::array();
    for (const auto& [value, words] : timebank::MODES)
        modes.push_back({{"value", value}, {"label", words}, {"selected", value == mode}});
    json out = {{"shown", on || !mode.empty()}, {"modes", modes}, {"form_url", ""}};
    if (rec.contains("id") && rec["id"].is_number_integer())
        out["form_url"] =
            rq.url_for("employees.time_bank_form", {{"emp_id", rec["id"].get<std::int64_t>()}});
    return {{"tb_form", out}};
}

} // namespace tw::views::employees
