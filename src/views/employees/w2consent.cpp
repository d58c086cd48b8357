#include "views/employees/w2consent.hpp"

#include <chrono>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "output/mail/mailer.hpp"
#include "output/w2/mail.hpp"
#include "views/employees/employees.hpp"
#include "views/shared/date_boxes.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::employees_w2consent {

namespace {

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
        const std::string typed_date = form.get_or("w2_consent_date");
        const auto date = views::typed_date(typed_date);
        const std::string how = form.get_or("w2_consent_how");
        const auto date_refusal = date_refused(typed_date, rq.g.today);
        std::optional<std::string> refusal;
        if (date_refusal)
            refusal = date_refusal;
        else if (!w2mail::HOW_NAMES().contains(how))
            refusal = BAD_HOW;
        else if (!mailer::valid_email(emp.text("email")))
            refusal = "Enter " + first +
                      "'s email address first (Personal details) and save the employee.";
        if (refusal) {
            rq.flash(*refusal, "error");
            // The card shows the choices again, so a refused date need not be typed twice: the
            // date as typed (the card says beside it what refused it) and a listed way go back.
            json typed = {{"emp_id", emp_id}};
            if (!text::strip(typed_date).empty())
                typed["w2_date"] = text::truncate(typed_date, 40);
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

std::optional<std::string> date_refused(std::string_view typed, const std::string& today) {
    const auto date = views::typed_date(typed);
    if (text::strip(std::string(typed)).empty() || (date && *date > today))
        return BAD_DATE;
    if (!date)
        return dates::typed_refusal("Date the consent was given", typed);
    return std::nullopt;
}

void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/w2-consent", {"POST"}, "w2_consent", w2_consent);
    bp.route("/<int:emp_id>/w2-consent-form.pdf", {"GET"}, "w2_consent_form", w2_consent_form);
}

} // namespace tw::views::employees_w2consent
