// Template rendering: sections over empty text and missing values read as false, as pages expect.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "web/application.hpp"
#include "web/templates.hpp"

namespace tw {
namespace {

TEST(WebTemplates, EmptyTextIsFalseForSectionsAndRendersAsNothing) {
    const std::string source = "[{{#a}}yes {{a}}{{/a}}{{^a}}none{{/a}}]";
    struct Case {
        nlohmann::ordered_json view;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"a", ""}}, "[none]"},      {{{"a", "x<"}}, "[yes x&lt;]"},
        {{{"a", nullptr}}, "[none]"}, {nlohmann::ordered_json::object(), "[none]"},
        {{{"a", false}}, "[none]"},   {{{"a", nlohmann::ordered_json::array()}}, "[none]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::render_text(source, c.view), c.expected) << c.view;
    EXPECT_EQ(web::render_text("<{{a}}>", {{"a", ""}}), "<>");
    EXPECT_EQ(web::render_text("{{#l}}({{.}}){{/l}}", {{"l", {"a", "", "b"}}}), "(a)()(b)");
}

} // namespace
} // namespace tw

// Page addresses come from the view record (url_for); only the frame's static files are named
// in a template, so moving a page never leaves a stale link behind.
TEST(WebTemplates, NoTemplateWritesAPageAddressByHand) {
    const std::regex written(R"re((href|action|formaction)="/(?!static/)[^"]*")re");
    const auto folder = std::filesystem::path(TW_SOURCE_DIR) / "payroll_app" / "templates";
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".html")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        ++read;
        std::smatch m;
        EXPECT_FALSE(std::regex_search(source, m, written))
            << entry.path().filename() << ": " << m.str();
    }
    EXPECT_GT(read, 10);
}

// A card kept in a template of its own is drawn in place, from the page's context; a name that
// leaves the templates folder, or partials including each other without end, are refused.
TEST(WebTemplates, PartialsAreDrawnInPlaceAndStayInTheTemplatesFolder) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("tw-partials-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto put = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
    };
    put("card.html", "<card>{{who}}{{> inner.html}}</card>");
    put("inner.html", "[{{n}}]");
    put("loop.html", "{{> loop.html}}");
    tw::web::Application app;
    app.template_folder = folder.string();
    const std::string page = tw::web::with_partials(app, "a {{> card.html}} b {{>inner.html}}");
    EXPECT_EQ(tw::web::render_text(page, {{"who", "x<"}, {"n", 3}}),
              "a <card>x&lt;[3]</card> b [3]");
    for (const std::string bad : {"{{> ../secret.html}}", "{{> sub/x.html}}", "{{> loop.html}}"})
        EXPECT_THROW(tw::web::with_partials(app, bad), std::runtime_error) << bad;
    std::filesystem::remove_all(folder);
}

// A template global is worked out only for a page whose template or layout names it, once per
// request however often the page (or the page's code) asks; a page's own value wins.
TEST(WebTemplates, AGlobalIsWorkedOutOnlyForAPageThatNamesItAndOncePerRequest) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("tw-globals-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto put = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
    };
    put("layout.html", "[{{{content}}}]{{#banner}}!{{/banner}}");
    put("card.html", "<{{card.n}}>");
    put("names.html", "{{#card}}{{n}}{{/card}}{{> card.html}}");
    put("plain.html", "nothing {{cards}} {{! card }} discard");
    tw::web::Application app;
    app.template_folder = folder.string();
    int cards = 0, banners = 0;
    app.template_globals["card"] = [&](tw::web::Request&) {
        ++cards;
        return nlohmann::ordered_json{{"n", 7}};
    };
    app.template_globals["banner"] = [&](tw::web::Request&) {
        ++banners;
        return nlohmann::ordered_json(true);
    };
    struct Case {
        const char* page;
        nlohmann::ordered_json view;
        std::string body;
        int cards;
    };
    const Case cases[] = {
        {"names.html", nlohmann::ordered_json::object(), "[7<7>]!", 1},
        {"plain.html", nlohmann::ordered_json::object(), "[nothing   discard]!", 0},
        {"names.html", {{"card", {{"n", 2}}}}, "[2<2>]!", 0},
    };
    for (const auto& c : cases) {
        cards = banners = 0;
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/";
        tw::web::Request rq(app, raw);
        EXPECT_EQ(rq.render(c.page, c.view).body, c.body) << c.page;
        EXPECT_EQ(rq.template_global("card"), (nlohmann::ordered_json{{"n", 7}}));
        EXPECT_EQ(cards, 1) << c.page; // by the page, or else by the call after it
        EXPECT_EQ(banners, 1) << c.page;
        EXPECT_TRUE(rq.template_global("unknown").is_null());
    }
    for (const auto& [tag, named] :
         std::vector<std::pair<std::string, bool>>{{"{{card}}", true},
                                                   {"{{ card }}", true},
                                                   {"{{{card}}}", true},
                                                   {"{{&card}}", true},
                                                   {"{{#card}}x{{/card}}", true},
                                                   {"{{^card}}x{{/card}}", true},
                                                   {"{{card.n}}", true},
                                                   {"{{cards}}", false},
                                                   {"{{! card}}", false},
                                                   {"{{discard}}", false},
                                                   {"card", false}})
        EXPECT_EQ(tw::web::names_value(tag, "card"), named) << tag;
    std::filesystem::remove_all(folder);
}

// A page that gives no title of its own is titled by its first heading, read as a person reads
// it; a title the page gives stands.
TEST(WebTemplates, APageWithoutATitleIsTitledByItsHeading) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("tw-titles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto put = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
    };
    put("layout.html", "<title>{{#title}}{{title}} · {{/title}}Tallyworth</title>");
    put("page.html", "<section><h1 id=\"h\">Pay for\n  <strong>{{who}}</strong> &amp; co</h1>"
                     "<h1>Second</h1></section>");
    put("bare.html", "<p>No heading</p>");
    tw::web::Application app;
    app.template_folder = folder.string();
    const struct {
        const char* page;
        nlohmann::ordered_json view;
        std::string body;
    } cases[] = {
        {"page.html",
         {{"who", "Ann <Lee>"}},
         "<title>Pay for Ann &lt;Lee&gt; &amp; co · Tallyworth</title>"},
        {"page.html", {{"who", "Ann"}, {"title", "Given"}}, "<title>Given · Tallyworth</title>"},
        {"bare.html", nlohmann::ordered_json::object(), "<title>Tallyworth</title>"},
    };
    for (const auto& c : cases) {
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/";
        tw::web::Request rq(app, raw);
        EXPECT_EQ(rq.render(c.page, c.view).body, c.body) << c.page;
    }
    std::filesystem::remove_all(folder);
}
