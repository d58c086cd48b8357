/*
 * Draws, saves and reconciles pay from before this program's own paychecks, through an employee
 * page by month or quarter, a company totals page and a yearly check page. The two saving handlers
 * read the boxes first and redraw with what was typed if one is refused. They then write inside
 * one transaction and compare the stored rows with what was there before, because warnings and
 * made or filed forms depend on the result. When the user's word is still needed they roll back
 * and redraw; otherwise they log a real change, commit and redirect. The check page writes only a
 * confirmation, tied to the fingerprint of the figures it showed.
 */
#include "views/employees/prior.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/prior.hpp"
#include "engine/prior/recon.hpp"
#include "engine/run/compute.hpp"
#include "output/made_forms_watch.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "views/employees/employees.hpp"
#include "views/shared/date_boxes.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::employees_prior {

namespace {

// Saving pay before the program of a year whose forms were made or filed, in the pages' words.
const madeforms::Action SAVE_PRIOR{"saving a change to it", "Not saved", "save it",
                                   "Save pay before Tallyworth", "Save anyway"};
const madeforms::Action SAVE_PRIOR_COMPANY{"saving a change to their deposits", "Not saved",
                                           "save it", "Save company totals", "Save anyway"};

using json = nlohmann::ordered_json;

constexpr std::array<const char*, 12> MONTHS = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
constexpr std::array<const char*, 4> QUARTER_LABELS = {"Jan–Mar", "Apr–Jun", "Jul–Sep", "Oct–Dec"};
// These names do double duty: they are columns of the stored rows and the prefixes of the posted
// boxes, as in note_3. Renaming one here without the grid rows in prior_page would lose the typed
// text.
constexpr std::array<const char*, 3> TEXT_KEYS = {"note", "through_date", "city_name"};

const std::string YEAR_RANGE =
    fmt::format("Choose a year from {} to {}.", prior::MIN_YEAR, prior::MAX_YEAR);

// The year comes from the request's own idea of today, not from the system clock directly, so the
// pages and the dates passed to the engine agree within one request.
int this_year(web::Request& rq) {
    return static_cast<int>(std::chrono::year_month_day{today_of(rq)}.year());
}

// The year asked for (query string first, then the form): this year when missing or not a whole
// number; `in_range` false for a year no calendar date of the saves can hold.
struct AskedYear {
    int year = 0;
    bool in_range = true;
};
AskedYear asked_year(web::Request& rq) {
    std::optional<std::string> raw = rq.args.get("year");
    if (!raw && rq.method == "POST")
        raw = rq.form().get("year");
    // A blank or unreadable value counts as no year at all and falls back to this year with
    // in_range true. A readable number outside the limits also yields this year, but with in_range
    // false, so a view can still be drawn while prior_pay refuses to save under the wrong year.
    const auto n = numbers::read_id(text::strip(raw.value_or("")));
    if (!n)
        return {this_year(rq), true};
    if (*n < prior::MIN_YEAR || *n > prior::MAX_YEAR)
        return {this_year(rq), false};
    return {static_cast<int>(*n), true};
}

// The query string wins over the form when both carry the name, the same order asked_year uses.
// The form is read only on a POST, and a missing value comes back as an empty string, so callers
// can't tell missing from blank.
std::string request_value(web::Request& rq, const std::string& name) {
    if (auto v = rq.args.get(name))
        return *v;
    return rq.method == "POST" ? rq.form().get_or(name) : std::string();
}

// Only the employee's name reaches the page: the row itself carries opened sealed values.
json employee_view(const db::Row& e) {
    const std::string first = db::column_text(e, "first_name");
    const std::string last = db::column_text(e, "last_name");
    return {{"id", e.integer("id")},
            {"first_name", first},
            {"last_name", last},
            {"name", first + " " + last}};
}

// The stored figures of a period as the boxes show them: every amount to the cent (a zero
// included, so a re-save keeps a typed 0 rather than re-figuring a default), and the texts.
json row_view(const db::Row& r) {
    json out = json::object();
    for (std::string_view f : prior::STORED)
        out[std::string(f)] = money::format_cents(db::number_or_zero(r, f));
    for (const char* t : TEXT_KEYS)
        out[t] = db::column_text(r, t);
    return out;
}

// Periods count from 1, so 3 gives March by month and Quarter 3 by quarter. The month lookup is
// unchecked: n must stay within 1 to 12, which the callers' loops ensure.
std::string period_name(bool months, int n) {
    return months ? MONTHS[static_cast<std::size_t>(n - 1)] : fmt::format("Quarter {}", n);
}

// Turns the posted form into the object a refused page is redrawn from. If a name was posted more
// than once, the first value is kept. An empty object has a meaning of its own for the page
// builders: show the stored figures.
json entered_form(web::Request& rq) {
    json out = json::object();
    for (const auto& [k, v] : rq.form().items())
        if (!out.contains(k))
            out[k] = v;
    return out;
}

// The stored year by period: month mode as the month view, quarter mode with each quarter's rows
// added up (through date the later one).
std::map<int, db::Row> saved_periods(db::Connection& conn, std::int64_t emp_id, int year,
                                     bool months) {
    if (months)
        return prior::month_view(conn, emp_id, year);
    // A quarter may hold several rows when the year was entered by month. The first row met
    // becomes the base and later ones are added to it, so amounts of 100.00, 150.00 and 50.00 show
    // as 300.00, while the note and city stay those of the first row.
    std::map<int, db::Row> out;
    for (auto& r : prior::entered_rows(conn, emp_id, year)) {
        const int q = static_cast<int>(r.integer("quarter"));
        auto it = out.find(q);
        if (it == out.end()) {
            out.emplace(q, std::move(r));
            // The row has just been moved into the map, so the adding step below must not read it.
            continue;
        }
        // Rounding to the cent at each addition keeps binary fractions from building up across the
        // rows.
        for (std::string_view f : prior::STORED)
            it->second.at(f) =
                money::r2(db::number_or_zero(it->second, f) + db::number_or_zero(r, f));
        // This compares text, not dates, so it picks the later day only as long as the stored
        // dates are written year first.
        if (r.text("through_date") > it->second.text("through_date"))
            it->second.at("through_date") = r.text("through_date");
    }
    return out;
}

web::Response prior_page(web::Request& rq, const db::Row& e, int year, const std::string& pmode,
                         const json& entered, const std::vector<std::string>& confirm,
                         const std::map<std::string, std::string>& field_errors = {}) {
    // Used for the first view and for each refused or unconfirmed save. A non-empty `entered`
    // switches the boxes to what was typed, `confirm` carries the warnings to accept, and
    // `field_errors` is keyed by full box name, such as gross_2. Saved rows are read from the
    // connection here, so callers that wrote rows must roll back first.
    auto& conn = *rq.g.conn;
    const std::int64_t emp_id = e.integer("id");
    const bool months = pmode == "month";
    const auto saved = saved_periods(conn, emp_id, year, months);
    const int count = months ? 12 : 4;

    json saved_view = json::object();
    for (const auto& [n, r] : saved)
        saved_view[std::to_string(n)] = row_view(r);
    json periods = json::array();
    // In month mode the label is the quarter the month falls in, by whole-number division: month 5
    // gives (5 - 1) / 3 + 1 = 2, so Q2. In quarter mode it is the span of months.
    for (int n = 1; n <= count; ++n)
        periods.push_back(
            {{"n", n},
             {"name", period_name(months, n)},
             {"label", months ? fmt::format("Q{}", (n - 1) / 3 + 1)
                              : std::string(QUARTER_LABELS[static_cast<std::size_t>(n - 1)])}});

    // Each box shows what was typed when the page comes back with it, else what is saved, so a
    // save of the page as shown never drops a period the user did not touch.
    auto cell = [&](const std::string& key, int n) {
        // The name is key, underscore, period number, the same pattern prior_pay builds when it
        // reads the form and files its refusals. The two must change together, or boxes would be
        // read as missing and errors would lose their place.
        const std::string field = fmt::format("{}_{}", key, n);
        std::string value;
        if (!entered.empty())
            value = entered.value(field, "");
        else if (saved_view.contains(std::to_string(n)))
            value = saved_view[std::to_string(n)].value(key, "");
        json out{{"field", field}, {"value", value}, {"period", period_name(months, n)}};
        if (auto it = field_errors.find(field); it != field_errors.end())
            out["error"] = it->second;
        return out;
    };
    // One grid row for each figure with a cell for each period, followed by the three text rows.
    // Only the figure rows get the "figure" mark, since a date, a city or a note needs the
    // ordinary keyboard.
    json grid = json::array();
    for (const auto& in : prior::INPUTS) {
        json cells = json::array();
        for (int n = 1; n <= count; ++n)
            cells.push_back(cell(std::string(in.key), n));
        // A box of a figure: the keyboard of digits, as every figure box draws.
        for (auto& c : cells)
            c["figure"] = true;
        grid.push_back({{"key", in.key}, {"label", in.label}, {"help", in.help}, {"cells", cells}});
    }
    const std::array<std::pair<const char*, const char*>, 3> texts = {
        {{"through_date", "Last payday in the quarter"},
         {"city_name", "City (if city tax was withheld)"},
         {"note", "Note"}}};
    for (const auto& [key, label] : texts) {
        json cells = json::array();
        for (int n = 1; n <= count; ++n)
            cells.push_back(cell(key, n));
        grid.push_back({{"key", key}, {"label", label}, {"help", ""}, {"cells", cells}});
    }

    const int y = this_year(rq);
    json year_options = json::array();
    for (int option : {y - 1, y})
        year_options.push_back({{"y", option}, {"selected", option == year}});
    // A year reached by address may be older than the two offered. It is added as a third,
    // selected option, so the list doesn't show a different year from the figures below it.
    if (year != y && year != y - 1)
        year_options.push_back({{"y", year}, {"selected", true}});
    const auto first_app = prior::first_app_pay_date(conn, rq.g.company->integer("id"));
    json inputs = json::array();
    for (const auto& in : prior::INPUTS)
        inputs.push_back({{"key", in.key}, {"label", in.label}, {"help", in.help}});
    json view = {
        {"title", "Pay before Tallyworth"},
        {"e", employee_view(e)},
        {"year", year},
        {"inputs", inputs},
        {"saved", saved_view},
        {"entered", entered},
        {"imp_q", imported::employee_quarters(conn, emp_id, year)},
        {"first_app", first_app ? json(*first_app) : json()},
        {"years", json::array({y - 1, y})},
        {"pmode", months ? "month" : "quarter"},
        {"other_mode", months ? "quarter" : "month"},
        {"periods", periods},
        {"had_months", prior::mode(conn, emp_id, year) == "month"},
        {"confirm", confirm},
        {"has_confirm", !confirm.empty()},
        {"has_imp_q", !imported::employee_quarters(conn, emp_id, year).empty()},
        {"year_options", year_options},
        {"grid", grid},
        {"urls",
         {{"self", rq.url_for("employees.prior_pay", {{"emp_id", emp_id}})},
          {"other_mode",
           rq.url_for("employees.prior_pay", {{"emp_id", emp_id},
                                              {"year", year},
                                              {"prior_mode", months ? "quarter" : "month"}})}}},
    };
    // Looks up whether this employee's W-2 of the year is already made, so that the page can ask
    // about it before the save. prior_pay looks again while saving and doesn't rely on what the
    // page was told.
    view["ask_prior"] = made_ask::view(
        rq, SAVE_PRIOR,
        madeforms::of_w2(conn, rq.g.company->integer("id"),
                         {{emp_id, e.text("first_name") + " " + e.text("last_name")}}, year));
    return rq.render("prior.html", view);
}

// Paydays as a sentence names them: the first six, then how many more.
std::string paydays_named(const std::vector<std::string>& paydays) {
    // With eight paydays the sentence names six and ends "and 2 more"; with exactly six nothing is
    // added. The dates are shown in the order given.
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < paydays.size() && i < 6; ++i)
        shown.push_back(us_date(json(paydays[i])));
    std::string list = text::join(shown, ", ");
    if (paydays.size() > 6)
        list += fmt::format(" and {} more", paydays.size() - 6);
    return list;
}

