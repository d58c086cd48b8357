// The Company Setup request: the page, and the post that checks every field group and then saves
// the company in one transaction with what follows from it (change history, the UIA rate of the
// year, pay before this program figured again, salaries on a new pay frequency, the companies of
// a shared EIN kept in step), followed by the notices worth reading after a save.
#include "views/company/setup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/prior/prior.hpp"
#include "engine/run/workweek_check.hpp"
#include "output/made_forms_watch.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"
#include "views/company/checks.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"

namespace tw::views::company_setup {

namespace {

// The identity columns every post copies, trimmed.
constexpr std::array<std::string_view, 9> COMPANY_FIELDS = {
    "name",       "address", "city", "state", "zip", "phone", "ein", "mi_withholding_acct",
    "mi_uia_acct"};

// What the demo company keeps whatever is posted: its made-up tax ids and bank numbers.
constexpr std::array<std::string_view, 16> DEMO_LOCKED = {"ein",
                                                          "mi_withholding_acct",
                                                          "mi_uia_acct",
                                                          "ach_immediate_destination",
                                                          "ach_immediate_origin",
                                                          "ach_company_id",
                                                          "ach_odfi_routing",
                                                          "ach_offset_routing",
                                                          "ach_offset_account",
                                                          "check_routing",
                                                          "check_account",
                                                          "check_fraction",
                                                          "fund_gen_routing",
                                                          "fund_gen_account",
                                                          "fund_pay_routing",
                                                          "fund_pay_account"};

// Check boxes shown again as 1 or 0 on a refused post: an unticked box is not posted at all.
constexpr std::array<std::string_view, 9> SHOWN_BOXES = {
    "feature_city_tax", "check_preprinted",    "check_micr_enabled",
    "ach_balanced",     "vac_allow_negative",  "esta_force_large",
    "filing_reminders", "salary_full_partial", "fund_by_file"};

// The only columns a Company Setup save may write. The update is built from these names alone,
// never from the keys of a post.
const std::set<std::string>& SAVED_COLUMNS() {
    static const std::set<std::string> s = {"name",
                                            "address",
                                            "city",
                                            "state",
                                            "zip",
                                            "phone",
                                            "ein",
                                            "mi_withholding_acct",
                                            "mi_uia_acct",
                                            "forms_legal_name",
                                            "business_type",
                                            "suta_wage_base_mode",
                                            "pay_frequency",
                                            "depositor_schedule",
                                            "mi_filing_frequency",
                                            "sick_method",
                                            "sick_frontload_hours",
                                            "sick_small_frontload",
                                            "sick_accrual_rate",
                                            "sick_midyear_mode",
                                            "sick_prorate_method",
                                            "employer_size_override",
                                            "esta_additional_employees",
                                            "esta_force_large",
                                            "esta_increase_timing",
                                            "esta_decrease_policy",
                                            "esta_preapp_year",
                                            "esta_preapp_weeks_cur",
                                            "esta_preapp_weeks_prev",
                                            "feature_city_tax",
                                            "feature_direct_deposit",
                                            "feature_checks",
                                            "ach_immediate_destination",
                                            "ach_destination_name",
                                            "ach_immediate_origin",
                                            "ach_origin_name",
                                            "ach_company_id",
                                            "ach_odfi_routing",
                                            "ach_entry_description",
                                            "ach_balanced",
                                            "ach_offset_routing",
                                            "ach_offset_account",
                                            "ach_offset_type",
                                            "check_next_number",
                                            "check_bank_name",
                                            "check_bank_address",
                                            "check_routing",
                                            "check_account",
                                            "check_fraction",
                                            "check_micr_enabled",
                                            "check_micr_font_path",
                                            "check_offset_x",
                                            "check_offset_y",
                                            "check_signature_text",
                                            "check_preprinted",
                                            "check_method",
                                            "check_style",
                                            "ret_limit_stop",
                                            "simple_plan_kind",
                                            "min_wage_check",
                                            "feature_tips",
                                            "tip_topup",
                                            "bso_user_id",
                                            "efw2_contact_name",
                                            "efw2_contact_phone",
                                            "efw2_contact_email",
                                            "nonprofit",
                                            "org_501c3",
                                            "org_501c3_year",
                                            "efw2_kind",
                                            "efw2_preparer",
                                            "vac_divisor_default",
                                            "vac_avg_basis_default",
                                            "vac_steps",
                                            "vac_step_mode",
                                            "vac_allow_negative",
                                            "default_w4_children",
                                            "default_w4_other_deps",
                                            "default_mi_exemptions",
                                            "taxpay_mi_taxpayer_id",
                                            "feature_certified",
                                            "tz_name",
                                            "workweek_start_day",
                                            "workweek_start_time",
                                            "payday_day",
                                            "payday_closed_rule",
                                            "pay_in_arrears",
                                            "feature_reimburse",
                                            "mileage_rate",
                                            "feature_time_bank",
                                            "wc_classes",
                                            "wc_policy_start",
                                            "paid_before_app",
                                            "pay_method",
                                            "filing_reminders",
                                            "salary_full_partial",
                                            "fund_gen_name",
                                            "fund_gen_bank",
                                            "fund_gen_routing",
                                            "fund_gen_account",
                                            "fund_gen_type",
                                            "fund_pay_name",
                                            "fund_pay_routing",
                                            "fund_pay_account",
                                            "fund_pay_type",
                                            "fund_default",
                                            "fund_by_file",
                                            "fund_sec"};
    return s;
}

int year_of(dates::Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

// Whether a posted box still shows the stored value: the value itself, or the stored value's
// last four behind a mask ("•••1234") as the page shows bank numbers.
bool shows_stored(const std::string& posted, const std::string& stored) {
    if (posted == stored)
        return true;
    const std::string last4 = fieldcrypt::last4(stored);
    if (stored.empty() || last4.empty() || posted.size() <= last4.size() ||
        posted.compare(posted.size() - last4.size(), last4.size(), last4) != 0)
        return false;
    for (std::size_t i = 0; i + last4.size() < posted.size(); ++i) {
        const auto c = static_cast<unsigned char>(posted[i]);
        if (c < 0x80 && std::isalnum(c))
            return false;
    }
    return true;
}

// The demo company's locked fields put back to the stored values; whether any was tried.
bool apply_demo_locks(web::MultiDict& f, const db::Row& company) {
    bool tried = false;
    for (auto field : DEMO_LOCKED) {
        const std::string key(field);
        auto posted = f.get(key);
        if (!posted)
            continue;
        const std::string stored = company.has(key) ? company.text(key) : std::string();
        if (!shows_stored(text::strip(*posted), stored))
            tried = true;
        f.set(key, stored);
    }
    return tried;
}

// A typed value that looks sealed would be stored as if it were one, and no page could open it.
void refuse_sealed_looking(Post& p) {
    for (const auto& [column, value] : p.vals) {
        const auto* s = std::get_if<std::string>(&value);
        if (!s)
            continue;
        const std::string t = text::strip(*s);
        if (t.rfind("fv1:", 0) == 0 || t.rfind("dk1:", 0) == 0)
            p.errors.push_back({column, "A setting can't start with \u201cfv1:\u201d or "
                                        "\u201cdk1:\u201d; type the number or text itself."});
    }
}

// The stored record with what was typed laid over it, for drawing a refused post again.
db::Row shown_record(const db::Row& stored, const web::MultiDict& posted, const Vals& vals) {
    auto columns = std::make_shared<std::vector<std::string>>(stored.columns());
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < stored.size(); ++i)
        values.push_back(stored[i]);
    // Columns by name, so that a form of many names is laid over in one pass.
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < columns->size(); ++i)
        at.emplace((*columns)[i], i);
    auto put = [&](const std::string& column, db::Value v) {
        const auto [place, added] = at.try_emplace(column, columns->size());
        if (!added) {
            values[place->second] = std::move(v);
            return;
        }
        columns->push_back(column);
        values.push_back(std::move(v));
    };
    std::unordered_set<std::string_view> seen;
    for (const auto& [k, v] : posted.items())
        if (seen.insert(k).second)
            put(k, v);
    for (auto box : SHOWN_BOXES) {
        auto v = posted.get(std::string(box));
        put(std::string(box), std::int64_t(v && !v->empty() ? 1 : 0));
    }
    for (auto field : COMPANY_FIELDS)
        if (const db::Value* v = find(vals, std::string(field)))
            put(std::string(field), *v);
    return db::Row(std::move(columns), std::move(values));
}

// A value's text for the 501(c)(3) comparison: empty, 0 and nothing all read as "".
std::string flag_text(const db::Value& v) {
    std::string t = db::value_text(v);
    return t == "0" ? std::string() : t;
}

std::string plain_text(const Vals& vals, const std::string& column) {
    const db::Value* v = find(vals, column);
    return v ? db::value_text(*v) : std::string();
}

struct Saved {
    std::vector<std::pair<std::string, std::string>> move_msgs;
    std::string shared_msg;
    std::optional<Problem> refused;   // set when nothing was saved
    std::optional<JoinQuestion> ask;  // the same: the question comes first
    madeforms::Changes forms_changed; // the forms already made or filed the save changed
};

// Whether the post writes anything that differs from what is stored (a UIA rate aside).
bool writes_anything(const db::Row& before, const Vals& vals) {
    for (const auto& [column, value] : vals)
        if (!before.has(column) || db::value_text(before[column]) != db::value_text(value))
            return true;
    return false;
}

// The other companies whose EIN the post types: saved, their returns count this company's pay.
std::vector<std::int64_t> joined_by(db::Connection& conn, const db::Row& before, const Vals& vals) {
    std::vector<std::int64_t> out;
    const db::Value* ein = find(vals, "ein");
    if (!ein || employer::ein_digits(*ein).empty() ||
        employer::ein_digits(*ein) == employer::ein_digits(before["ein"]))
        return out;
    for (const auto& r :
         conn.query("SELECT id, ein FROM companies WHERE id <> ?", {before.integer("id")}))
        if (employer::ein_digits(r["ein"]) == employer::ein_digits(*ein))
            out.push_back(r.integer("id"));
    return out;
}

// The frequency the company pays on: a stored empty one is weekly.
std::string stored_frequency(const db::Row& company) {
    const std::string f = company.text("pay_frequency");
    return f.empty() ? "weekly" : f;
}

// The fields a refused post marks.
std::vector<std::string> bad_fields(const std::vector<Problem>& problems) {
    std::vector<std::string> bad;
    for (const auto& e : problems)
        if (!e.field.empty())
            bad.push_back(e.field);
    return bad;
}

// Steps of the save that belong together: nothing of them survives without the commit.
Saved save(Post& p) {
    db::Connection& conn = p.conn;
    const db::Row& before = p.company;
    const std::int64_t id = before.integer("id");
    Saved out;
    db::Transaction tx(conn);

    // Under the write lock, so a draft made at the same moment is either seen here or made after
    // the new frequency is stored: an open draft figured again on another schedule pays wrongly.
    const std::string freq = plain_text(p.vals, "pay_frequency");
    const std::string stored_freq = stored_frequency(before);
    if (!freq.empty() && freq != stored_freq)
        if (auto refused = paygroups::schedule_lock(conn, id, paygroups::MAIN, SCHEDULE)) {
            out.refused = Problem{"pay_frequency", *refused};
            return out;
        }
    // Another company's tax details come over this company's only after a yes to what they
    // replace (an EIN typed by mistake must not wipe them out); asked under the lock, so a
    // company taking the EIN meanwhile can't make the copy silent.
    if (auto ask = join_question(conn, before, p.vals, p.f)) {
        out.ask = std::move(ask);
        return out;
    }
    // A new EIN, name, address or Michigan account number is asked about in its own words when
    // W-2s already made carry the old one, and a new EIN names the returns marked filed under
    // the old one, which stay as filed (kept for their employer through the change). A return
    // isn't amended for a new name or address: the agencies are told of it, not by a return.
    const auto typed_anew = [&](std::initializer_list<const char*> columns) {
        for (const char* c : columns)
            if (const db::Value* v = find(p.vals, c);
                v && text::strip(db::value_text(*v)) !=
                         text::strip(before.has(c) ? before.text(c) : std::string()))
                return true;
        return false;
    };
    const db::Value* ein = find(p.vals, "ein");
    const bool new_ein = ein && employer::ein_digits(*ein) != employer::ein_digits(before["ein"]);
    const bool new_box_c =
        typed_anew({"name", "forms_legal_name", "address", "city", "state", "zip"});
    // Box 15 shows the Michigan account number, or the EIN while none is typed.
    const auto box15 = [&](const db::Value* acct, const db::Value* typed_ein) {
        const std::string a =
            text::strip(acct ? db::value_text(*acct) : before.text("mi_withholding_acct"));
        if (!a.empty())
            return a;
        const std::string d = employer::ein_digits(typed_ein ? *typed_ein : before["ein"]);
        return d.size() == 9 ? d.substr(0, 2) + "-" + d.substr(2) : d;
    };
    const bool new_state_id =
        !new_ein && box15(find(p.vals, "mi_withholding_acct"), ein) != box15(nullptr, nullptr);
    if (new_ein)
        out.forms_changed = madeforms::of_employer_ein(conn, id);
    if (new_box_c)
        madeforms::merge(out.forms_changed, madeforms::of_employer(conn, id, madeforms::W2_BOX_C));
    if (new_state_id)
        madeforms::merge(out.forms_changed, madeforms::of_employer(conn, id, madeforms::W2_BOX_15));
    // Asked once, after the write and before its commit: the question names every form the
    // save changes, those above in their own words and those the watch finds, so the note after
    // saving says no more than was asked.
    const bool own_words = !out.forms_changed.empty();
    const madeforms::Action& asking = !own_words                  ? SAVE_SETTINGS
                                      : new_box_c || new_state_id ? SAVE_COMPANY
                                                                  : SAVE_EIN;
    const std::string asked_field = !own_words  ? ""
                                    : new_ein   ? "ein"
                                    : new_box_c ? "name"
                                                : "mi_withholding_acct";

    // Every form made or return marked filed that the settings feed, here and in the companies
    // the save keeps in step, is figured before the write and again before the commit.
    std::optional<madeforms::Watch> watch;
    if (writes_anything(before, p.vals) || p.suta_new)
        watch.emplace(conn, id, p.today, joined_by(conn, before, p.vals));

    std::vector<std::string> sets;
    db::Params params;
    for (const auto& [column, value] : p.vals) {
        if (!SAVED_COLUMNS().count(column))
            throw std::logic_error("Company Setup has no column " + column);
        sets.push_back(column + "=?");
        params.push_back(fieldcrypt::company_sealed().count(column) ? fieldcrypt::seal(conn, value)
                                                                    : value);
    }
    if (!sets.empty()) {
        params.push_back(id);
        if (tx.execute("UPDATE companies SET " + text::join(sets, ", ") + " WHERE id=?", params) !=
            1) {
            out.refused = Problem{"", "This company was removed meanwhile, so nothing was saved."};
            return out;
        }
    }

    audit::ChangeOptions opt;
    opt.company_id = id;
    opt.default_kind = "company";
    audit::log_changes(conn, "company", id, before, p.vals, opt);

    // Both refigure pay before this program, which waits for a payroll being finalized; the
    // refusal returns before the commit, so the setting stays as it was.
    auto finalizing = [](const prior::YearBeingFinalized& e, const char* field, const char* what) {
        return Problem{field, fmt::format("A payroll of {} is being finalized. Change {} again "
                                          "once it is finished.",
                                          e.year, what)};
    };
    if (p.suta_new && p.suta_year) {
        const db::Value year = static_cast<std::int64_t>(*p.suta_year);
        const double old_rate = db::suta_rate_for(conn, before, year);
        if (std::fabs(*p.suta_new - old_rate) > 1e-9) {
            try {
                db::set_suta_rate(conn, before, *p.suta_new, year);
            } catch (const prior::YearBeingFinalized& e) {
                out.refused = finalizing(e, "suta_rate_pct", "the UIA rate");
                return out;
            }
            const std::string field = "suta_rate_" + std::to_string(*p.suta_year);
            auto cols = std::make_shared<std::vector<std::string>>(std::vector<std::string>{field});
            audit::log_changes(conn, "company", id, db::Row(cols, {old_rate}),
                               {{field, *p.suta_new}}, opt);
        }
    }

    for (const char* col : {"org_501c3", "org_501c3_year"})
        if (const db::Value* v = find(p.vals, col); v && flag_text(*v) != flag_text(before[col])) {
            if (auto now = db::get_company(conn, id)) {
                try {
                    prior::refigure_company(conn, *now);
                } catch (const prior::YearBeingFinalized& e) {
                    out.refused = finalizing(e, "org_501c3", "the 501(c)(3) box");
                    return out;
                }
            }
            break;
        }

    // Salaries move only when the post named a frequency that really differs.
    if (!freq.empty() && freq != stored_freq) {
        const bool asked = !p.f.get_or("pg_convert_shown").empty();
        const bool convert = !asked || p.f.get_or("pg_convert_group") == "yes";
        out.move_msgs =
            paygroups::convert_group(conn, id, paygroups::MAIN, stored_freq, freq, convert);
    }

    out.shared_msg = keep_tax_details_in_step(conn, before, p.vals);
    if (watch)
        madeforms::merge(out.forms_changed, watch->changed());
    if (const std::string why = madeforms::refusal(asking, out.forms_changed,
                                                   !p.f.get_or(madeforms::TICK_FIELD).empty());
        !why.empty()) {
        out.refused = Problem{asked_field, why};
        return out;
    }
    tx.commit();
    return out;
}

} // namespace

