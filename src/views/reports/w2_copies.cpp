#include "views/reports/w2_copies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "output/figures/kept.hpp"
#include "output/made_forms_watch.hpp"
#include "output/reports/w2.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "output/w2/made.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"
#include "views/reports/w2_file.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "views/shared/w2_season.hpp"

namespace tw::views::reports_w2copies {

namespace {

using json = nlohmann::ordered_json;

// The refused copies form, carried to the W-2 file page that holds it.
const char* const FORM = "w2_copies";
const char* const NOT_MADE = "The W-2 copies were not made: correct the printer offsets below.";

// Typed inches: digits with one point and a sign; no exponent, "nan" or "inf".
std::optional<double> read_inches(const std::string& typed) {
    if (typed.find_first_not_of(" \t") == std::string::npos)
        return 0.0;
    return numbers::read_typed(typed, {.sign = true});
}

std::string app_name(const web::Request& rq) {
    const auto it = rq.g.settings.find("app_name");
    return it != rq.g.settings.end() && !it->second.empty() ? it->second : "Tallyworth";
}

// A request without a year opens on the year just ended in January and February, as the W-2
// file page does.
int default_year(const web::Request& rq) {
    return w2_season::w2_year(today_of(rq));
}

// A PDF of the copies as drawn, with the sentences of what it printed cut short.
struct Drawn {
    std::string pdf;
    std::vector<std::string> cut;
};

// The copies drawn of every choice but whole SSNs (never kept), while the data stands but for
// the change history's lines their making writes: the two latest, as they are large.
reports::StandingMemo<Drawn>& kept_copies() {
    static reports::StandingMemo<Drawn> memo{.mutex = {}, .latest_first = {}, .kept = 2};
    return memo;
}

// The PDF of the choices, or the way back with the refusal flashed. Copies with whole SSNs are
// written in the change history, as every full SSN shown is.
std::optional<std::string> make_pdf(web::Request& rq, const Choices& ch, const db::Row& company,
                                    int year) {
    w2forms::CopiesOptions o;
    o.copies = ch.copies;
    o.paper = ch.paper;
    o.employee_id = ch.employee_id;
    o.full_ssn = ch.full_ssn;
    o.offset_x = ch.x;
    o.offset_y = ch.y;
    o.app_name = app_name(rq);
    auto& conn = *rq.g.conn;
    const std::int64_t cid = company.integer("id");
    const dates::Date today = today_of(rq);
    std::string asked =
        fmt::format("{}\n{}\n{}\n{:.17g}\n{:.17g}\n{}\n{}\n{}\n", year, o.paper,
                    o.employee_id ? std::to_string(*o.employee_id) : "", o.offset_x, o.offset_y,
                    o.app_name, dates::iso(today), reports::row_asked(company));
    for (const auto& letter : o.copies)
        asked += letter + ",";
    const reports::OwnWrites before = reports::before_own_writes(conn);
    bool figured = false;
    const auto draw = [&] {
        figured = true;
        Drawn d;
        o.warnings = &d.cut;
        d.pdf = w2forms::copies_pdf(conn, company, year, o);
        o.warnings = nullptr;
        return d;
    };
    Drawn drawn;
    try {
        drawn = ch.full_ssn ? draw() : reports::while_standing(kept_copies(), conn, asked, draw);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return std::nullopt;
    }
    // said on the next page the user opens, beside the copies
    for (const auto& w : drawn.cut)
        rq.flash(w, "warning");
    const w2forms::Made was = w2forms::made(conn, cid, year);
    // what finishing a payroll of the year later asks about
    audit::log(conn, "w2",
               {.company_id = cid,
                .entity = "company",
                .entity_id = cid,
                .employee_id = ch.employee_id,
                .note = w2forms::copies_log_note(year),
                .commit = true});
    if (ch.full_ssn)
        audit::log(conn, "viewed",
                   {.company_id = cid,
                    .entity = "company",
                    .entity_id = cid,
                    .field = "ssn",
                    .note = fmt::format("W-2 copies with full SSNs for {}", year),
                    .commit = true});
    // Kept as made, so a later write is compared with what was handed out: copies drawn afresh,
    // or a making that changes what was made (a new day's, one person's first). Copies drawn as
    // before, on the data as it stood when they were kept, have nothing new to keep.
    if (figured || w2forms::made(conn, cid, year) != was)
        madeforms::keep_now(conn, cid, today);
    // The lines just written change nothing the copies are drawn from.
    if (!ch.full_ssn)
        reports::stands_after_own_writes(kept_copies(), conn, before, asked);
    return std::move(drawn.pdf);
}

web::Response back(web::Request& rq, int year) {
    return web::redirect(rq.url_for("reports.w2_file", {{"year", year}}));
}

web::Response w2_copies(web::Request& rq) {
    if (auto r = require_company(rq))
        return *r;
    const Get get = [&rq](const std::string& name) { return rq.args.get_or(name); };
    const int year = reports_w2file::year_of(get("year"), default_year(rq));
    Choices ch = read_choices(get);
    std::tie(ch.x, ch.y) = limited_offsets(get("w2_offset_x"), get("w2_offset_y"));
    const auto pdf = make_pdf(rq, ch, *rq.g.company, year);
    if (!pdf)
        return back(rq, year);
    return pdf_response(*pdf, file_name(year, ch.copies));
}

} // namespace

Choices read_choices(const Get& get) {
    Choices ch;
    for (const auto& [field, letter] :
         {std::pair<const char*, const char*>{"copy_B", "B"}, {"copy_C", "C"}, {"copy_state", "2"}})
        if (!get(field).empty())
            ch.copies.emplace_back(letter);
    if (ch.copies.empty())
        ch.copies = {"B", "C", "2"};
    ch.paper = get("w2_paper") == "preprinted" ? "preprinted" : "blank";
    const std::string emp = get("w2_employee");
    if (const auto id = numbers::read_id(emp))
        ch.employee_id = *id;
    ch.full_ssn = !get("full_ssn").empty();
    return ch;
}

std::optional<double> typed_offset(const std::string& typed) {
    const auto v = read_inches(typed);
    if (!v || !std::isfinite(*v) || *v < -1.0 || *v > 1.0)
        return std::nullopt;
    return *v == 0.0 ? 0.0 : *v; // never a negative zero
}

std::pair<double, double> limited_offsets(const std::string& x, const std::string& y) {
    const auto a = read_inches(x), b = read_inches(y);
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b))
        return {0.0, 0.0};
    const auto limit = [](double v) { return v == 0.0 ? 0.0 : std::clamp(v, -1.0, 1.0); };
    return {limit(*a), limit(*b)};
}