// When the employee's year as just saved (not yet committed) holds earlier pay whose wages
// this program's finished paychecks on `later` had already counted against the social security,
// FUTA or UIA wage base, the sentence the user must accept before it is kept, with the amounts:
// each base's wages the earlier pay holds below the base, paid first, that its rows as saved
// can't count, and the social security withheld beyond 6.2% of the wages they do count. None
// when the paychecks left room for all of it.
std::optional<std::string> bases_already_used(db::Connection& conn, const db::Row& company,
                                              std::int64_t emp_id, int year,
                                              const std::vector<std::string>& later) {
    // Must run after the new rows are written and before the commit, because it reads them back on
    // the same connection to learn how much of each wage base they were able to count.
    const imported::YearBases b = imported::bases(conn, company, year);
    const bool no_futa = db::org_501c3_in(company, std::to_string(year));
    double ss_subject = 0, ss_wages = 0, ss = 0, futa_subject = 0, futa_wages = 0, uia_subject = 0,
           uia_wages = 0;
    for (const auto& r : prior::rows(conn, emp_id, year)) {
        // A row without a social security subject amount uses its counted wages instead. Subject
        // and counted are then equal, so that row adds nothing to what was left out.
        const double stored = db::number_or_zero(r, "ss_wages");
        ss_subject += r.is_null("ss_subject") ? stored : db::number_or_zero(r, "ss_subject");
        ss_wages += stored;
        ss += db::number_or_zero(r, "ss");
        futa_subject += db::number_or_zero(r, "futa_subject");
        futa_wages += db::number_or_zero(r, "futa_wages");
        uia_subject += db::number_or_zero(r, "suta_subject");
        uia_wages += db::number_or_zero(r, "suta_wages");
    }
    // What the base holds of the earlier pay when it comes first, beyond what its rows count.
    const auto left_out = [](double subject, double base, double counted) {
        // With made-up figures: 4,000 subject under a base of 10,000, of which the rows count
        // 1,000, gives min(4,000, 10,000) - 1,000 = 3,000 left out. With 12,000 subject and 10,000
        // counted the result is 0, since pay above the base would not have counted in any order.
        // Negative bases and negative results are both held at zero.
        return std::max(0.0, money::r2(std::min(subject, std::max(0.0, base)) - counted));
    };
    std::vector<std::string> wages;
    const double uia = left_out(uia_subject, b.uia_wage_base, uia_wages);
    // The amounts are already rounded to the cent, so a limit below half a cent tells a real cent
    // from zero without an exact comparison of doubles.
    if (uia > 0.004)
        wages.push_back(money::dollars(uia) + " of UIA wages");
    // For a company marked 501(c)(3) in that year the FUTA comparison is replaced by zero, so its
    // wages are never named in the sentence.
    if (const double x = no_futa ? 0.0 : left_out(futa_subject, b.futa_wage_base, futa_wages);
        x > 0.004)
        wages.push_back(money::dollars(x) + " of FUTA wages");
    if (const double x = left_out(ss_subject, b.ss_wage_base, ss_wages); x > 0.004)
        wages.push_back(money::dollars(x) + " of social security wages");
    // Nothing was displaced, so no question is asked. The social security over-collection below is
    // therefore mentioned only alongside displaced wages and never raises the question by itself.
    if (wages.empty())
        return std::nullopt;
    const std::string list = paydays_named(later);
    std::string out = fmt::format(
        "Tallyworth's finished paychecks for this employee on {} were figured without this "
        "earlier pay and had already used the year's wage bases for {} of it. Those paychecks "
        "are not figured again.",
        list, text::join(wages, ", "));
    if (uia > 0.004)
        out += " The UIA report counts the UIA wages once, in the quarter this earlier pay was "
               "paid, and the paychecks' quarter that much less.";
    // For example, 310.00 withheld on 4,000.00 of counted wages is compared with 4,000.00 x 0.062
    // = 248.00, leaving 62.00 over. Differences up to ten cents are passed over, as rounding on
    // separate paychecks can cause them.
    if (const double over = money::r2(ss - rounding::r2_times(ss_wages, 0.062)); over > 0.10)
        out += fmt::format(" The {} of social security withheld on wages above the base is "
                           "over-collected and owed back to the employee.",
                           money::dollars(over));
    return out + " Tick the box and save again to keep it, or save only pay from before your "
                 "first Tallyworth payday.";
}

