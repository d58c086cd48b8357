// Every way through the pages a message, a page or the manual names ("Company Setup > Paper
// checks", "Setup > Tax tables > View > Edit as a new version") exists: its first step is a link
// of the menu at the top of every page (its Setup opens the Setup menu), and each later step is a
// heading, link, button or box of the page the step before leads to, as the program draws it for
// a company with payrolls: a link is followed, so the step after it is looked for on
// the page it opens. The messages are the program's string literals, read from its sources; the
// pages' own words from the templates; the manual's from its sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "output/demo_company.hpp"
#include "output/guide/buttons.hpp"
#include "support/real_app.hpp"
#include "support/source_dir.hpp"
#include "taxes/sources/readers.hpp"
#include "views/main/main.hpp"
#include "web/frame_hooks.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A heading, link, button, box label, fold or column of a page as drawn: its words, and where a
// link leads.
struct Label {
    std::string text, href;
};

// The text of `html` as a person reads it: tags dropped, references read, white space one blank,
// trimmed, a leading section number "3. " dropped.
std::string inner_words(const std::string& html) {
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const auto end = html.find('>', i);
            i = end == std::string::npos ? html.size() : end + 1;
            text += ' ';
            continue;
        }
        text += html[i++];
    }
    text = official_sources::decode_references(text);
    std::string out;
    for (char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (out.size() > 3 && std::isdigit(static_cast<unsigned char>(out[0])) && out[1] == '.' &&
        out[2] == ' ')
        out.erase(0, 3);
    return out;
}

// The value of attribute `name` in a start tag, references read; empty without one.
std::string attribute(const std::string& tag, const std::string& name) {
    const auto at = tag.find(" " + name + "=\"");
    if (at == std::string::npos)
        return {};
    const auto from = at + name.size() + 3;
    return official_sources::decode_references(tag.substr(from, tag.find('"', from) - from));
}

// Every label of a drawn page.
std::vector<Label> labels_of(const std::string& html) {
    std::vector<Label> out;
    for (const std::string tag : {"a", "button", "h1", "h2", "h3", "h4", "summary", "legend",
                                  "label", "th", "caption", "strong", "option", "dt"}) {
        for (auto at = html.find("<" + tag); at != std::string::npos;
             at = html.find("<" + tag, at + 1)) {
            const char after = at + tag.size() + 1 < html.size() ? html[at + tag.size() + 1] : 0;
            if (after != ' ' && after != '>')
                continue;
            const auto gt = html.find('>', at);
            const auto close = gt == std::string::npos ? gt : html.find("</" + tag + ">", gt);
            if (close == std::string::npos)
                continue;
            const std::string inside = html.substr(gt + 1, close - gt - 1);
            Label l{inner_words(inside), ""};
            if (tag == "a") {
                l.href = attribute(html.substr(at, gt - at), "href");
            } else if (const auto link = html.rfind("<a ", at); link != std::string::npos) {
                // Words inside a link lead where it does: "<a><strong>Tax tables</strong>…".
                const auto ended = html.rfind("</a>", at);
                if (ended == std::string::npos || ended < link)
                    l.href = attribute(html.substr(link, html.find('>', link) - link), "href");
            }
            if (l.text.size() < 2)
                continue;
            // A box's own words before the box: "Time zone <select>…".
            if (const std::string own = inner_words(inside.substr(0, inside.find('<')));
                own.size() >= 2 && own != l.text)
                out.push_back({own, l.href});
            // A heading's detail in parentheses after it, "Pay from before Tallyworth (2027)":
            // the words before name it too.
            if (const auto paren = l.text.rfind(" (");
                paren != std::string::npos && paren > 0 && l.text.back() == ')')
                out.push_back({l.text.substr(0, paren), l.href});
            out.push_back(std::move(l));
        }
    }
    // A form's buttons written as inputs.
    for (auto at = html.find("<input"); at != std::string::npos; at = html.find("<input", at + 1)) {
        const std::string tag = html.substr(at, html.find('>', at) - at);
        if (attribute(tag, "type") == "submit" && attribute(tag, "value").size() >= 2)
            out.push_back({attribute(tag, "value"), ""});
    }
    return out;
}

// Menus of other programs that messages name, as they stand.
const std::set<std::string> OTHER_PROGRAMS = {
    "file > save as > excel workbook",         // Excel
    "file > utilities > import > iif files",   // QuickBooks Desktop
    "file > utilities > import",               // QuickBooks Desktop
    "settings > import data > journal entries" // QuickBooks Online
};

