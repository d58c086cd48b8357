/*
 * Turns figures the page has already gathered into the checklist of a draft payroll, and picks the
 * main button of a finished one. ready_list adds its items in the order they are shown: two early
 * exits for a draft that isn't ready to judge, then the stops and notes, and last a "Ready" line
 * that depends on no stop having been added before it. The lines' amounts go through one Figures
 * reader, which remembers where the columns are between calls. Missing columns, odd types and bad
 * dates read as zero, empty or off rather than failing the page.
 */
#include "views/runs/ready.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/available.hpp"
#include "store/row_numbers.hpp"

namespace tw::views::runs {

namespace {

std::string full_name(const db::Row& row) {
    std::string out = db::column_text(row, "first_name");
    out += ' ';
    out += db::column_text(row, "last_name");
    return out;
}

// A text of a line's detail, looked for once and read where it is; empty when it holds none.
std::string_view detail_text(const nlohmann::ordered_json& detail, const char* key) {
    if (!detail.is_object())
        return {};
    const auto it = detail.find(key);
    if (it == detail.end())
        return {};
    // get_ptr gives null when the value is not a string, so a number or a null under this key also
    // reads as empty. The view returned points into `detail` and must not outlive it.
    const auto* text = it->get_ptr<const std::string*>();
    return text ? std::string_view(*text) : std::string_view();
}

// The figure with two places, as fmt's "{:.2f}" writes it: to_chars rounds the same exact binary
// value the same way (ties to even) without the formatting machinery, and a payroll page writes
// thousands of figures.
std::string two_places(double x) {
    char buf[400]; // the longest double has 309 digits before the point
    // The longest result is a sign, 309 digits, the point and two places, 313 characters, so the
    // buffer can't run out and the error code isn't looked at. to_chars writes no ending zero
    // byte, hence the string built from both ends.
    const auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2).ptr;
    return std::string(buf, end);
}

// The sentence for a correction whose original payroll already paid out.
std::string original_text(const OriginalGiven& o) {
    // Either part may be absent; " and " goes in only when deposits were written before the
    // checks. Deposits and 2 checks read "... by direct deposit (its bank file was made) and 2
    // checks (...)".
    std::string what;
    if (o.deposits > 0.0)
        what = money::dollars(o.deposits) + " by direct deposit (its bank file was made)";
    if (o.checks > 0) {
        if (!what.empty())
            what += " and ";
        what += fmt::format("{} ({})", text::counted(o.checks, "check"),
                            money::dollars(o.check_amount));
    }
    return fmt::format("Payroll #{}, which this payroll corrects, already paid {}. Finalizing pays "
                       "every paycheck here again in full: make sure that money came back, or "
                       "lower these paychecks by it, so nobody is paid twice.",
                       o.run_id, what);
}

// db::number_or_zero of the lines' figures, each column found once for all the lines of one
// read; a row of other columns is read by name.
class Figures {
public:
    // Each value is an index into both NAMES and at_, so a new figure needs its column name at the
    // same place in NAMES, and COUNT must stay last.
    enum Figure : std::size_t {
        NET,
        GROSS,
        REIMBURSE,
        SICK_BALANCE,
        VAC_BALANCE,
        DD_AMOUNT,
        COUNT
    };

    double operator()(const db::Row& row, Figure f) {
        static constexpr std::array<std::string_view, COUNT> NAMES{
            "net", "gross", "reimburse", "sick_balance", "vac_balance", "dd_amount"};
        // The column list is recognized by its address, not its contents: rows sharing one list
        // cost a single lookup, and a row with another list starts a new one. The address means
        // something only while that list lives, so keep a Figures object no longer than the rows
        // it reads.
        if (&row.columns() != cols_) {
            cols_ = &row.columns();
            for (std::size_t i = 0; i < COUNT; ++i)
                at_[i] = db::first_column(*cols_, NAMES[i]);
        }
        // A column the read didn't include counts as zero.
        if (!at_[f])
            return 0.0;
        // Infinity and NaN become zero too; a single one would otherwise spoil the whole take-home
        // sum.
        const auto v = db::value_number(row[*at_[f]]);
        return v && std::isfinite(*v) ? *v : 0.0;
    }

private:
    // Null matches no row's list, so the first call always fills at_.
    const std::vector<std::string>* cols_ = nullptr;
    std::array<std::optional<std::size_t>, COUNT> at_{};
};

} // namespace

