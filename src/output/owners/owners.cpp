#include "output/owners/owners.hpp"

#include <fmt/format.h>

#include "core/cents.hpp"
#include "core/comma_rule.hpp"
#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "output/taxpay/log.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace tw::selfemp {
namespace {

// The profile form's field groups. Each writable column is in exactly one of them, and a
// statement's column names come only from here, never from the form's own field names.
constexpr std::array<const char*, 9> TEXT_FIELDS = {"owner_name", "filing_status",  "profit_basis",
                                                    "projection", "deduction_mode", "safe_harbor",
                                                    "city_name",  "city_due_dates", "note"};
constexpr std::array<const char*, 18> NUM_FIELDS = {
    "expected_profit", "ownership_pct",   "w2_ss_wages",     "w2_medicare_wages", "other_income",
    "adjustments",     "itemized_amount", "qbi_ubia",        "qbi_adjustments",   "credits",
    "other_taxes",     "fed_withholding", "prior_year_agi",  "mi_additions",      "mi_subtractions",
    "mi_credits",      "mi_withholding",  "city_withholding"};
constexpr std::array<const char*, 2> OPT_NUM_FIELDS = {"prior_year_tax", "mi_prior_year_tax"};
constexpr std::array<const char*, 6> INT_FIELDS = {"tax_year",        "aged_blind_count",
                                                   "senior_count",    "mi_exemptions",
                                                   "city_exemptions", "remind_days"};
// The ownership share: a typed number, not dollars, with its own bounds and sentences.
constexpr std::string_view OWNERSHIP_FIELD = "ownership_pct";
// The dollar boxes that can be below zero: a loss of the business, of other income, of last
// year. Every other amount of the profile is 0 or more.
constexpr std::array<std::string_view, 3> LOSS_FIELDS = {"expected_profit", "other_income",
                                                         "prior_year_agi"};
// The counts and their bounds (the tax year is checked on its own, with its own sentence).
struct CountBound {
    std::string_view field;
    std::int64_t least, most;
};
constexpr std::array<CountBound, 5> COUNT_BOUNDS = {{{"aged_blind_count", 0, 4},
                                                     {"senior_count", 0, 2},
                                                     {"mi_exemptions", 0, 99},
                                                     {"city_exemptions", 0, 99},
                                                     {"remind_days", 0, 366}}};
constexpr std::array<const char*, 4> FLAG_FIELDS = {"use_qbi", "qbi_sstb", "city_resident",
                                                    "active"};

// Present, whatever its value, when the form showed every flag as a check box: a flag missing
// from such a form is an unticked box.
constexpr std::string_view FLAGS_MARKER = "_flags";

constexpr std::array<std::string_view, 2> DEDUCTION_MODES = {"standard", "itemized"};

// The choice fields in the order they are checked, each with whether a code is one of its own.
struct ChoiceField {
    const char* field;
    bool (*allowed)(std::string_view);
};
constexpr std::array<ChoiceField, 5> CHOICES = {{
    {"filing_status", [](std::string_view c) { return is_code(FILING, c); }},
    {"profit_basis", [](std::string_view c) { return is_code(PROFIT_BASIS, c); }},
    {"projection", [](std::string_view c) { return is_code(PROJECTION, c); }},
    {"deduction_mode",
     [](std::string_view c) { return c == DEDUCTION_MODES[0] || c == DEDUCTION_MODES[1]; }},
    {"safe_harbor", [](std::string_view c) { return is_code(SAFE_HARBOR, c); }},
}};

// The longest texts kept, in characters.
constexpr std::size_t PROFILE_TEXT_CHARS = 200;
constexpr std::size_t NOTE_CHARS = 200;
constexpr std::size_t CONFIRMATION_CHARS = 80;

constexpr std::string_view OWNERSHIP_RANGE = "Ownership %: enter more than 0 and at most 100.";

// What a refund or a return typed as a minus amount is entered as instead.
constexpr std::string_view ENTRY_MINUS_HINT =
    " Enter a refund or return as a business expense or income.";

constexpr int FIRST_TAX_YEAR = 2000;
constexpr int LAST_TAX_YEAR = 2100;

constexpr std::string_view CITY_DATES_MESSAGE =
    "City due dates: four month-day dates separated by commas, e.g. 04-30,06-30,09-30,01-31.";

// The profile's boxes in the order the form shows them, each with the label it is shown and
// refused by.
constexpr std::pair<std::string_view, std::string_view> PROFILE_LABELS[] = {
    {"owner_name", "Owner's name"},
    {"tax_year", "Tax year"},
    {"filing_status", "Filing status"},
    {"active", "Active"},
    {"profit_basis", "Figure net profit from"},
    {"projection", "Full-year amount"},
    {"expected_profit", "Expected yearly net profit"},
    {"ownership_pct", "Ownership %"},
    {"w2_ss_wages", "W-2 social security wages from a job"},
    {"w2_medicare_wages", "W-2 Medicare wages from a job"},
    {"other_income", "Other income for the year"},
    {"adjustments", "Other adjustments to income"},
    {"deduction_mode", "Deduction"},
    {"itemized_amount", "Itemized deductions amount"},
    {"senior_count", "People 65 or older (enhanced deduction)"},
    {"aged_blind_count", "Age 65 or blind boxes"},
    {"use_qbi", "Take the qualified business income deduction"},
    {"qbi_sstb", "Specified service business"},
    {"qbi_ubia", "Business property (UBIA)"},
    {"qbi_adjustments", "Other QBI reductions"},
    {"credits", "Tax credits"},
    {"other_taxes", "Other taxes"},
    {"fed_withholding", "Expected federal withholding"},
    {"prior_year_tax", "Last year's total federal tax"},
    {"prior_year_agi", "Last year's AGI"},
    {"safe_harbor", "Pay enough to cover"},
    {"mi_exemptions", "Michigan exemptions"},
    {"mi_additions", "Michigan additions"},
    {"mi_subtractions", "Michigan subtractions"},
    {"mi_credits", "Michigan credits"},
    {"mi_withholding", "Expected Michigan withholding"},
    {"mi_prior_year_tax", "Last year's Michigan tax"},
    {"city_name", "City income tax"},
    {"city_resident", "City resident"},
    {"city_exemptions", "City exemptions"},
    {"city_withholding", "Expected city withholding"},
    {"city_due_dates", "City due dates"},
    {"remind_days", "Remind me this many days ahead"},
    {"note", "Note"},
};

// The boxes in the form's order, for the refusals.
constexpr auto PROFILE_ORDER = [] {
    std::array<std::string_view, std::size(PROFILE_LABELS)> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = PROFILE_LABELS[i].first;
    return out;
}();

const std::string* held(const Form& form, std::string_view name) {
    auto it = form.find(name);
    return it == form.end() ? nullptr : &it->second;
}

// A field of the entry and payment forms, where a missing field counts as empty.
std::string field(const Form& form, std::string_view name) {
    const std::string* v = held(form, name);
    return v ? *v : std::string();
}

// The field name as the sentences say it: the box's label on the profile form.
std::string label(std::string_view field_name) {
    return std::string(profile_label(field_name));
}

// The four month-day pairs of a city's due dates, as the form checks them: the month a whole
// number from 1 to 12 and the day one from 1 to 31 (not checked against the month's length);
// pieces after a second hyphen are not read.
bool city_due_dates_ok(std::string_view typed) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = typed.find(',', start);
        parts.push_back(text::strip_spaces(typed.substr(start, comma - start)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() != 4)
        return false;
    for (const auto& part : parts) {
        const std::size_t dash = part.find('-');
        if (dash == std::string::npos)
            return false;
        const std::size_t next = part.find('-', dash + 1);
        const std::string_view month = std::string_view(part).substr(0, dash);
        const std::string_view day = std::string_view(part).substr(
            dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1);
        const auto m = numbers::read_typed_whole(month);
        const auto d = numbers::read_typed_whole(day);
        if (!m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31)
            return false;
    }
    return true;
}

// Step 4: the untouched default count of Michigan exemptions follows a change of filing status
// to or from married filing jointly; a count the person chose, now or before, stays.
void follow_filing_status(db::Connection& conn, std::int64_t company_id, std::int64_t owner_id,
                          Form& form) {
    const std::string status = field(form, "filing_status");
    if (status.empty())
        return;
    const auto row = conn.query_one(
        "SELECT filing_status, mi_exemptions FROM owners WHERE id=? AND company_id=?",
        {owner_id, company_id});
    if (!row)
        return;
    const std::string stored_status = row->text("filing_status");
    if (stored_status == status)
        return;
    const std::int64_t old_default = stored_status == "married_jointly" ? 2 : 1;
    const std::int64_t new_default = status == "married_jointly" ? 2 : 1;
    const std::int64_t stored_count = row->integer("mi_exemptions", 1);
    const std::string posted = text::strip_spaces(field(form, "mi_exemptions"));
    if ((posted.empty() || posted == std::to_string(stored_count)) && stored_count == old_default)
        form["mi_exemptions"] = std::to_string(new_default);
}

Owner owner_of(const db::Row& r) {
    auto opt_real = [&](const char* c) -> std::optional<double> {
        if (r.is_null(c))
            return std::nullopt;
        return r.real(c);
    };
    // A value no form wrote (NULL) reads as the estimate reads an empty one.
    Owner o;
    o.id = r.integer("id");
    o.company_id = r.integer("company_id");
    o.owner_name = r.text("owner_name");
    o.tax_year = static_cast<int>(r.integer("tax_year"));
    o.active = r.integer("active") != 0;
    o.filing_status = r.text("filing_status");
    o.profit_basis = r.text("profit_basis");
    o.projection = r.text("projection");
    o.expected_profit = r.real("expected_profit");
    o.ownership_pct = r.real("ownership_pct", 100);
    o.w2_ss_wages = r.real("w2_ss_wages");
    o.w2_medicare_wages = r.real("w2_medicare_wages");
    o.other_income = r.real("other_income");
    o.adjustments = r.real("adjustments");
    o.deduction_mode = r.text("deduction_mode");
    o.itemized_amount = r.real("itemized_amount");
    o.aged_blind_count = static_cast<int>(r.integer("aged_blind_count"));
    o.use_qbi = r.integer("use_qbi") != 0;
    o.qbi_sstb = r.integer("qbi_sstb") != 0;
    o.qbi_ubia = r.real("qbi_ubia");
    o.qbi_adjustments = r.real("qbi_adjustments");
    o.credits = r.real("credits");
    o.other_taxes = r.real("other_taxes");
    o.fed_withholding = r.real("fed_withholding");
    o.prior_year_tax = opt_real("prior_year_tax");
    o.prior_year_agi = r.real("prior_year_agi");
    o.safe_harbor = r.text("safe_harbor");
    o.senior_count = static_cast<int>(r.integer("senior_count"));
    o.mi_exemptions = static_cast<int>(r.integer("mi_exemptions", 1));
    o.mi_additions = r.real("mi_additions");
    o.mi_subtractions = r.real("mi_subtractions");
    o.mi_credits = r.real("mi_credits");
    o.mi_withholding = r.real("mi_withholding");
    o.mi_prior_year_tax = opt_real("mi_prior_year_tax");
    o.city_name = r.text("city_name");
    o.city_resident = r.integer("city_resident") != 0;
    o.city_exemptions = static_cast<int>(r.integer("city_exemptions", 1));
    o.city_withholding = r.real("city_withholding");
    o.city_due_dates = r.text("city_due_dates");
    o.remind_days = static_cast<int>(r.integer("remind_days"));
    o.note = r.text("note");
    o.created_at = r.text("created_at");
    if (!r.is_null("updated_at"))
        o.updated_at = r.text("updated_at");
    return o;
}

OwnerEntry entry_of(const db::Row& r) {
    OwnerEntry e;
    e.id = r.integer("id");
    e.owner_id = r.integer("owner_id");
    e.entry_date = r.text("entry_date");
    e.kind = r.text("kind");
    e.amount = r.real("amount");
    e.note = r.text("note");
    e.created_at = r.text("created_at");
    return e;
}

OwnerPayment payment_of(const db::Row& r) {
    OwnerPayment p;
    p.id = r.integer("id");
    p.owner_id = r.integer("owner_id");
    p.agency = r.text("agency");
    p.tax_year = static_cast<int>(r.integer("tax_year"));
    p.quarter = static_cast<int>(r.integer("quarter"));
    p.paid_date = r.text("paid_date");
    p.amount = r.real("amount");
    p.method = r.text("method");
    p.confirmation = r.text("confirmation");
    p.note = r.text("note");
    p.created_at = r.text("created_at");
    return p;
}

// An amount typed on the entry or payment form, read as every box of dollars is: more than
// $0.00, so no row holds an amount of 0.00, and at most `most`. Blanks at the ends are no part
// of it.
cents::BoxReading positive_amount(std::string_view typed, std::string label, double most) {
    return cents::read_box(text::strip_spaces(typed),
                           {.label = std::move(label), .max = most, .above_min = true});
}

// Whether refused text would be an amount of zero or less in any form a person writes one.
bool zero_or_less(std::string_view typed) {
    const auto x = cents::read_box(
        text::strip_spaces(typed),
        {.label = "Amount", .max = MOST_DOLLARS, .min = -MOST_DOLLARS, .minus = true});
    return x && *x.value <= 0;
}

// The ownership share typed: a number more than 0 and at most 100, written plainly (no
// exponent, "$" or thousands commas).
std::optional<double> ownership_share(std::string_view typed, std::string& refusal) {
    const std::string s = text::strip_spaces(typed);
    // A percent takes no sign, as every percent box reads.
    const auto x = numbers::read_typed(s, {.sign = false});
    if (!x) {
        // "-5" is a share below the range, said so; "+5" is no way a share is typed.
        const auto below = numbers::read_typed(s, {.sign = true});
        refusal = below && *below <= 0 && s.front() == '-'
                      ? std::string(OWNERSHIP_RANGE)
                      : numbers::with_comma_rule(label(OWNERSHIP_FIELD) + ": enter a number.", s);
        return std::nullopt;
    }
    if (!(*x > 0 && *x <= 100)) {
        refusal = std::string(OWNERSHIP_RANGE);
        return std::nullopt;
    }
    return *x;
}

// The refusal of a form's boxes when any was refused.
void throw_refused(std::vector<FieldRefusal> refused) {
    if (!refused.empty())
        throw FormRefused(std::move(refused));
}

} // namespace