web::Response prior_pay(web::Request& rq) {
    // A set value is a response that must be returned as it is. The check comes first because the
    // code after it dereferences rq.g.company.
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row e = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const AskedYear asked = asked_year(rq);
    const int year = asked.year;
    std::string pmode = request_value(rq, "prior_mode");
    // With no mode asked for, the page opens the way prior::mode reports for the stored year.
    // After that, anything other than "month" is treated as quarter, so an odd value in the
    // address can't produce a third mode.
    if (pmode.empty())
        pmode = prior::mode(conn, emp_id, year);
    pmode = pmode == "month" ? "month" : "quarter";
    const bool months = pmode == "month";

    // A view reaches this line before the range check, so an out-of-range year in the address
    // shows this year without a message. The empty object makes the boxes show stored figures.
    if (rq.method != "POST")
        return prior_page(rq, e, year, pmode, json::object(), {});

    const auto& form = rq.form();
    if (!asked.in_range) {
        // Figures posted for a year no calendar holds would land in another year.
        rq.flash(YEAR_RANGE, "error");
        return prior_page(rq, e, year, pmode, entered_form(rq), {});
    }
    const auto imp = imported::employee_quarters(conn, emp_id, year);
    const int count = months ? 12 : 4;
    // Errors stop the save outright, while warnings can be accepted by the user. They are gathered
    // over all the periods, so one pass shows everything that needs attention.
    std::vector<std::string> errors, warnings;
    std::map<std::string, std::string> field_errors;
    std::map<int, std::optional<prior::Period>> values;
    for (int n = 1; n <= count; ++n) {
        prior::Form fields;
        // Only boxes present in the form are handed on, which leaves parse_quarter able to tell a
        // box that was not sent from one sent blank.
        auto take = [&](std::string_view key) {
            if (auto v = form.get(fmt::format("{}_{}", key, n)))
                fields[std::string(key)] = *v;
        };
        for (std::string_view key : prior::INPUT_KEYS)
            take(key);
        for (const char* key : TEXT_KEYS)
            take(key);
        // The last payday is read as every date box is, MM/DD/YYYY or YYYY-MM-DD, by the one
        // date reader; text it can't read goes on as typed, to be refused beside the box.
        const std::string through_field = fmt::format("through_date_{}", n);
        std::string through = form.get_or(through_field);
        if (const auto day = views::typed_date(through)) {
            through = *day;
            fields["through_date"] = through;
        }
        // An empty `vals` means there are no figures to work with for this period, so each later
        // step tests it first. The messages are handled separately and block the save on their
        // own.
        auto [vals, messages] = prior::parse_quarter(fields);
        const std::string name = period_name(months, n);
        // Each refusal stands beside its box as well as in the list at the top.
        for (const auto& m : messages) {
            errors.push_back(name + ": " + m.sentence);
            field_errors[fmt::format("{}_{}", m.key, n)] = m.sentence;
        }
        // Imported figures are recorded by quarter, so a month is first turned into its quarter:
        // month 11 gives (11 - 1) / 3 + 1 = 4.
        const int q = months ? (n - 1) / 3 + 1 : n;
        const auto [first, last] =
            months ? dates::month_bounds(year, n) : dates::quarter_bounds(year, n);
        // The last payday must suit the period it is typed under, so the bounds passed are those
        // of the month or quarter shown. This runs even when `vals` is empty, so a wrong date in
        // an otherwise blank period is still refused.
        if (auto refused = prior::through_refusal(through, first, last)) {
            errors.push_back(name + ": " + *refused);
            field_errors[through_field] = *refused + ".";
        }
        // The rules are tried on a copy with the defaults filled in, since blank boxes may stand
        // for figured amounts. `values` keeps the period as parsed, without those defaults.
        if (vals)
            for (const auto& refused : prior::refusals(prior::fill_defaults(*vals))) {
                errors.push_back(name + ": " + refused.sentence + ".");
                field_errors[fmt::format("{}_{}", refused.key, n)] = refused.sentence + ".";
            }
        // Pay typed for a quarter that already has imported figures would be counted twice, so it
        // is refused. A period with no figures passes, which lets the other quarters be saved. The
        // message goes only to the top list, as it concerns the whole period rather than one box.
        if (vals && std::find(imp.begin(), imp.end(), q) != imp.end())
            errors.push_back(fmt::format(fmt::runtime(IMP_Q_MSG), name, q));
        // This moves `vals` away, so it has to stay the last use of it in the loop.
        values[n] = std::move(vals);
    }
    // Plausibility warnings are worked out only once nothing is refused; otherwise the user would
    // be asked to confirm figures that must change anyway.
    if (errors.empty())
        for (const auto& [n, vals] : values)
            if (vals)
                for (const auto& w : prior::check(prior::fill_defaults(*vals).amounts))
                    warnings.push_back(period_name(months, n) + ": " + w);
    if (!errors.empty()) {
        for (const auto& m : errors)
            rq.flash(m, "error");
        return prior_page(rq, e, year, pmode, entered_form(rq), {}, field_errors);
    }
    // These totals serve only the change-history line. A period that was entered without a gross
    // amount adds zero but still counts as a period.
    double gross = 0;
    int periods = 0;
    for (const auto& [n, vals] : values)
        if (vals) {
            gross += vals->amounts.count("gross") ? vals->amounts.at("gross") : 0.0;
            ++periods;
        }
    // `later` holds the paydays of finished paychecks reported by the save. It and `changed` are
    // declared outside the transaction block because the messages after the commit still need
    // them.
    std::vector<std::string> later;
    bool asked_first = false;
    madeforms::Changes changed;
    {
        // One commit for the whole year shown: the quarters save together or not at all, with
        // their change-history row. Saved unconfirmed, the figures are first looked at against
        // this program's finished paychecks and undone when they need the user's word.
        db::Transaction tx(conn);
        // A return filed of a quarter the earlier pay falls in is compared with what the save
        // leaves, as every return marked filed is.
        madeforms::Watch watch(conn, company.integer("id"), today_of(rq));
        // The fixed order matters: the same query is read before and after the save and the two
        // texts are compared, so unchanged rows must come back in the same sequence.
        const std::string year_rows = "SELECT * FROM prior_wages WHERE employee_id = ? AND "
                                      "year = ? ORDER BY quarter, month";
        const std::string stored = madeforms::held(conn, year_rows, {emp_id, year});
        // Month mode hands over the whole year at once and leaves out periods without figures.
        // Quarter mode saves one at a time and passes the empty ones too, so prior::save learns of
        // a quarter that was cleared.
        if (months) {
            std::map<int, prior::Period> by_month;
            for (auto& [n, vals] : values)
                if (vals)
                    by_month.emplace(n, *vals);
            later = prior::save_months(conn, company, emp_id, year, by_month);
        } else {
            // Different quarters can report the same paydays. The set drops the repeats and leaves
            // them in text order for the sentence shown to the user.
            std::set<std::string> dates_after;
            for (const auto& [n, vals] : values)
                for (auto& d : prior::save(conn, company, emp_id, year, n, vals))
                    dates_after.insert(std::move(d));
            later.assign(dates_after.begin(), dates_after.end());
        }
        // The overlap sentence joins the other warnings, so a single tick accepts them together.
        // `asked_first` remembers that it was shown, so the softer notice after the save doesn't
        // repeat the point.
        if (!later.empty())
            if (auto overlap = bases_already_used(conn, company, emp_id, year, later)) {
                asked_first = true;
                warnings.push_back(std::move(*overlap));
            }
        if (!warnings.empty() && form.get_or("confirm_warnings").empty()) {
            // The rollback comes before the redraw because prior_page reads the stored rows on
            // this same connection and would otherwise present the trial figures as saved. The
            // typed values return through entered_form.
            tx.rollback();
            return prior_page(rq, e, year, pmode, entered_form(rq), warnings);
        }
        // The year's W-2 already made counts this pay, and each return filed of its quarters:
        // a change is asked about first.
        // What the year holds now against what it held: a form sent back as drawn changes no
        // row, asks nothing and writes no history line.
        const bool figures_changed = madeforms::held(conn, year_rows, {emp_id, year}) != stored;
        if (figures_changed) {
            changed = madeforms::of_w2(conn, company.integer("id"),
                                       {{emp_id, e.text("first_name") + " " + e.text("last_name")}},
                                       year);
            madeforms::merge(changed, watch.changed(false));
            // An empty answer means the save may go on. The W-2 and the watched returns are merged
            // first, so the user is asked once about everything this change touches.
            if (const std::string why = made_ask::refusal(rq, SAVE_PRIOR, changed); !why.empty()) {
                tx.rollback();
                rq.flash(why, "error");
                return prior_page(rq, e, year, pmode, entered_form(rq), {});
            }
        }
        audit::Entry entry;
        entry.company_id = company.integer("id");
        entry.entity = "prior_wages";
        entry.employee_id = emp_id;
        entry.field = "pay_before_program";
        entry.new_value = fmt::format("{} by {}: {}, gross {}", year, pmode,
                                      text::counted(periods, "period"), money::dollars(gross));
        entry.note = fmt::format("Pay before Tallyworth saved for {}", year);
        // Written inside the transaction, so a history row that can't be written throws before the
        // commit and the new figures are not kept without it.
        if (figures_changed)
            audit::log_or_throw(conn, "employee", entry);
        tx.commit();
    }
    // Drafts are figured after the commit: a draft that fails can't undo the saved figures.
    engine::Recomputed redone;
    try {
        redone = engine::recompute_drafts(conn, emp_id);
    } catch (const std::exception&) {
        // The figures are saved; the page says the drafts still need figuring.
        log_ignored("Figuring the employee's draft payrolls again after a pay-before save");
        // When the call throws, nothing is assigned to `redone` and its count can't be relied on.
        // Raising it to at least 1 makes the notice below appear.
        redone.failed = std::max(redone.failed, 1);
    }
    // Warnings still present at this point were accepted, because the unconfirmed case has already
    // returned.
    const std::string confirmed = warnings.empty() ? "" : ", with the figures you confirmed";
    rq.flash(months
                 ? fmt::format("Pay before Tallyworth saved for {} (by month){}.", year, confirmed)
                 : fmt::format("Pay before Tallyworth saved for {}{}.", year, confirmed),
             "success");
    if (!later.empty() && !asked_first)
        rq.flash(later_paychecks_warning(later), "warning");
    made_ask::say_done(rq, changed);
    if (redone.failed > 0)
        rq.flash(fmt::format("{} paying this employee could not be figured again. "
                             "Open {} and click Calculate.",
                             text::counted(redone.failed, "draft payroll"),
                             redone.failed == 1 ? "it" : "each one"),
                 "warning");
    // Redirecting after the save means reloading the page doesn't post it again. Month mode is
    // named in the address; for quarter mode it is left out and the page uses what prior::mode
    // reports.
    json to = {{"emp_id", emp_id}, {"year", year}};
    if (months)
        to["prior_mode"] = "month";
    return web::redirect(rq.url_for("employees.prior_pay", to));
}

