/*
 * Reads four groups of employee fields from a save and prepares the choices their cards show.
 * cpfamily_fields handles a group only when the form carries its marker, so a card that wasn't on
 * the page leaves the stored values alone. Unknown choices are blanked, while a bad date, a full
 * SSN or a missing birthday is refused beside its box. cpfamily_context works the other way,
 * turning a record into rows with the chosen one marked.
 */
#include "views/employees/cpfamily.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/box_text.hpp"
#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/rules/family.hpp"
#include "engine/rules/workcomp.hpp"
#include "timekeeping/certified/overtime.hpp"
#include "views/shared/date_boxes.hpp"
#include "web/rows.hpp"

namespace tw::views::employees {

namespace {

const char* const FULL_SSN_REFUSED =
    "The identifying no. on the WH-347 must not be the full SSN (DOL): leave it blank for the "
    "last 4 digits, or use your own number for the worker.";

// A missing key and a null both read as empty text, so a new employee's record needs no special
// case.
std::string text_of(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return box_text::text(*it);
}

bool ticked(const web::MultiDict& form, const char* name) {
    return !form.get_or(name).empty();
}

// A stored value that matches none of the pairs leaves all the rows unselected.
json choice_rows(const std::vector<std::pair<std::string, std::string>>& pairs,
                 const std::string& selected) {
    json rows = json::array();
    for (const auto& [value, label] : pairs)
        rows.push_back({{"value", value}, {"label", label}, {"selected", value == selected}});
    return rows;
}

} // namespace

// The first choice has an empty code, which is how "the first class" is stored. A class "A1" named
// "Office" is listed as "A1 - Office", and one without a name as plain "A1".
std::vector<std::pair<std::string, std::string>> wc_options(const db::Row* company) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto classes = company ? workcomp::classes(*company) : std::vector<workcomp::Class>();
    // Has to come before front(), which must not be called on an empty list.
    if (classes.empty())
        return out;
    out.emplace_back("", "The first class (" + classes.front().code + ")");
    for (const auto& c : classes)
        out.emplace_back(c.code, c.name.empty() ? c.code : c.code + " - " + c.name);
    return out;
}

// Browsers send nothing for an unticked box, so the form alone can't tell "unticked" from "not
// shown". The markers `cp_shown` and `family_shown` settle it; without them a save from a page
// lacking the card would clear its ticks and texts.
void cpfamily_fields(Save& s) {
    const auto& form = s.form;
    auto& rec = s.rec;
    if (form.has("wc_code")) {
        const std::string code = text::strip_spaces(form.get_or("wc_code"));
        const auto classes = workcomp::classes(s.company);
        const bool known = std::any_of(classes.begin(), classes.end(),
                                       [&](const workcomp::Class& c) { return c.code == code; });
        rec["wc_code"] = known ? code : ""; // unknown: the company's first class
    }
    if (form.has("cp_shown")) {
        const std::string worker = single_spaced(form.get_or("cp_worker_no"), 12);
        // Digits are counted wherever they stand, so hyphens don't hide a full number:
        // "123-45-6789" has nine and is refused, while "123-45" has five and passes.
        const auto digits = std::count_if(worker.begin(), worker.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
        // A refusal doesn't end the step. The fields after it are still read, so one save can
        // report several boxes.
        if (digits >= 9)
            refuse_field(s, "cp_worker_no", FULL_SSN_REFUSED);
        rec["cp_worker_no"] = worker;
        rec["cp_apprentice"] = ticked(form, "cp_apprentice") ? 1 : 0;
        rec["cp_appr_program"] = single_spaced(form.get_or("cp_appr_program"), 80);
        const std::string reg = form.get_or("cp_appr_reg");
        rec["cp_appr_reg"] = reg == "OA" || reg == "SAA" ? reg : "";
        rec["cp_appr_level"] = single_spaced(form.get_or("cp_appr_level"), 20);
        // No value here means the typed date was refused; the record then gets an empty date, and
        // the message quotes what was typed.
        if (auto agreed = views::typed_date_or_blank(form.get_or("cp_ot_agreed"))) {
            rec["cp_ot_agreed"] = *agreed;
        } else {
            refuse_field(s, "cp_ot_agreed",
                         views::date_refusal(std::string(certpay::OT_AGREED_FIELD),
                                             form.get_or("cp_ot_agreed")));
            rec["cp_ot_agreed"] = "";
        }
    }
    if (form.has("family_shown")) {
        std::string relation = form.get_or("family_relation");
        const auto& known = family::RELATIONS();
        // A relation that isn't on the list is treated as none chosen, without a message.
        if (std::none_of(known.begin(), known.end(),
                         [&](const auto& r) { return r.first == relation; }))
            relation = "";
        rec["family_relation"] = relation;
        // The partners tick counts only together with a relation, so clearing the relation clears
        // it too, even if the box was sent ticked.
        rec["family_partners"] = !relation.empty() && ticked(form, "family_partners") ? 1 : 0;
        // The birthday being saved comes first and the stored one is used only when the record has
        // none. A birthday blanked in this same save therefore counts as missing for the test
        // below, even if one is stored.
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
                                             form.get_or("nonres_signed")));
            rec["nonres_signed"] = "";
        }
    }
}

// The statement's address stays empty unless the record has a whole-number id, because the address
// needs an employee to point to. The certified payroll card is shown only with its company setting
// on.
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

} // namespace tw::views::employees