// The words of a template as a person reads them: tags and placeholders dropped, entities read,
// one text per line (a path never runs over two).
std::vector<std::string> page_words(const std::string& html) {
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<' || html.compare(i, 2, "{{") == 0) {
            const bool tag = html[i] == '<';
            const auto end = html.find(tag ? ">" : "}}", i);
            i = end == std::string::npos ? html.size() : end + (tag ? 1 : 2);
            continue;
        }
        text += html[i++];
    }
    for (const auto& [entity, ch] :
         std::vector<std::pair<std::string, std::string>>{{"&gt;", ">"},
                                                          {"&lt;", "<"},
                                                          {"&#39;", "'"},
                                                          {"&rsquo;", "'"},
                                                          {"&quot;", "\""},
                                                          {"&amp;", "&"}})
        for (auto e = text.find(entity); e != std::string::npos; e = text.find(entity, e + 1))
            text.replace(e, entity.size(), ch);
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

// The manual's lines with its bold marks dropped: "**Reports > Payroll register**".
std::vector<std::string> manual_words(const std::string& md) {
    std::vector<std::string> out;
    std::istringstream lines(md);
    for (std::string line; std::getline(lines, line);) {
        for (auto at = line.find("**"); at != std::string::npos; at = line.find("**", at))
            line.erase(at, 2);
        out.push_back(line);
    }
    return out;
}

bool capital(char c) {
    return std::isupper(static_cast<unsigned char>(c)) != 0;
}

// Whether `text` starts with `label` as written, but for the case of its first letter: a path
// capitalises each step ("Holidays > Holiday rules" for the page's link "holiday rules").
bool starts_with_step(const std::string& text, const std::string& label) {
    if (label.empty() || text.size() < label.size())
        return false;
    return std::tolower(static_cast<unsigned char>(text[0])) ==
               std::tolower(static_cast<unsigned char>(label[0])) &&
           text.compare(1, label.size() - 1, label, 1) == 0;
}

// The longest label of `labels` that `text` starts with, as written, ending there; none when no
// label fits. Of two the same, a link.
const Label* longest_start(const std::string& text, const std::vector<Label>& labels) {
    const Label* best = nullptr;
    for (const auto& l : labels) {
        if (!starts_with_step(text, l.text) ||
            (text.size() > l.text.size() &&
             std::isalnum(static_cast<unsigned char>(text[l.text.size()]))))
            continue;
        if (!best || l.text.size() > best->text.size() ||
            (l.text.size() == best->text.size() && best->href.empty() && !l.href.empty()))
            best = &l;
    }
    return best;
}

// The program over a company with payrolls, its employees paid this year before Tallyworth, on
// 02/20/2026, and a browser signed in as the owner that opens its pages as a person clicks them.
class Pages : public ::testing::Test {
protected:
    const tw::clock::testing::Scope on_day{"2026-02-20T10:00:00", true};
    testing_views::RealApp a;
    testing_frame::Browser owner;
    std::map<std::string, std::string> drawn; // address -> page

    void SetUp() override {
        {
            auto conn = db::connect(a.db_path);
            const auto id = seed::create_demo_company(conn, dates::parse_date("2026-02-13"));
            // A company of the owner's own (the demo leaves out the steps of pay from before
            // Tallyworth), whose year began with the old program's checks: the Dashboard leads
            // through entering the rest of the earlier pay.
            conn.execute("UPDATE payroll_runs SET run_type = 'imported' WHERE company_id = ? AND "
                         "pay_date < '2026-01-16'",
                         {id});
            conn.execute(
                "UPDATE companies SET is_demo = 0, paid_before_app = 'yes', feature_certified = 1 "
                "WHERE id = ?",
                {id});
            conn.commit();
        }
        owner = a.as();
    }
    // The page at `href` as drawn, redirects followed; empty when it doesn't open.
    const std::string& page(const std::string& href) {
        if (const auto it = drawn.find(href); it != drawn.end())
            return it->second;
        std::string at = href, body;
        for (int hops = 0; hops < 4; ++hops) {
            const auto r = owner.get(at);
            if (r.status == 302 || r.status == 303) {
                at = r.location();
                continue;
            }
            if (r.status == 200)
                body = r.body;
            break;
        }
        return drawn[href] = body;
    }
    std::string address(const char* endpoint) {
        return a.app->router.build(endpoint, nlohmann::json::object());
    }
};

// Every link of the top menu and of the Setup menu opens its page.
TEST_F(Pages, EveryMenuLinkOpensItsPage) {
    const auto menu = labels_of(page(address("main.dashboard")));
    for (const auto& m : web::main_menu()) {
        const std::string href = address(m.endpoint);
        EXPECT_TRUE(std::any_of(menu.begin(), menu.end(), [&](const Label& l) {
            return l.text == m.label && l.href == href;
        })) << m.label;
        EXPECT_FALSE(page(href).empty()) << m.label;
    }
    const auto setup = labels_of(page(address("main.setup_pages")));
    for (const auto& s : views::main::setup_menu()) {
        const std::string href = address(s.endpoint);
        EXPECT_TRUE(std::any_of(setup.begin(), setup.end(), [&](const Label& l) {
            return l.text == s.label && l.href == href;
        })) << s.label;
        EXPECT_FALSE(page(href).empty()) << s.label;
    }
}