std::string file_name(int year, const std::vector<std::string>& copies) {
    std::string letters;
    for (const char* l : {"B", "C", "2"})
        if (std::find(copies.begin(), copies.end(), l) != copies.end())
            letters += l;
    return fmt::format("W2_{}_copies_{}.pdf", year, letters);
}

json copies_form(web::Request& rq, const db::Row& company, int year) {
    const auto kept = typed_form::take(rq, FORM);
    const auto typed = [&kept](const std::string& name) -> std::optional<std::string> {
        if (!kept)
            return std::nullopt;
        for (const auto& [k, v] : kept->fields)
            if (k == name)
                return v;
        return std::string();
    };
    const auto ticked = [&](const char* name, bool otherwise) {
        const auto v = typed(name);
        return v ? !v->empty() : otherwise;
    };
    std::string x_error, y_error;
    if (kept)
        for (const auto& s : kept->refused)
            (s == RIGHT_REFUSED ? x_error : y_error) = s;
    const auto offset = [&](const char* name) {
        if (const auto v = typed(name))
            return *v;
        return box_number(company.real(name));
    };
    json shared = json::array();
    for (const auto& s : reports::ssn_name_conflicts(*rq.g.conn, company, year))
        shared.push_back(s);
    return {{"copy_b", ticked("copy_B", false)},
            {"copy_c", ticked("copy_C", false)},
            {"copy_state", ticked("copy_state", false)},
            {"preprinted", typed("w2_paper").value_or("") == "preprinted"},
            {"full_ssn", ticked("full_ssn", false)},
            {"employee", typed("w2_employee").value_or("")},
            {"x", offset("w2_offset_x")},
            {"y", offset("w2_offset_y")},
            {"x_error", x_error},
            {"y_error", y_error},
            {"has_x_error", !x_error.empty()},
            {"has_y_error", !y_error.empty()},
            {"shared_ssns", shared},
            {"has_shared_ssns", !shared.empty()}};
}

web::Response copies_action(web::Request& rq, const Get& get, const db::Row& company, int year) {
    Choices ch = read_choices(get);
    const auto x = typed_offset(get("w2_offset_x")), y = typed_offset(get("w2_offset_y"));
    if (!x || !y) {
        std::vector<std::string> refused;
        if (!x)
            refused.emplace_back(RIGHT_REFUSED);
        if (!y)
            refused.emplace_back(DOWN_REFUSED);
        typed_form::Fields fields;
        for (const char* name : {"copy_B", "copy_C", "copy_state", "w2_paper", "w2_employee",
                                 "full_ssn", "w2_offset_x", "w2_offset_y"})
            fields.emplace_back(name, get(name)); // as typed, however long
        typed_form::keep(rq, FORM, fields, refused);
        rq.flash(NOT_MADE, "error");
        return back(rq, year);
    }
    ch.x = *x;
    ch.y = *y;
    const auto pdf = make_pdf(rq, ch, company, year);
    if (!pdf)
        return back(rq, year);
    // The offsets the print used, for the next one.
    db::in_write_transaction(*rq.g.conn, [&](db::Transaction& tx) {
        tx.execute("UPDATE companies SET w2_offset_x=?, w2_offset_y=? WHERE id=?",
                   {ch.x, ch.y, company.integer("id")});
    });
    return pdf_response(*pdf, file_name(year, ch.copies));
}

void register_routes(web::Blueprint& bp) {
    bp.route("/w2-copies", {"GET"}, "w2_copies", w2_copies);
}

} // namespace tw::views::reports_w2copies
