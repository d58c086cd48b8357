// The certified week page and the week's Form WH-347. The page shows one job's week: the hours
// typed day by day, what they must be paid and the paycheck that reports each worker's week;
// on it the user adds a worker's hours for the week, changes any day's hours, and saves the
// week's remarks and final mark. Each post is one write transaction from its first hour to its
// commit, so a payroll finalized meanwhile can't see hours change on a day it paid, and a refused
// post stores nothing of itself. Opening the page or a numbered week's form writes nothing: a
// week gets its certified payroll number only from a post (saving the week, or the form's print
// button).
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "output/certified/week.hpp"
#include "output/certified/wh347.hpp"
#include "output/official/forms.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "timekeeping/certified/hours.hpp"
#include "views/certified/certified.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"

namespace tw::views::certified_views {

std::optional<std::string>& testing::wh347_blank() {
    static std::optional<std::string> path;
    return path;
}

std::string wh347_file_name(std::string_view job_name, dates::Date week_end) {
    // Letters and digits of any script, blanks and hyphens; every other character dropped.
    std::string kept;
    std::size_t count = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(job_name.data());
    const auto n = static_cast<std::int32_t>(job_name.size());
    for (std::int32_t i = 0; i < n && count < WH347_NAME_CHARS;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        if (c < 0)
            continue; // not UTF-8: dropped
        const bool keep =
            c == ' ' || c == '-' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (!keep)
            continue;
        kept.append(
            job_name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        ++count;
    }
    return "WH-347 " + kept + " week ending " + dates::iso(week_end) + ".pdf";
}

namespace {

using json = nlohmann::ordered_json;

constexpr std::array<const char*, 7> DAY_NAMES = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A whole number as a page sends an id or a day index: digits only; empty text reads as
// `blank` when one is given. UserError otherwise.
std::int64_t whole_number(std::string_view text, std::optional<std::int64_t> blank = std::nullopt) {
    const std::string t = text::strip_spaces(text);
    if (t.empty() && blank)
        return *blank;
    const auto n = numbers::read_id(t);
    if (!n)
        throw UserError("The hours form came back damaged. Open the week again and type the "
                        "hours once more.");
    return *n;
}

// The week a request names: `end` from the address, else from the form, as any day of the week;
// the week holding today when there is none or it is no date.
dates::Date week_end_of(web::Request& rq) {
    std::string typed = rq.args.get_or("end");
    if (typed.empty() && rq.method == "POST")
        typed = rq.form().get_or("end");
    const dates::Date today = today_of(rq);
    if (const auto day = dates::read_typed(typed)) {
        try {
            return certpay::week_end_for(*rq.g.company, *day);
        } catch (const std::exception&) {
            // the week can't be worked out from that day: the week holding today instead
        }
    }
    return certpay::week_end_for(*rq.g.company, today);
}

std::string day_label(dates::Date d) {
    const std::string iso = dates::iso(d);
    // "3/08": the month without its leading zero, the day with it
    const std::string month = iso.substr(5, 2);
    return std::string(DAY_NAMES[static_cast<std::size_t>(dates::weekday(d))]) + " " +
           (month[0] == '0' ? month.substr(1) : month) + "/" + iso.substr(8, 2);
}

std::string person(const certpay::WeekRow& r) {
    std::string name = r.first;
    if (!r.last.empty())
        name += (name.empty() ? "" : " ") + r.last;
    return name.empty() ? "Employee #" + std::to_string(r.employee_id) : name;
}

// A cell of straight-time and overtime boxes, each as it was typed when a save refused it, with
// its sentence beside it.
json typed_again(const std::optional<typed_form::Kept>& kept, json cell) {
    if (!kept)
        return cell;
    for (const char* part : {"st", "ot"}) {
        const std::string box = cell[std::string(part) + "_name"].get<std::string>();
        if (const std::string said = kept->beside(box); !said.empty()) {
            cell[part] = kept->typed(box).value_or("");
            cell[std::string(part) + "_said"] = said;
        }
    }
    return cell;
}

// The week record as the page shows it: names, hours and figures only (the worker's number is
// the form's masked one; the SSN never reaches the page).
json week_view(const certpay::WeekRecord& w, const std::array<dates::Date, 7>& days,
               const std::optional<typed_form::Kept>& kept) {
    json rows = json::array();
    std::set<std::int64_t> reported;
    for (const auto& r : w.rows) {
        json cells = json::array();
        for (std::size_t i = 0; i < 7; ++i) {
            const std::string suffix =
                fmt::format("{}_{}_{}", r.employee_id, r.class_id, static_cast<int>(i));
            const std::string label = person(r) + ", " + r.cls + ", " + day_label(days[i]);
            cells.push_back(typed_again(kept, {{"st_name", "st_" + suffix},
                                               {"ot_name", "ot_" + suffix},
                                               {"st", certpay::fmt_hours(r.st_days[i])},
                                               {"ot", certpay::fmt_hours(r.ot_days[i])},
                                               {"st_label", label + ", straight-time hours"},
                                               {"ot_label", label + ", overtime hours"}}));
        }
        // Which paycheck reports the worker's week, said once, on the worker's first row.
        std::string paycheck;
        if (!reported.count(r.employee_id)) {
            if (r.all)
                paycheck = "Reported with the paycheck for " + r.all->period + ".";
            else if (!r.pnote.empty())
                paycheck = std::string(1, static_cast<char>(std::toupper(
                                              static_cast<unsigned char>(r.pnote[0])))) +
                           r.pnote.substr(1) + ".";
            reported.insert(r.employee_id);
        }
        json row = {{"entry", r.entry},
                    {"name", person(r)},
                    {"worker_no", r.worker_no},
                    {"apprentice", r.status == "RA"},
                    {"cls", r.cls},
                    {"cells", cells},
                    {"st", certpay::fmt_hours(r.st)},
                    {"ot", certpay::fmt_hours(r.ot)},
                    {"rate_st", certpay::fmt_rate(r.pay.rate_st)},
                    {"rate_ot", certpay::fmt_rate(r.pay.rate_ot)},
                    {"fringe_credit", certpay::fmt_money(r.pay.fringe_credit)},
                    {"cash", certpay::fmt_money(r.pay.cash)},
                    {"gross", certpay::fmt_money(r.pay.gross)},
                    {"paycheck", paycheck},
                    {"has_all", r.all.has_value()}};
        if (r.all)
            row["all"] = {{"gross", certpay::fmt_money(r.all->gross)},
                          {"tax", certpay::fmt_money(r.all->tax)},
                          {"fica", certpay::fmt_money(r.all->fica)},
                          {"other", certpay::fmt_money(r.all->other)},
                          {"total", certpay::fmt_money(r.all->total)},
                          {"net", certpay::fmt_money(r.all->net)}};
        rows.push_back(row);
    }
    json problems = json::array();
    for (const auto& p : w.problems)
        problems.push_back(p);
    json notes = json::array();
    for (const auto& n : w.notes)
        notes.push_back(n);
    json overtime = json::array();
    for (const auto& o : w.overtime)
        overtime.push_back(o);
    return {{"rows", rows},
            {"has_rows", !w.rows.empty()},
            {"problems", problems},
            {"has_problems", !w.problems.empty()},
            {"notes", notes},
            {"has_notes", !w.notes.empty()},
            {"overtime", overtime},
            {"has_overtime", !w.overtime.empty()},
            {"payroll_no", w.week ? std::to_string(w.week->payroll_no) : ""},
            {"numbered", w.week && w.week->payroll_no != 0},
            {"remarks", w.week ? w.week->remarks : ""},
            {"final", w.week && w.week->final},
            {"totals",
             {{"st", certpay::fmt_hours(w.totals.st)},
              {"ot", certpay::fmt_hours(w.totals.ot)},
              {"gross", certpay::fmt_money(w.totals.gross)}}}};
}

// The name a refused save of one week's form is kept under until the page shows it again.
std::string kept_week(std::int64_t pid, dates::Date end) {
    return fmt::format("certpay_week_{}_{}", pid, dates::iso(end));
}

// The week's record with refused remarks shown as typed, their sentence beside the box.
json kept_remarks(json w, const std::optional<typed_form::Kept>& kept) {
    w["remarks_error"] = "";
    if (!kept)
        return w;
    if (const std::string said = kept->beside("remarks"); !said.empty()) {
        w["remarks"] = kept->typed("remarks").value_or("");
        w["remarks_error"] = said;
    }
    return w;
}

web::Response week_page(web::Request& rq, const certpay::Project& p, dates::Date end,
                        const std::array<dates::Date, 7>& days) {
    db::Connection& conn = *rq.g.conn;
    const auto kept = typed_form::take(rq, kept_week(p.id, end));
    // Opening the page reads only: the database refuses a write meanwhile.
    std::optional<db::ReadSnapshot> read(std::in_place, conn);
    const certpay::WeekRecord w = certpay::week(conn, *rq.g.company, p, end);
    json day_heads = json::array();
    json add_days = json::array();
    for (std::size_t i = 0; i < 7; ++i) {
        day_heads.push_back({{"label", day_label(days[i])}, {"iso", dates::iso(days[i])}});
        add_days.push_back(typed_again(kept, {{"st_name", fmt::format("new_st_{}", i)},
                                              {"ot_name", fmt::format("new_ot_{}", i)},
                                              {"st", ""},
                                              {"ot", ""},
                                              {"label", day_label(days[i])}}));
    }
    json emps = json::array();
    for (const auto& e : workers(rq)) {
        std::string name = e.last_name;
        if (!e.first_name.empty())
            name += (name.empty() ? "" : ", ") + e.first_name;
        emps.push_back(
            {{"id", e.id}, {"name", name.empty() ? "Employee #" + std::to_string(e.id) : name}});
    }
    json classes = json::array();
    for (const auto& c : certpay::classes(conn, p.id, /*active_only=*/true))
        classes.push_back({{"id", c.id}, {"name", c.name}});
    const std::string end_iso = dates::iso(end);
    const std::string prev = dates::iso(end - std::chrono::days{7});
    const std::string next = dates::iso(end + std::chrono::days{7});
    read.reset(); // the reads end before the page is drawn, as they would for any page
    return rq.render(
        "certpay_week.html",
        {{"title", p.name + ", week ending " + end_iso},
         {"c", {{"name", rq.g.company->text("name")}}},
         {"p", {{"name", p.name}, {"project_no", p.project_no}, {"wage_det", p.wage_det}}},
         {"w", kept_remarks(week_view(w, days, kept), kept)},
         {"days", day_heads},
         {"add_days", add_days},
         {"end", end_iso},
         {"prev", prev},
         {"next", next},
         {"prev_url", rq.url_for("certpay.week", {{"pid", p.id}, {"end", prev}})},
         {"next_url", rq.url_for("certpay.week", {{"pid", p.id}, {"end", next}})},
         {"job_url", rq.url_for("certpay.project", {{"pid", p.id}})},
         {"action", rq.url_for("certpay.week", {{"pid", p.id}})},
         {"wh347_url", rq.url_for("certpay.wh347", {{"pid", p.id}})},
         {"emps", emps},
         {"has_emps", !emps.empty()},
         {"classes", classes},
         {"has_classes", !classes.empty()}});
}

// Reads the straight-time and overtime boxes `st` and `ot` as every box of hours is; each one
// refused goes into `refused` with its sentence. Whether both read.
bool read_cell(const web::MultiDict& f, const std::string& st, const std::string& ot,
               typed_form::Fields& refused) {
    bool read = true;
    for (const auto& [box, what] :
         {std::pair{st, certpay::STRAIGHT_TIME}, std::pair{ot, certpay::OVERTIME}})
        try {
            certpay::read_hours(f.get_or(box), what);
        } catch (const certpay::CertError& e) {
            refused.emplace_back(box, e.what());
            read = false;
        }
    return read;
}

// Every box refused, said once: the post stores nothing of itself.
void refuse_boxes(const typed_form::Fields& refused) {
    if (!refused.empty())
        throw certpay::CertError(refused.front().second);
}

// Adds one worker's hours for the week: each day with either box typed is stored or removed;
// a day with both boxes blank stays as it is. Every box is read before any is refused.
void add_row(web::Request& rq, std::int64_t pid, const std::array<dates::Date, 7>& days,
             typed_form::Fields& refused) {
    const auto& f = rq.form();
    const std::int64_t emp = whole_number(f.get_or("new_emp"), 0);
    const std::int64_t cls = whole_number(f.get_or("new_cls"), 0);
    for (std::size_t i = 0; i < 7; ++i) {
        const std::string st_box = fmt::format("new_st_{}", i),
                          ot_box = fmt::format("new_ot_{}", i);
        const std::string st = f.get_or(st_box), ot = f.get_or(ot_box);
        if (text::strip_spaces(st).empty() && text::strip_spaces(ot).empty())
            continue;
        if (read_cell(f, st_box, ot_box, refused) && refused.empty())
            certpay::save_hours(*rq.g.conn, *rq.g.company, pid, emp, cls, days[i], st, ot);
    }
    refuse_boxes(refused);
    if (emp == 0 || cls == 0)
        throw certpay::CertError("Pick the worker and the classification.");
}

// Saves every cell of the hours grid the form sends, changed or not, in the order sent. Every box
// is read before any is refused.
void save_grid(web::Request& rq, std::int64_t pid, const std::array<dates::Date, 7>& days,
               typed_form::Fields& refused) {
    const auto& f = rq.form();
    std::set<std::string> seen;
    std::set<std::pair<std::int64_t, dates::Date>> touched;
    for (const auto& [name, value] : f.items()) {
        if (!name.starts_with("st_") || !seen.insert(name).second)
            continue;
        std::vector<std::string_view> parts;
        std::string_view rest(name);
        for (auto cut = rest.find('_'); cut != std::string_view::npos; cut = rest.find('_')) {
            parts.push_back(rest.substr(0, cut));
            rest.remove_prefix(cut + 1);
        }
        parts.push_back(rest);
        if (parts.size() != 4)
            throw UserError("The hours form came back damaged. Open the week again and type "
                            "the hours once more.");
        const std::int64_t emp = whole_number(parts[1]);
        const std::int64_t cls = whole_number(parts[2]);
        const std::int64_t day = whole_number(parts[3]);
        if (day > 6)
            throw UserError("The hours form came back damaged. Open the week again and type "
                            "the hours once more.");
        const std::string ot_box = fmt::format("ot_{}_{}_{}", parts[1], parts[2], parts[3]);
        if (!read_cell(f, name, ot_box, refused) || !refused.empty())
            continue;
        const dates::Date date = days[static_cast<std::size_t>(day)];
        certpay::save_hours(*rq.g.conn, *rq.g.company, pid, emp, cls, date, value, f.get_or(ot_box),
                            false);
        touched.emplace(emp, date);
    }
    refuse_boxes(refused);
    // Judged once every cell is in: hours moved between rows end where the post put them.
    for (const auto& [emp, date] : touched)
        certpay::check_day(*rq.g.conn, emp, date);
}

web::Response week(web::Request& rq) {
    if (auto away = feature_gate(rq))
        return *away;
    const certpay::Project p = job_of(rq, rq.arg_int("pid"));
    const dates::Date end = week_end_of(rq);
    const auto days = certpay::week_days(end);
    if (rq.method != "POST")
        return week_page(rq, p, end, days);

    const std::string action = rq.form().get_or("action");
    if (action == "add_row" || action == "save") {
        db::Connection& conn = *rq.g.conn;
        // One write lock from the first day read to the commit: a payroll can't be finalized
        // over these days meanwhile, and a refusal anywhere stores nothing of the post.
        db::Transaction tx(conn);
        typed_form::Fields refused; // each refused box and its sentence
        try {
            if (action == "add_row") {
                add_row(rq, p.id, days, refused);
                tx.commit();
                rq.flash("Hours saved.", "success");
            } else {
                const auto& f = rq.form();
                // Remarks too long are refused beside their box, as typed, before any hour is
                // read: the page shows them again with the sentence, and stores nothing.
                if (const std::string no = certpay::remarks_refusal(f.get_or("remarks"));
                    !no.empty()) {
                    typed_form::keep(rq, kept_week(p.id, end), {{"remarks", f.get_or("remarks")}},
                                     {no}, {{"remarks", no}});
                    throw UserError(no);
                }
                save_grid(rq, p.id, days, refused);
                certpay::save_week(conn, p.id, end, f.get_or("remarks"),
                                   !f.get_or("final").empty());
                tx.commit();
                rq.flash("Saved.", "success");
            }
        } catch (const UserError& e) {
            tx.rollback();
            rq.flash(e.what(), "error");
            // The refused boxes come back as typed, each sentence beside its box.
            if (!refused.empty()) {
                typed_form::Fields typed;
                std::vector<std::string> sentences;
                for (const auto& [box, sentence] : refused) {
                    typed.emplace_back(box, rq.form().get_or(box));
                    sentences.push_back(sentence);
                }
                typed_form::keep(rq, kept_week(p.id, end), typed, sentences, refused);
            }
        }
    }
    return web::redirect(rq.url_for("certpay.week", {{"pid", p.id}, {"end", dates::iso(end)}}));
}

web::Response wh347(web::Request& rq) {
    if (auto away = feature_gate(rq))
        return *away;
    const certpay::Project p = job_of(rq, rq.arg_int("pid"));
    // The week the address names; there is no default week for a form.
    std::string typed = rq.args.get_or("end");
    if (typed.empty() && rq.method == "POST")
        typed = rq.form().get_or("end");
    const auto day = dates::read_typed(typed);
    if (!day)
        throw web::HttpError(404);
    dates::Date end{};
    try {
        end = certpay::week_end_for(*rq.g.company, *day);
    } catch (const std::exception&) {
        throw web::HttpError(404);
    }
    db::Connection& conn = *rq.g.conn;
    const auto back = [&] {
        return web::redirect(rq.url_for("certpay.week", {{"pid", p.id}, {"end", dates::iso(end)}}));
    };
    // A week is numbered only by a post (the page's print button); following a link to an
    // unnumbered week's form numbers nothing.
    if (rq.method != "POST") {
        const auto stored = certpay::week_row(conn, p.id, end);
        if (!stored || stored->payroll_no == 0) {
            rq.flash("Print the WH-347 with its button on the week page: that gives the week its "
                     "certified payroll number.",
                     "error");
            return back();
        }
    }
    std::string app_name = "Tallyworth";
    if (auto it = rq.g.settings.find(setting_keys::APP_NAME);
        it != rq.g.settings.end() && !it->second.empty())
        app_name = it->second;
    std::string bytes;
    try {
        // A numbered week's form is read without a write; the print button's post numbers it.
        std::optional<db::ReadSnapshot> read;
        if (rq.method != "POST")
            read.emplace(conn);
        bytes = certpay::wh347_pdf(conn, *rq.g.company, p, dates::iso(end), app_name,
                                   testing::wh347_blank(),
                                   official_forms::app_data_dir(rq.app.db_path()));
    } catch (const official_forms::FormError& e) {
        rq.flash(e.what(), "error");
        return back();
    }
    const std::string name = wh347_file_name(p.name, end);
    web::Response r = pdf_response(bytes, name);
    // The job's name may hold blanks and letters a header can't carry plainly.
    r.set_header("Content-Disposition", content_disposition(name, /*inline_=*/true));
    return r;
}

} // namespace

void week_routes(web::Blueprint& bp) {
    bp.route("/<int:pid>/week", {"GET", "POST"}, "week", week);
    bp.route("/<int:pid>/wh347.pdf", {"GET", "POST"}, "wh347", wh347);
}

} // namespace tw::views::certified_views
