// Checks a page's "Suggest a strong password" buttons: each names password boxes the page holds,
// and the page loads the script that fills them.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tw::testing_views {

// How many suggestion buttons the page offers; every box a button names must be a password box.
inline int suggest_buttons(const std::string& body) {
    static const std::regex BUTTON(
        R"re(<button type="button"[^>]*data-suggest-for="([^"]*)"[^>]*>Suggest a strong password</button>)re");
    int n = 0;
    for (std::sregex_iterator it(body.begin(), body.end(), BUTTON), end; it != end; ++it) {
        ++n;
        std::string ids = (*it)[1];
        std::size_t start = 0;
        while (start <= ids.size()) {
            auto comma = ids.find(',', start);
            std::string id = ids.substr(start, comma == std::string::npos ? comma : comma - start);
            std::regex box("<input type=\"password\"[^>]* id=\"" + id + "\"");
            EXPECT_TRUE(std::regex_search(body, box)) << "no password box " << id;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    if (n > 0) {
        EXPECT_NE(body.find("<script src=\"/static/passphrase.js\"></script>"), std::string::npos);
    }
    return n;
}

} // namespace tw::testing_views