std::string_view profile_label(std::string_view field) {
    for (const auto& [f, words] : PROFILE_LABELS)
        if (f == field)
            return words;
    return field;
}

std::int64_t read_count(std::string_view v, std::string_view name) {
    const std::string s = text::strip_spaces(v);
    if (s.empty())
        return 0;
    // Read as every count box is: digits only, no sign, "$", point, comma or exponent.
    const auto n = numbers::read_typed_whole(s);
    if (!n || *n > COUNT_MOST)
        throw UserError(numbers::with_comma_rule(std::string(name) + ": enter a whole number.", s,
                                                 {.dollar_sign = false}));
    return *n;
}

// An owner's entries and payments are listed by tax year: a date of a year the owners' pages
// don't show is refused.
std::string read_date(std::string_view v, std::string_view name) {
    if (text::strip(std::string(v)).empty())
        throw UserError(std::string(name) + ": enter a date.");
    const auto d = dates::read_typed(v, dates::LISTED_YEARS);
    if (!d)
        throw UserError(dates::typed_refusal(name, v, dates::LISTED_YEARS));
    return dates::iso(*d);
}

std::int64_t save_owner(db::Connection& conn, std::int64_t company_id, const Form& posted,
                        std::optional<std::int64_t> owner_id) {
    const bool change = owner_id && *owner_id != 0;
    Form form = posted;

    // The stored status read in step 4 and the write are one transaction, so no other save can
    // come between them.
    db::Transaction tx(conn);

    // A new married couple gets two Michigan exemptions unless the form asks for another count.
    if (!change && field(form, "filing_status") == "married_jointly") {
        const std::string* n = held(form, "mi_exemptions");
        if (!n || n->empty() || *n == "1")
            form["mi_exemptions"] = "2";
    }
    if (const std::string* pct = held(form, "ownership_pct");
        pct && text::strip_spaces(*pct).empty())
        form["ownership_pct"] = "100";
    if (change)
        follow_filing_status(conn, company_id, *owner_id, form);
    // A figure stored before (by an earlier version, of more places) is taken back as it
    // stands when its box comes back unchanged, so a save never stops on a box not touched.
    const auto stored_row = change
                                ? conn.query_one("SELECT * FROM owners WHERE id=? AND company_id=?",
                                                 {*owner_id, company_id})
                                : std::nullopt;
    auto stored_figure = [&](std::string_view f) -> std::optional<double> {
        const std::string column(f);
        if (!stored_row || stored_row->is_null(column))
            return std::nullopt;
        return stored_row->real(column);
    };

    std::vector<std::pair<std::string_view, db::Value>> collected;
    auto value_of = [&](std::string_view column) -> const db::Value* {
        for (const auto& [c, v] : collected)
            if (c == column)
                return &v;
        return nullptr;
    };

    for (const char* f : TEXT_FIELDS)
        if (const std::string* v = held(form, f))
            collected.emplace_back(f, text::truncate(text::strip_spaces(*v), PROFILE_TEXT_CHARS));
    // Every box is judged before any is refused, so one save names every box that needs a
    // change, each by its label; a box refused once is not judged again.
    std::vector<FieldRefusal> refused;
    auto refuse = [&](std::string_view f, std::string sentence) {
        for (const auto& r : refused)
            if (r.box == f)
                return;
        refused.push_back({std::string(f), std::move(sentence)});
    };
    for (const auto& choice : CHOICES)
        if (const db::Value* v = value_of(choice.field);
            v && !choice.allowed(std::get<std::string>(*v)))
            refuse(choice.field, label(choice.field) + ": pick one of the choices.");
    // A dollar box, read as every box of dollars is; a loss may be typed only where one can be.
    auto amount = [&](std::string_view f, const std::string& typed) -> std::optional<double> {
        if (f == OWNERSHIP_FIELD) {
            std::string why;
            const auto x = ownership_share(typed, why);
            if (!x)
                refuse(f, std::move(why));
            return x;
        }
        const bool loss = std::find(LOSS_FIELDS.begin(), LOSS_FIELDS.end(), f) != LOSS_FIELDS.end();
        const auto r =
            cents::read_box(text::strip_spaces(typed), {.label = label(f),
                                                        .max = MOST_DOLLARS,
                                                        .min = loss ? -MOST_DOLLARS : 0.0,
                                                        .minus = loss,
                                                        .if_empty = 0.0,
                                                        .stored = stored_figure(f)});
        if (!r)
            refuse(f, r.sentence);
        return r.value;
    };
    for (const char* f : NUM_FIELDS)
        if (const std::string* v = held(form, f))
            if (const auto x = amount(f, *v))
                collected.emplace_back(f, *x);
    for (const char* f : OPT_NUM_FIELDS)
        if (const std::string* v = held(form, f)) {
            if (text::strip_spaces(*v).empty())
                collected.emplace_back(f, db::Value{});
            else if (const auto x = amount(f, *v))
                collected.emplace_back(f, *x);
        }
    for (const char* f : INT_FIELDS)
        if (const std::string* v = held(form, f); v && !text::strip_spaces(*v).empty()) {
            const CountBound* bound = nullptr;
            for (const auto& b : COUNT_BOUNDS)
                if (b.field == f)
                    bound = &b;
            // The sentence names the bounds a count or year is read within.
            const std::string within = bound
                                           ? fmt::format("{}: enter a whole number from {} to {}.",
                                                         label(f), bound->least, bound->most)
                                       : std::string_view(f) == "tax_year"
                                           ? fmt::format("Tax year: enter a year from {} to {}.",
                                                         FIRST_TAX_YEAR, LAST_TAX_YEAR)
                                           : std::string();
            std::int64_t n = 0;
            try {
                n = read_count(*v, label(f));
            } catch (const UserError& e) {
                refuse(f, within.empty() ? std::string(e.what())
                                         : numbers::with_comma_rule(within, text::strip_spaces(*v),
                                                                    {.dollar_sign = false}));
                continue;
            }
            bool fits = true;
            if (bound && (n < bound->least || n > bound->most)) {
                refuse(f, within);
                fits = false;
            }
            if (fits)
                collected.emplace_back(f, n);
        }
    const bool all_flags_shown = held(form, FLAGS_MARKER) != nullptr;
    for (const char* f : FLAG_FIELDS) {
        const std::string* v = held(form, f);
        if (v || all_flags_shown)
            collected.emplace_back(f, std::int64_t{v && !v->empty() ? 1 : 0});
    }

    const db::Value* name = value_of("owner_name");
    if ((name && std::get<std::string>(*name).empty()) || (!change && !name))
        refuse("owner_name", "Enter the owner's name.");
    if (const db::Value* v = value_of("city_due_dates");
        v && !std::get<std::string>(*v).empty() && !city_due_dates_ok(std::get<std::string>(*v)))
        refuse("city_due_dates", std::string(CITY_DATES_MESSAGE));
    if (const db::Value* v = value_of("tax_year")) {
        const std::int64_t year = std::get<std::int64_t>(*v);
        if (year < FIRST_TAX_YEAR || year > LAST_TAX_YEAR)
            refuse("tax_year", "Tax year: enter a year from 2000 to 2100.");
    }
    if (!refused.empty()) {
        // In the order the form shows its boxes.
        std::vector<FieldRefusal> ordered;
        for (std::string_view f : PROFILE_ORDER)
            for (const auto& r : refused)
                if (r.box == f)
                    ordered.push_back(r);
        throw FormRefused(std::move(ordered));
    }

    std::vector<std::string> columns;
    db::Params params;
    for (const auto& [c, v] : collected) {
        columns.emplace_back(c);
        params.push_back(v);
    }

    if (change) {
        if (!collected.empty()) {
            std::vector<std::string> sets;
            for (const auto& c : columns)
                sets.push_back(c + "=?");
            params.emplace_back(*owner_id);
            params.emplace_back(company_id);
            // No row changed means another company's id or none: nothing to write, as asked.
            tx.execute("UPDATE owners SET " + text::join(sets, ", ") +
                           ", updated_at=CURRENT_TIMESTAMP WHERE id=? AND company_id=?",
                       params);
        }
        tx.commit();
        return *owner_id;
    }

    if (!value_of("tax_year")) {
        columns.emplace_back("tax_year");
        params.emplace_back(std::int64_t{
            static_cast<int>(std::chrono::year_month_day{dates::local_today()}.year())});
    }
    columns.emplace_back("company_id");
    params.emplace_back(company_id);
    const std::vector<std::string> marks(columns.size(), "?");
    tx.execute("INSERT INTO owners (" + text::join(columns, ", ") + ") VALUES (" +
                   text::join(marks, ", ") + ")",
               params);
    const std::int64_t id = conn.last_insert_rowid();
    tx.commit();
    return id;
}

