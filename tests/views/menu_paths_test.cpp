// Every way through the pages a message, a page or the manual names ("Company Setup > Paper
// checks", "Setup > Tax tables") exists: its first step is a link of the menu at the top of every
// page (its Setup opens the Setup menu), and each later step is a heading, link, button or box of
// the pages that step leads to. The messages are the program's string literals, read from its
// sources; the pages' words from the templates; the manual's from its sources.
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

#include "support/source_dir.hpp"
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

// The string literals of a C++ source, each run of adjacent literals joined as the compiler
// joins them; comments and character literals skipped.
std::vector<std::string> literals(const std::string& src) {
    std::vector<std::string> out;
    std::string cur;
    bool open = false;
    const auto close = [&] {
        if (open)
            out.push_back(cur);
        cur.clear();
        open = false;
    };
    for (std::size_t i = 0; i < src.size();) {
        const char c = src[i];
        if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        if (src.compare(i, 2, "/*") == 0) {
            const auto end = src.find("*/", i + 2);
            i = end == std::string::npos ? src.size() : end + 2;
            continue;
        }
        const bool word_before =
            i > 0 && (std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_');
        if (c == '\'') {
            if (word_before) { // a digit separator
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < src.size() && src[j] != '\'')
                j += src[j] == '\\' ? 2 : 1;
            close();
            i = j + 1;
            continue;
        }
        if (c == 'R' && !word_before && src.compare(i, 2, "R\"") == 0) {
            const auto paren = src.find('(', i + 2);
            const std::string delim = ")" + src.substr(i + 2, paren - i - 2) + "\"";
            const auto end = src.find(delim, paren);
            cur += src.substr(paren + 1, end - paren - 1);
            open = true;
            i = end + delim.size();
            continue;
        }
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < src.size() && src[j] != '"') {
                if (src[j] == '\\') {
                    cur += src.substr(j, 2);
                    j += 2;
                } else {
                    cur += src[j++];
                }
            }
            open = true;
            i = j + 1;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)))
            close();
        ++i;
    }
    close();
    return out;
}

// The words a template shows as a heading, link, button, box label, fold or column: text that
// starts right after the tag, up to the next tag, entities read and a leading "3. " dropped.
std::set<std::string> labels_of(const std::string& html) {
    std::set<std::string> out;
    for (const char* tag : {"<h1", "<h2", "<h3", "<h4", "<a ", "<button", "<summary", "<legend",
                            "<label", "<th", "<strong", "<option"}) {
        for (auto at = html.find(tag); at != std::string::npos; at = html.find(tag, at + 1)) {
            const auto gt = html.find('>', at);
            if (gt == std::string::npos)
                break;
            std::string text = html.substr(gt + 1, html.find('<', gt) - gt - 1);
            for (const auto& [entity, ch] : std::vector<std::pair<std::string, std::string>>{
                     {"&amp;", "&"}, {"&#39;", "'"}, {"&rsquo;", "'"}, {"&quot;", "\""}})
                for (auto e = text.find(entity); e != std::string::npos; e = text.find(entity))
                    text.replace(e, entity.size(), ch);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
                text.erase(0, 1);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
                text.pop_back();
            if (text.size() > 3 && std::isdigit(static_cast<unsigned char>(text[0])) &&
                text[1] == '.' && text[2] == ' ')
                text.erase(0, 3);
            // Words before a placeholder still name the place: "Pay from before Tallyworth
            // ({{year}})".
            if (const auto brace = text.find("{{"); brace != std::string::npos) {
                text.erase(brace);
                while (!text.empty() && (text.back() == ' ' || text.back() == '('))
                    text.pop_back();
            }
            if (text.size() >= 3)
                out.insert(lower(text));
        }
    }
    return out;
}

// The templates of the pages each menu link leads to, by its endpoint: what the step after it
// may name. A menu link without a line here fails the test, so a new page gets one.
const std::map<std::string, std::vector<std::string>>& PAGES() {
    static const std::map<std::string, std::vector<std::string>> pages = {
        {"main.dashboard", {"dashboard.html"}},
        {"employees.list_employees",
         {"employees.html", "employee_form.html", "prior.html", "prior_company.html",
          "prior_import.html", "prior_check.html", "employee_import.html"}},
        {"runs.list_runs", {"runs.html", "run_new.html", "run_edit.html"}},
        {"corrections.index", {"corrections.html", "correction_new.html"}},
        {"contractors.index", {"contractors.html", "contractor_form.html"}},
        {"certpay.index", {"certpay.html", "certpay_project.html", "certpay_week.html"}},
        {"reports.index", {"reports.html", "report.html", "accountant.html"}},
        {"taxpay.index",
         {"taxpay.html", "taxpay_setup.html", "taxpay_agencies.html", "taxpay_log.html",
          "taxpay_bank.html", "taxpay_returns.html", "taxpay_detail.html"}},
        {"owners.index", {"owners.html", "owner_detail.html", "owner_pay.html"}},
        {"timesheet.index", {"timesheet.html"}},
        {"timeoff.index", {"timeoff.html"}},
        {"timeclock.index",
         {"timeclock.html", "timeclock_menu.html", "timeclock_settings.html",
          "timeclock_builtin.html"}},
        {"holidays.index",
         {"holidays.html", "holidays_rules.html", "holidays_library.html",
          "holidays_birthday.html"}},
        {"calc.index", {"calculator.html"}},
        {"main.company_settings", {"company_settings.html"}},
        {"main.companies", {"companies.html"}},
        {"main.help_page", {"help.html"}},
        {"main.setup_pages", {"setup_pages.html"}},
        {"main.pay_groups", {"pay_groups.html"}},
        {"main.email_settings", {"email_settings.html"}},
        {"taxtables.index", {"taxtables.html", "taxtable_view.html", "taxtable_edit.html"}},
        {"taxtables.updates", {"taxtable_updates.html"}},
        {"users.index", {"users.html"}},
        {"history.index", {"history.html"}},
        {"settings.app_settings", {"settings.html"}},
        {"auth.security_settings", {"auth_security.html"}},
    };
    return pages;
}

