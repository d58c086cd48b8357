/*
 * Runs ICU regular expressions over UTF-8 text and returns the matches as independent UTF-8
 * strings. Each public search builds a Search, which takes its pattern from a cache shared by the
 * whole process and creates its own limited matcher. Any ICU failure while matching becomes a
 * MatchLimit, and the number readers at the end throw std::invalid_argument; the `reading` wrapper
 * turns both into a SourceError. A pattern that doesn't compile is a std::logic_error, which that
 * wrapper lets through.
 */
#include "taxes/sources/match.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "core/text.hpp"
#include "taxes/sources/readers.hpp"

namespace tw::official_sources {

namespace {

// Steps of the match engine (about milliseconds) and bytes of backtracking memory one search
// may take: far above what a publication's patterns need.
constexpr int32_t TIME_LIMIT = 5000;
constexpr int32_t STACK_LIMIT = 8 * 1024 * 1024;

// The returned reference outlives the lock because entries are never removed and each pattern sits
// behind its own pointer; compiled ICU patterns are immutable, so threads can share them. The map
// is never deleted, which keeps it usable while the program shuts down. Every distinct pattern
// text adds an entry, including those built for a particular year.
const icu::RegexPattern& compiled(const std::string& pattern, Case c) {
    static auto* cache =
        new std::map<std::pair<std::string, bool>, std::unique_ptr<icu::RegexPattern>>();
    static std::mutex guard;
    std::lock_guard lock(guard);
    const auto key = std::make_pair(pattern, c == Case::ignored);
    auto it = cache->find(key);
    if (it == cache->end()) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(pattern), c == Case::ignored ? UREGEX_CASE_INSENSITIVE : 0,
            where, status));
        if (U_FAILURE(status) || !p)
            throw std::logic_error("bad text pattern: " + pattern);
        it = cache->emplace(key, std::move(p)).first;
    }
    return *it->second;
}

// The matcher refers to `text` without copying it. That is why `text` is declared first, so that
// it is built before the matcher and destroyed after it, and why a Search must not be moved once
// built.
struct Search {
    icu::UnicodeString text;
    std::unique_ptr<icu::RegexMatcher> m;

    Search(const std::string& pattern, std::string_view t, Case c)
        : text(icu::UnicodeString::fromUTF8(
              icu::StringPiece(t.data(), static_cast<int32_t>(t.size())))) {
        UErrorCode status = U_ZERO_ERROR;
        m.reset(compiled(pattern, c).matcher(text, status));
        if (m) {
            m->setTimeLimit(TIME_LIMIT, status);
            m->setStackLimit(STACK_LIMIT, status);
        }
        if (U_FAILURE(status) || !m)
            throw MatchLimit("the text reader could not be started");
    }

    static void check(UErrorCode status) {
        if (U_FAILURE(status))
            throw MatchLimit("the text is too long or too tangled to read");
    }

    bool next() {
        UErrorCode status = U_ZERO_ERROR;
        // The overload with a status is needed: a search stopped at its limit would otherwise look
        // like one that found nothing.
        const bool found = m->find(status);
        check(status);
        return found;
    }

    Match current() {
        Match out;
        UErrorCode status = U_ZERO_ERROR;
        // Group 0 is the whole match, so the bound is inclusive: a pattern with three groups gives
        // four strings. Call this only after a successful find or lookingAt, otherwise ICU sets an
        // error and check throws.
        for (int32_t g = 0; g <= m->groupCount(); ++g) {
            std::string s;
            m->group(g, status).toUTF8String(s);
            check(status);
            out.groups.push_back(std::move(s));
        }
        return out;
    }
};

} // namespace

std::optional<Match> find_first(const std::string& pattern, std::string_view text, Case c) {
    Search s(pattern, text, c);
    if (!s.next())
        return std::nullopt;
    return s.current();
}

std::vector<Match> find_all(const std::string& pattern, std::string_view text, Case c) {
    Search s(pattern, text, c);
    std::vector<Match> out;
    while (s.next())
        out.push_back(s.current());
    return out;
}

bool contains(const std::string& pattern, std::string_view text, Case c) {
    Search s(pattern, text, c);
    return s.next();
}

std::optional<Match> match_start(const std::string& pattern, std::string_view text) {
    Search s(pattern, text, Case::sensitive);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = s.m->lookingAt(status);
    Search::check(status);
    if (!found)
        return std::nullopt;
    return s.current();
}

std::string replace_every(const std::string& pattern, std::string_view text,
                          const std::string& replacement) {
    Search s(pattern, text, Case::sensitive);
    UErrorCode status = U_ZERO_ERROR;
    // ICU gives "$" and the backslash a special meaning in the replacement, so a literal one has
    // to be escaped by the caller.
    const icu::UnicodeString out =
        s.m->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
    Search::check(status);
    std::string r;
    out.toUTF8String(r);
    return r;
}

} // namespace tw::official_sources

namespace tw::official_sources {

int whole(std::string_view digits) {
    // Nine digits reach at most 999,999,999, which fits an int, so the sum below can't overflow.
    // "2027" builds up as 2, 20, 202, 2027.
    if (digits.empty() || digits.size() > 9)
        throw std::invalid_argument("not a whole number");
    int v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            throw std::invalid_argument("not a whole number");
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace tw::official_sources

namespace tw::official_sources {

int whole_dollars(std::string_view printed) {
    const double v = money(printed);
    // The range is tested in the negated form so that NaN, for which every comparison is false, is
    // rejected too. It also makes the cast below valid. The floor test refuses cents: 1500.5
    // differs from 1500.
    if (!(v >= 0 && v < 1e9) || v != std::floor(v))
        throw std::invalid_argument("not whole dollars");
    return static_cast<int>(v);
}

} // namespace tw::official_sources