std::optional<Owner> get_owner(db::Connection& conn, std::int64_t company_id,
                               std::int64_t owner_id) {
    const auto row =
        conn.query_one("SELECT * FROM owners WHERE id=? AND company_id=?", {owner_id, company_id});
    if (!row)
        return std::nullopt;
    return owner_of(*row);
}

std::vector<Owner> list_owners(db::Connection& conn, std::int64_t company_id, bool active_only) {
    // The database's own order of names: byte order, capitals before small letters.
    const std::string sql = std::string("SELECT * FROM owners WHERE company_id=?") +
                            (active_only ? " AND active=1" : "") +
                            " ORDER BY tax_year DESC, owner_name";
    std::vector<Owner> out;
    for (const auto& r : conn.query(sql, {company_id}))
        out.push_back(owner_of(r));
    return out;
}

bool add_entry(db::Connection& conn, const Owner& owner, const Form& form) {
    // Every box is read before any is refused, so one post names every box to change.
    std::vector<FieldRefusal> refused;
    const std::string kind = field(form, "entry_kind");
    if (!is_code(ENTRY_KINDS, kind))
        refused.push_back({"entry_kind", "Pick the kind of entry."});
    std::string date;
    try {
        date = read_date(field(form, "entry_date"), "Date");
    } catch (const UserError& e) {
        refused.push_back({"entry_date", e.what()});
    }
    const std::string typed = field(form, "entry_amount");
    const auto amount = positive_amount(typed, "Amount", MOST_DOLLARS);
    if (!amount)
        refused.push_back(
            {"entry_amount",
             amount.sentence + std::string(zero_or_less(typed) ? ENTRY_MINUS_HINT : "")});
    throw_refused(std::move(refused));
    db::Transaction tx(conn);
    // The same form posted again finds its claim under the write lock and stores nothing.
    if (!form_token::claim_posted(conn, "owner_entry", field(form, "form_token")))
        return false;
    tx.execute("INSERT INTO owner_entries (owner_id, entry_date, kind, amount, note) VALUES "
               "(?,?,?,?,?)",
               {owner.id, date, kind, *amount.value,
                text::truncate(field(form, "entry_note"), NOTE_CHARS)});
    tx.commit();
    return true;
}

