/*
 * Decides which payroll taxes do not apply to a relative of the owner and words the outcome for
 * the user. exemptions works on one check: relation, type of business, the answer about the
 * partners and, for a child, the age on the given date are looked at in turn, and several of these
 * steps can end the work early. summary tells the same rules for a setup choice without any check,
 * so a change of rule belongs in both. The tables of relations and reciprocal states, with their
 * lookups, stand apart from this.
 */
#include "engine/rules/family.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"

namespace tw::family {
namespace {

// Missing columns read as empty text and spaces are trimmed, so callers can compare with exact
// codes.
std::string field(const db::Row& row, std::string_view column) {
    return row.has(column) ? text::strip(db::value_text(row[column])) : std::string();
}

std::optional<dates::Date> date_of(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    // Only the first ten characters count, so a time after the date does no harm: "2008-05-14
    // 00:00:00" is read as 2008-05-14.
    return dates::read_date(s.substr(0, 10));
}

int age_on(dates::Date birth, dates::Date on) {
    std::chrono::year_month_day b(birth), d(on);
    int age = int(d.year()) - int(b.year());
    // Month and day are compared as a pair to see whether the birthday has come. Born 2008-06-15,
    // a person is 17 on 2026-06-14 and 18 the day after. A birthday on February 29 counts from
    // March 1 in a common year.
    if (std::pair(unsigned(d.month()), unsigned(d.day())) <
        std::pair(unsigned(b.month()), unsigned(b.day())))
        --age;
    return age;
}

std::string phrase(const std::string& relation) {
    if (relation == "child")
        return "the owner's son or daughter";
    if (relation == "spouse")
        return "the owner's spouse";
    if (relation == "parent")
        return "the owner's parent";
    return "family";
}

std::string join_or(const std::vector<std::string>& parts) {
    if (parts.size() == 1)
        return parts[0];
    // The list must not be empty, which exemptions makes sure of before calling. Three parts read
    // "a, b or c".
    std::vector<std::string> head(parts.begin(), parts.end() - 1);
    return text::join(head, ", ") + " or " + parts.back();
}

} // namespace

Exemptions exemptions(const db::Row& company, const db::Row& emp, std::string_view on_date) {
    Exemptions r;
    const std::string relation = field(emp, "family_relation");
    // Everyone without one of these relations leaves here, so the warnings below can only concern
    // family.
    if (relation != "child" && relation != "spouse" && relation != "parent")
        return r;
    const std::string business = field(company, "business_type");
    std::string name =
        text::strip(db::value_text(emp.has("first_name") ? emp["first_name"] : db::Value()) + " " +
                    db::value_text(emp.has("last_name") ? emp["last_name"] : db::Value()));
    if (name.empty())
        name = "This employee";
    // Without a type of business no rule can be chosen, so no exemption is set and the user is
    // told why.
    if (business.empty()) {
        r.warn = name + " is set up as " + phrase(relation) +
                 ", but the company's Type of business isn't chosen (Company Setup), so every "
                 "payroll tax is figured as for any employee. Choose it to apply the family rules.";
        return r;
    }
    const bool sole = sole_owner(business);
    const bool partners_rule = partnership(business);
    if (!sole && !partners_rule)
        return r;
    const std::string partners = field(emp, "family_partners");
    // An empty, unreadable or 0 answer means the partners are not all family, and the taxes then
    // apply as usual.
    if (partners_rule && numbers::read_int(partners).value_or(0) == 0)
        return r;
    const auto period_end = date_of(on_date);
    std::optional<int> age;
    if (relation == "child") {
        const auto birth = date_of(field(emp, "birth_date"));
        // The age decides each of a child's exemptions, so without both dates nothing is assumed
        // and the result carries a block.
        if (!birth || !period_end) {
            r.block = name + " is set up as the owner's son or daughter: enter their Birthday on "
                             "the employee's page so Tallyworth can tell which taxes apply (no "
                             "social security or Medicare under 18, no FUTA under 21).";
            return r;
        }
        // The limits differ by tax: at 17 all three are lifted, at 19 only FUTA, and from 21 on
        // none.
        age = age_on(*birth, *period_end);
        r.fica = *age < 18;
        r.futa = *age < 21;
        r.suta = *age < 18;
    } else {
        // A spouse or parent is free of FUTA only with a sole owner, while the state tax is lifted
        // in a family partnership too. Social security and Medicare are not lifted here.
        r.futa = sole;
        r.suta = true;
    }
    std::vector<std::string> parts;
    if (r.fica)
        parts.emplace_back("social security and Medicare");
    if (r.futa)
        parts.emplace_back("FUTA");
    if (r.suta)
        parts.emplace_back("Michigan UIA");
    // A child of 21 or older has no exemption left, so no note is written.
    if (!parts.empty())
        r.note = "Family employee (" + phrase(relation) +
                 (age ? ", age " + std::to_string(*age) : std::string()) + "): no " +
                 join_or(parts) + " on this check.";
    return r;
}

// The match is exact, so text must be trimmed first, as both exemptions and summary do.
bool sole_owner(const std::string& business_type) {
    return business_type == "sole_prop" || business_type == "smllc";
}

bool partnership(const std::string& business_type) {
    return business_type == "partnership" || business_type == "mmllc";
}

std::string summary(const std::string& business_type, const std::string& relation,
                    bool all_partners_family) {
    if (relation.empty())
        return "";
    const std::string business = text::strip(business_type);
    if (business.empty())
        return "Choose the Type of business in Company Setup first: until then every payroll tax "
               "applies.";
    const bool sole = sole_owner(business);
    if (!sole && !partnership(business)) {
        const auto& labels = employer::BUSINESS_TYPE_LABELS();
        // A type without a label is shown by its stored code, so the sentence still names
        // something.
        const auto named = labels.find(business);
        return "The company is set up as " + (named == labels.end() ? business : named->second) +
               ": every payroll tax applies to family members of the owner (the family rules "
               "are only for sole proprietors, one-owner LLCs and partnerships of the family).";
    }
    if (!sole && !all_partners_family) {
        // The word is the partners' relation to the employee, the reverse of the employee's own:
        // for a child the partners must be parents.
        const std::string who = relation == "child"    ? "parent"
                                : relation == "parent" ? "child or spouse"
                                                       : "spouse or child";
        return "The company is a partnership: the family rules apply only when every partner is "
               "this employee's " +
               who + ".";
    }
    // The child's rule is the same for a sole owner and a family partnership, so it is answered
    // before the two are told apart.
    if (relation == "child")
        return "No social security or Medicare until 18, no FUTA until 21, no Michigan UIA until "
               "18. Income tax is withheld as usual. Needs the Birthday.";
    if (sole)
        return "No FUTA and no Michigan UIA. Social security, Medicare and income tax apply as "
               "usual.";
    return "No Michigan UIA (a partnership owned entirely by family). FUTA, social security, "
           "Medicare and income tax apply as usual.";
}

const std::vector<std::pair<std::string, std::string>>& RELATIONS() {
    // Built at the first call and kept until the program ends, so the reference handed out stays
    // good.
    static const std::vector<std::pair<std::string, std::string>> relations = {
        {"", "Not family of the owner"},
        {"child", "The owner's son or daughter"},
        {"spouse", "The owner's husband or wife"},
        {"parent", "The owner's father or mother"},
    };
    return relations;
}

const std::vector<std::pair<std::string, std::string>>& RECIPROCAL_STATES() {
    static const std::vector<std::pair<std::string, std::string>> states = {
        {"IL", "Illinois"},  {"IN", "Indiana"}, {"KY", "Kentucky"},
        {"MN", "Minnesota"}, {"OH", "Ohio"},    {"WI", "Wisconsin"},
    };
    return states;
}

std::string reciprocal_state(const std::string& state) {
    // Case, outer spaces and closing dots are forgiven: " oh. " becomes "OH", and "Ohio" matches
    // by name. Dots inside, as in "O.H.", are not removed, so that finds nothing.
    std::string typed = text::upper(text::strip(state));
    while (!typed.empty() && typed.back() == '.')
        typed.pop_back();
    for (const auto& [code, name] : RECIPROCAL_STATES())
        if (typed == code || typed == text::upper(name))
            return code;
    return "";
}

// Expects the code as reciprocal_state returns it; "oh" in small letters gives an empty name.
std::string reciprocal_state_name(const std::string& code) {
    for (const auto& [k, name] : RECIPROCAL_STATES())
        if (k == code)
            return name;
    return "";
}

} // namespace tw::family