Notices after_save_notices(db::Connection& conn, const db::Row& before, const Vals& vals,
                           dates::Date today) {
    Notices out;
    const std::int64_t id = before.integer("id");

    if (plain_text(vals, "esta_decrease_policy") == "law" &&
        before.text("esta_decrease_policy") != "law") {
        if (auto now = db::get_company(conn, id)) {
            auto st = esta(conn, *now, today);
            if (st && st->large && st->source == "law")
                out.emplace_back(fmt::format("Michigan's 20-workweek rule still makes you a large "
                                             "employer, so the 72-hour caps stay until {}.",
                                             engine::long_date(st->small_allowed_from)),
                                 "warning");
        }
    }

    std::string stored_method = before.text("sick_method");
    if (stored_method.empty())
        stored_method = "accrue";
    const auto ymd = std::chrono::year_month_day(today);
    const bool early_january =
        ymd.month() == std::chrono::January && static_cast<unsigned>(ymd.day()) <= 15;
    if (plain_text(vals, "sick_method") == "frontload" && stored_method == "accrue" &&
        !early_january) {
        const std::string year = std::to_string(year_of(today));
        std::vector<std::string> names;
        for (const auto& r : conn.query(
                 "SELECT DISTINCT e.first_name || ' ' || e.last_name AS full_name, e.last_name "
                 "FROM employees e JOIN pay_lines l ON l.employee_id = e.id "
                 "JOIN payroll_runs r ON r.id = l.run_id "
                 "WHERE e.company_id = ? AND e.active = 1 AND l.sick_accrued > 0 "
                 "AND r.status = 'final' AND substr(r.pay_date, 1, 4) = ? "
                 "AND CAST(COALESCE(e.sick_opening_set, '') AS TEXT) != ? ORDER BY e.last_name",
                 {id, year, year}))
            names.push_back(r.text("full_name"));
        if (!names.empty()) {
            std::vector<std::string> first(names.begin(),
                                           names.begin() + std::min<std::size_t>(5, names.size()));
            std::string who = text::join(first, ", ");
            if (names.size() > 5)
                who += " and others";
            out.emplace_back(
                fmt::format("Sick time is now given up front. {} earned sick time on "
                            "paychecks this year, so the next paycheck tops {} up to this "
                            "year's full amount (less what was earned). To keep a balance as "
                            "it is instead, open the employee's page and, under Sick & "
                            "vacation, choose How: Set the balance to; that balance then "
                            "counts as this year's sick time. The full amount is given again "
                            "on the first paycheck of {}.",
                            who, names.size() > 1 ? "them" : "that employee", year_of(today) + 1),
                "warning");
        }
    }

    const db::Value* rate = find(vals, "sick_accrual_rate");
    std::string method = plain_text(vals, "sick_method");
    if (!find(vals, "sick_method"))
        method = "accrue";
    const db::Value* small = find(vals, "sick_small_frontload");
    const bool small_on = small && db::value_number(*small).value_or(0) != 0;
    if (rate && method == "accrue" && !small_on)
        if (std::string w = sick_rate_warning(*rate); !w.empty())
            out.emplace_back(w, "warning");
    return out;
}