// ---- Company quarters ----

struct QuarterSlot {
    int year = 0;
    int q = 0;
    bool lookback = false;
};

// For 2025 this runs from Q3 2023 to Q4 2025. The first four, Q3 2023 to Q2 2024, are flagged as
// the Form 941 lookback period, which decides a year's deposit schedule. The page and the save
// both build their box names from this list, so they must keep using the same one.
std::vector<QuarterSlot> ten_quarters(int y) {
    std::vector<QuarterSlot> out = {{y - 2, 3, true}, {y - 2, 4, true},  {y - 1, 1, true},
                                    {y - 1, 2, true}, {y - 1, 3, false}, {y - 1, 4, false}};
    for (int q = 1; q <= 4; ++q)
        out.push_back({y, q, false});
    return out;
}

struct MiSlot {
    int year = 0;
    int n = 0;
    std::string key;
    std::string field;
    std::string label;
};

// Covers last year and this year: 24 slots by month, or 8 for any other mode. The label doesn't
// carry the year, so the year travels beside it. `key` is the stored period's name and `field` the
// box's name, such as mi_paid_2024_3.
std::vector<MiSlot> mi_slots(int y, const std::string& mode) {
    std::vector<MiSlot> out;
    const int count = mode == "month" ? 12 : 4;
    for (int year : {y - 1, y})
        for (int n = 1; n <= count; ++n)
            out.push_back({year, n, prior::mi_key(year, n, mode),
                           fmt::format("mi_paid_{}_{}", year, n),
                           mode == "month" ? MONTHS[static_cast<std::size_t>(n - 1)]
                                           : fmt::format("Quarter {}", n)});
    return out;
}

