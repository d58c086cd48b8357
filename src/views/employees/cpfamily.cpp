#include "views/employees/cpfamily.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/rules/family.hpp"
#include "engine/rules/workcomp.hpp"
#include "output/pdf/page_writer.hpp"
#include "views/employees/pdf.hpp"
#include "views/shared/date_boxes.hpp"
#include "web/rows.hpp"

namespace tw::views::employees {

namespace {

const char* const FULL_SSN_REFUSED =
    "The identifying no. on the WH-347 must not be the full SSN (DOL): leave it blank for the "
    "last 4 digits, or use your own number for the worker.";

std::string text_of(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

bool ticked(const web::MultiDict& form, const char* name) {
    return !form.get_or(name).empty();
}

json choice_rows(const std::vector<std::pair<std::string, std::string>>& pairs,
                 const std::string& selected) {
    json rows = json::array();
    for (const auto& [value, label] : pairs)
        rows.push_back({{"value", value}, {"label", label}, {"selected", value == selected}});
    return rows;
}

} // namespace

std::vector<std::pair<std::string, std::string>> wc_options(const db::Row* company) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto classes = company ? workcomp::classes(*company) : std::vector<workcomp::Class>();
    if (classes.empty())
        return out;
    out.emplace_back("", "The first class (" + classes.front().code + ")");
    for (const auto& c : classes)
        out.emplace_back(c.code, c.name.empty() ? c.code : c.code + " - " + c.name);
    return out;
}

void cpfamily_fields(Save& s) {
    const auto& form = s.form;
    auto& rec = s.rec;
    if (form.has("wc_code")) {
        const std::string code = text::strip(form.get_or("wc_code"));
        const auto classes = workcomp::classes(s.company);
        const bool known = std::any_of(classes.begin(), classes.end(),
                                       [&](const workcomp::Class& c) { return c.code == code; });
        rec["wc_code"] = known ? code : ""; // unknown: the company's first class
    }
    if (form.has("cp_shown")) {
        const std::string worker = single_spaced(form.get_or("cp_worker_no"), 12);
        const auto digits = std::count_if(worker.begin(), worker.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
        if (digits >= 9)
            refuse_field(s, "cp_worker_no", FULL_SSN_REFUSED);
        rec["cp_worker_no"] = worker;
        rec["cp_apprentice"] = ticked(form, "cp_apprentice") ? 1 : 0;
        rec["cp_appr_program"] = single_spaced(form.get_or("cp_appr_program"), 80);
        const std::string reg = form.get_or("cp_appr_reg");
        rec["cp_appr_reg"] = reg == "OA" || reg == "SAA" ? reg : "";
        rec["cp_appr_level"] = single_spaced(form.get_or("cp_appr_level"), 20);
    }
    if (form.has("family_shown")) {
        std::string relation = form.get_or("family_relation");
        const auto& known = family::RELATIONS();
        if (std::none_of(known.begin(), known.end(),
                         [&](const auto& r) { return r.first == relation; }))
            relation = "";
        rec["family_relation"] = relation;
        rec["family_partners"] = !relation.empty() && ticked(form, "family_partners") ? 1 : 0;
        std::string birth = rec.contains("birth_date")
                                ? text_of(rec, "birth_date")
                                : (s.stored ? web::row_text(*s.stored, "birth_date") : "");
        if (relation == "child" && text::strip(birth).empty())
            refuse_field(
                s, "birth_date",
                "The owner's son or daughter needs a Birthday: the family rules depend on age (no "
                "social security or Medicare under 18, no FUTA under 21).");
        if (auto signed_on = views::typed_date_or_blank(form.get_or("nonres_signed"))) {
            rec["nonres_signed"] = *signed_on;
        } else {
            refuse_field(s, "nonres_signed",
                         views::date_refusal("Date the statement of residence was signed",
                                             form.get_or("nonres_signed"), "2026-11-20"));
            rec["nonres_signed"] = "";
        }
    }
}

json cpfamily_context(web::Request& rq, const json& rec) {
    const db::Row* company = rq.g.company ? &*rq.g.company : nullptr;
    std::vector<std::pair<std::string, std::string>> regs = {
        {"", "Not set"}, {"OA", "OA (Office of Apprenticeship)"}, {"SAA", "SAA (State agency)"}};
    json out = {{"cp_shown", company && company->has("feature_certified") &&
                                 company->integer("feature_certified") != 0},
                {"wc_rows", choice_rows(wc_options(company), text_of(rec, "wc_code"))},
                {"has_classes", company && !workcomp::classes(*company).empty()},
                {"appr_regs", choice_rows(regs, text_of(rec, "cp_appr_reg"))},
                {"relations", choice_rows(family::RELATIONS(), text_of(rec, "family_relation"))},
                {"apprentice", numbers::truthy(rec.value("cp_apprentice", json(0)))},
                {"partners", numbers::truthy(rec.value("family_partners", json(0)))},
                {"nonres_url", ""}};
    if (rec.contains("id") && rec["id"].is_number_integer())
        out["nonres_url"] =
            rq.url_for("employees.nonres_statement", {{"emp_id", rec["id"].get<std::int64_t>()}});
    return {{"cp_form", out}};
}

std::string nonres_statement_pdf(const json& company, const json& emp, bool full_ssn) {
    namespace f = forms;
    const std::string company_name = text::strip(text_of(company, "name"));
    const std::string blank = "______________________________";
    auto or_blank = [&](const std::string& v) { return v.empty() ? blank : v; };

    std::vector<std::string> names;
    for (const char* k : {"first_name", "middle_name", "last_name"})
        if (auto v = text::strip(text_of(emp, k)); !v.empty())
            names.push_back(v);
    std::string digits;
    for (char c : text_of(emp, "ssn"))
        if (c >= '0' && c <= '9')
            digits += c;
    std::string ssn = blank;
    if (full_ssn && digits.size() == 9)
        ssn = digits.substr(0, 3) + "-" + digits.substr(3, 2) + "-" + digits.substr(5);
    else if (digits.size() >= 4)
        ssn = "XXX-XX-" + digits.substr(digits.size() - 4);
    const std::string city = text::strip(text_of(emp, "city"));
    const std::string state = text::strip(text_of(emp, "state"));
    const std::string zip = text::strip(text_of(emp, "zip"));
    std::string place = city;
    const std::string state_zip = text::strip(state + " " + zip);
    if (!state_zip.empty())
        place += (place.empty() ? "" : ", ") + state_zip;
    const std::string home_state = family::reciprocal_state_name(family::reciprocal_state(state));

    pdf::PageWriter pw;
    f::form_head(pw, "Statement of residence", company_name,
                 "for an employee who lives in a state with a Michigan reciprocal agreement");
    const float body = 10.5f, leading = 14.0f;
    pw.down(leading);
    pw.text(f::LEFT, "Employer: ", body);
    pw.text(f::LEFT + pw.text_width("Employer: ", body), company_name, body, true);
    pw.down(12);

    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Employee's full name", or_blank(text::join(names, " "))},
        {"Social Security number", ssn},
        {"Legal (home) address", or_blank(text::strip(text_of(emp, "address")))},
        {"City, state, ZIP", or_blank(place)},
        {"State of residence",
         home_state.empty()
             ? "_________________ (Illinois, Indiana, Kentucky, Minnesota, Ohio or Wisconsin)"
             : home_state},
    };
    const float value_x = f::LEFT + 150;
    for (const auto& [label, value] : rows) {
        pw.down(20);
        pw.text(f::LEFT, label, 10, true);
        bool first = true;
        for (const auto& line : pw.wrap(value, f::LEFT + f::WIDTH - value_x, 10)) {
            if (!first)
                pw.down(13);
            pw.text(value_x, line, 10);
            first = false;
        }
    }
    pw.down(12);
    f::paragraph(pw,
                 "I state that the address above is my legal address (my permanent home), and "
                 "that I am a resident of " +
                     (home_state.empty() ? std::string("the state named above") : home_state) +
                     ", not of Michigan.",
                 body, leading, 6);
    f::paragraph(pw,
                 "Under Michigan's reciprocal agreement with my state, I ask " +
                     (company_name.empty() ? std::string("my employer") : company_name) +
                     " not to withhold Michigan income tax from my wages. I understand that:",
                 body, leading, 6);
    f::numbered_points(
        pw,
        {("I pay income tax on these wages to my home state. My employer may withhold my home "
          "state's income tax if it is set up to do so; otherwise I may need to make estimated "
          "payments to my state."),
         ("The agreement covers Michigan state income tax on wages only. It does not cover city "
          "income tax: a Michigan city with an income tax still taxes my wages for work done in "
          "that city at its nonresident rate."),
         ("If I move to Michigan, or my legal address changes, I will tell my employer in writing "
          "right away. Michigan tax is then withheld from my next paycheck.")},
        body, leading);

    pw.down(40);
    f::signature_foot(
        pw, company_name,
        "For the employer: keep the signed statement as your authority not to withhold "
        "Michigan income tax (Michigan Treasury, Revenue Administrative Bulletin 2017-13; "
        "Michigan does not issue a form for this). Then, on the employee's page in "
        "Tallyworth, type the date it was signed and tick Exempt from Michigan "
        "withholding. This statement is not legal advice.");
    return pw.bytes();
}

} // namespace tw::views::employees
