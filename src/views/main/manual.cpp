// The User's Manual and the Startup Guide: read as pages, downloaded or printed as PDFs, and the
// screenshots they show.
#include "views/main/main.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/lexical_path.hpp"
#include "core/log.hpp"
#include "output/guide/builds.hpp"
#include "output/guide/files.hpp"
#include "output/guide/page.hpp"
#include "tw/version.hpp"
#include "views/shared/pages.hpp"
#include "web/help_text.hpp"
#include "web/security.hpp"

namespace tw::views::main {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    if (in)
        s << in.rdbuf();
    if (!in)
        throw web::HttpError(404);
    return s.str();
}

std::string image_prefix(web::Request& rq) {
    // The address of a picture named "x", without the name.
    std::string prefix = rq.url_for("main.guide_image", {{"name", "x"}});
    prefix.pop_back();
    return prefix;
}

json toc_view(const std::vector<guide::TocEntry>& toc) {
    json out = json::array();
    for (const auto& e : toc)
        out.push_back({{"level", e.level}, {"title", e.title}, {"anchor", e.anchor}});
    return out;
}

// Shown in the browser when `print` is given and not empty, else saved as a download.
web::Response pdf_answer(web::Request& rq, const std::string& path, const std::string& name) {
    const bool show = !rq.args.get_or("print").empty();
    return pdf_response(read_whole(path), "\"" + name + "\"", show);
}

// Every "More in the User's Manual" link of the field help leads here, so a build that ships
// without the manual (or with one that can't be read) still answers with where help is, not
// with the error page.
web::Response manual_missing(web::Request& rq, const std::string& problem = {}) {
    const bool support = rq.app.router.has_endpoint("main.support") &&
                         !rq.session.sign_in().needs_pw && security::can_open(rq, "main.support");
    return rq.render("help_guide.html",
                     {{"title", "User's Manual"},
                      {"missing", true},
                      {"problem", problem},
                      {"help_url", rq.url_for("main.help_page")},
                      {"support_url", support ? rq.url_for("main.support") : std::string()}});
}

web::Response setup_guide(web::Request& rq) {
    if (!guide::has_doc(guide::MD) && !guide::has_doc(guide::SRC))
        return manual_missing(rq);
    std::string text;
    try {
        text = guide::manual_text(manual_marks(rq.app.config.build_date));
    } catch (const std::exception& e) {
        log_ignored("Showing the User's Manual");
        return manual_missing(rq, e.what());
    }
    const auto page = guide::to_html(text, image_prefix(rq), guide::section_numbers(text));
    return rq.render("help_guide.html", {{"title", "User's Manual"},
                                         {"body", page.html},
                                         {"toc", toc_view(page.toc)},
                                         {"guide_pdf", guide::pdf_available()},
                                         {"pdf_url", rq.url_for("main.setup_guide_pdf")}});
}

web::Response startup_guide(web::Request& rq) {
    if (!guide::has_doc(guide::STARTUP_MD))
        throw web::HttpError(404);
    std::string text;
    try {
        text = guide::read_text(guide::doc_path(guide::STARTUP_MD));
    } catch (const std::exception&) {
        log_ignored("Showing the Startup Guide");
        throw web::HttpError(404);
    }
    const auto page = guide::to_html(text, image_prefix(rq));
    return rq.render("help_startup.html", {{"title", "Startup Guide"},
                                           {"body", page.html},
                                           {"toc", toc_view(page.toc)},
                                           {"startup_pdf", guide::has_doc(guide::STARTUP_PDF)},
                                           {"pdf_url", rq.url_for("main.startup_guide_pdf")}});
}

// The docs folder's PDF, else this version's copy in the data folder, built on the first
// download. A build that fails says so on the manual page rather than on the error page.
web::Response setup_guide_pdf(web::Request& rq) {
    if (!guide::pdf_available())
        throw web::HttpError(404);
    std::string path;
    try {
        const std::string data_dir = lexical_path::dirname(lexical_path::abspath(rq.app.db_path()));
        path = guide::pdf_file(data_dir, manual_marks(rq.app.config.build_date));
    } catch (const std::exception& e) {
        log_ignored("Building the User's Manual PDF");
        rq.flash(std::string("The User's Manual PDF couldn't be made: ") + e.what(), "error");
        return web::redirect(rq.url_for("main.setup_guide"));
    }
    return pdf_answer(rq, path, guide::PDF);
}

web::Response startup_guide_pdf(web::Request& rq) {
    if (!guide::has_doc(guide::STARTUP_PDF))
        throw web::HttpError(404);
    return pdf_answer(rq, guide::doc_path(guide::STARTUP_PDF), guide::STARTUP_PDF);
}

// Only a plain picture name from the list the docs folder holds: never a path.
web::Response guide_image(web::Request& rq) {
    const std::string name = rq.view_args.count("name") ? rq.view_args.at("name") : "";
    if (!guide::image_name_ok(name))
        throw web::HttpError(404);
    const fs::path folder = fs::path(guide::doc_path(guide::IMAGES));
    std::error_code ec;
    bool listed = false;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename() == name && entry.is_regular_file(ec)) {
            listed = true;
            break;
        }
    if (!listed)
        throw web::HttpError(404);
    web::Response r;
    r.body = read_whole((folder / name).string());
    r.set_header("Content-Type", guide::image_type(name));
    return r;
}

} // namespace

guide::Marks manual_marks(const std::string& build_date) {
    guide::Marks marks;
    marks.version = tw::kVersion;
    marks.build_date = build_date;
    for (const auto& [key, entry] : help_text::HELP())
        marks.fields.push_back({entry.label, entry.text, entry.anchor});
    for (const auto& [anchor, title] : help_text::SECTIONS())
        marks.sections.push_back({anchor, title});
    return marks;
}

void manual_routes(web::Blueprint& bp) {
    bp.route("/help/guide", {"GET"}, "setup_guide", setup_guide);
    bp.route("/help/startup", {"GET"}, "startup_guide", startup_guide);
    bp.route("/help/startup.pdf", {"GET"}, "startup_guide_pdf", startup_guide_pdf);
    bp.route("/help/guide.pdf", {"GET"}, "setup_guide_pdf", setup_guide_pdf);
    bp.route("/help/guide/images/<name>", {"GET"}, "guide_image", guide_image);
}

} // namespace tw::views::main
