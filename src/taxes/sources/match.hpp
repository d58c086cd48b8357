// The text patterns the publications are read with: ICU's engine over Unicode text (so \s takes
// the no-break space and \w any letter), each match held to a limit on its steps and its
// backtracking memory, so a document of any size or shape costs a bounded effort and never
// takes the program down.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "taxes/sources/fetcher.hpp"

namespace tw::official_sources {

// A pattern gave up at its limit: the text is too long or too tangled to read.
class MatchLimit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One match: the whole matched text first, then each group (empty when it took no part).
struct Match {
    std::vector<std::string> groups;
    const std::string& operator[](std::size_t i) const { return groups.at(i); }
};

enum class Case { sensitive, ignored };

// The first match of `pattern` anywhere in `text`, or nothing.
std::optional<Match> find_first(const std::string& pattern, std::string_view text,
                                Case c = Case::sensitive);
// Every match, left to right, none overlapping.
std::vector<Match> find_all(const std::string& pattern, std::string_view text,
                            Case c = Case::sensitive);
// Whether the pattern matches anywhere.
bool contains(const std::string& pattern, std::string_view text, Case c = Case::sensitive);
// Whether the pattern matches from the text's start (the rest may follow).
std::optional<Match> match_start(const std::string& pattern, std::string_view text);
// Every match replaced by `replacement`, in which $1 stands for the first group.
std::string replace_every(const std::string& pattern, std::string_view text,
                          const std::string& replacement);

} // namespace tw::official_sources

namespace tw::official_sources {

// Runs a parser of the document named `source` ("Publication 15-T"), so that a failure of its
// own reading (a number that doesn't read, a pattern at its limit) reaches the caller as the
// SourceError "<source>: the document could not be read." like every other failure of a
// parser, never as another kind of error that would stop the whole check.
template <class F> auto reading(const char* source, F&& parse) -> decltype(parse()) {
    try {
        return parse();
    } catch (const MatchLimit&) {
        throw SourceError(std::string(source) + ": the document could not be read.");
    } catch (const std::invalid_argument&) {
        throw SourceError(std::string(source) + ": the document could not be read.");
    }
}

// The value of a run of ASCII digits ("2027"); std::invalid_argument when it is not one.
int whole(std::string_view digits);

// A printed amount ("$1,500", "1,500.00") as whole dollars; std::invalid_argument when it is no
// amount, has cents, or is out of any tax figure's range (below 0 or from a billion on).
int whole_dollars(std::string_view printed);

} // namespace tw::official_sources
