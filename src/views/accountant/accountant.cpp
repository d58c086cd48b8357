/*
 * Builds the accountant page and settles which payrolls a choice on it covers. The chosen fields
 * pass through selection, which turns them into finalized runs with a label and a file stem; index
 * sums the journal of those runs by account and renders it beside the recent payrolls and the
 * state of the last export. The choice travels as a Sel: sel_query writes it back into a URL under
 * the same field names selection reads, so a redirect through back_to reopens the page on the same
 * choice. changes_choice covers the other kind of export, what differs since the last one, and
 * range_dates gives the first and last date of a choice.
 */
#include "views/accountant/accountant.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <map>

#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "output/accountant/accounts.hpp"
#include "output/accountant/exports.hpp"
#include "output/accountant/journal.hpp"
#include "output/accountant/quickbooks.hpp"
#include "output/acctsend/settings.hpp"
#include "output/figures/record.hpp"
#include "output/figures/scope.hpp"
#include "store/row_numbers.hpp"
#include "views/accountant/selection.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/w2_season.hpp"

namespace tw::views::accountant_views {

namespace {

using json = web::json;

// Upper limit on the finalized payrolls listed for picking one; older ones are left out of that
// list but can still be chosen by id through acct_run.
constexpr std::size_t RECENT = 60;

// Indexed from zero, so month m is read at m - 1: month 3 gives element 2, "March".
constexpr std::array<const char*, 12> MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

int year_of(dates::Date d) {
    return static_cast<int>(std::chrono::year_month_day{d}.year());
}

// A typed whole number that fits an int; none otherwise.
std::optional<int> small_whole(const std::string& text) {
    const auto n = numbers::read_typed_whole(text, true);
    // The range is checked before the cast because narrowing a larger value would yield a
    // different number: 4294969321 would become 2025 in a 32-bit int.
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*n);
}

// The period the month, quarter or year fields name; none when a number can't be read or the
// period can't be formed.
std::optional<accountant::Period> period_of(const Sel& sel) {
    // All three fields must be readable whatever the period is, so a whole year with "abc" left in
    // the month field still gives none.
    const auto year = small_whole(sel.year);
    const auto month = small_whole(sel.month);
    const auto quarter = small_whole(sel.quarter);
    if (!year || !month || !quarter)
        return std::nullopt;
    // Numbers that read well can still form no period; the exception becomes the same empty
    // result, so callers have one failure to handle.
    try {
        return accountant::period(sel.period, *year, *month, *quarter);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// Makes a file name stem from a label by lowering letters and turning spaces into hyphens: "March
// 2025" becomes "payroll-march-2025". Other characters pass through unchanged. The cast to
// unsigned char is needed because std::tolower is undefined for negative char values.
std::string stem_of(const std::string& label) {
    std::string out = "payroll-";
    for (char c : label)
        out += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Options for a select box, both ends included; the list is empty when from is above to. The
// chosen value is compared as text, so "3" marks option 3 but "03" marks none.
json choices(int from, int to, const std::string& chosen,
             const std::function<std::string(int)>& words) {
    json out = json::array();
    for (int n = from; n <= to; ++n)
        out.push_back(
            {{"value", n}, {"words", words(n)}, {"selected", std::to_string(n) == chosen}});
    return out;
}

// The export state as the page shows it: ids, dates and counts, never a saved entry.
json changes_view(const accountant::Changes& ch) {
    json v = {{"has_last", ch.last.has_value()}, {"empty", ch.empty}};
    if (ch.last)
        v["last"] = {{"id", ch.last->id},
                     {"made", views::local_stamp(ch.last->made_at)},
                     {"label", ch.last->label},
                     {"what", ch.last->what},
                     {"scope", accountant::scope_label(ch.last->scope)}};
    json fresh = json::array(), corrections = json::array(), voided = json::array(),
         changed = json::array(), waiting = json::array();
    for (const auto& n : ch.new_runs)
        fresh.push_back({{"id", n.run.integer("id")},
                         {"pay_date", db::column_text(n.run, "pay_date")},
                         {"again", n.again}});
    for (const auto& c : ch.corrections)
        corrections.push_back({{"id", c.run.integer("id")},
                               {"pay_date", db::column_text(c.run, "pay_date")},
                               {"replaces", c.replaces}});
    for (const auto& v2 : ch.voided)
        voided.push_back({{"id", v2.run_id}, {"voided", v2.voided}, {"number", v2.number}});
    for (const auto& c : ch.changed)
        changed.push_back(
            {{"id", c.run.integer("id")}, {"exported", views::local_stamp(c.exported)}});
    for (const auto& w : ch.waiting)
        waiting.push_back({{"id", w.run.integer("id")}, {"replaces", w.replaces}});
    v["new"] = fresh;
    v["has_new"] = !fresh.empty();
    v["corrections"] = corrections;
    v["has_corrections"] = !corrections.empty();
    v["voided"] = voided;
    v["has_voided"] = !voided.empty();
    v["changed"] = changed;
    v["has_changed"] = !changed.empty();
    json others = json::array();
    // A reversal is shown under the number of the entry it undoes with "-REV" added, so entry
    // "A-12" appears as "A-12-REV" with the time it was exported; other actions keep their number
    // and take their wording from other_words.
    for (const auto& o : ch.others)
        others.push_back(o.action == "reverse"
                             ? json{{"number", o.number + "-REV"},
                                    {"words", "reverses " + o.number + " as exported " +
                                                  tw::local_time::shown_local_stamp(o.exported)}}
                             : json{{"number", o.number}, {"words", accountant::other_words(o)}});
    v["others"] = others;
    v["has_others"] = !others.empty();
    v["waiting"] = waiting;
    v["has_waiting"] = !waiting.empty();
    return v;
}

// Serves the page from the query string. Nothing here writes to the database itself, and the
// company check has to come first because the lines after it dereference the connection and the
// company row.
web::Response index(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const dates::Date today = today_of(rq);
    const int this_year = year_of(today);

    const Chosen chosen = selection(conn, company, today, rq.args);
    // For a single payroll selection leaves the period unset, so the entries then rest on the runs
    // alone.
    const auto entries = accountant::journal(conn, company, chosen.runs, chosen.period);
    const accountant::Names names = accountant::accounts(company);

    // Summed by account, shown in account order, rounded once after summing.
    std::map<std::string, std::pair<double, double>> totals;
    // Debits and credits are added up separately and not netted: an account with 100.00 debited
    // and 40.00 credited shows both figures, not 60.00.
    for (const auto& e : entries)
        for (const auto& line : e.lines) {
            auto& t = totals[line.account];
            t.first += line.debit;
            t.second += line.credit;
        }
    json rows = json::array();
    // The map is sorted by key text, so the rows follow ACCOUNT_KEYS instead to get the account
    // order. An account no line posted to gets no row, while one whose lines add up to zero still
    // does.
    for (const char* key : accountant::ACCOUNT_KEYS) {
        const auto it = totals.find(key);
        if (it == totals.end())
            continue;
        const double debit = rounding::half_even_on_binary(it->second.first, 2);
        const double credit = rounding::half_even_on_binary(it->second.second, 2);
        rows.push_back({{"account", names.at(key)},
                        {"debit", debit},
                        {"credit", credit},
                        {"debit_text", money::grouped(debit)},
                        {"credit_text", money::grouped(credit)}});
    }

    // Newest pay date first, with the higher id first when two payrolls share a date, so the order
    // is stable and the limit cuts off the oldest.
    json recent = json::array();
    for (const auto& r : conn.query("SELECT id, pay_date, period_start, period_end FROM "
                                    "payroll_runs WHERE company_id = ? AND status = 'final' "
                                    "ORDER BY pay_date DESC, id DESC LIMIT ?",
                                    {cid, static_cast<std::int64_t>(RECENT)})) {
        const std::string id = std::to_string(r.integer("id"));
        recent.push_back({{"id", r.integer("id")},
                          {"pay_date", db::column_text(r, "pay_date")},
                          {"period_start", db::column_text(r, "period_start")},
                          {"period_end", db::column_text(r, "period_end")},
                          {"selected", chosen.sel.run == id}});
    }

    const accountant::Changes ch = accountant::changes(conn, company, today);
    // Preselects the changes export only when there is an earlier export and something differs
    // from it; otherwise the date range is the one checked.
    const std::string scope = ch.last && !ch.empty ? "changes" : "range";
    const int first_year = tw::reports::first_pay_year(conn, tw::reports::ids(cid), this_year - 3);
    const json years =
        choices(first_year, this_year, chosen.sel.year, [](int y) { return std::to_string(y); });
    // Asked only when the choice covers a payroll. The comparison already made above is handed
    // over along with the runs.
    const std::string resend = chosen.runs.empty()
                                   ? std::string()
                                   : accountant::resend_note(conn, company, chosen.runs, &ch);

    json runs = json::array();
    for (const auto& r : chosen.runs)
        runs.push_back({{"id", r.integer("id")}, {"pay_date", db::column_text(r, "pay_date")}});
    json formats = json::array();
    for (const auto& f : accountant::FORMATS)
        formats.push_back({{"key", f.code}, {"label", f.label}});
    json scopes = json::array();
    for (const auto& [key, label] : accountant::SCOPES)
        scopes.push_back({{"key", key}, {"label", label}, {"checked", scope == key}});
    const Sel& s = chosen.sel;
    // Exactly one option comes out selected: a period that is none of run, month or quarter marks
    // "A whole year". The string_view makes that test compare text, since == on two char pointers
    // would compare addresses.
    json periods = json::array();
    for (const auto& [value, words] : {std::pair{"run", "One payroll"},
                                       {"month", "A month"},
                                       {"quarter", "A quarter"},
                                       {"year", "A whole year"}})
        periods.push_back(
            {{"value", value},
             {"words", words},
             {"selected",
              s.period == value || (std::string_view(value) == "year" && s.period != "run" &&
                                    s.period != "month" && s.period != "quarter")}});

    const auto left = left_send(rq, cid);
    // Links that depend on a route being registered are looked up with has_endpoint first and fall
    // back to an empty string or a fixed path; the index, download, again and send_checked links
    // are built directly because register_routes adds those routes together with this page.
    return rq.render(
        "accountant.html",
        {{"title", "For your accountant"},
         {"sel",
          {{"acct_period", s.period},
           {"acct_year", s.year},
           {"acct_month", s.month},
           {"acct_quarter", s.quarter},
           {"acct_run", s.run}}},
         {"runs", runs},
         {"run_count", runs.size() == 1 ? std::string("1 finalized payroll")
                                        : std::to_string(runs.size()) + " finalized payrolls"},
         {"label", chosen.label},
         {"rows", rows},
         {"has_rows", !rows.empty()},
         {"recent", recent},
         {"formats", formats},
         {"ch", changes_view(ch)},
         {"years", years},
         {"months", choices(1, 12, s.month,
                            [](int m) { return MONTH_NAMES[static_cast<std::size_t>(m - 1)]; })},
         {"quarters", choices(1, 4, s.quarter, [](int q) { return "Q" + std::to_string(q); })},
         {"periods", periods},
         {"scopes", scopes},
         {"scope", scope},
         {"resend", resend},
         {"resend_ok", {{"name", RESEND_OK_FIELD}, {"label", RESEND_OK_LABEL}}},
         {"left_send", left ? json(acctsend::left_send_sentence(*left)) : json(nullptr)},
         {"min_password", MIN_PASSWORD},
         {"send_ready", acctsend::ready(&company)},
         {"urls",
          {{"page", rq.url_for("acct.index")},
           {"download", rq.url_for("acct.download")},
           {"send", rq.app.router.has_endpoint("acct.send_package")
                        ? rq.url_for("acct.send_package")
                        : std::string()},
           {"again", rq.url_for("acct.again")},
           {"send_checked", rq.url_for("acct.send_checked")},
           // The account names page is the blueprint's too, registered beside this one.
           {"accounts", rq.app.router.has_endpoint("acct.accounts_page")
                            ? rq.url_for("acct.accounts_page")
                            : std::string("/accountant/accounts")},
           {"email_settings", rq.app.router.has_endpoint("main.email_settings")
                                  ? rq.url_for("main.email_settings") + "#acct-send"
                                  : std::string()}}}});
}

} // namespace

// Turns the acct_ fields into the payrolls they cover. An unreadable or unknown payroll id gives
// no runs, label or stem, while an unreadable month, quarter or year falls back to the opening
// quarter, so callers must expect runs to be empty.
Chosen selection(db::Connection& conn, const db::Row& company, dates::Date today,
                 const web::MultiDict& args) {
    const std::int64_t cid = company.integer("id");
    // Until last year's returns are due, an empty new year opens on last year's last quarter.
    const w2_season::Period opens = w2_season::default_period(conn, cid, today);
    const int this_year = opens.year;
    const int this_quarter = opens.quarter;
    // Absent and empty differ only for what is covered; the numbers take today's for both.
    const auto given = [&](const char* name, const std::string& fallback) {
        const auto v = args.get(name);
        return v && !v->empty() ? *v : fallback;
    };
    Chosen out;
    // value_or replaces only a missing field, so an empty acct_period stays empty and goes on to
    // period_of, unlike the year, month and quarter below, where empty also takes the default.
    out.sel.period = args.get("acct_period").value_or("quarter");
    out.sel.year = given("acct_year", std::to_string(this_year));
    out.sel.month = given("acct_month", std::to_string(opens.month));
    out.sel.quarter = given("acct_quarter", std::to_string(this_quarter));
    out.sel.run = args.get("acct_run").value_or("");

    if (out.sel.period == "run") {
        const auto id = numbers::read_typed_whole(out.sel.run, true);
        // 0 would ask final_runs for a range; a payroll id is never below 1.
        if (!id || *id < 1)
            return out;
        // The two nullopt arguments leave the dates open, so the id alone picks the payroll. At
        // least one row is needed before front() is read below.
        out.runs = accountant::final_runs(conn, cid, std::nullopt, std::nullopt, *id);
        if (out.runs.empty())
            return out;
        const db::Row& run = out.runs.front();
        out.label = fmt::format("Payroll #{}, paid {}", run.integer("id"),
                                db::column_text(run, "pay_date"));
        out.stem = fmt::format("payroll-{}", run.integer("id"));
        return out;
    }
    // The fallback changes what is covered but not out.sel, which keeps the fields as given. With
    // an opening quarter of Q4 2025 and a month typed as "abc", the runs and label are those of Q4
    // 2025 while the page still shows a month as the chosen period.
    const auto p =
        period_of(out.sel).value_or(accountant::period("quarter", this_year, 0, this_quarter));
    out.runs = accountant::final_runs(conn, cid, p.start, p.end);
    out.period = p;
    out.label = p.label;
    out.stem = stem_of(p.label);
    return out;
}

// The keys must match the names selection reads; a key renamed on one side only would make the
// choice fall back to its default after a redirect.
json sel_query(const Sel& sel) {
    return {{"acct_period", sel.period},
            {"acct_year", sel.year},
            {"acct_month", sel.month},
            {"acct_quarter", sel.quarter},
            {"acct_run", sel.run}};
}

web::Response back_to(web::Request& rq, const Sel& sel) {
    return web::redirect(rq.url_for("acct.index", sel_query(sel)));
}

// Prepares an export of what changed since the last one. The result has two forms: back is set,
// with a message already flashed, when there is nothing to export, or else label, stem and changes
// are filled. A caller has to test back before using the rest.
ChangesChoice changes_choice(web::Request& rq, const Sel& sel) {
    ChangesChoice out;
    auto back = back_to(rq, sel);
    const dates::Date today = today_of(rq);
    auto ch = accountant::changes(*rq.g.conn, *rq.g.company, today);
    // Tested before anything else because the time of the last export is read from ch.last just
    // below.
    if (!ch.last) {
        rq.flash(fmt::format("Nothing has been exported yet, so there is nothing to compare with. "
                             "Choose \"{}\" for your first export.",
                             accountant::scope_label("range")),
                 "error");
        out.back = std::move(back);
        return out;
    }
    const std::string made = views::local_stamp(ch.last->made_at);
    if (ch.empty) {
        rq.flash(fmt::format("Nothing has changed since the last export ({}): no payroll was "
                             "finalized, voided or corrected since then, so there is nothing new "
                             "to send.",
                             made),
                 "success");
        out.back = std::move(back);
        return out;
    }
    // The label is kept with the export: its time in the one form, whatever the date setting.
    out.label =
        "Changes since the export of " + tw::local_time::shown_local_stamp(ch.last->made_at);
    out.stem = "payroll-changes-" + dates::iso(today);
    // Moved last, since the label above still reads the export time out of ch.
    out.changes = std::move(ch);
    return out;
}

// The first and last date of a choice, tried in order: the pay date of a single payroll for both
// ends, then the limits of the named period, then the span of the runs themselves. That last step
// serves fields that form no period, and gives two empty strings when there are no runs.
std::pair<std::string, std::string> range_dates(const Sel& sel, const std::vector<db::Row>& runs) {
    if (sel.period == "run" && !runs.empty()) {
        const std::string day = db::column_text(runs.front(), "pay_date");
        return {day, day};
    }
    if (const auto p = period_of(sel))
        return {p->start, p->end};
    std::string first, last;
    // Dates are compared as text, which follows calendar order for year-month-day strings. Runs
    // paid 2025-03-14, 2025-02-28 and 2025-03-28 give 2025-02-28 and 2025-03-28 in whatever order
    // they come; the empty test lets the first run set both ends.
    for (const auto& r : runs) {
        const std::string day = db::column_text(r, "pay_date");
        if (first.empty() || day < first)
            first = day;
        if (last.empty() || day > last)
            last = day;
    }
    return {first, last};
}

// The third argument is the endpoint name that url_for looks up after "acct.", so renaming one
// here means changing the lookups in index and back_to as well. Only the page answers GET; the
// four actions accept POST alone, so following a plain link can't start one.
void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "index", index);
    bp.route("/download", {"POST"}, "download", download);
    bp.route("/send", {"POST"}, "send_package", send_package);
    bp.route("/again", {"POST"}, "again", again);
    bp.route("/send-checked", {"POST"}, "send_checked", send_checked);
}

} // namespace tw::views::accountant_views