namespace {

web::Response post_settings(web::Request& rq) {
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const bool demo = company.integer("is_demo") != 0;
    const auto today = dates::read_date(rq.g.today).value_or(dates::local_today());

    Post p{conn, company, today, rq.form(), {}, {}, std::nullopt, std::nullopt};
    if (demo && apply_demo_locks(p.f, company))
        rq.flash("The demo company keeps its made-up tax ID and bank numbers, so nothing it prints "
                 "can be filed or cashed. To pay real employees, use Companies > Add a company "
                 "(you can remove the demo company afterwards).",
                 "warning");

    // A box the post doesn't carry keeps its stored value rather than being emptied.
    for (auto field : COMPANY_FIELDS) {
        const std::string key(field);
        if (auto v = p.f.get(key))
            set(p.vals, key, text::strip(*v));
    }
    if (demo && find(p.vals, "name") && plain_text(p.vals, "name") != company.text("name")) {
        set(p.vals, "name", company.text("name"));
        rq.flash("The demo company keeps its name; its output always says DEMO. To pay real "
                 "employees, use Companies > Add a company (you can remove the demo company "
                 "afterwards).",
                 "warning");
    }

    identity_group(p);
    frequency_group(p);
    benefits_group(p);
    filing_groups(p);
    esta_group(p);
    vacation_group(p);
    paying_group(p);
    funding_group(p);
    refuse_sealed_looking(p);

    if (!p.errors.empty()) {
        // Each box's sentence stands under it; the top says what no box holds, and how many
        // boxes to look at.
        std::set<std::string> boxes;
        for (const auto& e : p.errors)
            if (said_beside(e.field))
                boxes.insert(e.field);
            else
                rq.flash(e.message, "error");
        if (!boxes.empty())
            rq.flash(typed_form::refused_boxes_sentence(boxes.size()), "error");
        const auto& posted = rq.form();
        return company_page(rq, shown_record(company, posted, p.vals), p.f.get("sick_accrual_rate"),
                            bad_fields(p.errors), posted.get_or("suta_rate_pct"),
                            posted.get_or("suta_rate_year"), std::nullopt, p.errors);
    }

    // A new first day or time of the workweek puts the finished payrolls' hours in other weeks:
    // one that then pays other overtime than its week owes is named after the save.
    const auto moved = [&](const char* key) {
        return find(p.vals, key) && company.has(key) &&
               plain_text(p.vals, key) != db::value_text(company[key]);
    };
    const bool workweek_moved = moved("workweek_start_day") || moved("workweek_start_time");
    const auto weeks_before = workweek_moved
                                  ? engine::recent_weeks_paid_wrong(conn, company.integer("id"))
                                  : engine::WeeksPaidWrong{};
    if (testing::before_save)
        testing::before_save();
    const Saved saved = save(p);
    if (saved.ask) {
        rq.flash("The EIN " + saved.ask->ein + " is also used by " + saved.ask->from +
                     ". Nothing is saved yet: check what saving would copy from " +
                     saved.ask->from + ", then choose Copy and save, or correct the EIN.",
                 "warning");
        const auto& posted = rq.form();
        return company_page(rq, shown_record(company, posted, p.vals), p.f.get("sick_accrual_rate"),
                            {"ein"}, posted.get_or("suta_rate_pct"),
                            posted.get_or("suta_rate_year"), saved.ask);
    }
    if (saved.refused) {
        rq.flash(saved.refused->message, "error");
        const auto& posted = rq.form();
        return company_page(rq, shown_record(company, posted, p.vals), p.f.get("sick_accrual_rate"),
                            bad_fields({*saved.refused}), posted.get_or("suta_rate_pct"),
                            posted.get_or("suta_rate_year"), std::nullopt, {}, saved.forms_changed);
    }
    rq.flash("Company settings saved.", "success");
    if (workweek_moved)
        if (const std::string wrong = engine::paid_wrong_said(engine::newly_paid_wrong(
                weeks_before, engine::recent_weeks_paid_wrong(conn, company.integer("id"))));
            !wrong.empty())
            rq.flash("The workweek now starts on another day or time, so the hours of finished "
                     "payrolls fall in other weeks: " +
                         wrong,
                     "warning");
    made_ask::say_done(rq, saved.forms_changed);
    if (!saved.shared_msg.empty())
        rq.flash(saved.shared_msg, "info");
    for (const auto& [category, message] : saved.move_msgs)
        rq.flash(message, category);
    for (const auto& [message, category] : after_save_notices(conn, company, p.vals, today))
        rq.flash(message, category);
    return web::redirect(rq.url_for("main.company_settings"));
}

web::Response to_companies(web::Request& rq) {
    return web::redirect(rq.url_for(
        rq.app.router.has_endpoint("main.companies") ? "main.companies" : "main.dashboard"));
}

// The owner's answer that the companies of the EIN are business names of one employer.
web::Response ein_shared_ok(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t id = company.integer("id");
    const auto ids = employer::tax_ids(conn, company);
    db::Transaction tx(conn);
    std::vector<std::string> marks(ids.size(), "?");
    db::Params params(ids.begin(), ids.end());
    tx.execute("UPDATE companies SET ein_shared_ok=1 WHERE id IN (" + text::join(marks, ",") + ")",
               params);
    audit::Entry e;
    e.company_id = id;
    e.entity = "company";
    e.entity_id = id;
    e.field = "ein_shared_ok";
    e.old_value = std::int64_t(0);
    e.new_value = std::int64_t(1);
    e.note = "Confirmed: these companies are business names of one employer (" +
             employer::label(conn, company) + ")";
    audit::log(conn, "company", e);
    tx.commit();
    rq.flash("Saved: these companies are business names of one employer, filed together under "
             "one EIN.",
             "success");
    return web::redirect(rq.url_for("main.company_settings"));
}

} // namespace

void set(Vals& vals, const std::string& column, db::Value value) {
    for (auto& [k, v] : vals)
        if (k == column) {
            v = std::move(value);
            return;
        }
    vals.emplace_back(column, std::move(value));
}

const db::Value* find(const Vals& vals, const std::string& column) {
    for (const auto& [k, v] : vals)
        if (k == column)
            return &v;
    return nullptr;
}

web::Response company_settings(web::Request& rq) {
    if (!rq.g.company || !rq.g.conn)
        return to_companies(rq);
    if (rq.method == "POST")
        return post_settings(rq);
    return company_page(rq, *rq.g.company);
}

void register_routes(web::Blueprint& bp) {
    bp.route("/company/settings", {"GET", "POST"}, "company_settings", company_settings);
    bp.route("/company/ein-shared-ok", {"POST"}, "ein_shared_ok", ein_shared_ok);
    bp.route("/company/reveal", {"POST"}, "company_reveal", company_reveal);
    bp.route("/company/put-back", {"POST"}, "company_put_back", put_back_details);
}

} // namespace tw::views::company_setup
