/*
 * Creates draft payrolls and changes the dates of existing ones. show_new offers dates from three
 * sources, each overriding the one before: the schedule's proposal, the address, and a refused
 * form kept by typed_form. make_run checks the posted form against one snapshot of the database,
 * lets go of it, and has create_run write the draft; everything after that only adds to the new
 * draft or tells about it. change_dates updates a pay date in place, but passes a changed period
 * on to make_run, which makes a new draft in place of the old one. Refusals come back by redirect,
 * with a message and what was typed.
 */
#include "views/runs/new.hpp"

#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/text.hpp"
#include "engine/base/bank_days.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/next_payroll.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/setup.hpp"
#include "store/form_token.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "views/runs/boxes.hpp"
#include "views/runs/runs.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/runs_sig.hpp"
#include "views/shared/typed_form.hpp"
#include "web/security.hpp"

namespace tw::views::runs {

namespace {

using json = nlohmann::ordered_json;
using dates::Date;

// Seven days of 24 hours, the most that make_run lets the "hours a week" box hold.
constexpr double HOURS_IN_A_WEEK = 168;
const char* HOURS_A_WEEK_EMPTY = "Hours a week: type the hours everyone starts with, like 40.";
// The refused "hours a week", kept for the page's next showing.
const char* REFUSED_HOURS = "new_payroll_hours";

// A draft's refused Change the dates form, kept by the payroll's number for its page.
std::string refused_dates_form(std::int64_t run_id) {
    // For payroll 12 this is "change_dates:12". change_dates keeps the form under it and
    // change_dates_form looks there, so a refused form opens only on its own payroll's page.
    return "change_dates:" + std::to_string(run_id);
}

// The date boxes of New payroll and of the Change the dates form: their fields and the words
// they are known by.
constexpr std::pair<const char*, const char*> DATE_BOXES[] = {
    {"period_start", "Period start"}, {"period_end", "Period end"}, {"pay_date", "Pay date"}};

// The date boxes of a form of them that don't read, each with the reader's sentence.
typed_form::Fields date_refusals(const web::MultiDict& form) {
    // Uses the same reader as the handlers' own checks, so the boxes named are exactly those that
    // made the check fail.
    typed_form::Fields out;
    for (const auto& [field, label] : DATE_BOXES)
        if (!dates::read_typed(form.get_or(field)))
            out.emplace_back(field, dates::typed_refusal(label, form.get_or(field)));
    return out;
}

// Told both when replaceable_draft turns the draft down at the start and when create_run finds
// that it changed since.
const char* NOT_REPLACEABLE = "That draft payroll can't have its dates changed (it was finalized "
                              "or deleted meanwhile). Nothing was changed.";

// Fills each "%s" with the next part, in order. A "%s" left over when the parts run out stays as
// it stands, and surplus parts are dropped. Inserted text isn't scanned again, so a "%s" within a
// part is not filled.
std::string fmt(const char* pattern, std::initializer_list<std::string> parts) {
    std::string out;
    auto it = parts.begin();
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && it != parts.end()) {
            out += *it++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string num(std::int64_t n) {
    return std::to_string(n);
}

int year_of(Date d) {
    return int(std::chrono::year_month_day(d).year());
}

// Every way back leaves through the frame's own check of local addresses.
web::Response go(const std::string& target) {
    // A target that safe_next turns down leads to "/" instead.
    return web::redirect(security::safe_next(target).value_or("/"));
}

// Gives the fallback when the endpoint isn't registered. `values` isn't applied to it, so the
// fallback must already be a whole address, and the query arguments of new_page are lost in that
// case.
std::string link(web::Request& rq, const std::string& endpoint, const json& values,
                 const std::string& fallback) {
    if (!rq.app.router.has_endpoint(endpoint))
        return fallback;
    return rq.url_for(endpoint, values);
}

std::string run_page(web::Request& rq, std::int64_t run_id) {
    return link(rq, "runs.edit_run", {{"run_id", run_id}}, "/payroll/" + num(run_id));
}

std::string new_page(web::Request& rq, const json& values = json::object()) {
    return link(rq, "runs.new_run", values, "/payroll/new");
}

// The company's groups: the main group first, then the active others in their set order.
struct GroupInfo {
    std::int64_t id = paygroups::MAIN;
    std::string name, pay_frequency;
};
std::vector<GroupInfo> company_groups(db::Connection& conn, const db::Row& company) {
    std::vector<GroupInfo> out;
    for (const auto& g : paygroups::all_groups(conn, company))
        out.push_back({g.id, g.name, g.pay_frequency});
    return out;
}

// Counts active employees only. The counts are added up because id_of may read more than one
// stored value as the same group; a group without active employees has no entry at all.
std::map<std::int64_t, std::int64_t> employee_counts(db::Connection& conn,
                                                     std::int64_t company_id) {
    std::map<std::int64_t, std::int64_t> out;
    for (const auto& r : conn.query("SELECT pay_group_id, COUNT(*) AS n FROM employees WHERE "
                                    "company_id=? AND active=1 GROUP BY pay_group_id",
                                    {company_id}))
        out[paygroups::id_of(r["pay_group_id"])] += r.integer("n");
    return out;
}

// The group as chosen: "all" (every employee), else one of the company's groups.
struct Choice {
    // When this is set, `group` still holds the first group's id and frequency under the main
    // group's name, so `all` must be tested before the id is used.
    bool all = false;
    GroupInfo group;
    std::string raw; // as received, "0" when missing or empty
};
// Never refuses: text that isn't an id, or an id that isn't one of the company's groups, gives the
// first group. With groups 0 and 3, "3" chooses group 3 and "7" chooses the first, while `raw`
// still says "7".
Choice choose_group(const std::vector<GroupInfo>& groups, const std::string& typed) {
    Choice c;
    c.raw = typed.empty() ? "0" : typed;
    // Needs at least one group in the list, with the main group in front, as company_groups
    // delivers it.
    c.group = groups.front();
    if (c.raw == "all") {
        c.all = true;
        c.group.name = paygroups::MAIN_NAME;
        return c;
    }
    const auto read = numbers::read_id(c.raw);
    if (!read)
        return c;
    const std::int64_t id = *read;
    for (const auto& g : groups)
        if (g.id == id)
            c.group = g;
    return c;
}

// The company record the group is paid with.
db::Row group_company(const db::Row& company, const Choice& c) {
    // The main group and "all" are paid by the company's own frequency; any other group gets a
    // company record that carries its frequency.
    if (c.all || c.group.id == paygroups::MAIN)
        return company;
    return paygroups::with_frequency(company, c.group.pay_frequency);
}

// The payroll the schedule proposes next: the same one the Dashboard and the Timesheet show.
engine::Proposal defaults_for(db::Connection& conn, const db::Row& company, const Choice& c,
                              const std::string& today) {
    // A payroll for all employees is proposed by the main group's schedule. If the request's date
    // can't be read, the local day is used.
    return engine::next_payroll(conn, company, c.all ? paygroups::MAIN : c.group.id,
                                dates::read_date(today).value_or(dates::local_today()));
}

// Empty when both dates fall in one year. A period ending 2024-12-28 and paid 2025-01-03 gives the
// warning, and the payroll counts in 2025.
std::string year_warning(Date pay, Date end) {
    const int py = year_of(pay), ey = year_of(end);
    if (py == ey)
        return "";
    return "The pay date is in " + num(py) + " and the pay period ends in " + num(ey) +
           ". Taxes and W-2s go by the pay date, so this payroll counts in " + num(py) + ".";
}

// ---------------------------------------------------------------------------------------------
// GET

web::Response show_new(web::Request& rq, db::Connection& conn, const db::Row& company) {
    const auto groups = company_groups(conn, company);
    const bool multi = groups.size() > 1;
    const Choice c = choose_group(groups, rq.args.get_or("group"));
    // `co` carries the chosen group's pay frequency and serves the schedule rule and the labels.
    // `company` stays the stored record, for the queries and for defaults_for, which takes the
    // group by its id.
    const db::Row co = group_company(company, c);
    const engine::Company cc = engine::read_company(co);
    engine::Proposal prop = defaults_for(conn, company, c, rq.g.today);

    std::string ps = dates::iso(prop.period_start), pe = dates::iso(prop.period_end),
                pd = dates::iso(prop.pay_date);
    std::string moved_note = engine::pay_date_note(prop);
    const std::string qps = rq.args.get_or("ps"), qpe = rq.args.get_or("pe"),
                      qpd = rq.args.get_or("pd");
    // Three dates in the address are shown exactly as given, readable or not. This is how make_run
    // sends typed dates back after most of its refusals.
    if (!qps.empty() && !qpe.empty() && !qpd.empty()) {
        ps = qps;
        pe = qpe;
        pd = qpd;
        moved_note.clear(); // the dates are the ones typed
    } else if (!qps.empty() && !qpe.empty()) {
        // With a period but no pay date, the pay date is worked out from the period. If either
        // date doesn't read, or the end lies before the start, the schedule's proposal stays.
        auto s = dates::read_typed(qps), e = dates::read_typed(qpe);
        if (s && e && *e >= *s) {
            // Keeps the usual distance from period end to payday, measured from the scheduled day
            // so that a shift for a closed bank isn't carried along. A proposal ending on the 10th
            // and scheduled for the 16th has a gap of 6, so a typed end of the 17th is scheduled
            // for the 23rd, and only then moved if needed.
            const auto gap = std::max<long>(0, (prop.scheduled - prop.period_end).count());
            const Date scheduled = *e + std::chrono::days(gap);
            prop = engine::Proposal{*s,
                                    *e,
                                    engine::move_pay_date(cc, scheduled),
                                    scheduled,
                                    engine::bank_days::closed_because(scheduled),
                                    {}};
            ps = qps;
            pe = qpe;
            pd = dates::iso(prop.pay_date);
            moved_note = engine::pay_date_note(prop);
        }
    }
    // A refused form comes back as typed, each choice still made: its dates, its kind, its
    // "hours a week", each refused box with its sentence.
    const auto refused = typed_form::take(rq, REFUSED_HOURS);
    // Nothing here means no form was refused, and the box starts at 40. A refused form with an
    // empty box gives an empty text instead, so the box stays as the user left it.
    const std::optional<std::string> typed_hours =
        refused ? refused->typed("default_hours").value_or("") : std::optional<std::string>();
    // The refused form's dates win over those of the schedule and the address. The note about a
    // moved pay date goes with them, since it speaks of a date no longer shown.
    if (refused)
        for (auto [field, shown] : {std::pair{"period_start", &ps}, std::pair{"period_end", &pe},
                                    std::pair{"pay_date", &pd}})
            if (const auto typed = refused->typed(field)) {
                *shown = *typed;
                moved_note.clear();
            }
    const std::string typed_type = refused ? refused->typed("run_type").value_or("") : "";

    // The period taken for the earlier payroll's last payday, said while the dates are offered.
    const std::string earlier_note = qps.empty() && qpe.empty() && !refused ? prop.assumed : "";
    // The pay date on show may be typed text that doesn't read; there is then no year to give a
    // tax note for.
    const auto shown_pay = dates::read_date(pd);
    const std::string tax_note = shown_pay ? engine::tax_year_note(conn, *shown_pay) : "";

    json drafts = json::array();
    paygroups::LabelCache cache;
    for (const auto& d : conn.query("SELECT * FROM payroll_runs WHERE company_id=? AND "
                                    "status='draft' ORDER BY pay_date, id",
                                    {company.integer("id")})) {
        const std::string type = d.text("run_type", "regular");
        drafts.push_back({{"id", d.integer("id")},
                          {"period_start", d.text("period_start")},
                          {"period_end", d.text("period_end")},
                          {"pay_date", d.text("pay_date")},
                          {"bonus", type == "bonus"},
                          {"group_label", paygroups::run_label(conn, company, d, cache)},
                          {"url", run_page(rq, d.integer("id"))}});
    }

    // An empty frequency is treated as weekly.
    const std::string freq = co.text("pay_frequency").empty() ? "weekly" : co.text("pay_frequency");
    const auto& labels = engine::FREQ_LABELS();
    auto label = labels.find(freq);

    json group_rows = json::array();
    // With a single group there is nothing to choose, so the count query is left out and the
    // group's count shows as 0.
    const auto counts = multi ? employee_counts(conn, company.integer("id"))
                              : std::map<std::int64_t, std::int64_t>{};
    for (const auto& g : groups) {
        auto n = counts.find(g.id);
        // Given as text, like "sel_group" below, which can also be "all".
        group_rows.push_back({{"id", num(g.id)},
                              {"name", g.name},
                              {"count", n == counts.end() ? 0 : n->second},
                              {"selected", !c.all && g.id == c.group.id}});
    }
    json run_types = json::array();
    for (const auto& [key, text] : engine::RUN_TYPES)
        run_types.push_back({{"key", key}, {"label", text}, {"selected", typed_type == key}});

    // The texts for a refused box are empty when no form was refused, so the template can test
    // them without asking first. "pp_rule" is built from the group's record, so it follows the
    // group chosen on the page.
    json view = {
        {"ps", ps},
        {"pe", pe},
        {"pd", pd},
        {"drafts", drafts},
        {"has_drafts", !drafts.empty()},
        {"overlap", !rq.args.get_or("overlap").empty()},
        {"moved_note", moved_note},
        {"tax_note", tax_note},
        {"earlier_note", earlier_note},
        {"prior_ask", prior_ask(conn, company, dates::iso(today_of(rq)))},
        {"pp_rule",
         {{"freq", freq},
          {"wd", engine::workweek_day(cc)},
          {"arrears", db::flag(co, "pay_in_arrears") ? 1 : 0}}},
        {"freq_label", label == labels.end() ? "" : label->second},
        {"groups", group_rows},
        {"multi_groups", multi},
        {"sel_group", c.all ? std::string("all") : num(c.group.id)},
        {"all_selected", c.all},
        {"group_name", c.group.name},
        {"run_types", run_types},
        {"action", new_page(rq)},
        {"same_hours", typed_hours.value_or("40")},
        {"same_chosen", refused && refused->typed("prefill") == "same"},
        {"hours_error", refused ? refused->beside("default_hours") : ""},
        {"ps_error", refused ? refused->beside("period_start") : ""},
        {"pe_error", refused ? refused->beside("period_end") : ""},
        {"pd_error", refused ? refused->beside("pay_date") : ""},
    };
    view["title"] = "New payroll";
    return rq.render("run_new.html", view);
}

// ---------------------------------------------------------------------------------------------
// POST

web::Response make_run(web::Request& rq, db::Connection& conn, const db::Row& company) {
    // Up to create_run the steps only read the payroll data, so a refusal on the way leaves no
    // draft behind and the one to be replaced untouched. The order matters to the user as well:
    // the repeated post and the draft that can't be replaced are settled before any typed box is
    // judged.
    const auto& form = rq.form();
    const std::int64_t cid = company.integer("id");
    const std::string list = link(rq, "runs.list_runs", json::object(), "/payroll/");

    // The form sent twice is told so before the checks below, which would refuse the second
    // draft of the period with another sentence; the claim in create_run decides a race. The
    // checks read the state the claim was read in: the first post's draft, committed with its
    // claim between two reads, would otherwise be refused as "already a draft".
    std::optional<db::ReadSnapshot> one_state(std::in_place, conn);
    const auto token = form_token::read(form.get_or(std::string(form_token::FIELD)));
    if (form_token::claimed(conn, "payroll", token)) {
        rq.flash(form_once::again("payroll"), "info");
        return go(list);
    }

    std::optional<db::Row> old;
    const std::string raw_replace = form.get_or("replace_draft");
    if (!raw_replace.empty()) {
        // A filled "replace_draft" means the form comes from a change of dates, and `old` is the
        // draft that will go. If it can't be replaced the request stops here, because going on
        // would make a second payroll beside it.
        old = replaceable_draft(conn, cid, raw_replace);
        if (!old) {
            rq.flash(NOT_REPLACEABLE, "error");
            return go(list);
        }
    }

    const auto groups = company_groups(conn, company);
    const bool multi = groups.size() > 1;
    // A change of dates keeps the draft's own group and kind unless the form names them.
    std::string group_typed = form.get_or("pay_group");
    std::string type_typed = form.get_or("run_type");
    if (old) {
        // A bonus payroll without a group is one for all employees, the way it is stored further
        // down. On any other payroll a missing group is read by id_of as a group number.
        if (!form.has("pay_group"))
            group_typed = old->is_null("pay_group_id") && old->text("run_type") == "bonus"
                              ? "all"
                              : num(paygroups::id_of(old->at("pay_group_id")));
        if (!form.has("run_type"))
            type_typed = old->text("run_type", "regular");
    }
    const Choice c = choose_group(groups, group_typed);
    // The group goes back as it was received, for choose_group to read again. With one group the
    // address stays plain.
    const json back_args = multi ? json{{"group", c.raw}} : json::object();
    const std::string back = new_page(rq, back_args);
    // Takes the arguments by value, so back_args stays without dates for the refusals that don't
    // use them.
    auto with_dates = [&](json args, const std::string& s, const std::string& e,
                          const std::string& p) {
        args["ps"] = s;
        args["pe"] = e;
        args["pd"] = p;
        return args;
    };

    const std::string fps = form.get_or("period_start"), fpe = form.get_or("period_end"),
                      fpd = form.get_or("pay_date");
    // The day the Dashboard asks the question on, so the two pages agree.
    if (prior_ask(conn, company, dates::iso(today_of(rq)))) {
        rq.flash("Answer \"Did you pay employees this year before Tallyworth?\" first (Yes or No, "
                 "just above). Then click Create and enter hours again.",
                 "error");
        // The dates go back only as a full set. A period without a pay date would make show_new
        // work out a pay date the user never typed.
        json args = back_args;
        if (!fps.empty() && !fpe.empty() && !fpd.empty())
            args = with_dates(args, fps, fpe, fpd);
        return go(new_page(rq, args));
    }
    const auto s = dates::read_typed(fps), e = dates::read_typed(fpe), p = dates::read_typed(fpd);
    // A refused date is said beside its box, the form kept as typed.
    auto refuse_dates = [&](const std::string& why,
                            const std::vector<std::pair<std::string, std::string>>& boxes) {
        // The address carries no dates here: show_new takes them from the kept form, which also
        // holds text that can't be read as a date.
        rq.flash(why, "error");
        typed_form::keep(rq, REFUSED_HOURS, form.items(), {why}, boxes);
        return go(new_page(rq, back_args));
    };
    if (!s || !e || !p) {
        const typed_form::Fields boxes = date_refusals(form);
        return refuse_dates(typed_form::refused_boxes_sentence(boxes.size()), boxes);
    }
    // A period of one day, with start and end the same, is allowed.
    if (*e < *s)
        return refuse_dates("Period end must be after period start.",
                            {{"period_end", "Period end must be after period start."}});
    // The pay date may lie within the period, but not before it nor more than 31 days after its
    // end. For January 1 to 14, the dates January 1 to February 14 pass. A pay date before the
    // period's end gives a negative difference and so passes the second test.
    if (*p < *s || (*p - *e).count() > 31) {
        rq.flash(fmt("The pay date %s is %s. Check the dates (often the year is mistyped).",
                     {dates::iso(*p), *p < *s ? "before the pay period starts"
                                              : "more than 31 days after the pay period ends"}),
                 "error");
        return go(
            new_page(rq, with_dates(back_args, dates::iso(*s), dates::iso(*e), dates::iso(*p))));
    }
    if (engine::employee_count(conn, cid) == 0) {
        rq.flash("Add at least one active employee first.", "warning");
        return go(link(rq, "employees.new_employee", json::object(), "/employees/new"));
    }
    // A type that isn't in the list becomes a regular payroll rather than a refusal.
    std::string run_type = "regular";
    for (const auto& [key, label] : engine::RUN_TYPES)
        if (key == type_typed)
            run_type = key;
    const bool regular = run_type == "regular";
    if (c.all && run_type != "bonus") {
        rq.flash("A regular payroll is for one pay group. Pick the group (only a bonus / "
                 "off-cycle payroll can be for all employees).",
                 "error");
        return go(back);
    }
    // With one group the employee count above already answers this. "All" is left out because it
    // doesn't depend on a single group.
    if (multi && !c.all) {
        const auto counts = employee_counts(conn, cid);
        auto n = counts.find(c.group.id);
        if (n == counts.end() || n->second == 0) {
            rq.flash("No active employees are in the pay group " + c.group.name + ".", "error");
            return go(back);
        }
    }
    const std::string ps = dates::iso(*s), pe = dates::iso(*e), pd = dates::iso(*p);
    // A bonus payroll may cover days that are already paid, so only regular ones are checked for
    // an overlap.
    if (regular) {
        db::Rows found;
        for (auto& r : overlapping(conn, cid, ps, pe, c.group.id))
            // Only while it is still a draft does the replaced payroll stand aside; the delete
            // that replaces it checks that again.
            if (!(old && r.integer("id") == old->integer("id") && r.text("status") == "draft"))
                found.push_back(std::move(r));
        // A draft for the same days always stops the request, whatever is ticked. After this loop
        // only finalized payrolls are left in `found`, and those the user may accept with
        // "overlap_ok".
        for (const auto& r : found)
            if (r.text("status") == "draft") {
                rq.flash(fmt("There is already a draft payroll for %s to %s (pay date %s). "
                             "Continue that one, or delete it first if it isn't needed.",
                             {r.text("period_start"), r.text("period_end"), r.text("pay_date")}),
                         "error");
                return go(back);
            }
        // The message names the first one found, which is the one with the earliest pay date by
        // the order of overlapping.
        if (!found.empty() && form.get_or("overlap_ok").empty()) {
            const auto& r = found.front();
            rq.flash(fmt("Payroll #%s (pay date %s) was already finalized for %s to %s. Tick "
                         "'Yes, start another payroll for these days' if that is really what you "
                         "want (for example someone was left out).",
                         {num(r.integer("id")), r.text("pay_date"), r.text("period_start"),
                          r.text("period_end")}),
                     "error");
            json args = with_dates(back_args, ps, pe, pd);
            // Sets "overlap" in the view of show_new when the page comes back.
            args["overlap"] = 1;
            return go(new_page(rq, args));
        }
    }

    // A form without the field starts from the schedule; a value that isn't one of the three is
    // refused, not replaced by a default.
    const std::string prefill = form.get("prefill").value_or("schedule");
    if (prefill != "schedule" && prefill != "same" && prefill != "last") {
        rq.flash("Choose how the hours start: the weekly schedule, the same hours for everyone, "
                 "or the last payroll.",
                 "error");
        return go(new_page(rq, with_dates(back_args, ps, pe, pd)));
    }
    // The hours a week are read as every box of hours is, whenever something is typed there,
    // so nothing typed in the box is dropped unread; they start the payroll only when chosen.
    double same_hours = 0.0;
    const std::string typed = form.get_or("default_hours");
    // The length is tested first, so a text of more than 400 characters is never treated as blank,
    // even if it is all spaces, and goes to the reader.
    const bool blank = typed.size() <= 400 && text::strip(typed).empty();
    if (prefill == "same" || !blank) {
        const auto hours = quantity::read_box(
            typed, {.unit = quantity::Unit::hours, .most = HOURS_IN_A_WEEK, .cents = true});
        // The reader's own sentence comes first. The sentence for an empty box is reached only
        // when "same" was chosen, since otherwise a blank box isn't read at all.
        const std::string why = !hours  ? "Hours a week: " + hours.sentence
                                : blank ? std::string(HOURS_A_WEEK_EMPTY)
                                        : std::string();
        if (!why.empty()) {
            rq.flash(why, "error");
            typed_form::keep(rq, REFUSED_HOURS, form.items(), {why}, {{"default_hours", why}});
            return go(new_page(rq, with_dates(back_args, ps, pe, pd)));
        }
        // With another choice the number was only checked, and the payroll keeps 0 here.
        if (prefill == "same")
            same_hours = *hours.value;
    }
    engine::NewRun args;
    args.company_id = cid;
    args.period_start = ps;
    args.period_end = pe;
    args.pay_date = pd;
    args.defaults_hours = same_hours;
    // "last" asks for the schedule too, so there are hours to start from where no earlier payroll
    // can be copied. With "same" both stay off and defaults_hours applies.
    args.use_schedule = prefill == "schedule" || prefill == "last";
    args.copy_last = prefill == "last" && regular;
    args.run_type = run_type;
    // No group stands for all employees; the step above that keeps a replaced draft's group reads
    // it back the same way.
    args.pay_group_id = c.all ? std::nullopt : std::optional<std::int64_t>(c.group.id);
    if (old)
        args.replace_draft = old->integer("id");
    args.once_token = token;

    one_state.reset(); // create_run takes the write lock; its claim decides from here
    std::int64_t new_id = 0;
    bool complete = true;
    try {
        // The earlier checks were made on a snapshot, so the same refusals can still arise here
        // when another request came between. They come as exceptions and are answered like their
        // counterparts above.
        new_id = engine::create_run(conn, args);
    } catch (const form_token::SentTwice&) {
        rq.flash(form_once::again("payroll"), "info");
        return go(list);
    } catch (const engine::DraftNotReplaceable&) {
        rq.flash(NOT_REPLACEABLE, "error");
        return go(list);
    } catch (const engine::RunSetupIncomplete& err) {
        // The draft exists (and a replaced one is gone); say so and open it.
        new_id = err.run_id();
        // The draft is kept but not fully set up, so the time-off step below is left out for it.
        complete = false;
        rq.flash(err.what(), "error");
    } catch (const UserError& err) {
        // A second click of Create that raced the first one past the checks.
        rq.flash(err.what(), "error");
        return go(back);
    }
    if (old)
        forget_sig(conn, old->integer("id"));

    if (prefill == "last") {
        if (regular) {
            // Whether anything was copied is read from the new inputs: one employee with a
            // non-empty `copied` is enough for the success message, and none means there was
            // nothing to copy.
            const auto n = conn.query_one("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id=? AND "
                                          "COALESCE(copied,'')<>''",
                                          {new_id})
                               ->integer("n");
            if (n > 0)
                rq.flash("Copied from the last payroll for " + text::counted(n, "employee") +
                             "; each copied box is marked \"copied\". Check them before you "
                             "calculate. " +
                             engine::COPY_NOT_COPIED,
                         "success");
            else
                rq.flash("There is no finalized payroll for this pay group to copy yet, so the "
                         "hours start at each employee's Weekly schedule.",
                         "warning");
        } else {
            rq.flash("A bonus / off-cycle payroll has no hours to copy; type each employee's "
                     "bonus.",
                     "warning");
        }
    }
    // The applier is a hook that may not be set, and the step is then left out. Bonus payrolls
    // never get it.
    if (regular && complete && time_off_applier()) {
        // Read again for this step, since `company` is a copy taken when the request began.
        const db::Row fresh = *db::get_company(conn, cid);
        // Switching the automatic adding off doesn't skip the applier; it is still called, limited
        // by this flag.
        const bool callins_only = !db::flag(fresh, "tor_auto_apply", true);
        try {
            const TimeOffResult added = time_off_applier()(conn, fresh, new_id, callins_only);
            if (const std::string msg = time_off_message(added.added); !msg.empty())
                rq.flash(msg, "success");
            if (!added.warning.empty())
                rq.flash(added.warning, "warning");
        } catch (const UserError& err) {
            // The payroll itself was already created. Only a transaction the applier left open is
            // taken back, so that the statements below don't run inside it.
            if (conn.in_transaction())
                conn.rollback();
            rq.flash(err.what(), "warning");
        }
    }
    // One warning for each employee whose input carries a note, in name order.
    for (const auto& r :
         conn.query("SELECT ri.paid_note FROM run_inputs ri JOIN employees e ON "
                    "e.id=ri.employee_id WHERE ri.run_id=? AND COALESCE(ri.paid_note,'')<>'' "
                    "ORDER BY e.last_name, e.first_name",
                    {new_id}))
        rq.flash(r.text("paid_note"), "warning");
    if (auto w = year_warning(*p, *e); !w.empty())
        rq.flash(w, "warning");
    if (old) {
        const std::int64_t old_id = old->integer("id");
        // Written under the new payroll's number, with both numbers and both sets of dates in the
        // text, because the old draft's row is gone.
        payroll_history(conn, cid, new_id,
                        fmt("Draft payroll #%s (%s to %s, pay date %s) replaced by #%s (%s to %s, "
                            "pay date %s): the dates were changed",
                            {num(old_id), old->text("period_start"), old->text("period_end"),
                             old->text("pay_date"), num(new_id), ps, pe, pd}));
        rq.flash(fmt("The dates were changed. Draft payroll #%s was replaced by payroll #%s for %s "
                     "to %s, pay date %s; its hours started again for the new days. Check them, "
                     "then Calculate.",
                     {num(old_id), num(new_id), ps, pe, pd}),
                 "success");
    }
    return go(run_page(rq, new_id));
}

// ---------------------------------------------------------------------------------------------
// Changing a draft's dates

web::Response change_dates(web::Request& rq) {
    // Works in two ways. If only the pay date differs, the draft is updated in place and keeps its
    // hours. If the period differs, the checks run and the same form is passed to the New payroll
    // page with status 307, which makes the browser repeat the POST with its body; make_run then
    // replaces the draft. Refusals are handled here first so that they return to this payroll's
    // page.
    const std::int64_t run_id = rq.arg_int("run_id");
    auto loaded = load_run(rq, run_id);
    if (!loaded || !rq.g.conn)
        throw web::HttpError(404);
    auto& conn = *rq.g.conn;
    const db::Row run = loaded->run;
    const std::string back = run_page(rq, run_id);
    const std::string back_form = back + "#change-dates";
    // Prepared early because it is needed twice: for a payroll already finalized when read, and
    // for one that stops being a draft before the update.
    const std::string finalized =
        "Payroll #" + num(run_id) +
        " is finalized, so its dates can't be changed. To fix them, use Delete payroll (entered "
        "by mistake) if it is offered, or Void & correct, under Fix a mistake.";
    if (run.text("status") != "draft") {
        rq.flash(finalized, "error");
        return go(back);
    }
    const auto& form = rq.form();
    // A refused form comes back open as typed, a sentence about one box beside that box.
    auto refuse = [&](const std::string& why, const typed_form::Fields& boxes = {}) {
        // Kept under this payroll's own name, and the address opens the page at the form.
        rq.flash(why, "error");
        typed_form::keep(rq, refused_dates_form(run_id), form.items(), {why}, boxes);
        return go(back_form);
    };
    const auto s = dates::read_typed(form.get_or("period_start"));
    const auto e = dates::read_typed(form.get_or("period_end"));
    const auto p = dates::read_typed(form.get_or("pay_date"));
    if (!s || !e || !p) {
        const typed_form::Fields boxes = date_refusals(form);
        return refuse(typed_form::refused_boxes_sentence(boxes.size()), boxes);
    }
    if (*e < *s)
        return refuse("The pay period end must be after its start. Nothing was changed.",
                      {{"period_end", "Period end must be after period start."}});
    // The same limits as in make_run. The sentence belongs to no single box, so it is given
    // without one.
    if (*p < *s || (*p - *e).count() > 31)
        return refuse(
            fmt("The pay date %s is %s. Check the dates (often the year is mistyped). "
                "Nothing was changed.",
                {dates::iso(*p), *p < *s ? "before the pay period starts"
                                         : "more than 31 days after the pay period ends"}));
    const std::string ps = dates::iso(*s), pe = dates::iso(*e), pd = dates::iso(*p);

    // Both sides are compared as YYYY-MM-DD text. The typed dates were read and written out again
    // first, so another way of typing the same day doesn't count as a change.
    if (ps == run.text("period_start") && pe == run.text("period_end")) {
        const std::string old_pd = run.text("pay_date");
        if (pd == old_pd) {
            rq.flash("Those are the dates the payroll already has. Nothing was changed.",
                     "warning");
            return go(back);
        }
        int changed = 0;
        {
            // The draft condition is part of the UPDATE itself, so no finalizing can slip in
            // between a check and the write. The number of changed rows then tells whether it was
            // still a draft.
            db::Transaction tx(conn);
            // A new pay date changes what the payroll pays, so its changer prepared it.
            changed = tx.execute("UPDATE payroll_runs SET pay_date=?, prepared_by=? WHERE id=? "
                                 "AND status='draft'",
                                 {pd, acting_user(rq), run_id});
            tx.commit();
        }
        if (changed != 1) {
            // Finalized (or deleted) by another request after it was read: nothing changed.
            rq.flash(finalized, "error");
            return go(back);
        }
        payroll_history(
            conn, run.integer("company_id"), run_id,
            fmt("Draft payroll #%s: pay date changed from %s to %s", {num(run_id), old_pd, pd}));
        forget_sig(conn, run_id);
        std::string message =
            fmt("Pay date changed from %s to %s. The hours are as they were.", {old_pd, pd});
        // Only a payroll that was already calculated has lines to figure again; without any, the
        // new date simply waits for the first calculation.
        if (conn.query_one("SELECT 1 FROM pay_lines WHERE run_id=? LIMIT 1", {run_id})) {
            try {
                engine::compute_run(conn, run_id);
                message += " The preview below was figured again for the new pay date: review "
                           "it before you Finalize.";
            } catch (const taxtables::NoTaxTable& err) {
                // The new pay date was committed above and stays. Only the calculation is taken
                // back, and the success message goes out without the sentence about the preview.
                if (conn.in_transaction())
                    conn.rollback();
                rq.flash(err.what(), "error");
            }
        }
        rq.flash(message, "success");
        if (auto w = year_warning(*p, *e); !w.empty())
            rq.flash(w, "warning");
        return go(back);
    }

    // Null, empty and "0" all mean that the draft corrects no other payroll. replaceable_draft
    // would turn a correcting draft down too, but with a general sentence; here the user learns
    // the reason and which payroll it is.
    const std::string replaces = run.text("replaces_run_id");
    if (!run.is_null("replaces_run_id") && !replaces.empty() && replaces != "0")
        return refuse("This draft is the copy made by Void & correct, so it keeps the pay period "
                      "of payroll #" +
                      replaces +
                      ", which it corrects. Only its pay date can be changed. Nothing was "
                      "changed.");
    // The tick is asked for only when the period changes, because that path makes a new draft and
    // the hours typed so far aren't carried over.
    if (form.get_or("start_over").empty())
        return refuse("Changing the pay period starts this payroll's hours again for the new "
                      "days. Tick \"Start the hours again for the new days\" to go ahead. Nothing "
                      "was changed.");
    if (run.text("run_type", "regular") == "regular" || run.text("run_type").empty()) {
        // Drafts and finalized payrolls both refuse the change here, with no tick to accept an
        // overlap as on the New payroll page. The payroll itself is among the rows whenever its
        // old and new periods overlap, so it is passed over.
        for (const auto& o : overlapping(conn, run.integer("company_id"), ps, pe,
                                         paygroups::id_of(run["pay_group_id"]))) {
            if (o.integer("id") == run_id)
                continue;
            return refuse(
                fmt("Payroll #%s (%s, pay date %s) already covers %s to %s, so these dates "
                    "weren't used. Nothing was changed.",
                    {num(o.integer("id")), o.text("status") == "draft" ? "a draft" : "finalized",
                     o.text("pay_date"), o.text("period_start"), o.text("period_end")}));
        }
    }
    // The New payroll page makes the draft again from this same form.
    return web::redirect(security::safe_next(new_page(rq)).value_or("/"), 307);
}

web::Response new_run(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    if (!rq.g.conn)
        throw web::HttpError(404);
    auto& conn = *rq.g.conn;
    const db::Row company = *rq.g.company;
    // One address serves both: a POST creates, anything else shows the page.
    if (rq.method == "POST")
        return make_run(rq, conn, company);
    return show_new(rq, conn, company);
}

} // namespace

json change_dates_form(web::Request& rq, std::int64_t run_id, const std::string& period_start,
                       const std::string& period_end, const std::string& pay_date) {
    // With a refused form the page opens the form and shows its typed dates, an emptied one
    // staying empty; without one it shows the stored dates and no sentences.
    const auto kept = typed_form::take(rq, refused_dates_form(run_id));
    const std::map<std::string, std::string> stored = {
        {"period_start", period_start}, {"period_end", period_end}, {"pay_date", pay_date}};
    json typed = json::object(), said = json::object();
    for (const auto& [field, label] : DATE_BOXES) {
        typed[field] = kept ? kept->typed(field).value_or("") : stored.at(field);
        said[field] = kept ? kept->beside(field) : "";
    }
    return {{"open", kept.has_value()},
            {"typed", typed},
            {"start_over", kept && !kept->typed("start_over").value_or("").empty()},
            {"said", said}};
}

// Two periods overlap when each starts no later than the other ends, which is why `end` is bound
// before `start`. January 1 to 14 and January 14 to 27 share a day and count. The dates are
// compared as text, which works because they are all YYYY-MM-DD.
db::Rows overlapping(db::Connection& conn, std::int64_t company_id, const std::string& start,
                     const std::string& end, std::int64_t group_id) {
    // Voided payrolls, bonuses and imported ones don't count. An empty type is read as regular and
    // an empty group as 0. Drafts come first, then by pay date; make_run and change_dates name the
    // first row they meet, so the order decides which payroll the user is told about.
    return conn.query(
        "SELECT * FROM payroll_runs WHERE company_id=? AND status IN ('draft','final') AND "
        "COALESCE(NULLIF(run_type,''),'regular') NOT IN ('bonus','imported') AND "
        "COALESCE(NULLIF(pay_group_id,''),0)=? AND period_start<=? AND period_end>=? "
        "ORDER BY CASE WHEN status='draft' THEN 0 ELSE 1 END, pay_date, id",
        {company_id, group_id, end, start});
}

// Gives nothing for every reason alike: no or unreadable number, unknown payroll, another
// company's, not a draft, or a draft that corrects another payroll. The caller therefore has one
// sentence for all of them.
std::optional<db::Row> replaceable_draft(db::Connection& conn, std::int64_t company_id,
                                         const std::optional<std::string>& raw) {
    if (!raw)
        return std::nullopt;
    const auto id = numbers::read_id(text::strip(*raw));
    if (!id)
        return std::nullopt;
    auto run = engine::get_run(conn, *id);
    // The number comes from the form, so the company is compared as well as the status.
    if (!run || run->integer("company_id") != company_id || run->text("status") != "draft")
        return std::nullopt;
    // A correcting draft keeps the period of the payroll it corrects, so it can't be exchanged for
    // one with other dates.
    if (!run->is_null("replaces_run_id") && !run->text("replaces_run_id").empty() &&
        run->text("replaces_run_id") != "0")
        return std::nullopt;
    return run;
}

// True while the question about earlier pay is still open. Demo companies, an answer already given
// and an unreadable date all say no, and so do the first 15 days of January.
bool prior_ask(db::Connection& conn, const db::Row& company, const std::string& today) {
    if (db::flag(company, "is_demo"))
        return false;
    if (!company.text("paid_before_app").empty())
        return false;
    auto t = dates::read_date(today);
    if (!t)
        return false;
    const std::chrono::year_month_day ymd(*t);
    // A finalized payroll of this program paid before January 16 of the current year settles the
    // question. On 2025-03-10 the cutoff is 2025-01-16: one paid 2025-01-10, or in any year
    // before, means no question, while a first one paid 2025-02-07 still leads to it. Payrolls of
    // the old program don't count.
    const std::string cutoff = num(int(ymd.year())) + "-01-16";
    if (ymd.month() == std::chrono::January && ymd.day() <= std::chrono::day(15))
        return false;
    return !conn.query_one("SELECT 1 FROM payroll_runs WHERE company_id=? AND status='final' AND "
                           "COALESCE(NULLIF(run_type,''),'regular')<>'imported' AND pay_date<? "
                           "LIMIT 1",
                           {company.integer("id"), cutoff});
}

// Two decimals without the zeros at the end: 8.00 gives "8", 7.50 gives "7.5" and 0.25 stays.
// Cutting stops at the point, so 100.00 gives "100" and not "1".
std::string short_amount(double amount) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", amount);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s;
}

// Puts all entries into one sentence, separated by semicolons. An empty list gives an empty text,
// by which make_run knows there is nothing to flash.
std::string time_off_message(const std::vector<TimeOffAdded>& added) {
    if (added.empty())
        return "";
    std::vector<std::string> parts;
    for (const auto& a : added) {
        // "1 day", never "1 days"; every other amount keeps the unit as the request names it.
        const std::string amount = short_amount(a.amount);
        // Compares the amount as shown, so 0.999, which rounds to "1", takes the singular too. A
        // unit that is just "s" is left whole, as nothing would remain of it.
        const bool one = amount == "1" && a.unit.size() > 1 && a.unit.back() == 's';
        parts.push_back(a.first_name + " " + a.last_name + " " + amount + " " +
                        (one ? a.unit.substr(0, a.unit.size() - 1) : a.unit) + " " +
                        text::lower(a.kind_label));
    }
    return "Approved time off added: " + text::join(parts, "; ") + ".";
}

// Holds the one hook that make_run calls to add approved time off. It is returned by reference so
// that it can be set from outside, and it is empty until then. As a static inside the function it
// is built on the first call, so setting it while the program starts doesn't depend on the order
// of other statics.
TimeOffApplier& time_off_applier() {
    static TimeOffApplier applier;
    return applier;
}

void register_new_routes(web::Blueprint& bp) {
    // POST must stay on this address: change_dates sends its form here by a redirect that repeats
    // the method.
    bp.route("/new", {"GET", "POST"}, "new_run", new_run);
    bp.route("/<int:run_id>/dates", {"POST"}, "change_dates", change_dates);
}

} // namespace tw::views::runs
