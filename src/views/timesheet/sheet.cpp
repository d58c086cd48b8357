// The location hours sheet of the Timesheet: a week's workbook downloaded for one location (a
// supervisor only for their own), and a filled-in sheet uploaded back onto the Timesheet, its
// draft payrolls figured again.
#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "files/hours_sheet.hpp"
#include "security/users.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "views/timesheet/timesheet.hpp"
#include "web/security.hpp"

namespace tw::views::timesheet_views {

namespace {

using dates::Date;
using json = nlohmann::ordered_json;

// The most problem lines shown one by one after an upload.
constexpr std::size_t PROBLEMS_SHOWN = 12;

// The location as a part of a file name: ASCII letters, digits, blanks, ".", "_" and "-" only,
// at most 40 of them, no blank at either end.
std::string file_part(const std::string& location) {
    std::string kept;
    for (unsigned char c : location)
        if (std::isalnum(c) && c < 128)
            kept += static_cast<char>(c);
        else if (c == ' ' || c == '.' || c == '_' || c == '-')
            kept += static_cast<char>(c);
    kept = kept.substr(0, 40);
    const auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

web::Response sheet(web::Request& rq) {
    if (auto away = company_needed(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const auto days =
        timesheet::week_days(company, read_day(rq.args.get("week")).value_or(today_of(rq)));
    const std::string location = text::strip(rq.args.get_or("location"));
    const std::optional<users::SignedIn> who = security::signed_in(rq);
    if (const auto mine = users::scope_locations(conn, who);
        mine && std::find(mine->begin(), mine->end(), text::lower(location)) == mine->end()) {
        rq.flash("Choose one of your locations.", "error");
        return web::redirect(week_url(rq, days.front()));
    }
    const std::string part = file_part(location);
    const std::string name =
        "Hours " + dates::iso(days.front()) + (part.empty() ? "" : " - " + part) + ".xlsx";
    web::Response res;
    res.body = hours_sheet::workbook(conn, company, {days.begin(), days.end()}, location);
    res.set_header("Content-Type",
                   "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_header("Cache-Control", "no-store");
    return res;
}

web::Response import_sheet(web::Request& rq) {
    if (auto away = company_needed(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const auto& files = rq.files();
    const auto& form = rq.form();
    const std::string week = form.get_or("week"), location = form.get_or("location");
    const auto file = files.find("hours_file");
    if (file == files.end() || file->second.filename.empty()) {
        rq.flash("Choose the hours sheet file first.", "error");
    } else {
        try {
            const auto done = hours_sheet::import_sheet(
                conn, company, security::signed_in(rq), file->second.filename,
                file->second.read(hours_sheet::MAX_BYTES + 1));
            rq.flash("Hours sheet imported: " + text::counted(done.saved, "day") +
                         " put on the Timesheet.",
                     done.saved > 0 ? "success" : "warning");
            for (std::size_t i = 0; i < done.problems.size() && i < PROBLEMS_SHOWN; ++i)
                rq.flash(done.problems[i], "warning");
            if (done.problems.size() > PROBLEMS_SHOWN)
                rq.flash("... and " + std::to_string(done.problems.size() - PROBLEMS_SHOWN) +
                             " more lines that weren't used.",
                         "warning");
            // The import put the hours into the drafts; their previews are figured again here,
            // as after any other change of days.
            if (done.first)
                for (const auto& w : after_change(rq, *done.first, *done.last))
                    rq.flash(w, "warning");
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
        }
    }
    json values = json::object();
    if (!week.empty())
        values["week"] = week;
    if (!location.empty())
        values["location"] = location;
    return web::redirect(rq.url_for("timesheet.index", values));
}

} // namespace

void sheet_routes(web::Blueprint& bp) {
    bp.route("/sheet", {"GET"}, "sheet", sheet);
    bp.route("/import", {"POST"}, "import_sheet", import_sheet);
}

} // namespace tw::views::timesheet_views
