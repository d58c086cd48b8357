// The owners' estimated tax pages: the list (/owners/), an owner's page (/owners/<id>) and the
// payment instructions of one installment (/owners/<id>/pay/<agency>/<n>). Only owner and
// payroll sign-ins reach them (no role list names them); each works on the current company's
// owners alone, and nothing here writes the change history.
#include "views/owners/owners.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "output/owners/estimate.hpp"
#include "output/owners/how_to_pay.hpp"
#include "output/owners/owners.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "views/shared/date_boxes.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"

namespace tw::views::owners_views {

namespace {

using selfemp::Choice;

// The kept form of each refused post, by the form it came from (and the owner's id, so one
// owner's typing never shows on another's page).
constexpr const char* KEPT_ADD = "owners_add";
// Builds the name a refused form is kept under, so form "profile" of owner 7 is kept as
// "owners_profile_7". detail writes under this name and detail_page reads it back, so the form
// words "profile", "entry" and "payment" must be spelled the same in both.
std::string kept_name(std::string_view form, std::int64_t oid) {
    return fmt::format("owners_{}_{}", form, oid);
}

// What a stored amount of less than half a cent is: nothing left to pay.
constexpr double HALF_CENT = 0.004;
// The answer to the same payment form sent a second time (a double click): the first recorded it.
const std::string PAYMENT_AGAIN = form_once::again("payment");

// Turns a choice list into select options in list order, marking the one whose code equals
// `chosen`. A code that isn't in the list marks none of them, so the select then arrives with no
// option chosen.
template <std::size_t N> json choices(const std::array<Choice, N>& list, std::string_view chosen) {
    json out = json::array();
    for (const auto& c : list)
        out.push_back({{"value", std::string(c.code)},
                       {"label", std::string(c.label)},
                       {"selected", c.code == chosen}});
    return out;
}

// The same list without a chosen mark, for pages that only need codes and labels.
template <std::size_t N> json constants(const std::array<Choice, N>& list) {
    json out = json::array();
    for (const auto& c : list)
        out.push_back({{"value", std::string(c.code)}, {"label", std::string(c.label)}});
    return out;
}

// The model's choice lists, for the pages' selects and labels.
json model_constants() {
    // The keys are the names the templates read under "S", so renaming one here means changing the
    // templates too.
    return {{"FILING", constants(selfemp::FILING)},
            {"PROFIT_BASIS", constants(selfemp::PROFIT_BASIS)},
            {"PROJECTION", constants(selfemp::PROJECTION)},
            {"SAFE_HARBOR", constants(selfemp::SAFE_HARBOR)},
            {"ENTRY_KINDS", constants(selfemp::ENTRY_KINDS)},
            {"AGENCIES", constants(selfemp::AGENCIES)},
            {"METHODS", constants(selfemp::METHODS)},
            {"DISCLAIMER", std::string(selfemp::DISCLAIMER)}};
}

constexpr std::array<Choice, 2> DEDUCTION_MODES = {{
    {"standard", "Standard deduction"},
    {"itemized", "Itemized deductions"},
}};

// The posted fields, one value per name (the first when a name comes twice), as the model reads
// a form: a field not posted stays absent.
selfemp::Form first_values(const web::MultiDict& posted) {
    selfemp::Form out;
    // emplace leaves a key that is already there alone, which is what makes the first of two
    // values win; assigning with [] would keep the last.
    for (const auto& [k, v] : posted.items())
        out.emplace(k, v);
    return out;
}

// The posted form with its date box read as every date box is, MM/DD/YYYY or YYYY-MM-DD, by the
// one date reader; text it can't read goes on as typed, for the saver to refuse beside the box.
selfemp::Form with_date_read(const web::MultiDict& posted, std::string_view box) {
    selfemp::Form out = first_values(posted);
    // Only the named box is rewritten, and only when it was posted and could be read. The posted
    // form itself stays untouched, so a refusal can still keep the date exactly as typed.
    if (const auto it = out.find(box); it != out.end())
        if (const auto day = views::typed_date(it->second))
            it->second = *day;
    return out;
}

std::int64_t company_id(const web::Request& rq) {
    // Reads through rq.g.company, so a current company must be set. Each page function calls
    // require_company before anything that gets here.
    return rq.g.company->integer("id");
}

// The current company's owner of that id; any other id ends the request as not found.
selfemp::Owner owner_or_404(web::Request& rq, std::int64_t oid) {
    // The lookup takes the company's id along with the owner's, so an owner of another company
    // comes back as none and gives the same 404 as an id that doesn't exist.
    auto o = selfemp::get_owner(*rq.g.conn, company_id(rq), oid);
    if (!o)
        throw web::HttpError(404);
    return *o;
}

// Reads a numeric part of the address. A missing part and one that is no id both end as 404, so
// callers get a number or never continue.
std::int64_t view_id(const web::Request& rq, const char* name) {
    const auto it = rq.view_args.find(name);
    // The missing case is tested first because it->second may not be read at the end of the map.
    const auto n =
        it == rq.view_args.end() ? std::nullopt : numbers::read_id(text::strip(it->second));
    if (!n)
        throw web::HttpError(404);
    return *n;
}

// The anchor is appended as given, so callers pass it with its own "#", as in "#entries"; left
// out, it adds nothing.
std::string detail_url(web::Request& rq, std::int64_t oid, std::string_view anchor = {}) {
    return rq.url_for("owners.detail", {{"oid", oid}}) + std::string(anchor);
}

// The estimate, or the failure's sentence when it can't be figured (no tax table, a table
// without a section the estimate needs). Running out of memory is no sentence for a page.
std::pair<std::optional<selfemp::Estimate>, std::string> try_estimate(web::Request& rq,
                                                                      const selfemp::Owner& o) {
    try {
        // Of the two halves only one is ever meaningful: an estimate with an empty sentence here,
        // or no estimate with the failure's sentence below. Callers must test the first half
        // before using it.
        return {selfemp::estimate_for(*rq.g.conn, o, today_of(rq)), std::string()};
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so this handler has to stand before the general
        // one or it would never be reached.
        throw;
    } catch (const std::exception& e) {
        tw::log_ignored("Figuring an owner's estimated tax");
        // The failure's text goes to the page as it is, after being logged, so one owner who can't
        // be figured doesn't stop the rest of the page.
        return {std::nullopt, e.what()};
    }
}

// ---- The owner form ------------------------------------------------------------------------

enum class Kind {
    // The kind decides how profile_view draws a box: a select, a tick box, a note or a plain box,
    // whether it is numeric, and how long its text may be.
    text,
    amount,
    // Drawn like an amount, but its stored value may be absent: stored_text then shows an empty
    // box, which is different from a stored 0.
    optional_amount,
    whole,
    // A tick box. Its value is "1" when on and empty when off, and a browser posts nothing at all
    // for an unticked one.
    check,
    // This kind and the next four, and city, are drawn as selects. A new select kind must be added
    // both to the test in profile_view and to the switch in select_options, or it gets no options.
    filing,
    basis,
    projection,
    deduction,
    harbor,
    city,
    note
};

// A box of the profile form; its label is the model's (selfemp::profile_label), so the page and
// the sentences refusing a box name it alike.
struct FieldSpec {
    // One name serves as the posted field, the key stored_text looks up, the key of the label and,
    // after "f_", the id of the box on the page.
    const char* name;
    Kind kind;
};

// A titled section of the profile form. Its fields are drawn in the order they stand in the
// vector.
struct FieldGroup {
    const char* id;
    const char* title;
    std::vector<FieldSpec> fields;
};

// The layout of the profile form: groups and boxes appear in this order. Each name listed here
// needs its own branch in stored_text, because a name that function doesn't know shows as an empty
// box whatever is stored.
const std::vector<FieldGroup>& profile_groups() {
    // Built on the first call and kept for the life of the program, so the reference returned
    // stays valid and later calls cost nothing.
    static const std::vector<FieldGroup> groups = {
        {"grp-owner",
         "Owner and tax year",
         {{"owner_name", Kind::text},
          {"tax_year", Kind::whole},
          {"filing_status", Kind::filing},
          {"active", Kind::check}}},
        {"grp-profit",
         "Business profit",
         {{"profit_basis", Kind::basis},
          {"projection", Kind::projection},
          {"expected_profit", Kind::amount},
          {"ownership_pct", Kind::amount}}},
        {"grp-income",
         "Other income and deductions",
         {{"w2_ss_wages", Kind::amount},
          {"w2_medicare_wages", Kind::amount},
          {"other_income", Kind::amount},
          {"adjustments", Kind::amount},
          {"deduction_mode", Kind::deduction},
          {"itemized_amount", Kind::amount},
          {"senior_count", Kind::whole},
          {"aged_blind_count", Kind::whole}}},
        {"grp-qbi",
         "Qualified business income",
         {{"use_qbi", Kind::check},
          {"qbi_sstb", Kind::check},
          {"qbi_ubia", Kind::amount},
          {"qbi_adjustments", Kind::amount}}},
        {"grp-federal",
         "Federal tax",
         {{"credits", Kind::amount},
          {"other_taxes", Kind::amount},
          {"fed_withholding", Kind::amount},
          {"prior_year_tax", Kind::optional_amount},
          {"prior_year_agi", Kind::amount},
          {"safe_harbor", Kind::harbor}}},
        {"grp-mi",
         "Michigan",
         {{"mi_exemptions", Kind::whole},
          {"mi_additions", Kind::amount},
          {"mi_subtractions", Kind::amount},
          {"mi_credits", Kind::amount},
          {"mi_withholding", Kind::amount},
          {"mi_prior_year_tax", Kind::optional_amount}}},
        {"grp-city",
         "City income tax",
         {{"city_name", Kind::city},
          {"city_resident", Kind::check},
          {"city_exemptions", Kind::whole},
          {"city_withholding", Kind::amount},
          {"city_due_dates", Kind::text}}},
        {"grp-other", "Reminders and note", {{"remind_days", Kind::whole}, {"note", Kind::note}}},
    };
    return groups;
}

// The stored value of a profile field as its box shows it.
std::string stored_text(const selfemp::Owner& o, std::string_view name) {
    // Amounts go through box_number, the text form for a box, and not through money::dollars,
    // which the figures shown on the pages use.
    auto num = [](double x) { return box_number(x); };
    // An absent amount becomes an empty text, so the box tells "not given" from a typed zero.
    auto opt = [&](const std::optional<double>& x) { return x ? num(*x) : std::string(); };
    // Off must be the empty text and not "0", because profile_view ticks a box for any text that
    // isn't empty.
    auto flag = [](bool b) { return std::string(b ? "1" : ""); };
    // clang-format off
    if (name == "owner_name") return o.owner_name;
    if (name == "tax_year") return std::to_string(o.tax_year);
    if (name == "filing_status") return o.filing_status;
    if (name == "active") return flag(o.active);
    if (name == "profit_basis") return o.profit_basis;
    if (name == "projection") return o.projection;
    if (name == "expected_profit") return num(o.expected_profit);
    if (name == "ownership_pct") return num(o.ownership_pct);
    if (name == "w2_ss_wages") return num(o.w2_ss_wages);
    if (name == "w2_medicare_wages") return num(o.w2_medicare_wages);
    if (name == "other_income") return num(o.other_income);
    if (name == "adjustments") return num(o.adjustments);
    if (name == "deduction_mode") return o.deduction_mode;
    if (name == "itemized_amount") return num(o.itemized_amount);
    if (name == "senior_count") return std::to_string(o.senior_count);
    if (name == "aged_blind_count") return std::to_string(o.aged_blind_count);
    if (name == "use_qbi") return flag(o.use_qbi);
    if (name == "qbi_sstb") return flag(o.qbi_sstb);
    if (name == "qbi_ubia") return num(o.qbi_ubia);
    if (name == "qbi_adjustments") return num(o.qbi_adjustments);
    if (name == "credits") return num(o.credits);
    if (name == "other_taxes") return num(o.other_taxes);
    if (name == "fed_withholding") return num(o.fed_withholding);
    // Held as an optional, as is mi_prior_year_tax below; the other amounts in this list always
    // have a number to show.
    if (name == "prior_year_tax") return opt(o.prior_year_tax);
    if (name == "prior_year_agi") return num(o.prior_year_agi);
    if (name == "safe_harbor") return o.safe_harbor;
    if (name == "mi_exemptions") return std::to_string(o.mi_exemptions);
    if (name == "mi_additions") return num(o.mi_additions);
    if (name == "mi_subtractions") return num(o.mi_subtractions);
    if (name == "mi_credits") return num(o.mi_credits);
    if (name == "mi_withholding") return num(o.mi_withholding);
    if (name == "mi_prior_year_tax") return opt(o.mi_prior_year_tax);
    if (name == "city_name") return o.city_name;
    if (name == "city_resident") return flag(o.city_resident);
    if (name == "city_exemptions") return std::to_string(o.city_exemptions);
    if (name == "city_withholding") return num(o.city_withholding);
    if (name == "city_due_dates") return o.city_due_dates;
    if (name == "remind_days") return std::to_string(o.remind_days);
    if (name == "note") return o.note;
    // clang-format on
    return std::string();
}

// What a kept (refused) form says of a field: its typed text, or nothing when it wasn't posted.
std::optional<std::string> kept_value(const std::optional<typed_form::Kept>& kept,
                                      std::string_view name) {
    // No kept form and a kept form without this field give the same empty answer. profile_view
    // therefore tests `kept` itself before asking, since the two cases mean different things
    // there.
    if (!kept)
        return std::nullopt;
    for (const auto& [k, v] : kept->fields)
        if (k == name)
            return v;
    return std::nullopt;
}

// The refusal of a kept form: its sentence and the box it is beside (empty when none).
struct Refusal {
    // What is shown to the user, as a whole sentence.
    std::string sentence;
    // The posted name of the box. It is matched against the box's name in box(), and an empty one
    // sends the sentence to the top of the form.
    std::string field;
};

// Keeps a refused post of `form` as it was typed: every refused box with its sentence beside
// it, else the one sentence for the top of the form.
void keep_refused(web::Request& rq, const std::string& form, const web::MultiDict& posted,
                  const UserError& e) {
    // Two records of the same refusal: the sentences alone, and each sentence paired with its box.
    // refusal_of reads the pairs first and turns to the plain sentences only when there are no
    // pairs.
    std::vector<std::string> sentences;
    typed_form::Fields beside;
    // A FormRefused can carry several refused boxes at once, while any other UserError has just
    // its one text. The cast gives null for those, and the loop is skipped.
    if (const auto* boxes = dynamic_cast<const selfemp::FormRefused*>(&e))
        for (const auto& b : boxes->boxes()) {
            sentences.push_back(b.sentence);
            beside.emplace_back(b.box, b.sentence);
        }
    // Also covers a FormRefused whose list of boxes is empty, so a kept form always has at least
    // one sentence to show.
    if (sentences.empty())
        sentences.emplace_back(e.what());
    // Kept under a name rather than answered directly, because each refusal ends in a redirect;
    // the page loaded next takes the form back by the same name.
    typed_form::keep(rq, form, posted.items(), sentences, beside);
}

// Every refusal of a kept form, each with the box it is beside.
std::vector<Refusal> refusal_of(const std::optional<typed_form::Kept>& kept) {
    // Flattens a kept form into one list that box() and the top-of-form sentences can both search.
    // With nothing kept the list is empty and every box draws as valid.
    std::vector<Refusal> out;
    if (!kept)
        return out;
    for (const auto& [field, sentence] : kept->boxes)
        out.push_back(Refusal{sentence, field});
    // keep_refused puts the sentence of a refused box in both lists, so reading the plain
    // sentences as well would show each one twice: beside its box and again at the top.
    if (kept->boxes.empty())
        for (const auto& sentence : kept->refused)
            out.push_back(Refusal{sentence, std::string()});
    return out;
}

// The sentences of the refusals no box holds, for the top of the form.
std::string unplaced(const std::vector<Refusal>& refused) {
    // Sentences are joined with one space and none in front of the first. An empty result means
    // there is nothing to show, and callers then leave the "error" key out.
    std::string out;
    for (const auto& r : refused)
        if (r.field.empty())
            out += (out.empty() ? "" : " ") + r.sentence;
    return out;
}

// One box of a form as the template draws it: its typed value after a refusal, else `stored`.
json box(const char* name, std::string_view label, std::string value,
         const std::vector<Refusal>& refused) {
    std::string error;
    // If a box was refused for more than one reason, only the first sentence is shown beside it.
    for (const auto& r : refused)
        if (r.field == name && error.empty())
            error = r.sentence;
    const bool bad = !error.empty();
    // The box named "tax_year" gets the id "f_tax_year". "invalid" and "error" always agree: a box
    // is invalid exactly when it has a sentence.
    return {{"name", name},   {"id", std::string("f_") + name},
            {"label", label}, {"value", std::move(value)},
            {"invalid", bad}, {"error", error}};
}

// The options of a select box, with `value` chosen. `cities` is used by the city select alone; the
// others come from fixed lists.
json select_options(Kind kind, const std::string& value, const std::vector<std::string>& cities) {
    switch (kind) {
    case Kind::filing:
        return choices(selfemp::FILING, value);
    case Kind::basis:
        return choices(selfemp::PROFIT_BASIS, value);
    case Kind::projection:
        return choices(selfemp::PROJECTION, value);
    case Kind::deduction:
        return choices(DEDUCTION_MODES, value);
    case Kind::harbor:
        return choices(selfemp::SAFE_HARBOR, value);
    case Kind::city: {
        json out = json::array();
        // The empty value comes first and stands for no city, so it is the chosen option when the
        // owner has none.
        out.push_back(
            {{"value", ""}, {"label", "No city income tax"}, {"selected", value.empty()}});
        // Starts as true for an empty value, because the first option already covers it. For a
        // value of "Alpha" with cities "Beta" and "Gamma" it stays false through the loop, and an
        // extra chosen option for "Alpha" is added at the end.
        bool listed = value.empty();
        for (const auto& c : cities) {
            listed = listed || c == value;
            out.push_back({{"value", c}, {"label", c}, {"selected", c == value}});
        }
        // A city the table of this year doesn't list stays chosen, so a save never drops it.
        if (!listed)
            out.push_back({{"value", value},
                           {"label", value + " (not in this year's tax table)"},
                           {"selected", true}});
        return out;
    }
    default:
        // Kinds that aren't selects have no options. profile_view doesn't ask for them, so this
        // only completes the switch.
        return json::array();
    }
}

// Builds the whole profile form: it walks the groups, fills each box from the kept form or the
// stored owner, and hangs each refusal beside its box or at the top.
json profile_view(const selfemp::Owner& o, const std::vector<std::string>& cities,
                  const std::optional<typed_form::Kept>& kept) {
    const auto refused = refusal_of(kept);
    json groups = json::array();
    for (const auto& g : profile_groups()) {
        json fields = json::array();
        for (const auto& f : g.fields) {
            // A refused save shows what was typed; an unticked box was not posted at all.
            std::string value;
            // A kept form replaces the stored values entirely. Falling back to the stored value
            // for a field that wasn't posted would tick a box again that the user had just
            // unticked.
            if (kept)
                value = kept_value(kept, f.name).value_or(std::string());
            else
                value = stored_text(o, f.name);
            // The value is copied in, because it is needed again below for the tick and for the
            // chosen option.
            json b = box(f.name, selfemp::profile_label(f.name), value, refused);
            const bool select = f.kind == Kind::filing || f.kind == Kind::basis ||
                                f.kind == Kind::projection || f.kind == Kind::deduction ||
                                f.kind == Kind::harbor || f.kind == Kind::city;
            b["is_select"] = select;
            b["is_check"] = f.kind == Kind::check;
            b["is_note"] = f.kind == Kind::note;
            // Exactly one of is_select, is_check, is_note and is_box is true for a field, so the
            // template can pick its drawing by the first that holds.
            b["is_box"] = !select && f.kind != Kind::check && f.kind != Kind::note;
            // Marks the three number kinds. The value stays text all the same, so a refused "12x"
            // is shown again as typed.
            b["numeric"] =
                f.kind == Kind::amount || f.kind == Kind::optional_amount || f.kind == Kind::whole;
            // Any text counts as ticked, whether the stored "1" or whatever a kept form posted for
            // the box.
            b["checked"] = f.kind == Kind::check && !value.empty();
            // Free text gets 200 characters; amounts, whole numbers and everything else get 40.
            b["maxlength"] = f.kind == Kind::text || f.kind == Kind::note ? 200 : 40;
            if (select)
                b["options"] = select_options(f.kind, value, cities);
            fields.push_back(std::move(b));
        }
        groups.push_back({{"id", g.id}, {"title", g.title}, {"fields", fields}});
    }
    json out = {{"groups", groups}};
    // The key is added only when there is a sentence, so its presence alone tells the template
    // that something stands at the top.
    if (const std::string top = unplaced(refused); !top.empty())
        out["error"] = top;
    return out;
}

// The names of the cities of the tax table in force on December 31 of the tax year, in plain
// text order; none when there is no such table or it lists no cities.
std::vector<std::string> city_names(web::Request& rq, int tax_year) {
    std::vector<std::string> out;
    try {
        // The year is padded to four digits, so 2025 asks for "2025-12-31". The last day is used
        // so that a table that took effect during the year is the one found.
        const auto table =
            taxtables::shared_table_for_date(*rq.g.conn, fmt::format("{:04d}-12-31", tax_year));
        const json& doc = table.parsed->data;
        const auto city = doc.find("city");
        // A table without a city section, or with one of another shape, is a normal case: it gives
        // an empty list and logs nothing.
        if (city == doc.end() || !city->is_object())
            return out;
        const auto cities = city->find("cities");
        if (cities == city->end() || !cities->is_object())
            return out;
        // The city names are the keys of the object; what each city holds isn't needed here.
        for (const auto& [name, _] : cities->items())
            out.push_back(name);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        tw::log_ignored("Reading the cities of the owner's tax year");
        // Returns a fresh empty list, so names gathered before a failure aren't shown as if they
        // were complete. The owner page still loads, and select_options still offers the city the
        // owner has.
        return {};
    }
    // Compares bytes, so capital letters sort before small ones.
    std::sort(out.begin(), out.end());
    return out;
}

std::string agency_label(std::string_view code) {
    return std::string(selfemp::label_of(selfemp::AGENCIES, code));
}

// The schedule as the owner page shows it, one table per agency with a link per installment.
json schedule_view(web::Request& rq, const selfemp::Owner& o, const selfemp::Estimate& est) {
    // Regroups the estimate's flat schedule into one block per agency, with rows in the order the
    // estimate gives them and totals underneath.
    json agencies = json::array();
    // Sets the order of the tables on the page. A schedule row with an agency code outside these
    // three would not be shown.
    for (const char* agency : {"irs", "mi", "city"}) {
        json rows = json::array();
        // Totals are added from the unrounded amounts and formatted once at the end, not summed
        // from the rounded texts of the rows.
        double amount = 0, applied = 0, still = 0;
        bool needed = false;
        for (const auto& r : est.schedule) {
            if (r.agency != agency)
                continue;
            // Overwritten by each row, so the table carries the flag of the agency's last row.
            needed = r.needed;
            amount += r.amount;
            applied += r.applied;
            still += r.still_due;
            // Both halves matter. With 500.00 applied and 0.003 left the installment is paid in
            // full; with nothing due and nothing applied it isn't called paid, because no payment
            // was made.
            const bool paid = r.still_due <= HALF_CENT && r.applied > 0;
            rows.push_back(
                {{"quarter", r.quarter},
                 {"due", r.due},
                 {"amount", money::dollars(r.amount)},
                 {"paid_this_quarter", money::dollars(r.paid_this_quarter)},
                 {"applied", money::dollars(r.applied)},
                 {"still_due", money::dollars(r.still_due)},
                 {"paid_in_full", paid},
                 {"pay_url", rq.url_for("owners.how_to_pay",
                                        {{"oid", o.id}, {"agency", agency}, {"q", r.quarter}})},
                 // The link's name goes on from its words, "How to pay".
                 {"pay_what", fmt::format("{} payment {}", agency_label(agency), r.quarter)}});
        }
        // An agency without installments gets no table at all, rather than an empty one with zero
        // totals.
        if (rows.empty())
            continue;
        agencies.push_back({{"agency", agency},
                            {"id", std::string("sched-") + agency},
                            {"label", agency_label(agency)},
                            {"needed", needed},
                            {"rows", rows},
                            {"amount", money::dollars(amount)},
                            {"applied", money::dollars(applied)},
                            {"still_due", money::dollars(still)}});
    }
    return agencies;
}

// One line of the estimate. A plain literal label picks this overload, since it fits without a
// conversion; labels put together at run time pick the std::string one below.
json figure(const char* id, const char* label, double value) {
    return {{"id", id}, {"label", label}, {"value", money::dollars(value)}};
}

// Takes its label by value and moves it, for labels that hold a city's name or another text known
// only at run time.
json figure(const char* id, std::string label, double value) {
    return {{"id", id}, {"label", std::move(label)}, {"value", money::dollars(value)}};
}

// The estimate's figures as the owner page shows them; nothing of the tax table or the stored
// rows beyond what each line says.
json estimate_view(web::Request& rq, const selfemp::Owner& o, const selfemp::Estimate& e) {
    // The order of this array is the order on the page, running from profit down to the payments.
    // Lines that depend on the owner are added after it, each at its own place, so moving a
    // push_back moves the line.
    json federal = json::array({
        figure("est-profit", "Net profit for the year", e.profit),
        figure("est-other", "Other income", e.other_income),
        figure("est-se", "Self-employment tax", e.se.se_tax),
        figure("est-half-se", "Deduction for half of the self-employment tax", e.se.half_se),
        figure("est-agi", "Adjusted gross income", e.agi),
        figure("est-deduction", e.deduction_label.empty() ? "Deduction" : e.deduction_label,
               e.deduction),
    });
    // Left out at zero, as are the additional Medicare tax, credits and withholding lines below.
    // The lines added without a test show even when they are 0.
    if (e.senior_deduction > 0)
        federal.push_back(
            figure("est-senior", "Deduction for people 65 or older", e.senior_deduction));
    federal.push_back(figure("est-qbi", "Qualified business income deduction", e.qbi));
    federal.push_back(figure("est-taxable", "Taxable income", e.taxable));
    federal.push_back(figure("est-income-tax", "Income tax", e.income_tax));
    if (e.se.addl_medicare > 0)
        federal.push_back(figure("est-addl", "Additional Medicare Tax", e.se.addl_medicare));
    if (e.credits > 0)
        federal.push_back(figure("est-credits", "Tax credits", e.credits));
    federal.push_back(figure("est-fed-total", "Total federal tax", e.fed_total));
    // The label names the rule behind the figure in parentheses when the estimate gives one, and
    // is plain "Required for the year" otherwise.
    federal.push_back(
        figure("est-required",
               "Required for the year" +
                   (e.required_label.empty() ? std::string() : " (" + e.required_label + ")"),
               e.required));
    if (e.fed_withholding > 0)
        federal.push_back(figure("est-fed-wh", "Expected federal withholding", e.fed_withholding));
    federal.push_back(
        figure("est-fed-balance", "Federal estimated payments for the year", e.fed_balance));
    json michigan = json::array({
        figure("est-mi-taxable", "Michigan taxable income", e.mi_taxable),
        figure("est-mi-tax", "Michigan income tax", e.mi_tax),
        figure("est-mi-required", "Required for the year", e.mi_required),
        figure("est-mi-balance", "Michigan estimated payments for the year", e.mi_balance),
    });
    // Stays an empty array for an owner without a city. "has_city" below tells the template the
    // same thing outright.
    json city = json::array();
    if (e.city) {
        city.push_back(figure("est-city-taxable",
                              e.city->name + (e.city->resident ? " taxable income (resident)"
                                                               : " taxable income (nonresident)"),
                              e.city->taxable));
        city.push_back(figure("est-city-tax", e.city->name + " income tax", e.city->tax));
        city.push_back(figure("est-city-balance", e.city->name + " estimated payments for the year",
                              e.city->balance));
    }
    json notes = json::array();
    for (const auto& n : e.notes)
        notes.push_back(n);
    const std::string sources = text::join(e.sources, "; ");
    // "months" is shown without decimals, so 5.6 appears as "6"; it is for display and no figure
    // is worked out from it. The city values are read only behind a test of e.city, which may be
    // absent.
    return {{"year", e.year},
            {"as_of", e.as_of},
            {"months", fmt::format("{:.0f}", e.months)},
            {"profit_to_date", money::dollars(e.profit_to_date)},
            {"income", money::dollars(e.totals.income)},
            {"expense", money::dollars(e.totals.expense)},
            {"draw", money::dollars(e.totals.draw)},
            {"other_income", money::dollars(e.totals.other_income)},
            {"federal", federal},
            {"fed_needed", e.fed_needed},
            {"michigan", michigan},
            {"mi_needed", e.mi_needed},
            {"city", city},
            {"has_city", e.city.has_value()},
            {"city_needed", e.city && e.city->needed},
            {"city_name", e.city ? e.city->name : std::string()},
            {"notes", notes},
            {"has_notes", !notes.empty()},
            {"table_year_mismatch", e.table_year_mismatch},
            {"schedule", schedule_view(rq, o, e)},
            {"disclaimer", e.disclaimer},
            {"sources", sources}};
}

// The owner as the pages name it: no stored row, only what the pages show.
json owner_view(web::Request& rq, const selfemp::Owner& o) {
    // Shared by the list, the owner's page and the how-to-pay page. index_page adds the balances
    // to this object, so a new key here must not clash with the ones it sets.
    return {{"id", o.id},
            {"owner_name", o.owner_name},
            {"tax_year", o.tax_year},
            {"active", o.active},
            {"filing_label", std::string(selfemp::label_of(selfemp::FILING, o.filing_status))},
            {"city_name", o.city_name},
            {"note", o.note},
            {"url", detail_url(rq, o.id)}};
}

// ---- The list page -------------------------------------------------------------------------

web::Response index_page(web::Request& rq) {
    // Taken up front, since both the values typed into the add form and its refusals are drawn
    // from it.
    const auto kept = typed_form::take(rq, KEPT_ADD);
    const auto refused = refusal_of(kept);
    // The year of today's date is the add form's default tax year; the owners listed keep their
    // own years.
    const int year = static_cast<int>(std::chrono::year_month_day{today_of(rq)}.year());
    json rows = json::array();
    for (const auto& o : selfemp::list_owners(*rq.g.conn, company_id(rq))) {
        json row = owner_view(rq, o);
        // Each owner is figured separately, so a failure puts its sentence in that owner's row
        // while the other rows keep their amounts.
        const auto [est, err] = try_estimate(rq, o);
        if (!est) {
            row["error"] = err;
        } else {
            double irs = 0, mi = 0, city = 0;
            // The nested choice yields a reference to one of the three sums, and the row's amount
            // is added to it. Any agency other than "irs" and "mi" counts toward the city.
            for (const auto& r : est->schedule)
                (r.agency == "irs" ? irs : r.agency == "mi" ? mi : city) += r.still_due;
            row["fed_balance"] = money::dollars(est->fed_balance);
            row["mi_balance"] = money::dollars(est->mi_balance);
            // "None" means the owner has no city tax to figure, which a zero amount would not say.
            row["city_balance"] =
                est->city ? money::dollars(est->city->balance) : std::string("None");
            row["irs_still_due"] = money::dollars(irs);
            row["mi_still_due"] = money::dollars(mi);
            row["city_still_due"] = est->city ? money::dollars(city) : std::string("None");
        }
        rows.push_back(std::move(row));
    }
    // A typed value wins even when it is empty: a tax year that was cleared comes back cleared,
    // and the default fills in only when nothing was kept.
    auto typed = [&](const char* name, std::string fallback) {
        return kept_value(kept, name).value_or(std::move(fallback));
    };
    // Held in a variable because the box's value and its chosen option must come from the same
    // text.
    const std::string status = typed("filing_status", "single");
    json add = {
        {"action", rq.url_for("owners.index")},
        {"name",
         box("owner_name", selfemp::profile_label("owner_name"), typed("owner_name", ""), refused)},
        {"year", box("tax_year", selfemp::profile_label("tax_year"),
                     typed("tax_year", std::to_string(year)), refused)},
        {"filing", box("filing_status", selfemp::profile_label("filing_status"), status, refused)}};
    add["filing"]["options"] = choices(selfemp::FILING, status);
    // A sentence about no box the add form shows stands above the form.
    std::string top;
    // Wider than unplaced(): it also gathers sentences about boxes that exist only on the full
    // profile form. With no box here to stand beside, they would otherwise never be seen.
    for (const auto& r : refused)
        if (r.field != "owner_name" && r.field != "tax_year" && r.field != "filing_status")
            top += (top.empty() ? "" : " ") + r.sentence;
    if (!top.empty())
        add["error"] = top;
    const std::string company_name = rq.g.company->text("name");
    return rq.render("owners.html", {{"title", "Owners' estimated tax"},
                                     {"rows", rows},
                                     {"has_rows", !rows.empty()},
                                     {"c", {{"name", company_name}}},
                                     {"year", year},
                                     {"S", model_constants()},
                                     {"add", add},
                                     {"disclaimer", std::string(selfemp::DISCLAIMER)}});
}

web::Response index(web::Request& rq) {
    // Without a current company the reply from require_company is sent as it is, and nothing below
    // runs. Everything after relies on this, since company_id reads through the company.
    if (auto away = require_company(rq))
        return *away;
    if (rq.method == "POST") {
        // Taken outside the try block so that the handler of a refusal can still keep what was
        // posted.
        const web::MultiDict& posted = rq.form();
        try {
            // The add form has no `_flags` marker: the boxes it doesn't show keep their defaults.
            // The claim and the profile are one write: the same form posted again adds nothing.
            db::Transaction tx(*rq.g.conn);
            // The claim must come before the save, within the same transaction. Made after it, a
            // second post of the form would already have written a second owner.
            if (!form_once::claim(rq, "owner")) {
                rq.flash(form_once::again("owner"), "info");
                return web::redirect(rq.url_for("owners.index"));
            }
            // No owner id means a new owner; the id returned is where the user is sent to fill in
            // the rest. A refused profile throws from here and so passes the commit by.
            const std::int64_t id =
                selfemp::save_owner(*rq.g.conn, company_id(rq), first_values(posted), std::nullopt);
            tx.commit();
            rq.flash("Owner added. Fill in the details below.", "success");
            return web::redirect(detail_url(rq, id));
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
            // The whole post is kept, so the form comes back with every box as typed and not just
            // the refused one.
            keep_refused(rq, KEPT_ADD, posted, e);
            // The anchor brings the browser back to the add form, which stands on the same page as
            // the list.
            return web::redirect(rq.url_for("owners.index") + "#add-owner");
        }
    }
    return index_page(rq);
}

// ---- The owner page ------------------------------------------------------------------------

json entries_view(web::Request& rq, const selfemp::Owner& o) {
    // The owner's income and other entries with their codes turned into labels. The id goes along
    // because the delete form posts it back as "row_id".
    json out = json::array();
    for (const auto& e : selfemp::entries(*rq.g.conn, o.id))
        out.push_back({{"id", e.id},
                       {"date", e.entry_date},
                       {"kind", std::string(selfemp::label_of(selfemp::ENTRY_KINDS, e.kind))},
                       {"amount", money::dollars(e.amount)},
                       {"note", e.note}});
    return out;
}

// The owner's payments. Each shows its own tax year and payment number, and an empty method stays
// empty rather than being looked up as a code.
json payments_view(web::Request& rq, const selfemp::Owner& o) {
    json out = json::array();
    for (const auto& p : selfemp::payments(*rq.g.conn, o.id))
        out.push_back({{"id", p.id},
                       {"date", p.paid_date},
                       {"agency", agency_label(p.agency)},
                       {"tax_year", p.tax_year},
                       {"quarter", p.quarter},
                       {"amount", money::dollars(p.amount)},
                       {"method", p.method.empty()
                                      ? std::string()
                                      : std::string(selfemp::label_of(selfemp::METHODS, p.method))},
                       {"confirmation", p.confirmation},
                       {"note", p.note}});
    return out;
}

// The entry or payment form: its boxes typed before a refusal, else their defaults.
json small_form(const std::optional<typed_form::Kept>& kept, std::string_view form,
                const std::string& today_iso) {
    // Any `form` other than "entry" builds the payment form. Entry boxes and payment boxes have
    // separate posted names, "entry_" and "pay_", and these must match the names the model's
    // refusals use for a sentence to land beside its box.
    const auto refused = refusal_of(kept);
    auto typed = [&](const char* name, std::string fallback) {
        return kept_value(kept, name).value_or(std::move(fallback));
    };
    json out = json::object();
    if (form == "entry") {
        const std::string kind = typed("entry_kind", "income");
        // The short keys such as "kind" are for the template, while the names inside the boxes,
        // such as "entry_kind", are what gets posted.
        out = {{"kind", box("entry_kind", "Kind", kind, refused)},
               {"date", box("entry_date", "Date", typed("entry_date", today_iso), refused)},
               {"amount", box("entry_amount", "Amount", typed("entry_amount", ""), refused)},
               {"note", box("entry_note", "Note", typed("entry_note", ""), refused)}};
        // Added after the assignment above, because that replaces the whole object and would drop
        // options set earlier.
        out["kind"]["options"] = choices(selfemp::ENTRY_KINDS, kind);
    } else {
        const std::string agency = typed("pay_agency", "irs");
        const std::string quarter = typed("pay_quarter", "1");
        const std::string method = typed("pay_method", "direct_pay");
        out = {{"agency", box("pay_agency", "Paid to", agency, refused)},
               {"quarter", box("pay_quarter", "Payment number", quarter, refused)},
               {"date", box("pay_date", "Date paid", typed("pay_date", today_iso), refused)},
               {"amount", box("pay_amount", "Amount paid", typed("pay_amount", ""), refused)},
               {"method", box("pay_method", "Paid by", method, refused)},
               {"confirmation", box("pay_confirmation", "Confirmation number",
                                    typed("pay_confirmation", ""), refused)},
               {"note", box("pay_note", "Note", typed("pay_note", ""), refused)}};
        out["agency"]["options"] = choices(selfemp::AGENCIES, agency);
        // The payment numbers are compared as text, since a kept form holds text. A kept number
        // outside 1 to 4 leaves no option chosen.
        json qs = json::array();
        for (const char* q : {"1", "2", "3", "4"})
            qs.push_back({{"value", q}, {"label", q}, {"selected", quarter == q}});
        out["quarter"]["options"] = qs;
        out["method"]["options"] = choices(selfemp::METHODS, method);
    }
    if (const std::string top = unplaced(refused); !top.empty())
        out["error"] = top;
    return out;
}

// The day the entry and payment forms offer: today, held inside the owner's tax year (its last
// day once the year is over), so an entry typed without changing the date counts for that year.
std::string offered_day(const web::Request& rq, int tax_year) {
    // With today at 2025-06-10, an owner of 2025 is offered that day, one of 2024 is offered
    // 2024-12-31 and one of 2026 is offered 2026-01-01.
    const dates::Date today = today_of(rq);
    const int year = static_cast<int>(std::chrono::year_month_day{today}.year());
    // A year outside 1 to 9999 can't be written as a four-digit date, so today is offered instead
    // of a day in that year.
    if (tax_year < 1 || tax_year > 9999 || year == tax_year)
        return dates::iso(today);
    return year > tax_year
               ? dates::iso(dates::Date{std::chrono::year{tax_year} / std::chrono::December / 31})
               : dates::iso(dates::Date{std::chrono::year{tax_year} / std::chrono::January / 1});
}

// Draws the owner's page after a plain visit and after the redirect that follows a post. An
// estimate that fails, or a tax table without cities, takes away only its own part: the forms,
// entries and payments still show, so the owner can be corrected.
web::Response detail_page(web::Request& rq, const selfemp::Owner& o) {
    const std::string today_iso = offered_day(rq, o.tax_year);
    // All three kept forms are looked up on each load, because the page shows all three and the
    // redirect doesn't say which of them was refused. Usually at most one is there, and the others
    // fall back to stored values or defaults.
    const auto kept_profile = typed_form::take(rq, kept_name("profile", o.id));
    const auto kept_entry = typed_form::take(rq, kept_name("entry", o.id));
    const auto kept_payment = typed_form::take(rq, kept_name("payment", o.id));
    const auto [est, err] = try_estimate(rq, o);
    const auto cities = city_names(rq, o.tax_year);
    const json entries = entries_view(rq, o);
    const json payments = payments_view(rq, o);
    json view = {{"title", o.owner_name + " " + std::to_string(o.tax_year)},
                 {"o", owner_view(rq, o)},
                 {"c", {{"name", rq.g.company->text("name")}}},
                 {"list_url", rq.url_for("owners.index")},
                 {"action", detail_url(rq, o.id)},
                 {"profile", profile_view(o, cities, kept_profile)},
                 {"entry_form", small_form(kept_entry, "entry", today_iso)},
                 {"payment_form", small_form(kept_payment, "payment", today_iso)},
                 {"entries", entries},
                 {"has_entries", !entries.empty()},
                 {"payments", payments},
                 {"has_payments", !payments.empty()},
                 {"S", model_constants()},
                 {"today_iso", today_iso}};
    // The view carries either "est" or "err", never both, and the template can choose by which key
    // is present.
    if (est)
        view["est"] = estimate_view(rq, o, *est);
    else
        view["err"] = err;
    return rq.render("owner_detail.html", view);
}

// The posted id of a row to delete, when it is a whole number.
std::optional<std::int64_t> row_id(const web::MultiDict& posted) {
    // A missing field and text that isn't a whole number both give nothing, and detail then
    // reports that nothing was deleted.
    const auto v = posted.get("row_id");
    return v ? numbers::read_typed_whole(text::strip_spaces(*v)) : std::nullopt;
}

// Tells whether the row belongs to this owner. Asking for both ids at once means another owner's
// row and a row that doesn't exist give the same count of 0.
bool owns_row(web::Request& rq, const selfemp::Owner& o, selfemp::OwnerTable table,
              std::int64_t id) {
    // The table name comes from two fixed statements chosen by the enum; the ids are bound as
    // parameters.
    const char* sql = table == selfemp::OwnerTable::entries
                          ? "SELECT COUNT(*) FROM owner_entries WHERE id=? AND owner_id=?"
                          : "SELECT COUNT(*) FROM owner_payments WHERE id=? AND owner_id=?";
    const auto r = rq.g.conn->query_one(sql, {id, o.id});
    return r && std::get<std::int64_t>((*r)[0]) > 0;
}

web::Response detail(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t oid = view_id(rq, "oid");
    // The owner is looked up before the method is checked, so a post to an unknown owner, or to
    // one of another company, ends as 404 before anything is written.
    const selfemp::Owner o = owner_or_404(rq, oid);
    if (rq.method != "POST")
        return detail_page(rq, o);

    const web::MultiDict& posted = rq.form();
    // The hidden "act" field says which of the page's forms was sent. A value matched by none of
    // the branches below falls through to the profile save.
    const std::string act = posted.get_or("act");
    db::Connection& conn = *rq.g.conn;
    // These two tell the handler at the bottom which form was refused and where to send the
    // browser. A branch has to set them before it calls the model, since a refusal jumps straight
    // there.
    std::string_view form_kind = "profile";
    std::string anchor = "#profile";
    try {
        if (act == "entry") {
            form_kind = "entry";
            anchor = "#entries";
            // A false answer means this same form was recorded before, so the user gets a notice
            // and no second entry is made. A refused entry throws instead.
            if (selfemp::add_entry(conn, o, with_date_read(posted, "entry_date")))
                rq.flash("Entry added.", "success");
            else
                rq.flash(form_once::again("entry"), "info");
            return web::redirect(detail_url(rq, oid, "#entries"));
        }
        if (act == "payment") {
            form_kind = "payment";
            anchor = "#payments";
            // Handled like an entry, with its own date box: the text is turned into the standard
            // form first, and false again stands for a repeated post.
            if (selfemp::add_payment(conn, o, with_date_read(posted, "pay_date")))
                rq.flash("Payment recorded.", "success");
            else
                rq.flash(PAYMENT_AGAIN, "info");
            return web::redirect(detail_url(rq, oid, "#payments"));
        }
        if (act == "del_entry" || act == "del_payment") {
            const auto table =
                act == "del_entry" ? selfemp::OwnerTable::entries : selfemp::OwnerTable::payments;
            const auto id = row_id(posted);
            // Only this owner's row is ever deleted; any other id deletes nothing and says so,
            // rather than report a deletion that didn't happen.
            if (!id || !owns_row(rq, o, table, *id)) {
                rq.flash("Nothing was deleted: that row is not one of this owner's.", "error");
                return web::redirect(detail_url(rq, oid));
            }
            // Reached only once owns_row has confirmed the row, so the message that follows
            // reports a deletion of a row that was there.
            selfemp::delete_row(conn, o, table, *id);
            rq.flash("Deleted.", "success");
            return web::redirect(detail_url(rq, oid));
        }
        // Every other post saves the profile. The marker tells the model the form showed every
        // box, so an unticked one (not posted at all) is stored as off. The request's own form
        // is left as it came.
        selfemp::Form form = first_values(posted);
        // Set on the copy after the posted values are in, so it overrides a "_flags" that came
        // with the post. The add form in index leaves it out, and its missing boxes keep their
        // defaults.
        form["_flags"] = "1";
        // Passing the owner's id makes this a change to an existing owner, where index passes none
        // to add one.
        selfemp::save_owner(conn, company_id(rq), form, oid);
        rq.flash("Owner details saved.", "success");
        return web::redirect(detail_url(rq, oid));
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        // Kept under the form's own name and this owner's id, so detail_page puts the typed values
        // back into the form they came from and leaves the other two alone.
        keep_refused(rq, kept_name(form_kind, oid), posted, e);
        return web::redirect(detail_url(rq, oid, anchor));
    }
}

// ---- The how-to-pay page -------------------------------------------------------------------

web::Response how_to_pay(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t oid = view_id(rq, "oid");
    const selfemp::Owner o = owner_or_404(rq, oid);
    // A missing agency becomes an empty text, which fails the test below and ends as 404 like any
    // unknown one.
    const std::string agency = rq.view_args.count("agency") ? rq.view_args.at("agency") : "";
    const std::int64_t q = view_id(rq, "q");
    // Checked before the estimate is figured, so a bad address costs no work. The range also means
    // the number fits when it is cast to int further down.
    if ((agency != "irs" && agency != "mi" && agency != "city") || q < 1 || q > 4)
        throw web::HttpError(404);
    // Not caught: without an estimate there is nothing to say how to pay.
    const dates::Date today = today_of(rq);
    const selfemp::Estimate est = selfemp::estimate_for(*rq.g.conn, o, today);
    // Finds the same schedule row that the link on the owner's page was made from, by agency and
    // payment number.
    const auto row = std::find_if(est.schedule.begin(), est.schedule.end(), [&](const auto& r) {
        return r.agency == agency && r.quarter == q;
    });
    // A valid agency may still have no installment, such as the city of an owner without one. The
    // page then isn't found, and the end of the list is never read.
    if (row == est.schedule.end())
        throw web::HttpError(404);
    // A remainder of 0.003 is treated as 0.0, so the instructions never ask for a payment that
    // would print as $0.00; 250.10 passes through unchanged.
    const double amount = row->still_due > HALF_CENT ? row->still_due : 0.0;
    // The same test as in schedule_view, so an installment marked paid in the table is also paid
    // on this page.
    const bool paid_in_full = row->still_due <= HALF_CENT && row->applied > 0;
    // The city is handed over as a pointer into `est`, or null when there is none. The estimate
    // must therefore outlive the call, which it does as a local of this function.
    const selfemp::PayInstructions info =
        selfemp::how_to_pay(agency, o, o.tax_year, static_cast<int>(q), amount,
                            est.city ? &*est.city : nullptr, paid_in_full, today);
    // The steps for paying online and by check stay in two lists, in the order given. Either may
    // be empty, and the "has_" flags below tell the template so.
    json online = json::array(), check = json::array();
    for (const auto& s : info.online)
        online.push_back(s);
    for (const auto& s : info.check)
        check.push_back(s);
    // The row's own amounts are shown as the estimate gives them, so "still_due" comes from the
    // schedule while the instructions use the amount cleared of a tiny remainder.
    return rq.render(
        "owner_pay.html",
        {{"title", info.title},
         {"o", owner_view(rq, o)},
         {"c", {{"name", rq.g.company->text("name")}}},
         {"row",
          {{"agency", row->agency},
           {"agency_label", agency_label(row->agency)},
           {"quarter", row->quarter},
           {"due", row->due},
           {"amount", money::dollars(row->amount)},
           {"applied", money::dollars(row->applied)},
           {"still_due", money::dollars(row->still_due)},
           {"paid_total", money::dollars(row->paid_total)},
           {"needed", row->needed}}},
         {"info",
          {{"title", info.title},
           {"online", online},
           {"has_online", !online.empty()},
           {"check", check},
           {"has_check", !check.empty()},
           {"paid_in_full", paid_in_full}}},
         {"est", {{"year", est.year}, {"as_of", est.as_of}, {"disclaimer", est.disclaimer}}},
         {"back_url", detail_url(rq, oid, "#schedule")}});
}

} // namespace

// The third argument names each route, and the addresses built in this code ask for
// "owners.index", "owners.detail" and "owners.how_to_pay". The blueprint must therefore be named
// "owners", and a name changed here has to change in those calls too.
void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET", "POST"}, "index", index);
    // The name in the pattern is the key view_id reads and url_for fills, so "oid" must be the
    // same in all three places; so must "agency" and "q" below.
    bp.route("/<int:oid>", {"GET", "POST"}, "detail", detail);
    // Read only: this page shows instructions, and a payment is recorded through the form on the
    // owner's page.
    bp.route("/<int:oid>/pay/<agency>/<int:q>", {"GET"}, "how_to_pay", how_to_pay);
}

} // namespace tw::views::owners_views
