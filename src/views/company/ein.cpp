// Companies of one EIN are one employer: after a Company Setup save their tax details are made
// the same again, inside the save's transaction.
#include "views/company/setup.hpp"

#include "core/text.hpp"
#include "engine/base/employer.hpp"

namespace tw::views::company_setup {

std::string keep_tax_details_in_step(db::Connection& conn, const db::Row& before, const Vals&) {
    const std::int64_t id = before.integer("id");
    auto now = db::get_company(conn, id);
    if (!now)
        return "";
    const db::Rows others = employer::others(conn, *now);
    if (others.empty())
        return "";
    std::vector<std::string> names;
    for (const auto& o : others)
        names.push_back(o.text("name"));

    if (employer::ein_digits(before["ein"]) != employer::ein_digits((*now)["ein"])) {
        // The company has just taken an EIN another company uses: it takes that employer's
        // details, and the question whether it is a separate business is asked again.
        employer::keep_in_step(conn, others.front());
        conn.execute("UPDATE companies SET ein_shared_ok=0 WHERE id=?", {id});
        return "This EIN is also used by " + text::join(names, ", ") +
               ". Companies with one EIN are one employer: their taxes are figured and filed "
               "together, so this company now has the same tax details (Michigan accounts, UIA "
               "rate, deposit schedule and the rest) as " +
               others.front().text("name") + ".";
    }
    const auto changed = employer::keep_in_step(conn, *now);
    if (changed.empty())
        return "";
    return "The tax details were copied to " + text::join(changed, ", ") + " too, because " +
           (changed.size() == 1 ? "it has" : "they have") +
           " the same EIN and taxes are filed together.";
}

} // namespace tw::views::company_setup
