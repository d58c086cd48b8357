// What the tests of the forms that add a row share: the sentence of a form sent twice, the token
// a page draws its form with, and a case of the table each of them walks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <string>
#include <utility>
#include <vector>

#include "store/form_token.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"

namespace tw::testing_views::form_once_cases {

using Fields = std::vector<std::pair<std::string, std::string>>;
using Flashes = std::vector<std::pair<std::string, std::string>>;

inline std::string again(const std::string& what) {
    return "This " + what + " was just recorded; the form was sent twice, so it is recorded once.";
}

// The token of the first `form_token` field after `marker` on the page, or "" without one.
inline std::string token_after(const std::string& page, const std::string& marker) {
    const auto form_at = page.find(marker);
    if (form_at == std::string::npos)
        return "";
    const std::string name = "name=\"form_token\" value=\"";
    const auto at = page.find(name, form_at);
    return at == std::string::npos ? "" : page.substr(at + name.size(), 32);
}

// Two tabs of one browser after each posted the same form, and the answer each was given.
struct TwoTabs {
    std::vector<Browser> tabs;
    std::vector<Reply> answers;
};

// Posts `body` to `path` from two tabs of `b`, one after the other or released together; both
// posts leave with the cookie as it was before either answer came back.
inline TwoTabs post_from_two_tabs(const Browser& b, const std::string& path,
                                  const std::string& body, bool together) {
    TwoTabs out{{b, b}, {Reply{}, Reply{}}};
    if (together) {
        std::barrier start(2);
        std::vector<tw::testing::TestThread> threads;
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                out.answers[i] = out.tabs[i].post(path, body);
            });
        for (auto& t : threads)
            t.join();
    } else {
        for (std::size_t i = 0; i < 2; ++i)
            out.answers[i] = out.tabs[i].post(path, body);
    }
    return out;
}

// What both tabs were told.
inline Flashes flashes_of(RealApp& real, TwoTabs& sent) {
    Flashes said = real.flashes(sent.tabs[0]);
    for (auto& f : real.flashes(sent.tabs[1]))
        said.push_back(f);
    return said;
}

// Whether both tabs were told only `said` (one session folds a sentence told twice into one).
inline bool told_only(const Flashes& both, const std::pair<std::string, std::string>& said) {
    return !both.empty() &&
           std::all_of(both.begin(), both.end(), [&](const auto& f) { return f == said; });
}

// Posts `body` to `path` from two tabs of `b`, one after the other or released together, and
// gives back what both tabs were told.
inline Flashes sent_from_two_tabs(RealApp& real, const Browser& b, const std::string& path,
                                  const std::string& body, bool together) {
    TwoTabs sent = post_from_two_tabs(b, path, body, together);
    return flashes_of(real, sent);
}

// A file a form sends with its fields (multipart), under `field`.
struct File {
    std::string field, name, bytes;
};

struct Case {
    std::string what;   // the row, as the second answer names it
    std::string page;   // the page that draws the form
    std::string marker; // text of the page just before the form's token
    std::string post;   // where the form posts
    Fields fields;
    std::string rows; // counts the rows the form adds
    File file = {};   // the file the form sends, when it sends one
};

// Shows each case's page (twice: each showing has a token of its own), posts its form twice with
// the first token, and looks for one row and the second answer. The cases here send fields only.
// `first_says` asks a sentence of the first post too (a new payroll just opens its draft).
inline void posted_twice(RealApp& real, Browser& b, const std::vector<Case>& cases,
                         bool first_says = true) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shown = b.get(c.page);
        ASSERT_EQ(shown.status, 200) << shown.body.substr(0, 2000);
        const std::string token = token_after(shown.body, c.marker);
        ASSERT_TRUE(form_token::read(token)) << "no token after " << c.marker;
        EXPECT_NE(token_after(b.get(c.page).body, c.marker), token);
        real.flashes(b);

        const std::int64_t before = real.count(c.rows);
        std::string body;
        for (const auto& [k, v] : c.fields)
            body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        body += "&form_token=" + token;
        const auto first = b.post(c.post, body);
        EXPECT_EQ(first.status, 302) << first.body.substr(0, 2000);
        const Flashes added = real.flashes(b);
        EXPECT_TRUE(!first_says || !added.empty());
        for (const auto& [message, category] : added)
            EXPECT_NE(category, "error") << message;
        EXPECT_EQ(real.count(c.rows), before + 1);

        // The same form, the same token: nothing more, and said so.
        const auto second = b.post(c.post, body);
        EXPECT_EQ(second.status, 302);
        EXPECT_EQ(real.flashes(b), (Flashes{{again(c.what), "info"}}));
        EXPECT_EQ(real.count(c.rows), before + 1);
    }
}

} // namespace tw::testing_views::form_once_cases