// The order is relied on elsewhere: company_page pairs each entry by position with a stored
// column, and prior_company passes the parsed values to save_quarter by the same positions.
// Reordering here alone would put amounts in the wrong columns.
constexpr std::array<std::pair<const char*, const char*>, 3> QUARTER_BOXES = {{
    {"liability_qtr", "Form 941 total tax"},
    {"deposits_qtr", "941 deposits"},
    {"futa_deposits", "940 deposits"},
}};

std::string stored_amount(const db::Row& r, const char* column) {
    // A missing or null column gives an empty box, while a stored zero gives a formatted zero.
    // That keeps "not entered" apart from "entered as nothing" when the page is sent back.
    if (!r.has(column) || r.is_null(column))
        return "";
    return money::format_cents(db::number_or_zero(r, column));
}

// `entered`: what a refused post typed, shown again; `said`: each refused box's sentence.
web::Response company_page(web::Request& rq, const json& entered, const json& said = {}) {
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const int y = this_year(rq);
    const auto saved = prior::quarters(conn, cid);
    // Listed in the same order as QUARTER_BOXES, since the loop below reads both with one index.
    const std::array<const char*, 3> columns = {"liability_941", "deposits_941", "deposits_940"};

    json rows = json::array();
    for (const auto& s : ten_quarters(y)) {
        const std::string key = fmt::format("{}_{}", s.year, s.q);
        const auto it = saved.find({s.year, s.q});
        json saved_view = json::object();
        json boxes = json::array();
        for (std::size_t i = 0; i < QUARTER_BOXES.size(); ++i) {
            const std::string field = std::string(QUARTER_BOXES[i].first) + "_" + key;
            const std::string stored =
                it == saved.end() ? "" : stored_amount(it->second, columns[i]);
            if (it != saved.end())
                saved_view[columns[i]] = stored;
            boxes.push_back(
                {{"field", field},
                 {"label", fmt::format("{} {} Q{}", QUARTER_BOXES[i].second, s.year, s.q)},
                 {"value", entered.empty() ? stored : entered.value(field, "")},
                 {"said", said.is_object() ? said.value(field, "") : ""}});
        }
        // The liability added up from employees' rows is shown next to the typed total for
        // comparison. Without such rows it is sent as null rather than zero, so the page can tell
        // no data from a true zero.
        const auto [liab, has_rows] = prior::employee_rows_liability(conn, cid, s.year, s.q);
        rows.push_back({{"year", s.year},
                        {"q", s.q},
                        {"key", key},
                        {"saved", saved_view},
                        {"boxes", boxes},
                        {"emp_liab", has_rows ? json(money::dollars(liab)) : json()},
                        {"imported", imported::quarter_has(conn, cid, s.year, s.q)},
                        {"lookback", s.lookback}});
    }
    json emps = json::array();
    for (const auto& r : conn.query("SELECT id, first_name, last_name FROM employees WHERE "
                                    "company_id=? ORDER BY last_name, first_name",
                                    {cid}))
        emps.push_back({{"id", r.integer("id")},
                        {"first_name", r.text("first_name")},
                        {"last_name", r.text("last_name")},
                        {"url", rq.url_for("employees.prior_pay", {{"emp_id", r.integer("id")}})}});
    const std::string mode = prior::mi_mode(company);
    const auto paid = prior::mi_paid_saved(conn, cid);
    const auto slots = mi_slots(y, mode);
    std::vector<std::string> keys;
    for (const auto& s : slots)
        keys.push_back(s.key);
    // The needed periods are worked out from the stored figures, not the typed ones, so after a
    // refused save a box can hold a typed amount and still be marked as needed.
    const auto missing = prior::mi_paid_missing(conn, company, keys);
    json mi_rows = json::array();
    for (const auto& s : slots) {
        const auto it = paid.find(s.key);
        const std::string stored = it == paid.end() ? "" : money::format_cents(it->second);
        mi_rows.push_back(
            {{"year", s.year},
             {"n", s.n},
             {"key", s.key},
             {"id", s.field},
             {"value", entered.empty() ? stored : entered.value(s.field, "")},
             {"said", said.is_object() ? said.value(s.field, "") : ""},
             {"label", s.label},
             {"needed", std::find(missing.begin(), missing.end(), s.key) != missing.end()}});
    }
    const auto first_app = prior::first_app_pay_date(conn, cid);
    json view = {
        {"title", "Company totals before Tallyworth"},
        {"rows", rows},
        {"emps", emps},
        {"year", y},
        {"mi_rows", mi_rows},
        {"mi_mode", mode},
        {"first_app", first_app ? json(*first_app) : json()},
        {"urls", {{"self", rq.url_for("employees.prior_company")}}},
    };
    // Gathers forms already made or filed over each period on the page, since it isn't known yet
    // which boxes will change. The save narrows this down to the deposits that really differ.
    madeforms::Changes filed;
    for (const auto& slot : ten_quarters(y))
        for (const char* kind : {"941", "940"})
            madeforms::merge(filed, madeforms::of_deposit(
                                        conn, cid, kind, fmt::format("{}-Q{}", slot.year, slot.q)));
    // What was paid of Michigan withholding is on the payments lines of the 5080 and 5081.
    for (const auto& s : slots)
        madeforms::merge(filed, madeforms::of_deposit(conn, cid, "mi_wh", s.key));
    view["ask_prior"] = made_ask::view(rq, SAVE_PRIOR_COMPANY, filed);
    return rq.render("prior_company.html", view);
}