// Zeros come off first, then a bare point. 40 goes "40.00", "40." and "40"; 2.5 goes "2.50" and
// "2.5". The point stops the first loop, so the zero of 40 itself is kept. A tiny negative such as
// -0.001 ends as "-0" and is told as "0".
std::string short_number(double x) {
    std::string s = two_places(x);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

bool switch_on(const db::Row& row, std::string_view column) {
    // A record without the column counts as off instead of being an error.
    if (!row.has(column))
        return false;
    const db::Value& v = row[column];
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i != 0;
    if (const auto* d = std::get_if<double>(&v))
        return *d != 0.0;
    if (const auto* t = std::get_if<std::string>(&v))
        return !t->empty();
    // NULL holds none of the three types above and ends here.
    return false;
}

// The state words steer the end of the list: one "stop" anywhere withholds the closing "Ready"
// item, while "note", "ok" and "hint" don't. A new check must therefore be added before that last
// scan.
std::vector<ReadyItem> ready_list(const db::Row& company, const std::string& today,
                                  const db::Row& run, const db::Rows& inputs,
                                  const std::vector<engine::RunLine>& lines,
                                  const ReadyFacts& facts) {
    std::vector<ReadyItem> out;
    bool anyone = false;
    for (const auto& inp : inputs)
        anyone = anyone || switch_on(inp, "include");
    // With nobody ticked no other advice is of use, so this stop stands alone. An empty `inputs`
    // ends here as well.
    if (!anyone) {
        out.push_back({"stop", "Nobody is ticked to be paid (the Pay? column).", "#hours"});
        return out;
    }
    if (lines.empty()) {
        // The normal next step of every draft, not a fault: a hint, never the stop style.
        out.push_back({"hint", "Next: click 2. Calculate & preview to see each paycheck.", ""});
        return out;
    }

    // One reader serves the whole function, so the columns of the lines are looked up once for all
    // the passes below.
    Figures fig;
    double net = 0.0;
    for (const auto& l : lines)
        net += fig(l.row, Figures::NET);
    out.push_back({"ok",
                   fmt::format("{} paid, take-home pay {} in all. Look over each "
                               "paycheck in the Preview below.",
                               text::counted(static_cast<long long>(lines.size()), "employee"),
                               money::dollars(net)),
                   "#preview-card"});
    if (facts.original)
        out.push_back({"note", original_text(*facts.original), "#original-paid"});

    // A blocked line gets a stop of its own, naming the employee, so several blocked lines give
    // several items.
    for (const auto& l : lines) {
        const std::string_view block = detail_text(l.detail, "block");
        if (!block.empty())
            out.push_back({"stop", full_name(l.row) + ": " + std::string(block), "#hours"});
    }
    if (!facts.paid_twice.empty()) {
        // Finalize's own refusal, said before the click: "Payroll #43 ... already paid ...".
        std::string said = facts.paid_twice;
        // The test above guarantees a first character. The cast to unsigned char is needed because
        // toupper is undefined for negative char values.
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
        out.push_back({"stop", said, "#hours"});
    }
    if (facts.review_open != 0)
        out.push_back(
            {"stop",
             text::counted(facts.review_open, "\"Check this\" warning") + " to look at and tick.",
             "#check-this-head"});
    // The tick's wording is asked of the engine with the table's version rather than typed again
    // here, so the sentence quotes whatever the engine calls it.
    if (facts.tt_mismatch)
        out.push_back({"stop",
                       "This year's tax table isn't installed: install it, or tick \"" +
                           engine::older_table_tick(facts.tt_version) + "\" below.",
                       "#tt-confirm"});
    // The sentence about the tick is appended after a space, so w2_change has to be a complete
    // sentence with its own full stop.
    if (!facts.w2_change.empty())
        out.push_back({"stop", facts.w2_change + " Tick the box below to finalize it all the same.",
                       "#w2-confirm"});
    if (facts.open_dst)
        out.push_back({"stop",
                       "A daylight saving time question in the time clock file is still open.",
                       "#run-dst-open"});
    if (facts.hol_open)
        out.push_back({"stop",
                       "Two paid holidays land on the same day: decide on the Holidays page.",
                       "#run-holidays"});
    if (facts.salary_paid)
        out.push_back({"stop",
                       "A salary would be paid twice for days already paid in another pay group.",
                       "#salary-paid-elsewhere"});

    // Paychecks under the minimum wage in force on the days worked, each with what it is short.
    std::vector<std::string> under;
    for (const auto& l : lines) {
        // A detail that is no object yields end() and is skipped below, as is a line without the
        // key or with something other than an object under it.
        const auto it = l.detail.is_object() ? l.detail.find("below_minimum") : l.detail.end();
        if (it == l.detail.end() || !it->is_object())
            continue;
        // A missing or non-numeric figure is told as zero, so an incomplete record still gets its
        // warning.
        const auto figure = [&it](const char* key) {
            const auto f = it->find(key);
            return f != it->end() && f->is_number() ? f->get<double>() : 0.0;
        };
        const auto why = it->find("why");
        under.push_back(fmt::format(
            "{} is {} short: {} an hour for {} is below the {}", full_name(l.row),
            money::dollars(figure("short")), money::dollars(figure("rate")),
            text::quantity(figure("hours"), "hour"),
            why != it->end() && why->is_string() ? why->get<std::string>() : "minimum wage"));
    }
    // All the short paychecks share one note. It isn't a stop, so finalizing is still offered.
    if (!under.empty())
        out.push_back(
            {"note",
             "Below the minimum wage in force on the days worked: " + text::join(under, "; ") +
                 ". Raise the rate on the employee's page and calculate again (MCL "
                 "408.934).",
             "#hours"});

    // Ticked employees whose line pays nothing at all.
    std::vector<std::string> no_pay;
    // Each employee's first line, found once rather than looked for per employee.
    std::vector<std::pair<std::int64_t, const engine::RunLine*>> first_line;
    first_line.reserve(lines.size());
    // The pairs point into `lines`, which must stay unchanged while first_line is in use.
    for (const auto& l : lines)
        first_line.emplace_back(l.row.integer("employee_id"), &l);
    // Stable, so an employee with several lines keeps them in their given order and the search
    // finds the earliest. Ids 7, 3, 7 sort to 3, 7, 7, and looking for 7 lands on what was the
    // first line.
    std::stable_sort(first_line.begin(), first_line.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& inp : inputs) {
        if (!switch_on(inp, "include"))
            continue;
        const std::int64_t id = inp.integer("employee_id");
        const auto it = std::lower_bound(first_line.begin(), first_line.end(), id,
                                         [](const auto& a, std::int64_t b) { return a.first < b; });
        // The search stops at the first id not below the one wanted: looking for 5 among 3 and 7
        // lands on 7, so the id is compared too. A ticked employee without a line has no figures
        // to judge and is passed over.
        if (it == first_line.end() || it->first != id)
            continue;
        const db::Row& line = it->second->row;
        // Both must be zero: a check that only repays expenses still pays something.
        if (fig(line, Figures::GROSS) == 0.0 && fig(line, Figures::REIMBURSE) == 0.0)
            no_pay.push_back(full_name(inp));
    }
    // A bonus payroll pays its bonus alone, whatever hours its boxes hold.
    const bool bonus_run = run.has("run_type") && run.text("run_type") == "bonus";
    if (!no_pay.empty())
        out.push_back(
            {"note",
             "No pay on the check for " + text::join(no_pay, ", ") +
                 (bonus_run ? ": a bonus payroll pays only the bonus typed (no salary, hours or "
                              "leave). Type their bonus, or untick Pay? to leave them out."
                            : " (no hours typed?). Type their hours, or untick Pay? to leave "
                              "them out."),
             "#hours"});

    std::vector<std::string> below;
    for (const auto& l : lines) {
        // Stated cut down, as balances are told; a few ten-thousandths below zero are not below.
        const double sick = fig(l.row, Figures::SICK_BALANCE);
        // A balance of -0.0003 passes this test unnoticed, while -1.5 is reported.
        if (sick < -0.004)
            below.push_back(full_name(l.row) + "'s sick time (" +
                            short_number(engine::balance_shown(sick)) + " h)");
        const double vac = fig(l.row, Figures::VAC_BALANCE);
        if (vac < -0.004) {
            // Hours are assumed unless the line's detail says "weeks" outright; a missing unit
            // therefore reads as hours.
            const bool weeks = detail_text(l.detail, "vac_unit") == "weeks";
            below.push_back(full_name(l.row) + "'s vacation (" +
                            short_number(engine::balance_shown(vac)) + (weeks ? " wk)" : " h)"));
        }
    }
    if (!below.empty())
        out.push_back({"note", "Goes below zero after this check: " + text::join(below, "; ") + ".",
                       "#hours"});

    if (switch_on(company, "feature_direct_deposit")) {
        std::vector<std::string> paper;
        for (const auto& l : lines)
            if (fig(l.row, Figures::NET) > 0.0 && fig(l.row, Figures::DD_AMOUNT) == 0.0)
                paper.push_back(full_name(l.row));
        // The note is for exceptions only. With 1 paper check among 3 lines it appears; with 3
        // among 3 it doesn't. Lines with no net pay count in lines.size() but not in `paper`, so 2
        // paper checks and one zero line still give the note.
        if (!paper.empty() && paper.size() < lines.size())
            out.push_back({"note",
                           "Paid by paper check (no direct deposit account on their page): " +
                               text::join(paper, ", ") + ".",
                           ""});
    }

    if (auto pay = dates::read_date(db::column_text(run, "pay_date"))) {
        const dates::Date now = dates::read_date(today).value_or(dates::local_today());
        // A pay date equal to today gets no note. Ahead of today, 31 days is still silent and 32
        // is the first to be mentioned.
        if (*pay < now)
            out.push_back({"note",
                           "The pay date (" + dates::us(*pay) +
                               ") has already passed. Taxes are figured by the pay date; use "
                               "Change the dates at the top if it isn't right.",
                           "#change-dates"});
        else if ((*pay - now).count() > 31)
            out.push_back({"note",
                           "The pay date (" + dates::us(*pay) +
                               ") is more than a month away. Use Change the dates at the top if "
                               "it isn't right.",
                           "#change-dates"});
    }

    // Tests whether the figure was built, not its size: a payday need of zero is still told.
    if (facts.cash_payday)
        out.push_back({"ok",
                       "Have " + money::dollars(*facts.cash_payday) +
                           " in the payroll account by the pay date (net pay); taxes and "
                           "deductions to send later: " +
                           money::dollars(facts.cash_later) + ".",
                       "#cash-needed"});

    // Reads the list built so far, so it has to remain the last step.
    bool stopped = false;
    for (const auto& item : out)
        stopped = stopped || item.state == "stop";
    if (!stopped)
        out.push_back({"ok", "Ready: click 3. Finalize payroll.", ""});
    return out;
}

// The order of the tests is the order of the work. With both ways of paying on, deposits of 5000
// and checks of 800, the answer is "ach" until the bank file exists, then the checks. Stubs are
// left when neither way is switched on with money still to handle. A check_method other than
// "handwritten" means "checks".
std::string primary_action(const db::Row& company, double dd_total, double check_total,
                           bool has_bank_file) {
    if (switch_on(company, "feature_direct_deposit") && dd_total > 0.0 && !has_bank_file)
        return "ach";
    if (switch_on(company, "feature_checks") && check_total > 0.0)
        return db::column_text(company, "check_method") == "handwritten" ? "handwritten" : "checks";
    return "stubs";
}

} // namespace tw::views::runs
