// What the form check knows of the agencies that publish the blank forms it looks after: each
// kind's agency, the IRS's file name or Michigan's form number, where the current final form
// is to be found, and the guard every address passes before anything is downloaded from it.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "taxes/sources/fetcher.hpp"

namespace tw::form_updates {

// The form kinds the check looks after, in order.
const std::vector<std::string>& KINDS();

// (kind, words) for each kind of KINDS, in that order.
const std::vector<std::pair<std::string, std::string>>& LABELS();

// The words for one kind (the kind itself when it has none).
std::string label(const std::string& kind);

// The agency that publishes each kind ("IRS", "Michigan Treasury"); empty for another kind.
std::string AGENCY(const std::string& kind);
// The IRS's file name of an IRS kind ("f941"); nothing for a Michigan kind.
std::optional<std::string> IRS_FILE(const std::string& kind);
// Michigan's form number of a Michigan kind ("5081"); nothing for an IRS kind.
std::optional<std::string> MI_NUMBER(const std::string& kind);

// The usual address of a Michigan form's PDF for a tax year.
std::string MI_PDF_GUESS(int year, const std::string& number);

// The host names that count as the agencies' own, lower case, matched exactly.
const std::set<std::string>& AGENCY_HOSTS();

// An address where an agency's current final form may be, with the tax year of the Michigan
// forms page it came from (none for the IRS's).
struct Candidate {
    std::string url;
    std::optional<int> year;
    bool operator==(const Candidate&) const = default;
};

// The candidates for a kind's current final form, in the order to try them: the IRS's current
// file (no request made), or for a Michigan kind this year's and next year's forms page's link
// to the form (else its usual address when the page was read but links none; nothing for a
// page not there, or one that redirected off the agencies' hosts). Only links to https
// addresses on the page's own host count. Offline when Michigan's page can't be reached at all.
std::vector<Candidate> candidate_urls(const std::string& kind, std::chrono::sys_days today,
                                      official_sources::Fetcher& fetcher);

// Whether an address is https on one of AGENCY_HOSTS, read the way the fetcher reads it; an
// address with a user part ("https://www.irs.gov@other.example/") is never one.
bool agency_url(const std::string& url);

} // namespace tw::form_updates
