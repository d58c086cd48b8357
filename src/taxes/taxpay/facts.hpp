// The tax payments' fixed words (agencies, kinds of payment, payment methods) and the agency
// details: what the program knows about paying each agency, every detail with its official
// default and the paper it comes from. A changed detail is the application setting "taxpay_"
// followed by its key, shared by every company of the database.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::taxpay {

// The three agencies payroll taxes go to, in the order the pages list them: (key, name).
extern const std::vector<std::pair<std::string, std::string>> AGENCIES;
extern const std::map<std::string, std::string> AGENCY_NAMES;

// A kind of tax payment, the agency it is paid to (Detroit's for "city") and its words.
struct Kind {
    std::string key;
    std::string agency;
    std::string label;
};
extern const std::vector<Kind> KINDS;

// The ways a payment can be made, in the order the Setup page offers them: (key, label).
extern const std::vector<std::pair<std::string, std::string>> METHODS;
extern const std::map<std::string, std::string> METHOD_NAMES;
// Shorter words for lists and the payment log.
extern const std::map<std::string, std::string> METHOD_SHORT;
// The methods offered for a city's tax: a city takes neither an ACH file nor a bank's screen.
extern const std::vector<std::string> CITY_METHODS;
// Each agency's own online payment system; cities have none.
extern const std::map<std::string, std::string> ONLINE_SYSTEM;
// When a check may be sent instead of a deposit (the IRS only).
extern const std::map<std::string, std::string> CHECK_NOTE;

// One agency detail: its key, built-in value, the caption of its box and where the value
// comes from (a source beginning "UNVERIFIED" is a default no paper of the agency confirms).
struct Fact {
    std::string key;
    std::string default_value;
    std::string label;
    std::string source;
};
// All 46 details in the order the Agency details page shows them.
extern const std::vector<Fact> FACTS;
extern const std::map<std::string, std::string> FACT_DEFAULTS;
extern const std::map<std::string, std::string> FACT_LABELS;
extern const std::map<std::string, std::string> FACT_SOURCES;
// The page's groups, (key, heading): a detail is in the group whose key and "_" begin its own.
extern const std::vector<std::pair<std::string, std::string>> FACT_GROUPS;
// The details that must pass the routing number check.
extern const std::vector<std::string> ROUTING_FACTS;

// Every agency detail, key to text: the stored setting exactly as stored (empty text
// included), else the default. Always all 46 keys.
std::map<std::string, std::string> facts(db::Connection& conn);

// Details as the page's form sends them, in its order: (key, text).
using FactValues = std::vector<std::pair<std::string, std::string>>;

// Whether the person saving may change the agencies' receiving bank numbers (where every tax
// payment file sends the money): only the owner may.
enum class Receiving { change, keep };

// Checks the routing numbers, the due days, the tax type codes and the extra holidays among
// `values`, and with Receiving::keep that no receiving bank number changes, and answers every
// problem, one sentence each, writing nothing then. Otherwise stores each detail key's text as
// given (its default or empty text removes the setting, so the default applies again), skips
// keys that are no detail, commits and answers nothing.
std::vector<std::string> save_facts(db::Connection& conn, Receiving receiving,
                                    const FactValues& values);

// A problem of the details: the key of the detail it refuses and its sentence.
using FactProblems = std::vector<std::pair<std::string, std::string>>;

// The same, each problem with the detail it stands beside.
FactProblems save_fact_boxes(db::Connection& conn, Receiving receiving, const FactValues& values);

// Every agency detail back to its default, with Receiving::keep all but the receiving bank
// numbers; other "taxpay_" settings (setup checklists, the methods per city) stay. Commits;
// answers how many receiving numbers were kept off their default.
int reset_facts(db::Connection& conn, Receiving receiving);

// The receiving bank number details of the three agencies: (agency key, routing or account
// detail key), in page order.
extern const std::vector<std::pair<std::string, std::string>> RECEIVING_FACTS;
// Whether the detail key is one of them.
bool is_receiving_fact(std::string_view key);
// When the receiving routing or account number `key` in force differs from its official
// default, the warning to show beside it: "IRS account number differs from the built-in default
// 23401009: check it against EFTPS's instructions before you upload"; none otherwise.
std::optional<std::string> receiving_warning(const std::map<std::string, std::string>& f,
                                             const std::string& key);
// Every such warning of one agency ("irs", "mi", "uia"), or of all three when `agency` is empty,
// in page order.
std::vector<std::string> receiving_warnings(const std::map<std::string, std::string>& f,
                                            std::string_view agency = "");

// Whether the agency key names a city's own agency ("city_" and the city's key).
bool is_city_agency(std::string_view agency);

// The method the company chose for one of the three agencies ("taxpay_method_" column), as
// stored; "electronic" when the column is missing or empty, and for a city agency.
std::string method_for(const db::Row& company, std::string_view agency);

// The words for a method, naming the agency's own online system or check rule where it has
// one; a method not in METHODS as itself, none (empty) as empty text. An empty agency is none.
std::string method_label(std::string_view method, std::string_view agency = "");

} // namespace tw::taxpay
