// The earlier-pay upload's field vocabulary, layouts and the columns page's choice.
#include "files/prior_import.hpp"

namespace tw::prior_import {

namespace {
[[noreturn]] void not_yet() {
    throw std::logic_error("not yet");
}
} // namespace

const std::vector<Field>& id_fields() {
    not_yet();
}
const std::vector<Field>& date_fields() {
    not_yet();
}
const std::vector<Field>& amount_fields() {
    not_yet();
}
const Field& fica_combined() {
    not_yet();
}
const std::vector<Field>& text_fields() {
    not_yet();
}
const std::vector<Field>& paycheck_fields() {
    not_yet();
}
const std::vector<Field>& fields() {
    not_yet();
}
const std::map<std::string, std::string, std::less<>>& labels() {
    not_yet();
}
std::string label(std::string_view) {
    not_yet();
}
bool is_field(std::string_view) {
    not_yet();
}
bool is_numeric(std::string_view) {
    not_yet();
}
bool is_paycheck_key(std::string_view) {
    not_yet();
}
bool is_exact_only(std::string_view) {
    not_yet();
}
bool not_pay_date(std::string_view) {
    not_yet();
}
bool ssn_like(std::string_view) {
    not_yet();
}
bool names_deposit(std::string_view) {
    not_yet();
}
bool amount_refused(std::string_view) {
    not_yet();
}
std::optional<int> month_from_name(std::string_view) {
    not_yet();
}
Mapping mapping_from_form(const std::function<std::string(const std::string&)>&, int) {
    not_yet();
}
std::string detect_layout(const Mapping&) {
    not_yet();
}
std::vector<std::string> deposit_columns(const std::vector<std::string>&) {
    not_yet();
}

std::optional<double> money(std::string_view) {
    not_yet();
}
bool is_money(std::string_view) {
    not_yet();
}
std::string parse_date(std::string_view, int) {
    not_yet();
}
bool is_date(std::string_view) {
    not_yet();
}
std::string us_date(std::string_view) {
    not_yet();
}
std::optional<int> cell_quarter(std::string_view, int) {
    not_yet();
}
std::optional<int> cell_month(std::string_view, int) {
    not_yet();
}
std::optional<int> cell_year(std::string_view, int) {
    not_yet();
}

Person person(const std::map<std::string, std::string>&) {
    not_yet();
}
std::string num_key(std::string_view) {
    not_yet();
}
MatchIndex match_index(db::Connection&, std::int64_t) {
    not_yet();
}
MatchResult match(const MatchIndex&, const Ident&) {
    not_yet();
}
std::string who(const Ident&) {
    not_yet();
}

ReadResult read_rows(std::span<const std::vector<std::string>>, const Mapping&, std::string_view,
                     const dates::Date&, const std::optional<std::string>&, std::optional<int>,
                     std::optional<int>, bool) {
    not_yet();
}

Mapping guess_mapping(const std::vector<std::string>&, std::span<const std::vector<std::string>>) {
    not_yet();
}
std::vector<std::string> samples(std::span<const std::vector<std::string>>, std::size_t,
                                 std::size_t) {
    not_yet();
}
bool fits(std::string_view, const std::vector<std::string>&) {
    not_yet();
}

std::vector<SavedMap> saved_maps(db::Connection&, std::int64_t) {
    not_yet();
}
std::optional<SavedMap> best_saved(const std::vector<SavedMap>&, const std::vector<std::string>&) {
    not_yet();
}
Mapping apply_saved(const SavedMap&, const std::vector<std::string>&) {
    not_yet();
}
std::int64_t save_map(db::Connection&, std::int64_t, std::string_view,
                      const std::vector<std::string>&, const Mapping&, std::string_view) {
    not_yet();
}
void delete_map(db::Connection&, std::int64_t, std::int64_t) {
    not_yet();
}

} // namespace tw::prior_import
