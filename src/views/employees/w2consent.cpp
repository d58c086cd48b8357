#include "views/employees/w2consent.hpp"

#include <chrono>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "output/mail/mailer.hpp"
#include "output/w2mail.hpp"
#include "views/employees/employees.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::employees_w2consent {

namespace {

using namespace std::chrono;

std::optional<int> digits(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The Monday of ISO week `week` of `y` plus `day` - 1 days; nothing for a week the year hasn't.
std::optional<std::string> week_date(int y, int week, int day) {
    if (y < 1 || week < 1 || week > 53 || day < 1 || day > 7)
        return std::nullopt;
    const sys_days jan4{year{y} / January / 4};
    const sys_days monday1 = jan4 - days{(weekday{jan4}.iso_encoding() - 1)};
    if (week == 53) {
        // a year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year
        const weekday first{sys_days{year{y} / January / 1}};
        if (!(first == Thursday || (year{y}.is_leap() && first == Wednesday)))
            return std::nullopt;
    }
    const sys_days d = monday1 + days{(week - 1) * 7 + (day - 1)};
    if (year_month_day{d}.year() > year{9999})
        return std::nullopt;
    return dates::iso(d);
}

const char* const BAD_DATE = "Enter the date the consent was given (today or earlier).";
const char* const BAD_HOW = "Choose how the consent was given.";

web::Response w2_consent(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    const std::int64_t company_id = rq.g.company->integer("id");
    const std::string first = emp.text("first_name");
    const auto& form = rq.form();
    try {
        if (form.get_or("action") == "withdraw") {
            if (w2mail::withdraw_consent(conn, company_id, emp, rq.g.today))
                rq.flash("Consent withdrawn: " + first + "'s W-2 goes on paper from now on.",
                         "success");
            else
                rq.flash(first + " has no electronic W-2 consent in force, so there is nothing "
                                 "to withdraw.",
                         "error");
            return employees::back_to_card(rq, emp_id, "#w2-consent");
        }
        const auto date = read_iso_date(form.get_or("w2_consent_date"));
        const std::string how = form.get_or("w2_consent_how");
        std::optional<std::string> refusal;
        if (!date || *date > rq.g.today)
            refusal = BAD_DATE;
        else if (!w2mail::HOW_NAMES().contains(how))
            refusal = BAD_HOW;
        else if (!mailer::valid_email(emp.text("email")))
            refusal = "Enter " + first +
                      "'s email address first (Personal details) and save the employee.";
        if (refusal) {
            rq.flash(*refusal, "error");
            // The card shows the choices again, so a refused date need not be typed twice; only a
            // date that reads as one and a listed way go back.
            json typed = {{"emp_id", emp_id}};
            if (date)
                typed["w2_date"] = *date;
            if (w2mail::HOW_NAMES().contains(how))
                typed["w2_how"] = how;
            return web::redirect(rq.url_for("employees.edit_employee", typed) + "#w2-consent");
        }
        w2mail::record_consent(conn, company_id, emp, *date, how);
        rq.flash("Electronic W-2 consent recorded for " + first + ".", "success");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return employees::back_to_card(rq, emp_id, "#w2-consent");
}

web::Response w2_consent_form(web::Request& rq) {
    const db::Row emp = employees::get_emp(rq, rq.arg_int("emp_id"));
    auto name = rq.g.settings.find("app_name");
    const std::string app_name =
        name != rq.g.settings.end() && !name->second.empty() ? name->second : "Tallyworth";
    web::Response res = pdf_response(w2mail::consent_form_pdf(*rq.g.company, emp, app_name), "");
    // The last name comes from people and spreadsheets: the header gets a safe form of it.
    const std::string attachment =
        attachment_disposition("W2_consent_" + emp.text("last_name") + ".pdf");
    res.set_header("Content-Disposition", "inline" + attachment.substr(attachment.find(';')));
    return res;
}

} // namespace

std::optional<std::string> read_iso_date(std::string_view s) {
    if (s.size() == 10 && s[4] == '-' && s[5] != 'W') {
        if (auto d = dates::read_date(s))
            return dates::iso(*d);
        return std::nullopt;
    }
    if (s.size() == 8 && digits(s)) {
        const std::string dashed = std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) +
                                   "-" + std::string(s.substr(6, 2));
        if (auto d = dates::read_date(dashed))
            return dates::iso(*d);
        return std::nullopt;
    }
    // week dates: YYYY-Www-D, YYYY-Www, YYYYWwwD, YYYYWww
    const auto y = digits(s.substr(0, std::min<std::size_t>(4, s.size())));
    if (!y || s.size() < 7)
        return std::nullopt;
    const bool dashed = s[4] == '-';
    const std::size_t w = dashed ? 5 : 4;
    if (s.size() < w + 3 || s[w] != 'W')
        return std::nullopt;
    const auto week = digits(s.substr(w + 1, 2));
    std::string_view rest = s.substr(w + 3);
    if (!week)
        return std::nullopt;
    if (rest.empty())
        return week_date(*y, *week, 1);
    if (dashed) {
        if (rest.size() != 2 || rest[0] != '-')
            return std::nullopt;
        rest.remove_prefix(1);
    }
    if (rest.size() != 1)
        return std::nullopt;
    const auto day = digits(rest);
    return day ? week_date(*y, *week, *day) : std::nullopt;
}

void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/w2-consent", {"POST"}, "w2_consent", w2_consent);
    bp.route("/<int:emp_id>/w2-consent-form.pdf", {"GET"}, "w2_consent_form", w2_consent_form);
}

} // namespace tw::views::employees_w2consent
