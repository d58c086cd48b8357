// Companies of one EIN are one employer: after a Company Setup save their tax details are made
// the same again, inside the save's transaction. A company given an EIN another company uses
// takes that employer's details only once the owner has seen what they replace and said yes;
// what they replaced stays in the change history, and the page can put it back.
#include "views/company/setup.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "output/made_forms_watch.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "web/fields.hpp"

namespace tw::views::company_setup {

namespace {

// The company as the save would leave it: the stored record with the values to save laid over.
db::Row as_saved(const db::Row& stored, const Vals& vals) {
    auto columns = std::make_shared<std::vector<std::string>>(stored.columns());
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < stored.size(); ++i)
        values.push_back(stored[i]);
    for (const auto& [column, value] : vals) {
        const auto at = std::find(columns->begin(), columns->end(), column);
        if (at == columns->end()) {
            columns->push_back(column);
            values.push_back(value);
        } else {
            values[static_cast<std::size_t>(at - columns->begin())] = value;
        }
    }
    return db::Row(std::move(columns), std::move(values));
}

} // namespace

std::optional<JoinQuestion> join_question(db::Connection& conn, const db::Row& company,
                                          const Vals& vals, const web::MultiDict& f) {
    const db::Row shown = as_saved(company, vals);
    const db::Value* ein = find(vals, "ein");
    if (!ein)
        return std::nullopt;
    const std::string digits = employer::ein_digits(*ein);
    if (digits == employer::ein_digits(company["ein"]))
        return std::nullopt;
    const db::Rows others = employer::others(conn, shown);
    if (others.empty())
        return std::nullopt;
    // The answer names the EIN it was given for: a yes to one EIN is no yes to another.
    if (f.get_or("ein_join") == digits)
        return std::nullopt;
    auto replaced = employer::would_replace(conn, others.front(), shown);
    if (replaced.empty())
        return std::nullopt;
    return JoinQuestion{digits, db::value_text(*ein), others.front().text("name"),
                        std::move(replaced)};
}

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
        // The company has just taken an EIN another company uses (the owner said yes to what it
        // replaces): it takes that employer's details, and the question whether it is a
        // separate business is asked again.
        employer::take_details(conn, others.front(), id);
        conn.execute("UPDATE companies SET ein_shared_ok=0 WHERE id=?", {id});
        return "This EIN is also used by " + text::join(names, ", ") +
               ". Companies with one EIN are one employer: their taxes are figured and filed "
               "together, so this company now has the same tax details (Michigan accounts, UIA "
               "rate, deposit schedule and the rest) as " +
               others.front().text("name") +
               ". What they replaced is kept in the change history; Company Setup can put it "
               "back.";
    }
    const auto changed = employer::keep_in_step(conn, *now);
    if (changed.empty())
        return "";
    return "The tax details were copied to " + text::join(changed, ", ") + " too, because " +
           (changed.size() == 1 ? "it has" : "they have") +
           " the same EIN and taxes are filed together.";
}

web::Response put_back_details(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const std::int64_t id = rq.g.company->integer("id");
    // Not a record number: refused below like a record of another company.
    const std::int64_t record =
        web::fields::whole_number(
            rq.form().get_or("record"),
            web::fields::WholeNumberRule(1, std::numeric_limits<std::int64_t>::max(), ""))
            .value.value_or(0);
    try {
        db::Transaction tx(conn);
        // The forms made and returns filed that the details put back feed, asked about first:
        // the page is drawn again with the question and its tick beside the button.
        madeforms::Watch watch(conn, id,
                               dates::read_date(rq.g.today).value_or(dates::local_today()));
        const auto not_opened = employer::put_back(conn, id, record);
        const madeforms::Changes changed = watch.changed();
        if (const std::string why = made_ask::refusal(rq, PUT_BACK, changed); !why.empty()) {
            tx.rollback();
            rq.flash(why, "error");
            return company_page(rq, *rq.g.company, std::nullopt, {}, std::nullopt, std::nullopt,
                                std::nullopt, {}, {}, changed);
        }
        tx.commit();
        made_ask::say_done(rq, changed);
        rq.flash("This company's own tax details and UIA rates are back as they were before the "
                 "EIN change copied another company's.",
                 "success");
        if (!not_opened.empty())
            rq.flash(text::join(not_opened, ", ") +
                         " could not be put back: it was kept under the data key before your "
                         "last Recovery Key renewal. Type it again below.",
                     "warning");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(rq.url_for("main.company_settings"));
}

} // namespace tw::views::company_setup