bool add_payment(db::Connection& conn, const Owner& owner, const Form& form) {
    // Every box is read before any is refused, so one post names every box to change.
    std::vector<FieldRefusal> refused;
    const std::string agency = field(form, "pay_agency");
    if (!is_code(AGENCIES, agency))
        refused.push_back({"pay_agency", "Pick who the payment went to."});
    std::int64_t quarter = 0;
    try {
        quarter = read_count(field(form, "pay_quarter"), "Payment number");
        if (quarter < 1 || quarter > 4)
            refused.push_back({"pay_quarter", "Payment number must be 1, 2, 3 or 4."});
    } catch (const UserError&) {
        refused.push_back({"pay_quarter", "Payment number must be 1, 2, 3 or 4."});
    }
    std::string paid;
    try {
        paid = read_date(field(form, "pay_date"), "Date paid");
    } catch (const UserError& e) {
        refused.push_back({"pay_date", e.what()});
    }
    const auto amount =
        positive_amount(field(form, "pay_amount"), "Amount paid", taxpay::MOST_PAYMENT);
    if (!amount)
        refused.push_back({"pay_amount", amount.sentence});
    const std::string method = field(form, "pay_method");
    if (!method.empty() && !is_code(METHODS, method))
        refused.push_back({"pay_method", "Pick how it was paid."});
    throw_refused(std::move(refused));
    const auto token = form_token::read(field(form, "form_token"));
    db::Transaction tx(conn);
    // The same form posted again finds its claim under the write lock and records nothing.
    if (!form_token::claim(conn, "owner_payment", token))
        return false;
    tx.execute("INSERT INTO owner_payments (owner_id, agency, tax_year, quarter, paid_date, "
               "amount, method, confirmation, note, form_token) VALUES (?,?,?,?,?,?,?,?,?,?)",
               {owner.id, agency, std::int64_t{owner.tax_year}, quarter, paid, *amount.value,
                method, text::truncate(field(form, "pay_confirmation"), CONFIRMATION_CHARS),
                text::truncate(field(form, "pay_note"), NOTE_CHARS),
                token ? db::Value(*token) : db::Value()});
    tx.commit();
    return true;
}