web::Response prior_company(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    if (rq.method != "POST")
        return company_page(rq, json::object());
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const int y = this_year(rq);
    const auto& form = rq.form();

    // Boxes are all read before anything is written. The list of errors is shared, and the reader
    // below finds out whether its own box was refused by seeing whether the list grew.
    std::vector<std::string> errors;
    json said = json::object(); // each refused box's sentence, shown beside it
    // The amount rule already keeps a box within what the savers take, so every refusal is
    // listed with the others and nothing is saved.
    const auto box = [&](const std::string& field, const std::string& label) {
        const auto raw = form.get(field);
        const std::size_t before = errors.size();
        auto read =
            prior::num(raw ? std::optional<std::string_view>(*raw) : std::nullopt, label, errors);
        if (errors.size() > before)
            said[field] = errors.back();
        return read;
    };
    // The page sends this marker when it includes the Michigan boxes. Without it those amounts are
    // neither read nor saved, so a form lacking them can't blank what is stored.
    const bool mi_shown = !form.get_or("mi_paid_shown").empty();
    std::vector<std::pair<std::string, std::optional<double>>> mi;
    if (mi_shown)
        for (const auto& s : mi_slots(y, prior::mi_mode(company)))
            mi.emplace_back(s.key,
                            box(s.field, "Michigan withholding paid before Tallyworth, " + s.key));
    // Keeps a quarter's three amounts by their position in QUARTER_BOXES. An empty optional is a
    // box with no amount, which stays distinct from a typed zero.
    struct Parsed {
        QuarterSlot slot;
        std::array<std::optional<double>, 3> v;
    };
    std::vector<Parsed> parsed;
    for (const auto& s : ten_quarters(y)) {
        Parsed p{s, {}};
        for (std::size_t i = 0; i < QUARTER_BOXES.size(); ++i)
            p.v[i] = box(fmt::format("{}_{}_{}", QUARTER_BOXES[i].first, s.year, s.q),
                         fmt::format("{} {} Q{}", QUARTER_BOXES[i].second, s.year, s.q));
        parsed.push_back(p);
    }
    // Nothing has been written yet, so there is no transaction to undo here.
    if (!errors.empty()) {
        for (const auto& m : errors)
            rq.flash(m, "error");
        // What was typed comes back, so one bad box doesn't cost the user the others.
        return company_page(rq, entered_form(rq), said);
    }
    madeforms::Changes changed;
    {
        // Every quarter and period together: a failure part-way leaves the stored figures whole.
        db::Transaction tx(conn);
        // The figures as stored, so a form sent back as drawn writes no history line.
        const auto figures = [&] {
            std::string out;
            for (const auto& r :
                 conn.query("SELECT year, quarter, liability_941, deposits_941, deposits_940 FROM "
                            "prior_quarters WHERE company_id = ? ORDER BY year, quarter",
                            {cid}))
                for (std::size_t i = 0; i < r.size(); ++i)
                    out += db::value_text(r[i]) + (i + 1 < r.size() ? "," : ";");
            for (const auto& r : conn.query("SELECT period_key, amount FROM prior_mi_paid WHERE "
                                            "company_id = ? ORDER BY period_key",
                                            {cid}))
                out += db::value_text(r[0]) + "=" + db::value_text(r[1]) + ";";
            return out;
        };
        const std::string figures_before = figures();
        // A quarter's deposits are on its 941 (line 13) and the year's 940 (line 13): each
        // return marked filed whose deposits change is asked about first.
        const auto deposits = [&](const char* kind, const QuarterSlot& slot) {
            return madeforms::held(conn,
                                   std::string("SELECT COALESCE(deposits_") + kind +
                                       ", 0) FROM prior_quarters WHERE company_id = ? AND "
                                       "year = ? AND quarter = ?",
                                   {cid, slot.year, slot.q});
        };
        // Must be filled before the saves that follow, or the old amounts would be gone. Entry i
        // belongs to parsed[i], and the comparing loop depends on that.
        std::vector<std::pair<std::string, std::string>> stored;
        for (const auto& p : parsed)
            stored.emplace_back(deposits("941", p.slot), deposits("940", p.slot));
        for (const auto& p : parsed)
            prior::save_quarter(conn, cid, p.slot.year, p.slot.q, p.v[0], p.v[1], p.v[2], "");
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            const auto& slot = parsed[i].slot;
            const std::string key = fmt::format("{}-Q{}", slot.year, slot.q);
            for (const char* kind : {"941", "940"}) {
                // The third character tells the two forms apart: 941 ends in 1 and takes the first
                // of the pair, 940 takes the second. Only deposits are compared, so a change to
                // the liability alone adds nothing to the list of affected returns.
                const std::string& was = kind[2] == '1' ? stored[i].first : stored[i].second;
                if (deposits(kind, slot) != was)
                    madeforms::merge(changed, madeforms::of_deposit(conn, cid, kind, key));
            }
        }
        // Michigan withholding the earlier provider paid is on the 5080's and 5081's payments.
        const auto mi_paid = [&](const std::string& key) {
            return madeforms::held(conn,
                                   "SELECT amount FROM prior_mi_paid WHERE company_id = ? AND "
                                   "period_key = ?",
                                   {cid, key});
        };
        // When the Michigan boxes were not shown, `mi` is empty and neither this loop nor the
        // comparing one does anything. Otherwise the old amounts are read before save_mi_paid, in
        // the same order as `mi`.
        std::vector<std::string> mi_was;
        for (const auto& entry : mi)
            mi_was.push_back(mi_paid(entry.first));
        if (mi_shown)
            prior::save_mi_paid(conn, cid, mi);
        for (std::size_t i = 0; i < mi.size(); ++i)
            if (mi_paid(mi[i].first) != mi_was[i])
                madeforms::merge(changed, madeforms::of_deposit(conn, cid, "mi_wh", mi[i].first));
        // Asked after the writes because only then is it known which returns are affected. On a
        // refusal the rollback must come before the redraw, which reads the stored totals again.
        if (const std::string why = made_ask::refusal(rq, SAVE_PRIOR_COMPANY, changed);
            !why.empty()) {
            tx.rollback();
            rq.flash(why, "error");
            return company_page(rq, entered_form(rq), said);
        }
        audit::Entry entry;
        entry.company_id = cid;
        entry.entity = "prior_quarters";
        entry.field = "company_totals_before";
        int typed = 0;
        // A typed liability counts even when it is zero, while deposits count only when they are
        // not. A quarter with just a 941 total of 0.00 is counted; one with just deposits of 0.00
        // is not.
        for (const auto& p : parsed)
            typed += (p.v[0] || p.v[1].value_or(0) != 0 || p.v[2].value_or(0) != 0) ? 1 : 0;
        entry.new_value = fmt::format("{} with figures{}", text::counted(typed, "quarter"),
                                      mi_shown ? ", Michigan withholding paid" : "");
        entry.note = "Company totals before Tallyworth saved";
        if (figures() != figures_before)
            audit::log_or_throw(conn, "company", entry);
        tx.commit();
    }
    rq.flash("Company totals before Tallyworth saved.", "success");
    made_ask::say_done(rq, changed);
    return web::redirect(rq.url_for("employees.prior_company"));
}

