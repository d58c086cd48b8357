// The Dashboard's data folder banner answers here: the owner's choice is only recorded for the
// next start, which carries it out before the database is opened.
#include "views/main/main.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "core/log.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

// The cases each action fits.
const std::map<std::string, std::set<std::string>> ACCEPTED = {
    {"move", {"move"}}, {"use_real", {"use_real", "choose"}}, {"use_literal", {"choose"}}};

// Only the first two actions are tested by name, so whatever else arrives gets the last sentence;
// that holds because the caller has already matched the action against ACCEPTED, which leaves only
// use_literal. The text is a verb phrase without a full stop, since it is set after both "at the
// next start," and "will".
std::string describe(const std::string& action, const std::string& literal,
                     const std::string& real) {
    if (action == "move")
        return "move the payroll data from " + literal + " to " + real +
               " (copied and checked; the originals kept as *.moved)";
    if (action == "use_real")
        return "use the payroll data in " + real + "; the copy in " + literal +
               " is kept, renamed to *.not-used-<date>";
    return "keep the payroll data Tallyworth uses now and move it from " + literal + " to " + real +
           "; the data that was in " + real + " is kept, renamed to *.not-used-<date>";
}

// The company id is left unset when no company is open, so the choice is still recorded without
// one.
void history(web::Request& rq, const std::string& note) {
    audit::Entry e;
    if (rq.g.company)
        e.company_id = rq.g.company->integer("id");
    e.entity = "data_location";
    e.note = note;
    e.commit = true;
    audit::log(*rq.g.conn, "datafolder", e);
}

web::Response data_folder_choice(web::Request& rq) {
    // Both the banner lookup and the history entry dereference the connection, so this has to come
    // first.
    if (!rq.g.conn)
        throw web::HttpError(403);
    const auto& sv = rq.app.services;
    const std::string back = rq.url_for("main.dashboard") + "#auto-data_location";
    std::optional<json> banner;
    // The case and both paths are worked out afresh on each post and never read from the form, so
    // a page left open while the folders changed is judged by their present state.
    if (sv.folder_notice)
        banner = sv.folder_notice(rq.app, rq.app.db_path(), *rq.g.conn);
    const std::string action = rq.form().get_or("action");
    // The is_object test protects the reads below: value() throws on JSON that isn't an object.
    if (!banner || !banner->is_object() || banner->empty()) {
        rq.flash("Nothing to change: Tallyworth already uses the folder named in "
                 "data_location.txt.",
                 "info");
        return web::redirect(back);
    }
    const std::string kase = banner->value("case", std::string());
    const std::string literal = banner->value("literal", std::string());
    const std::string real = banner->value("real", std::string());
    // Cancel is not in ACCEPTED and is open to every case, so it must be handled before the
    // lookup.
    if (action == "cancel") {
        try {
            if (sv.save_location_choice)
                sv.save_location_choice("", literal, real);
        } catch (const std::exception&) {
            // A missing file is no error, and neither is one that can't be removed now: the
            // next start drops a choice that no longer fits.
            tw::log_ignored("Clearing the saved data folder choice");
        }
        history(rq, "Data folder choice cancelled (nothing was moved or renamed)");
        rq.flash("Cancelled. Nothing was moved or renamed.", "success");
        return web::redirect(back);
    }
    auto fits = ACCEPTED.find(action);
    // The end() test must come before fits->second is read. With case "choose", use_real and
    // use_literal pass but move is refused; with case "move", only move passes.
    if (fits == ACCEPTED.end() || !fits->second.count(kase) || !sv.save_location_choice) {
        rq.flash("That choice doesn't fit the folders as they are now. Nothing was changed.",
                 "error");
        return web::redirect(back);
    }
    // Saving comes before the history entry, so a choice that couldn't be written leaves no record
    // of having been made. Only system errors are answered here; other exceptions pass through.
    try {
        sv.save_location_choice(action, literal, real);
    } catch (const std::system_error& e) {
        rq.flash(std::string("The choice couldn't be saved next to data_location.txt (") +
                     e.code().message() +
                     "). Click Quit at the top, then Quit Tallyworth, and run Setup.bat /location "
                     "instead.",
                 "error");
        return web::redirect(back);
    }
    const std::string what = describe(action, literal, real);
    history(rq, "Data folder chosen on the Dashboard: at the next start, " + what);
    rq.flash("Saved. At the next start Tallyworth will " + what +
                 ". Click Quit at the top, then Quit Tallyworth, and start Tallyworth again.",
             "success");
    return web::redirect(back);
}

} // namespace

void data_folder_routes(web::Blueprint& bp) {
    bp.route("/data-folder", {"POST"}, "data_folder_choice", data_folder_choice);
}

} // namespace tw::views::main
