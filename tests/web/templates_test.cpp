// Template rendering: sections over empty text and missing values read as false, as pages expect.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <kainjow/mustache.hpp>
#include <unistd.h>

#include "core/box_text.hpp"
#include "core/text.hpp"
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

// The record converted as the pages were drawn before they were read in place, for the library
// that drew them: empty text and null false, figures as their boxes draw them.
kainjow::mustache::data library_data(const nlohmann::ordered_json& v) {
    namespace mu = kainjow::mustache;
    switch (v.type()) {
    case nlohmann::ordered_json::value_t::object: {
        mu::data d{mu::data::type::object};
        for (auto& [k, item] : v.items())
            d[k] = library_data(item);
        return d;
    }
    case nlohmann::ordered_json::value_t::array: {
        mu::data d{mu::data::type::list};
        for (auto& item : v)
            d.push_back(library_data(item));
        return d;
    }
    case nlohmann::ordered_json::value_t::string:
        if (v.get_ref<const std::string&>().empty())
            return mu::data(false);
        return mu::data(v.get_ref<const std::string&>());
    case nlohmann::ordered_json::value_t::boolean:
        return mu::data(v.get<bool>());
    case nlohmann::ordered_json::value_t::null:
        return mu::data(false);
    case nlohmann::ordered_json::value_t::number_float:
        return mu::data(box_text::text(v));
    default:
        return mu::data(v.dump());
    }
}

// Every template draws as the mustache library the pages were first drawn with drew it, byte
// for byte: lines left out around sections, names looked for outwards, dotted names found
// whole, values of every kind, changed marks and partials a value holds.
TEST(WebTemplates, DrawsAsTheMustacheLibraryDid) {
    using J = nlohmann::ordered_json;
    const J view = {
        {"t", true},
        {"f", false},
        {"s", "x<&>\"'y"},
        {"e", ""},
        {"n", nullptr},
        {"i", -42},
        {"u", 7u},
        {"d", 2.5},
        {"tiny", 1e-7},
        {"big", 1e15},
        {"zero", 0},
        {"o", J::object()},
        {"a", {{"b", {{"c", "abc"}}}, {"k", "ak"}}},
        {"l", J::array({"one", "", 3, false, true, J::array({1}), J::object()})},
        {"rows", J::array({{{"name", "r1"}, {"a", J::object()}, {"v", ""}},
                           {{"name", "r2"}, {"k", "own"}, {"v", "v2"}}})},
        {"none", J::array()},
        {"p", "[{{s}}|{{#t}}in{{/t}}]"},
        {"", "blank name"},
    };
    const std::vector<std::string> sources = {
        "plain text only",
        "{{s}} {{{s}}} {{&s}} {{ s }} {{{ s }}}",
        "[{{i}}][{{u}}][{{d}}][{{tiny}}][{{big}}][{{zero}}][{{n}}][{{e}}][{{t}}][{{o}}][{{l}}]",
        "{{#zero}}zero is text{{/zero}}{{#o}}empty record{{/o}}{{^none}}no rows{{/none}}",
        "{{#l}}({{.}}){{/l}}",
        "{{#l}}{{#.}}<{{.}}>{{/.}}{{^.}}-{{/.}}{{/l}}",
        "{{#s}}{{.}}{{/s}}{{#i}}{{.}}{{/i}}{{#d}}{{.}}{{/d}}",
        "{{a.b.c}} {{a.k}} {{a.b}} {{a.x}} {{a.}} {{.a}} {{a..b}} {{.}}",
        "{{#rows}}{{name}}:{{a.k}}:{{k}}:{{a.b.c}};{{/rows}}",
        "{{#a}}{{#b}}{{c}}{{k}}{{s}}{{/b}}{{/a}}",
        "a\n  {{#t}}\n  in\n  {{/t}}\nb\n",
        "a\n  {{#f}}\n  in\n  {{/f}}\nb\n",
        "a\n  {{^f}}\n  in\n  {{/f}}\nb\n",
        "a\n\t{{#rows}}\n  {{name}}\n\t{{/rows}}\nb",
        "{{#rows}}{{v}}{{/rows}}\n{{#rows}} {{/rows}} x\nend",
        "line\r\n  {{#t}}  \r\n\r  {{/t}}\rlast",
        "  {{! a comment }}\n  {{e}}\n{{#t}}\n{{/t}}",
        "x\n {{#t}}{{/t}} ",
        "{{#none}}never{{/none}}{{^rows}}never{{/rows}}{{^n}}n{{/n}}{{^e}}e{{/e}}{{^o}}o{{/o}}",
        "{{=<% %>=}}<% s %> {{s}} <%#t%>yes<%/t%><%={{ }}=%> {{{s}}}",
        "before {{> p}} {{> missing}} {{>s}} after",
        "{{}} {{#t}}{{#t}}deep {{s}}{{/t}}{{/t}}",
    };
    for (const auto& source : sources) {
        kainjow::mustache::mustache library(source);
        library.set_custom_escape([](const std::string& t) { return text::escape_html(t); });
        ASSERT_TRUE(library.is_valid()) << source;
        EXPECT_EQ(web::render_text(source, view), library.render(library_data(view))) << source;
    }
    for (const std::string bad : {"{{#a}}", "{{/a}}", "{{#a}}{{/b}}", "{{s", "{{=<% %>}}"})
        EXPECT_THROW(web::render_text(bad, view), std::runtime_error) << bad;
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