// ---- Check earlier pay ----

// The hidden field in which the check page sends back the fingerprint of the figures it showed.
constexpr const char* SHOWN_FIGURES_FIELD = "fp";

web::Response prior_check(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const dates::Date today = today_of(rq);
    const int y = this_year(rq);
    const std::string raw = request_value(rq, "year");
    int year = y;
    // A blank year lets prior::recon_default_year choose. A typed year is taken only if it is this
    // year or last year; in 2025, "2024" is accepted, while "2019" or plain text quietly shows
    // 2025.
    if (text::strip(raw).empty()) {
        year = prior::recon_default_year(conn, company, today);
    } else if (const auto n = numbers::read_id(text::strip(raw)); n && (*n == y || *n == y - 1)) {
        year = static_cast<int>(*n);
    }

    // The post ends in a redirect to the same year whether the confirmation worked or not, and the
    // outcome travels as a flashed message.
    if (rq.method == "POST") {
        const std::string shown = rq.form().get_or(SHOWN_FIGURES_FIELD);
        if (!prior::is_fingerprint(shown)) {
            rq.flash("Tallyworth couldn't tell which figures you checked; look them over on this "
                     "page and press the button again.",
                     "error");
        } else {
            try {
                // The fingerprint the user saw is passed along, not a fresh one, so the
                // confirmation stands for the figures that were on the screen. A UserError becomes
                // a message on the page; other exceptions are not caught here.
                prior::confirm_recon(conn, company, year, today, shown);
                rq.flash(fmt::format("Thank you: the pay before Tallyworth for {} is marked as "
                                     "matching your old system. If you change it later, "
                                     "Tallyworth asks you to check it again.",
                                     year),
                         "success");
            } catch (const UserError& e) {
                rq.flash(e.what(), "error");
            }
        }
        return web::redirect(rq.url_for("employees.prior_check", {{"year", year}}));
    }

    // The workbook and the page are both built from this one result, so a download reflects the
    // same rules as the screen. The workbook returns early and skips the links and texts added for
    // the page.
    const auto rec = prior::reconcile(conn, company, year, today);
    if (rq.args.get_or("format") == "xlsx")
        return report_xlsx(prior::recon_report(company, rec),
                           fmt::format("earlier_pay_check_{}.xlsx", year));
    const auto first_app = prior::first_app_pay_date(conn, company.integer("id"));
    json year_options = json::array();
    for (int option : {y - 1, y})
        year_options.push_back({{"y", option}, {"selected", option == year}});
    // The links and wording are added to the JSON copy, which leaves `rec` as it was for the
    // counts and the fingerprint read from it further down.
    json page_rec = prior::to_json(rec);
    // Each name leads to the employee's own pay-before page of the year, where a figure is put
    // right.
    for (auto& person : page_rec["people"]) {
        person["href"] =
            rq.url_for("employees.prior_pay", {{"emp_id", person["id"]}, {"year", year}});
        std::vector<std::string> quarters;
        for (const auto& q : person["quarters"])
            quarters.push_back(fmt::format("Q{}", q.get<int>()));
        person["quarters_text"] = text::join(quarters, ", ");
        // The number of flags decides the wording: none gives "OK", one is written in the
        // singular, and three give "3 points to check".
        const std::size_t points = person["flags"].size();
        person["check_text"] = points == 0   ? std::string("OK")
                               : points == 1 ? std::string("1 point to check")
                                             : fmt::format("{} points to check", points);
    }
    for (auto& person : page_rec["missing"])
        person["href"] =
            rq.url_for("employees.prior_pay", {{"emp_id", person["id"]}, {"year", year}});
    // `fp` goes out with the page and is expected back in the hidden field on confirmation. With
    // no people in the result, can_confirm is false, as there would be nothing to compare with the
    // old system.
    const json view = {
        {"title", "Check earlier pay"},
        {"rec", page_rec},
        {"has_flagged", rec.flagged > 0},
        {"can_confirm", !rec.people.empty()},
        {"fp", rec.fp},
        {"year", year},
        {"years", json::array({y - 1, y})},
        {"year_options", year_options},
        {"first_app", first_app ? json(*first_app) : json()},
        {"urls",
         {{"self", rq.url_for("employees.prior_check")},
          {"xlsx", rq.url_for("employees.prior_check", {{"year", year}, {"format", "xlsx"}})}}},
    };
    return rq.render("prior_check.html", view);
}

} // namespace