std::vector<OwnerEntry> entries(db::Connection& conn, std::int64_t owner_id) {
    std::vector<OwnerEntry> out;
    for (const auto& r : conn.query(
             "SELECT * FROM owner_entries WHERE owner_id=? ORDER BY entry_date, id", {owner_id}))
        out.push_back(entry_of(r));
    return out;
}

std::vector<OwnerPayment> payments(db::Connection& conn, std::int64_t owner_id) {
    std::vector<OwnerPayment> out;
    for (const auto& r : conn.query(
             "SELECT * FROM owner_payments WHERE owner_id=? ORDER BY paid_date, id", {owner_id}))
        out.push_back(payment_of(r));
    return out;
}

void delete_row(db::Connection& conn, const Owner& owner, OwnerTable table, std::int64_t row_id) {
    // The statement comes whole from the list, so no table name is ever made from a value.
    std::string_view sql;
    switch (table) {
    case OwnerTable::entries:
        sql = "DELETE FROM owner_entries WHERE id=? AND owner_id=?";
        break;
    case OwnerTable::payments:
        sql = "DELETE FROM owner_payments WHERE id=? AND owner_id=?";
        break;
    }
    if (sql.empty())
        throw UserError("bad table");
    db::Transaction tx(conn);
    tx.execute(sql, {row_id, owner.id});
    tx.commit();
}

double business_w2_wages(db::Connection& conn, std::int64_t company_id, int year) {
    const auto row = conn.query_one(
        "SELECT COALESCE(SUM(l.fit_wages),0) AS wages FROM pay_lines l JOIN payroll_runs r ON "
        "r.id=l.run_id WHERE r.company_id=? AND r.status='final' AND substr(r.pay_date,1,4)=?",
        {company_id, std::to_string(year)});
    return row ? row->real("wages") : 0.0;
}

std::vector<Entry> totals_entries(const std::vector<OwnerEntry>& rows) {
    std::vector<Entry> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back(Entry{r.entry_date, r.kind, r.amount});
    return out;
}

} // namespace tw::selfemp
