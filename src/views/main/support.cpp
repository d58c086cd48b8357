// The support page: a support file, e-mailed to the maker over the company's own mail settings
// or downloaded to attach to an e-mail of the person's own.
#include "views/main/main.hpp"

#include <ctime>
#include <filesystem>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "output/mail/mailer.hpp"
#include "output/support.hpp"
#include "platform/build_info.hpp"
#include "tw/version.hpp"
#include "web/frame_hooks.hpp"

namespace tw::views::main {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

inline constexpr std::size_t MAX_WHAT = 5000;

web::Response page(web::Request& rq, const std::string& what, bool can_email) {
    return rq.render("support.html", {{"title", "Send to support"},
                                      {"what", what},
                                      {"can_email", can_email},
                                      {"support_email", web::SUPPORT_EMAIL},
                                      {"support_url", rq.url_for("main.support")},
                                      {"help_url", rq.url_for("main.help_page")}});
}

web::Response not_sent(web::Request& rq, const std::string& why, const std::string& what,
                       bool can_email) {
    rq.flash("The email wasn't sent: " + why +
                 " Click Download the support file and attach it to an email to " +
                 web::SUPPORT_EMAIL + " instead.",
             "error");
    return page(rq, what, can_email);
}

bool line_break(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

web::Response support(web::Request& rq) {
    const std::string what =
        text::truncate(rq.method == "POST" ? rq.form().get_or("what") : std::string(), MAX_WHAT);
    const bool can_email = rq.g.company && mailer::smtp_ready(*rq.g.company).empty();
    if (rq.method != "POST")
        return page(rq, what, can_email);
    if (!rq.g.conn)
        throw web::HttpError(403);
    const std::string db_path = rq.app.db_path();
    const std::string folder = fs::absolute(db_path).parent_path().string();
    const support::About about{tw::kVersion, rq.app.config.build_kind, build_info::BUILT_AT(),
                               folder};
    const std::time_t now = tw::clock::seconds_now();
    auto [file_name, zip] = support::package(*rq.g.conn, about, what, now);
    if (rq.form().get_or("action") == "email" && can_email) {
        const std::string name = rq.g.company->text("name");
        std::string typed = text::strip_spaces(what);
        const std::string body =
            support::mask(typed.empty() ? std::string("(nothing typed)") : typed) +
            "\n\nFrom: " + name + "\nTallyworth " + tw::kVersion +
            "\n\nThe support file is attached (no employee names, SSNs, pay or bank numbers are "
            "in it).";
        try {
            // A header never carries a line break: it could add headers of its own.
            if (line_break(name))
                throw mailer::EmailError("The company name holds a line break, so it can't be "
                                         "put in the subject.");
            mailer::send_files(*rq.g.conn, *rq.g.company, web::SUPPORT_EMAIL,
                               "Tallyworth support: " + (name.empty() ? "a customer" : name), body,
                               {{file_name, zip, "application", "zip"}});
        } catch (const mailer::EmailError& e) {
            return not_sent(rq, e.what(), what, can_email);
        } catch (const std::invalid_argument& e) {
            // The mailer refuses a header holding a line break (a From name, say).
            return not_sent(rq, e.what(), what, can_email);
        }
        rq.flash(std::string("Sent to ") + web::SUPPORT_EMAIL +
                     ". Alderbrook Software Group will answer by email.",
                 "success");
        return web::redirect(rq.url_for("main.help_page"));
    }
    web::Response r;
    r.body = std::move(zip);
    r.set_header("Content-Type", "application/zip");
    r.set_header("Content-Disposition", "attachment; filename=\"" + file_name + "\"");
    r.set_header("Cache-Control", "no-store");
    return r;
}

} // namespace

void support_routes(web::Blueprint& bp) {
    bp.route("/help/support", {"GET", "POST"}, "support", support);
}

} // namespace tw::views::main
