/*
 * Draws and saves the page where a company picks how each tax agency and city is paid, and the
 * pages that add, change or turn off a tax bank account. A GET builds JSON from the company row
 * and the stored records for a template. A POST reads the form, gathers the refusals, and either
 * draws the same page again with what was typed or writes in one transaction and redirects to the
 * setup page. The drawing functions serve both cases: the posted form, when given, takes the place
 * of the stored values. The setup and bank handlers check for a current company first, because the
 * code behind them uses the company row unasked.
 */
#include "views/taxpay/setup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "output/made_forms_watch.hpp"
#include "output/taxpay/banks.hpp"
#include "output/taxpay/checklist.hpp"
#include "output/taxpay/slip.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/taxpay/facts.hpp"
#include "taxes/taxpay/methods.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "views/taxpay/common.hpp"
#include "web/fields.hpp"

namespace tw::views::taxpay {

namespace tp = ::tw::taxpay;

namespace {

// Flashed as a warning, not a refusal: a save goes through with a method that needs an account and
// none picked.
const char* const BANK_WARNING = "Add and pick the tax bank account the payments come from.";
// The refusal when a role that may not move money posts a different pick from the stored one;
// posting the same pick passes.
const char* const ONLY_OWNER_CHOOSES =
    "Only the owner can choose the account tax payments are paid from. Nothing was saved.";
// A role that may not move money gets this for a new account or a changed number, while a new
// nickname or phone number on an existing account is let through.
const char* const ONLY_OWNER_NUMBERS =
    "Only the owner can add a tax bank account or change its routing or account number.";

// Used by save_setup on each agency's posted method, to decide whether a missing bank account
// deserves the warning.
bool draws_on_bank(const std::string& method) {
    return method == "ach_file" || method == "bank_screen" || method == "bank_slip";
}

// A typed count of days: digits only (blanks around them allowed) within the bounds.
std::optional<int> whole_days(const std::string& typed, int low, int high) {
    const auto n = web::fields::whole_number(
        typed, web::fields::WholeNumberRule(low, high, "").digits_at_most(4));
    // The callers' bounds are small (at most 60), so narrowing to int loses nothing.
    return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

// The entries of a drop-down, in the table's order. A chosen key that the table lacks leaves every
// entry unselected rather than failing, which matters when a refused post is drawn again.
json options(const std::vector<std::pair<std::string, std::string>>& table,
             const std::string& chosen) {
    json out = json::array();
    for (const auto& [key, words] : table)
        out.push_back({{"key", key}, {"words", words}, {"selected", key == chosen}});
    return out;
}

// The sentence refusing a field, or none.
json beside(const json& problems, const std::string& field) {
    // Null stands for no refusal, so each field always has an error entry for the template to
    // test.
    return problems.contains(field) ? problems.at(field) : json(nullptr);
}

// The company's tax payment settings as the form shows them, nothing else of the row; after a
// refused save, what was posted.
json company_view(const db::Row& c, const json& problems, const web::MultiDict* posted) {
    // A posted value wins even when it is empty or was refused: "abc" typed for the lead days
    // comes back as "abc". A field the post lacks falls back to the stored column.
    auto col = [&](const char* name) {
        return posted && posted->has(name) ? posted->get_or(name) : db::column_text(c, name);
    };
    json agencies = json::array();
    for (const auto& [key, name] : tp::AGENCIES) {
        // The same name is the form field and the column of the company row, so a new agency key
        // needs a matching column for save_setup's UPDATE to work.
        const std::string field = "taxpay_method_" + key;
        const std::string chosen =
            posted && posted->has(field) ? posted->get_or(field) : tp::method_for(c, key);
        agencies.push_back({{"key", key},
                            {"name", name},
                            {"field", "taxpay_method_" + key},
                            {"error", beside(problems, "taxpay_method_" + key)},
                            {"methods", options(tp::methods_for(key), chosen)}});
    }
    // An empty frequency or schedule is drawn as monthly; the stored column is not touched by
    // drawing.
    const std::string freq = col("mi_filing_frequency");
    const std::string schedule = col("depositor_schedule");
    return {{"agencies", agencies},
            {"taxpay_mi_taxpayer_id", col("taxpay_mi_taxpayer_id")},
            {"taxpay_lead_days", col("taxpay_lead_days")},
            {"taxpay_reminder_days", col("taxpay_reminder_days")},
            {"frequencies",
             options({{"monthly", "Monthly"}, {"quarterly", "Quarterly"}, {"annual", "Annual"}},
                     freq.empty() ? "monthly" : freq)},
            {"schedules",
             options({{"monthly", "Monthly depositor"}, {"semiweekly", "Semiweekly depositor"}},
                     schedule.empty() ? "monthly" : schedule)}};
}

// Saving settings that a form already made or a return marked filed reads, in the page's words.
const madeforms::Action SAVE_SETUP{"saving this setup", "Nothing was saved", "save it",
                                   "Save setup", "Save anyway"};

// Called three ways: bare for a GET, with problems and the posted form after a refusal, and with
// the changes as well when the save has to be asked about first. The posted form is only read
// during the call.
web::Response show_setup(web::Request& rq, const json& problems = json::object(),
                         const web::MultiDict* posted = nullptr,
                         const madeforms::Changes& asked = {}) {
    auto& conn = *rq.g.conn;
    const db::Row& c = *rq.g.company;
    const std::int64_t cid = c.integer("id");
    // An empty or non-numeric pick gives none, so no account is drawn as selected and the page is
    // told that no bank is picked.
    const auto picked =
        digits_id(posted && posted->has("taxpay_bank_id") ? posted->get_or("taxpay_bank_id")
                                                          : db::column_text(c, "taxpay_bank_id"));
    json banks = json::array();
    for (const auto& b : tp::banks(conn, cid)) {
        json v = bank_json(b);
        v["selected"] = picked && *picked == b.id;
        v["href"] = rq.url_for("taxpay.bank", {{"bank_id", b.id}});
        banks.push_back(std::move(v));
    }
    json checklist = json::array();
    // Only ticked boxes are looked for in the post, so a key missing from this list means the box
    // was cleared, not that its state is unknown.
    const std::vector<std::string> ticked =
        posted ? posted->getlist("check") : std::vector<std::string>{};
    for (const auto& item : tp::checklist(conn, c)) {
        // An automatic item keeps the state the checklist worked out, even after a refused post.
        // Any other item follows the post: one stored as done but cleared in the form is drawn
        // cleared.
        const bool done = posted && !item.automatic
                              ? std::find(ticked.begin(), ticked.end(), item.key) != ticked.end()
                              : item.done;
        checklist.push_back({{"key", item.key},
                             {"label", item.label},
                             {"auto", item.automatic},
                             {"done", done},
                             {"when", item.when}});
    }
    json cities = json::array();
    // With city tax off no city is listed, so the form has no city fields and save_setup passes
    // over each city for lack of one.
    if (db::flag(c, "feature_city_tax")) {
        const auto saved = tp::city_methods(conn, cid);
        for (const auto& name : tp::cities_withheld(conn, cid)) {
            const std::string key = tp::city_key(name);
            const auto it = saved.find(key);
            const std::string field = "taxpay_city_method_" + key;
            // The posted method comes first, then the saved one, then "electronic" for a city that
            // has no saved method yet.
            const std::string chosen = posted && posted->has(field) ? posted->get_or(field)
                                       : it == saved.end()          ? "electronic"
                                                                    : it->second;
            cities.push_back(
                {{"name", name},
                 {"key", key},
                 {"agency", tp::city_agency(name)},
                 {"field", "taxpay_city_method_" + key},
                 {"error", beside(problems, "taxpay_city_method_" + key)},
                 {"methods", options(tp::methods_for(tp::city_agency(name), "city"), chosen)}});
        }
    }
    return rq.render("taxpay_setup.html",
                     {{"c", company_view(c, problems, posted)},
                      {"ask_save", made_ask::view(rq, SAVE_SETUP, asked)},
                      {"lead_error", beside(problems, "taxpay_lead_days")},
                      {"reminder_error", beside(problems, "taxpay_reminder_days")},
                      {"bank_error", beside(problems, "taxpay_bank_id")},
                      {"banks", banks},
                      {"has_banks", !banks.empty()},
                      {"no_bank_picked", !picked},
                      {"checklist", checklist},
                      {"mi_id", tp::mi_taxpayer_id(c)},
                      {"ean", tp::ean10(c)},
                      {"cities", cities},
                      {"has_cities", !cities.empty()},
                      {"new_bank_href", rq.url_for("taxpay.new_bank")},
                      {"list_href", rq.url_for("taxpay.index")}});
}

// Works in two stages: first it reads the whole form, collecting columns and refusals without
// writing, then it writes everything in one transaction. Expects setup to have checked that there
// is a current company.
web::Response save_setup(web::Request& rq) {
    auto& conn = *rq.g.conn;
    const db::Row& c = *rq.g.company;
    const std::int64_t cid = c.integer("id");
    const auto& form = rq.form();
    std::vector<std::pair<std::string, db::Value>> columns;
    std::vector<std::string> errors;
    json problems = json::object(); // the sentence beside each refused field
    // Several refusals may fall on one field: the first stays beside the box, while all of them
    // are flashed at the top.
    const auto refuse = [&](const std::string& field, std::string sentence) {
        if (!problems.contains(field))
            problems[field] = sentence;
        // The move comes last because the sentence may just have been copied into problems; moving
        // it earlier would leave the box without its words.
        errors.push_back(std::move(sentence));
    };
    bool needs_bank = false;
    for (const auto& [key, name] : tp::AGENCIES) {
        const std::string field = "taxpay_method_" + key;
        // A field missing from the post counts as "electronic", while one posted empty is checked
        // as it stands.
        const std::string method = form.get_or(field, "electronic");
        if (!tp::METHOD_NAMES.contains(method))
            refuse(field, fmt::format("Pick a payment method for {}.", name));
        needs_bank = needs_bank || draws_on_bank(method);
        columns.emplace_back(field, method);
    }
    const auto bank_id = digits_id(form.get_or("taxpay_bank_id"));
    const bool bank_found = bank_id && tp::get_bank(conn, cid, *bank_id);
    // Zero stands for no account on both sides of the comparison. With account 7 stored, posting
    // an id that is not found for this company gives 0, which differs from 7 and so needs the
    // owner, just as clearing the pick does. With nothing stored, the same post is 0 against 0 and
    // counts as no change.
    const std::int64_t chosen = bank_found ? *bank_id : 0;
    const std::int64_t stored_bank = db::number_or_zero(c, "taxpay_bank_id") > 0
                                         ? std::int64_t(db::number_or_zero(c, "taxpay_bank_id"))
                                         : 0;
    // The account the payments are drawn from is the owner's to choose.
    if (chosen != stored_bank && !users::may_move_money(rq.session.sign_in().role))
        refuse("taxpay_bank_id", ONLY_OWNER_CHOOSES);
    // No pick is written as NULL, not as the 0 used for comparing.
    columns.emplace_back("taxpay_bank_id", bank_found ? db::Value(*bank_id) : db::Value());
    columns.emplace_back("taxpay_mi_taxpayer_id",
                         text::strip(form.get_or("taxpay_mi_taxpayer_id")));
    // The bounds are inclusive: a lead time of 10 is kept, while 0 or 11 is refused with "Bank
    // lead time must be a whole number from 1 to 10." The column is added only when the number is
    // good.
    for (const auto& [field, label, low, high] :
         {std::tuple{"taxpay_lead_days", "Bank lead time", 1, 10},
          std::tuple{"taxpay_reminder_days", "Remind me", 1, 60}}) {
        if (const auto n = whole_days(form.get_or(field), low, high))
            columns.emplace_back(field, std::int64_t{*n});
        else
            refuse(field,
                   fmt::format("{} must be a whole number from {} to {}.", label, low, high));
    }
    // Any other frequency, or none, is left out of the UPDATE without a refusal, so the stored one
    // stays. The deposit schedule below is treated the same way.
    const std::string freq = form.get_or("mi_filing_frequency");
    if (freq == "monthly" || freq == "quarterly" || freq == "annual")
        columns.emplace_back("mi_filing_frequency", freq);
    const std::string schedule = form.get_or("depositor_schedule");
    if (schedule == "monthly" || schedule == "semiweekly")
        columns.emplace_back("depositor_schedule", schedule);
    if (needs_bank && !bank_found)
        rq.flash(BANK_WARNING, "warning");
    tp::CityMethodValues city_values;
    for (const auto& name : tp::cities_withheld(conn, cid)) {
        const std::string field = "taxpay_city_method_" + tp::city_key(name);
        // A city the form did not carry is neither refused nor given a default method.
        if (!form.has(field))
            continue;
        const std::string method = form.get_or(field);
        // Added before the check, which does no harm: one refusal returns below before any city
        // method is saved.
        city_values.emplace_back(name, method);
        bool ok = false;
        for (const auto& m : tp::CITY_METHODS)
            ok = ok || m == method;
        if (!ok)
            refuse(field, fmt::format("Pick a payment method for {} city tax.", name));
    }
    if (!errors.empty()) {
        // Nothing is saved; the form comes back as typed, each sentence beside its box.
        for (const auto& e : errors)
            rq.flash(e, "error");
        // Passing the form makes the page show what was typed in place of the stored settings.
        return show_setup(rq, problems, &form);
    }
    // The settings, the city methods and the ticks are one change: all of it or none.
    std::string sql = "UPDATE companies SET ";
    db::Params params;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The column names are joined into the SQL as text, so they must keep coming from this
        // code and the agency table, not from names in the request. Values go in as parameters in
        // the same order, with the company id last: two columns give "a=?, b=? WHERE id=?" and
        // three parameters. The list is never empty, since the bank account column is always
        // added.
        sql += (i ? ", " : "") + columns[i].first + "=?";
        params.push_back(columns[i].second);
    }
    sql += " WHERE id=?";
    params.push_back(cid);
    db::Transaction tx(conn);
    // The returns marked filed and forms made that these settings feed, figured before the
    // write and again before the commit.
    madeforms::Watch watch(conn, cid, today_of(rq));
    tx.execute(sql, params);
    // The deposit schedule, the Michigan frequency and taxpayer ID are the employer's: kept in
    // step in every company of its EIN, as Company Setup keeps them, so a return the EIN filed
    // reads the schedule it was filed on from each of them.
    employer::keep_in_step(conn, *db::get_company(conn, cid));
    // Written inside the transaction, so the record of the change stands or falls with the change
    // itself. No account is logged as empty text, not as 0.
    if (chosen != stored_bank)
        audit::log_or_throw(conn, "company",
                            {.company_id = cid,
                             .entity = "tax_bank",
                             .field = "taxpay_bank_id",
                             .old_value = stored_bank ? db::Value(stored_bank) : db::Value(""),
                             .new_value = chosen ? db::Value(chosen) : db::Value(""),
                             .note = "The account tax payments are paid from"});
    tp::save_city_methods(conn, cid, city_values);
    tp::save_checklist(conn, cid, form.getlist("check"), today_of(rq));
    // Must stay after the last write and before the commit: it compares what the returns and forms
    // read under the new settings with what they read before, while the save can still be undone.
    const madeforms::Changes changed = watch.changed();
    // An empty reason lets the save go on. Otherwise the writes are rolled back before the page is
    // drawn, because show_setup reads the accounts, checklist and city methods through this same
    // connection.
    if (const std::string why = made_ask::refusal(rq, SAVE_SETUP, changed); !why.empty()) {
        tx.rollback();
        rq.flash(why, "error");
        return show_setup(rq, problems, &form, changed);
    }
    tx.commit();
    rq.flash("Tax payment setup saved.", "success");
    made_ask::say_done(rq, changed);
    // A redirect rather than a drawn page, so reloading the browser repeats a GET and not the
    // save.
    return web::redirect(rq.url_for("taxpay.setup"));
}

web::Response setup(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    return rq.method == "POST" ? save_setup(rq) : show_setup(rq);
}

// An account as its form shows it: every field but the account number, which is masked.
json bank_form(const tp::TaxBank& b) {
    // The account type is given as two flags for a pair of choices; whatever is not "savings" is
    // drawn as checking.
    return {{"nickname", b.nickname},
            {"bank_name", b.bank_name},
            {"bank_phone", b.bank_phone},
            {"bank_contact", b.bank_contact},
            {"routing", b.routing},
            {"account_masked", tp::bank_view(b).account_masked},
            {"checking", b.acct_type != "savings"},
            {"savings", b.acct_type == "savings"},
            {"ach_immediate_destination", b.ach_immediate_destination},
            {"ach_destination_name", b.ach_destination_name},
            {"ach_immediate_origin", b.ach_immediate_origin},
            {"ach_origin_name", b.ach_origin_name},
            {"ach_company_id", b.ach_company_id},
            {"notes", b.notes},
            {"ach_balanced", b.ach_balanced},
            {"active", b.active}};
}

// The id alone decides between changing and adding: it sets the address the form posts to and
// whether the page calls the account new. The fields come as JSON so that a refused form can mix
// stored and typed values.
web::Response show_bank(web::Request& rq, const json& b, std::optional<std::int64_t> bank_id,
                        const json& problems = json::object()) {
    return rq.render("taxpay_bank.html",
                     {{"b", b},
                      {"bank_id", bank_id ? json(*bank_id) : json(nullptr)},
                      {"is_new", !bank_id},
                      {"problems", problems},
                      {"setup_href", rq.url_for("taxpay.setup")},
                      {"action", bank_id ? rq.url_for("taxpay.bank", {{"bank_id", *bank_id}})
                                         : rq.url_for("taxpay.new_bank")}});
}

// Serves both bank routes. An id in the path means an existing account, looked up under the
// current company and answered with a 404 when not found; no id means a new one.
web::Response bank(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const db::Row& c = *rq.g.company;
    const std::int64_t cid = c.integer("id");
    std::optional<std::int64_t> bank_id;
    std::optional<tp::TaxBank> stored;
    if (rq.view_args.count("bank_id")) {
        bank_id = rq.arg_int("bank_id");
        stored = tp::get_bank(conn, cid, *bank_id);
        if (!stored)
            throw web::HttpError(404);
    }
    // A new account starts from a default record, so the drawing code below needs no separate case
    // for it.
    const tp::TaxBank record = stored.value_or(tp::TaxBank{});
    if (rq.method != "POST")
        return show_bank(rq, bank_form(record), bank_id);

    const auto& form = rq.form();
    // Needs an id, so the same action posted to the new account page is read as an ordinary save.
    // The row is kept and only marked inactive.
    if (bank_id && form.get_or("action") == "deactivate") {
        db::Transaction tx(conn);
        tx.execute("UPDATE tax_bank_accounts SET active=0 WHERE id=? AND company_id=?",
                   {*bank_id, cid});
        // Clears the company's pick only when it is this account; a pick of another account stays.
        // Both updates are in one transaction, so the pick cannot be left on an account just
        // turned off.
        tx.execute("UPDATE companies SET taxpay_bank_id=NULL WHERE id=? AND taxpay_bank_id=?",
                   {cid, *bank_id});
        tx.commit();
        rq.flash("Tax bank account turned off.", "success");
        return web::redirect(rq.url_for("taxpay.setup"));
    }
    std::map<std::string, std::string> values;
    // Form fields carry a "bank_" prefix that the stored names lack: "bank_routing" in the post
    // becomes "routing" here.
    for (const char* field : tp::BANK_FIELDS)
        values[field] = text::strip(form.get_or(std::string("bank_") + field));
    // The page never shows a stored account number, so a blank box keeps the one on file.
    if (values["account"].empty() && stored)
        values["account"] = stored->account;
    db::Transaction tx(conn);
    // The claim and a new account are one write: the same form posted again adds nothing.
    if (!bank_id && !form_once::claim(rq, "tax_bank")) {
        rq.flash(form_once::again("tax bank account"), "info");
        return web::redirect(rq.url_for("taxpay.setup"));
    }
    tp::BankSaved saved;
    // The numbers tax payments are drawn from are the owner's to change.
    if (!users::may_move_money(rq.session.sign_in().role)) {
        // A new account is refused outright, at the routing box. For an existing one the numbers
        // are compared after the blank account box was filled from the record, so leaving that box
        // empty counts as unchanged. If both numbers differ, only the routing box is refused.
        if (!stored || values["routing"] != stored->routing)
            saved.problems.push_back({"routing", ONLY_OWNER_NUMBERS});
        else if (values["account"] != stored->account)
            saved.problems.push_back({"account", ONLY_OWNER_NUMBERS});
    }
    // Skipped when the role check refused something, so its sentences survive; otherwise the
    // result of the save takes the place of the empty one.
    if (saved.problems.empty())
        saved = tp::save_bank(conn, cid, values, bank_id);
    if (!saved.problems.empty() || !saved.id) {
        // This also takes back the claim on the form, which belongs to the same write, so the
        // corrected form can be posted again as a new account.
        tx.rollback();
        json problems = json::object();
        for (const auto& p : saved.problems) {
            rq.flash(p.message, "error");
            problems[p.field] = p.message;
        }
        // Starts from the stored record and lays the typed values over it. The account number is
        // held back so that what was typed is not sent to the page; the masked one on file is
        // shown instead. The account type and the balanced mark are left out of the loop because
        // the template takes them as flags.
        json b = bank_form(record);
        for (const auto& [field, value] : values)
            if (field != "account" && field != "acct_type" && field != "ach_balanced")
                b[field] = value;
        b["checking"] = values["acct_type"] != "savings";
        b["savings"] = values["acct_type"] == "savings";
        // Any non-empty value counts as ticked.
        b["ach_balanced"] = !values["ach_balanced"].empty();
        return show_bank(rq, b, bank_id, problems);
    }
    // The first account saved becomes the one payments come from; later ones don't replace it.
    tx.execute("UPDATE companies SET taxpay_bank_id=? WHERE id=? AND (taxpay_bank_id IS NULL OR "
               "taxpay_bank_id=0 OR taxpay_bank_id='')",
               {*saved.id, cid});
    // The claim, the account and a first pick take effect together here.
    tx.commit();
    rq.flash("Tax bank account saved.", "success");
    return web::redirect(rq.url_for("taxpay.setup"));
}

} // namespace

// The endpoint names given here are the ones the addresses above are built from, with "taxpay." in
// front; renaming one means changing those calls too.
void register_setup_routes(web::Blueprint& bp) {
    bp.route("/setup", {"GET", "POST"}, "setup", setup);
    // The numbered rule first: an address built with an id takes it, one without takes "new".
    bp.route("/banks/<int:bank_id>", {"GET", "POST"}, "bank", bank);
    // The same handler as the numbered route; it tells the two apart by the missing id.
    bp.route("/banks/new", {"GET", "POST"}, "new_bank", bank);
}

} // namespace tw::views::taxpay
