/*
 * Turns a form kind and a day into the addresses where its current final form may be found. The
 * agency, file and number lookups read one static table, so a kind missing there gives an empty
 * result rather than an error. An IRS kind yields a single built address with no request made. A
 * Michigan kind has two years' forms pages read through the caller's fetcher, and a page that was
 * read yields a link or a built address. Where the page finally came from is checked before its
 * links are read.
 */
#include "output/official/sources.hpp"

#include <fmt/format.h>

#include <map>

#include "core/text.hpp"
#include "taxes/sources/readers.hpp"
#include "taxes/sources/sources.hpp"
#include "taxes/sources/urls.hpp"

namespace tw::form_updates {

namespace {

// A row sets one of irs_file and mi_number and leaves the other empty; candidate_urls picks its
// way by which one is there.
struct KindFacts {
    std::string agency;
    std::optional<std::string> irs_file, mi_number;
};

const std::map<std::string, KindFacts>& FACTS() {
    static const std::map<std::string, KindFacts> facts = {
        {"941", {"IRS", "f941", std::nullopt}},
        {"941sb", {"IRS", "f941sb", std::nullopt}},
        {"940", {"IRS", "f940", std::nullopt}},
        {"mi5080", {"Michigan Treasury", std::nullopt, "5080"}},
        {"mi5081", {"Michigan Treasury", std::nullopt, "5081"}},
    };
    return facts;
}

const KindFacts* facts_of(const std::string& kind) {
    const auto it = FACTS().find(kind);
    return it == FACTS().end() ? nullptr : &it->second;
}

// Whether the link names the form's file of that year: "/SUW/TY<year>/<number>.pdf" (letter
// case aside) followed by the end of the link or a query.
bool names_form(const std::string& link, int year, const std::string& number) {
    const std::string lower = text::lower(link);
    const std::string want = text::lower(fmt::format("/SUW/TY{}/{}.pdf", year, number));
    // A hit followed by other text, as in "5080.pdfx", doesn't end the search, since the wanted
    // path may come again later in the link. "/suw/ty2026/5080.pdf?rev=1" counts for 2026 and
    // 5080.
    for (std::size_t at = lower.find(want); at != std::string::npos;
         at = lower.find(want, at + 1)) {
        const std::size_t end = at + want.size();
        if (end == lower.size() || lower[end] == '?')
            return true;
    }
    return false;
}

} // namespace

// A kind added here needs its row in FACTS too, or candidate_urls returns an empty list for it,
// and one in LABELS, or label gives back the bare kind.
const std::vector<std::string>& KINDS() {
    static const std::vector<std::string> kinds = {"941", "941sb", "940", "mi5080", "mi5081"};
    return kinds;
}

const std::vector<std::pair<std::string, std::string>>& LABELS() {
    static const std::vector<std::pair<std::string, std::string>> labels = {
        {"941", "Form 941"},
        {"941sb", "Schedule B (Form 941)"},
        {"940", "Form 940"},
        {"mi5080", "Michigan Form 5080"},
        {"mi5081", "Michigan Form 5081"},
    };
    return labels;
}

std::string label(const std::string& kind) {
    for (const auto& [k, words] : LABELS())
        if (k == kind)
            return words;
    return kind;
}

std::string AGENCY(const std::string& kind) {
    const auto* f = facts_of(kind);
    return f ? f->agency : std::string();
}

std::optional<std::string> IRS_FILE(const std::string& kind) {
    const auto* f = facts_of(kind);
    return f ? f->irs_file : std::nullopt;
}

std::optional<std::string> MI_NUMBER(const std::string& kind) {
    const auto* f = facts_of(kind);
    return f ? f->mi_number : std::nullopt;
}

std::string MI_PDF_GUESS(int year, const std::string& number) {
    return fmt::format("https://{}/taxes/-/media/Project/Websites/taxes/Forms/SUW/TY{}/{}.pdf",
                       official_sources::MI_HOST, year, number);
}

const std::set<std::string>& AGENCY_HOSTS() {
    static const std::set<std::string> hosts = {"irs.gov", "www.irs.gov", "michigan.gov",
                                                "www.michigan.gov"};
    return hosts;
}

std::vector<Candidate> candidate_urls(const std::string& kind, std::chrono::sys_days today,
                                      official_sources::Fetcher& fetcher) {
    const int year = static_cast<int>(std::chrono::year_month_day(today).year());
    if (const auto file = IRS_FILE(kind))
        return {{official_sources::irs_urls(*file, year).current, std::nullopt}};
    const auto number = MI_NUMBER(kind);
    if (!number)
        return {};
    std::vector<Candidate> out;
    // A day in December 2026 tries the 2026 page, then the 2027 one, so next year's form is found
    // as soon as its page is up.
    for (const int y : {year, year + 1}) {
        const std::string page = official_sources::MI_FORMS(y);
        std::optional<std::string> found;
        try {
            const std::string& bytes = fetcher.get(page);
            // Links are read against the address the page finally came from; a page that
            // ended up on another site is not Michigan's page at all.
            const std::string reached =
                fetcher.final_url(page).empty() ? page : fetcher.final_url(page);
            // Leaving the round here also skips the built address, so a page that ended elsewhere
            // gives no candidate for its year.
            if (!agency_url(reached))
                continue;
            for (const auto& link : official_sources::page_links(bytes, reached)) {
                if (names_form(link, y, *number)) {
                    found = link;
                    break;
                }
            }
        } catch (const official_sources::Offline&) {
            // Caught ahead of SourceError so that being offline reaches the caller, and a
            // candidate already gathered for the first year is dropped with it.
            throw;
        } catch (const official_sources::SourceError&) {
            continue; // this year's page isn't there: no candidate for it
        }
        out.push_back({found ? *found : MI_PDF_GUESS(y, *number), y});
    }
    return out;
}

// The host must match whole: another subdomain of irs.gov is refused, and so is plain http.
bool agency_url(const std::string& url) {
    const auto p = official_sources::url_parts(url);
    return p && p->scheme == "https" && p->user.empty() && p->password.empty() &&
           AGENCY_HOSTS().count(p->host) > 0;
}

} // namespace tw::form_updates