// Tells the user of finished paychecks that were figured before this earlier pay was known. It
// only builds the sentence: prior_pay shows it after a commit, when the stronger overlap question
// was not already asked. It sits outside the unnamed namespace, so other source files can use it
// too.
std::string later_paychecks_warning(const std::vector<std::string>& paydays) {
    const std::string list = paydays_named(paydays);
    return fmt::format(
        "Tallyworth had already finished paychecks for this employee on {}, figured without this "
        "earlier pay. They are not changed: the earlier pay's social security, FUTA and UIA wages "
        "count only what those paychecks left under the year's wage bases, so check the social "
        "security tax withheld for the year before filing the W-2 and Form 941.",
        list);
}

void register_routes(web::Blueprint& bp) {
    // The third argument is the name that url_for looks up, prefixed with "employees.", so
    // renaming one breaks the links and redirects above. The path's emp_id must also match the
    // name prior_pay reads with arg_int. Each route takes both methods, and the handler itself
    // tells a view from a save.
    bp.route("/<int:emp_id>/prior", {"GET", "POST"}, "prior_pay", prior_pay);
    bp.route("/prior-company", {"GET", "POST"}, "prior_company", prior_company);
    bp.route("/prior-check", {"GET", "POST"}, "prior_check", prior_check);
}

} // namespace tw::views::employees_prior