TEST_F(Pages, EveryWayThroughThePagesAMessageNamesExists) {
    // The first steps: the top menu's links, as written.
    std::map<std::string, std::string> starts; // label -> its page
    for (const auto& m : web::main_menu())
        starts[m.label] = address(m.endpoint);
    ASSERT_TRUE(starts.count("Setup")) << "the top menu has a Setup";

    std::vector<std::string> wrong;
    int checked = 0;
    const auto check = [&](const std::string& file, const std::string& s) {
        for (auto at = s.find(" > "); at != std::string::npos; at = s.find(" > ", at + 3)) {
            // A way through the pages starts with a capitalised word right before " > " and
            // goes on with a capital or a number: "x > 0" in a query is none.
            if (at == 0 || !std::isalpha(static_cast<unsigned char>(s[at - 1])) ||
                at + 3 >= s.size() ||
                !(capital(s[at + 3]) || std::isdigit(static_cast<unsigned char>(s[at + 3]))))
                continue;
            // The two words before " > ": a path's first step is a capitalised name ("Tax
            // tables", "Company Setup"); words in small letters or in capitals are a query's
            // or prose.
            std::size_t word = at, words = 0;
            bool named = false;
            while (words < 2 && word > 0) {
                std::size_t w = word;
                while (w > 0 && s[w - 1] != ' ' && s[w - 1] != '(')
                    --w;
                if (w + 1 < word && capital(s[w]) && !capital(s[w + 1]))
                    named = true;
                // A path already checked from its first step.
                if (w >= 3 && s.compare(w - 3, 3, " > ") == 0) {
                    named = false;
                    break;
                }
                ++words;
                word = w > 0 ? w - 1 : 0;
                if (w == 0 || s[w - 1] != ' ')
                    break;
            }
            if (!named)
                continue;
            const std::string before = s.substr(0, at);
            std::string start;
            for (const auto& [l, href] : starts)
                if (l.size() > start.size() && before.size() >= l.size() &&
                    before.compare(before.size() - l.size(), l.size(), l) == 0 &&
                    (before.size() == l.size() || !std::isalnum(static_cast<unsigned char>(
                                                      before[before.size() - l.size() - 1]))))
                    start = l;
            const std::string shown = s.substr(at >= 40 ? at - 40 : 0, 100);
            if (start.empty()) {
                bool other = false;
                for (const auto& o : OTHER_PROGRAMS)
                    if (lower(s).find(o) != std::string::npos &&
                        lower(s).find(o) <= before.size() && lower(s).find(o) + o.size() > at)
                        other = true;
                if (!other)
                    wrong.push_back(file + ": no menu link is named so: \u2026" + shown);
                continue;
            }
            ++checked;
            // Each later step among what the page the step before opened draws; a step that
            // is no link (a heading, a box) leaves the next on the same page.
            std::string at_page = starts[start];
            std::size_t pos = at + 3;
            std::string walked = start;
            for (;;) {
                const std::string& body = page(at_page);
                if (body.empty()) {
                    wrong.push_back(file + ": " + walked + " opens no page: \u2026" + shown);
                    break;
                }
                const auto labels = labels_of(body);
                const Label* step = longest_start(s.substr(pos), labels);
                // A numbered section is named with or without its number: "4. Taxes".
                if (!step && pos + 3 < s.size() &&
                    std::isdigit(static_cast<unsigned char>(s[pos])) &&
                    s.compare(pos + 1, 2, ". ") == 0) {
                    pos += 3;
                    step = longest_start(s.substr(pos), labels);
                }
                if (!step) {
                    wrong.push_back(file + ": not on the page " + walked + " opens: \u2026" +
                                    shown);
                    break;
                }
                pos += step->text.size();
                walked += " > " + step->text;
                if (s.compare(pos, 3, " > ") != 0)
                    break;
                pos += 3;
                if (!step->href.empty() && step->href[0] == '/')
                    at_page = step->href;
            }
        }
    };
    for (const auto& entry : fs::recursive_directory_iterator(testing::source_path("/src"))) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp"))
            continue;
        const std::string file =
            fs::relative(entry.path(), testing::source_path("/src")).generic_string();
        for (const std::string& s : guide::literals(read(entry.path())))
            check(file, s);
    }
    for (const auto& entry :
         fs::directory_iterator(testing::source_path("/payroll_app/templates"))) {
        if (!entry.is_regular_file() || entry.path().extension() != ".html")
            continue;
        for (const std::string& s : page_words(read(entry.path())))
            check("templates/" + entry.path().filename().string(), s);
    }
    for (const char* manual : {"/docs/guide_src.md", "/docs/startup_src.md"})
        for (const std::string& s : manual_words(read(testing::source_path(manual))))
            check(manual, s);
    EXPECT_GT(checked, 20) << "the messages' ways through the pages were found";
    std::string all;
    for (const auto& w : wrong)
        all += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " ways through the pages that don't exist:\n"
                               << all;
}

} // namespace
} // namespace tw
