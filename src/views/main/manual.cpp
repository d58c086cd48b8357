// The User's Manual and the Startup Guide: read as pages, downloaded or printed as PDFs, and the
// screenshots they show.
#include "views/main/main.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "output/guide.hpp"
#include "store/db.hpp"
#include "tw/version.hpp"
#include "views/shared/pages.hpp"
#include "web/security.hpp"

namespace tw::views::main {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

bool is_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("A file of the docs folder could not be read.");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string image_prefix(web::Request& rq) {
    // The address of a picture named "x", without the name.
    std::string prefix = rq.url_for("main.guide_image", {{"name", "x"}});
    prefix.pop_back();
    return prefix;
}

// Shown in the browser when `print` is given and not empty, else saved as a download.
web::Response pdf_answer(web::Request& rq, const std::string& path, const std::string& name) {
    const bool show = !rq.args.get_or("print").empty();
    return pdf_response(read_whole(path), "\"" + name + "\"", show);
}

// Every "More in the User's Manual" link of the field help leads here, so a build that ships
// without the manual still answers with where help is, not with the error page.
web::Response manual_missing(web::Request& rq) {
    const bool support = rq.app.router.has_endpoint("main.support") &&
                         !rq.session.sign_in().needs_pw && security::can_open(rq, "main.support");
    return rq.render("help_guide.html",
                     {{"title", "User's Manual"},
                      {"missing", true},
                      {"help_url", rq.url_for("main.help_page")},
                      {"support_url", support ? rq.url_for("main.support") : std::string()}});
}

web::Response setup_guide(web::Request& rq) {
    std::string text;
    if (is_file(guide::doc_path(guide::MD)))
        text = read_whole(guide::doc_path(guide::MD));
    else if (!is_file(guide::doc_path(guide::SRC)))
        return manual_missing(rq);
    else
        text = guide::expand(read_whole(guide::doc_path(guide::SRC)), tw::kVersion,
                             rq.app.config.build_date);
    const auto html = guide::to_html(text, image_prefix(rq), guide::section_numbers(text));
    return rq.render("help_guide.html", {{"title", "User's Manual"},
                                         {"body", html.body},
                                         {"toc", html.toc},
                                         {"guide_pdf", guide::pdf_available()},
                                         {"pdf_url", rq.url_for("main.setup_guide_pdf")}});
}

web::Response startup_guide(web::Request& rq) {
    const std::string path = guide::doc_path(guide::STARTUP_MD);
    if (!is_file(path))
        throw web::HttpError(404);
    const auto html = guide::to_html(read_whole(path), image_prefix(rq));
    return rq.render("help_startup.html",
                     {{"title", "Startup Guide"},
                      {"body", html.body},
                      {"toc", html.toc},
                      {"startup_pdf", is_file(guide::doc_path(guide::STARTUP_PDF))},
                      {"pdf_url", rq.url_for("main.startup_guide_pdf")}});
}

web::Response setup_guide_pdf(web::Request& rq) {
    if (!guide::pdf_available())
        throw web::HttpError(404);
    const std::string path = guide::pdf_file(fs::path(rq.app.db_path()).parent_path().string(),
                                             tw::kVersion, rq.app.config.build_date);
    return pdf_answer(rq, path, guide::PDF);
}

web::Response startup_guide_pdf(web::Request& rq) {
    const std::string path = guide::doc_path(guide::STARTUP_PDF);
    if (!is_file(path))
        throw web::HttpError(404);
    return pdf_answer(rq, path, guide::STARTUP_PDF);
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

void manual_routes(web::Blueprint& bp) {
    bp.route("/help/guide", {"GET"}, "setup_guide", setup_guide);
    bp.route("/help/startup", {"GET"}, "startup_guide", startup_guide);
    bp.route("/help/startup.pdf", {"GET"}, "startup_guide_pdf", startup_guide_pdf);
    bp.route("/help/guide.pdf", {"GET"}, "setup_guide_pdf", setup_guide_pdf);
    bp.route("/help/guide/images/<name>", {"GET"}, "guide_image", guide_image);
}

} // namespace tw::views::main
