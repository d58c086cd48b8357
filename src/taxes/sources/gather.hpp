// One tax year's official sources fetched and read: for each of Publication 15-T, Form W-4,
// Publication 15, the SSA wage base, the DOL credit reductions, Michigan's calendar-year page
// and its Form 446 guide, what was found, or why it is not there yet. A missing, unreachable or
// unreadable document never stops the gathering; it becomes a status and a sentence.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "taxes/sources/fetcher.hpp"

namespace tw::official_sources {

// What the gathering says of one source. `status` is "ok" (final figures that may be used),
// "draft" (never to be installed), "missing" (not published yet), "error" (reached, but not
// holding what is needed) or "offline".
struct SourceRecord {
    std::string status, url, message;
    std::optional<nlohmann::ordered_json> value;
    std::optional<bool> final;                              // the credit reductions only
    std::optional<nlohmann::ordered_json> potential_states; // with `final` false
};

// By key, in the order p15t, w4, p15, ssa, dol, mi_calendar, mi_446; every key present.
using Sources = std::vector<std::pair<std::string, SourceRecord>>;

// Reads every source of `year` through `fetcher`, each (address, parser) at most once per
// fetcher, failures included, so a second year gathered through the same fetcher reads the
// documents it shares from memory.
Sources gather(int year, Fetcher& fetcher);

// The record of one key; std::out_of_range when absent.
const SourceRecord& source(const Sources& sources, const std::string& key);

// The status a source's notes make: "offline" when one names an unreachable site, else
// "missing" when one says the document is not published (or nothing but "missing" was noted),
// else "error".
std::string status_from(const std::vector<std::string>& notes);

// {key: {"status", "url", "message"[, "value"][, "final"][, "potential_states"]}}.
nlohmann::ordered_json to_json(const Sources& sources);

// A document read once per fetcher through the parser named `name`: its record, or the
// sentence of its failure.
using Parser = std::function<nlohmann::ordered_json(const std::string&)>;
Parsed read_once(Fetcher& fetcher, const std::string& url, const std::string& name,
                 const Parser& parse);

} // namespace tw::official_sources