// Menus of other programs that messages name, as they stand.
const std::set<std::string> OTHER_PROGRAMS = {
    "file > save as > excel workbook",         // Excel
    "file > utilities > import > iif files",   // QuickBooks Desktop
    "file > utilities > import",               // QuickBooks Desktop
    "settings > import data > journal entries" // QuickBooks Online
};

std::set<std::string> labels_of_pages(const std::string& endpoint) {
    std::set<std::string> out;
    const auto it = PAGES().find(endpoint);
    if (it == PAGES().end())
        return out;
    for (const auto& name : it->second) {
        const auto more = labels_of(read(testing::source_path("/payroll_app/templates/" + name)));
        out.insert(more.begin(), more.end());
    }
    return out;
}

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

// The longest label of `labels` that `text` starts with (case aside), or "".
std::string longest_start(const std::string& text, const std::set<std::string>& labels) {
    const std::string t = lower(text);
    std::string best;
    for (const auto& l : labels)
        if (l.size() > best.size() && t.compare(0, l.size(), l) == 0 &&
            (t.size() == l.size() || !std::isalnum(static_cast<unsigned char>(t[l.size()]))))
            best = l;
    return best;
}

TEST(MenuPaths, EveryMenuLinkHasItsPagesListedHere) {
    for (const auto& m : web::main_menu())
        EXPECT_TRUE(PAGES().count(m.endpoint)) << m.endpoint;
    for (const auto& s : views::main::setup_menu())
        EXPECT_TRUE(PAGES().count(s.endpoint)) << s.endpoint;
    for (const auto& [endpoint, templates] : PAGES())
        for (const auto& name : templates)
            EXPECT_TRUE(fs::exists(testing::source_path("/payroll_app/templates/" + name)))
                << endpoint << ": " << name;
}

TEST(MenuPaths, EveryWayThroughThePagesAMessageNamesExists) {
    // The first steps: the top menu's links; its Setup leads to the Setup menu's pages.
    std::map<std::string, std::set<std::string>> first; // label -> what may follow
    std::map<std::string, std::set<std::string>> setup_pages;
    std::string setup_label;
    for (const auto& m : web::main_menu()) {
        first[lower(m.label)] = labels_of_pages(m.endpoint);
        if (std::string_view(m.endpoint) == "main.setup_pages")
            setup_label = lower(m.label);
    }
    ASSERT_EQ(setup_label, "setup") << "the top menu has a Setup";
    for (const auto& s : views::main::setup_menu()) {
        first[setup_label].insert(lower(s.label));
        setup_pages[lower(s.label)] = labels_of_pages(s.endpoint);
    }
    std::set<std::string> starts;
    for (const auto& [label, next] : first)
        starts.insert(label);

    std::vector<std::string> wrong;
    int checked = 0;
    const auto check = [&](const std::string& file, const std::string& s) {
        {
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
                const std::string before = lower(s.substr(0, at));
                std::string start;
                for (const auto& l : starts)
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
                // Each later step among what the step before leads to.
                const std::set<std::string>* next = &first[start];
                const bool from_setup = start == "setup";
                std::size_t pos = at + 3;
                for (int depth = 0;; ++depth) {
                    // A numbered section is named with or without its number: "4. Taxes".
                    if (pos + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) &&
                        s.compare(pos + 1, 2, ". ") == 0)
                        pos += 3;
                    const std::string step = longest_start(s.substr(pos), *next);
                    if (step.empty()) {
                        wrong.push_back(file + ": \u2026" + shown);
                        break;
                    }
                    pos += step.size();
                    if (s.compare(pos, 3, " > ") != 0)
                        break;
                    pos += 3;
                    if (from_setup && depth == 0)
                        next = &setup_pages[step];
                }
            }
        }
    };
    for (const auto& entry : fs::recursive_directory_iterator(testing::source_path("/src"))) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp"))
            continue;
        const std::string file =
            fs::relative(entry.path(), testing::source_path("/src")).generic_string();
        for (const std::string& s : literals(read(entry.path())))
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
