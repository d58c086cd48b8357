// What a page shows once an action that changes a form made or filed was refused: the tick its
// refusal names ('tick "<words>" beside the <button> button'), drawn as a box beside that button.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "web/templates.hpp"

namespace tw::testing_views {

inline std::string tick_of(const std::string& refusal) {
    const auto at = refusal.find("tick \"");
    const auto end = refusal.rfind("\" beside the ");
    return at == std::string::npos || end == std::string::npos || end < at
               ? std::string()
               : refusal.substr(at + 6, end - at - 6);
}

inline std::string button_of(const std::string& refusal) {
    const auto at = refusal.rfind("\" beside the ");
    const auto end = refusal.rfind(" button.");
    return at == std::string::npos || end == std::string::npos || end < at
               ? std::string()
               : refusal.substr(at + 13, end - at - 13);
}

// The page drawn after the refusal holds the box of the tick it names, in its words, and the
// button it names.
inline void expect_tick_drawn(const std::string& page, const std::string& refusal) {
    const std::string tick = tick_of(refusal);
    ASSERT_FALSE(tick.empty()) << "names no tick: " << refusal;
    EXPECT_NE(page.find("type=\"checkbox\" name=\"confirm_w2\" value=\"1\""), std::string::npos)
        << "no tick drawn for: " << refusal;
    EXPECT_NE(page.find(web::escape_html(tick)), std::string::npos)
        << "the tick's words aren't drawn: " << tick;
    const std::string button = web::escape_html(button_of(refusal));
    EXPECT_TRUE(page.find(">" + button + "<") != std::string::npos ||
                page.find(">" + button + " <") != std::string::npos)
        << "no " << button << " button";
}

// The same of a page that shows the refusal itself (drawn at once after the post): the tick and
// button named in its words, as the page escapes them, are drawn beside each other.
inline void expect_asked_tick_drawn(const std::string& page) {
    const std::string open = "tick &#34;", close = "&#34; beside the ";
    const auto at = page.find(open);
    const auto end = at == std::string::npos ? at : page.find(close, at);
    const auto stop = end == std::string::npos ? end : page.find(" button.", end);
    ASSERT_NE(stop, std::string::npos) << "the page shows no refusal naming a tick";
    const std::string tick = page.substr(at + open.size(), end - at - open.size());
    const std::string button = page.substr(end + close.size(), stop - end - close.size());
    EXPECT_NE(page.find("type=\"checkbox\" name=\"confirm_w2\" value=\"1\""), std::string::npos)
        << "no tick drawn";
    EXPECT_NE(page.find("<span>" + tick + "</span>"), std::string::npos)
        << "the tick's words aren't drawn: " << tick;
    EXPECT_TRUE(page.find(">" + button + "<") != std::string::npos ||
                page.find(">" + button + " <") != std::string::npos)
        << "no " << button << " button";
}

} // namespace tw::testing_views
