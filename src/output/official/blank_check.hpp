// A blank form the program has no built-in copy of, judged by the boxes its builder writes: the
// agency's fillable form of its kind (read from its title), for a year the program fills, not a
// draft, of the revision the program names for that year, with every box the builder fills on
// the page it expects, of the kind and with the on-states it needs. The form check judges its
// downloads so, and the owner's own copy added on Setup > Tax-table updates
// (form_updates::add_blank).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "output/official/forms.hpp"
#include "output/official/reading.hpp"

namespace tw::form_updates {

using Date = std::chrono::sys_days;

// The largest blank taken, and the most pages: the agencies' forms are far smaller.
inline constexpr std::size_t MAX_BLANK_BYTES = 10 * 1024 * 1024;
inline constexpr int MAX_BLANK_PAGES = 20;

// One phrase per box the builder writes for the year that the document lacks or has unfit
// ("the box f1_80[0] on page 1", "the check box c4_1[2] on page 3 with the state /3"), in the
// builder's order of pages and names; none when every box is there.
std::vector<std::string> missing_boxes(const std::string& kind, int year, const Document& doc);

struct Judgement {
    std::optional<int> year; // read from the title
    std::string revision, name;
    // The years the blank may serve: those it is good for that the program fills.
    std::vector<int> years;
    // "" when it can be used; else the reason as a phrase to end a sentence with ("it lacks
    // the boxes Tallyworth fills: ...").
    std::string reason;
};

// Judges an opened blank of the kind whose digest isn't known; `texts` are its pages' words.
Judgement judge(const std::string& kind, const Document& doc, const std::vector<std::string>& texts,
                Date today, const std::optional<std::string>& data_dir,
                const official_forms::Shelf& shelf = official_forms::shipped());

} // namespace tw::form_updates
