#include "engine/run/overpay_actions.hpp"

#include <stdexcept>

namespace tw::corrections {

namespace {
[[noreturn]] void unfinished() {
    throw std::logic_error("The overpayment actions are not ready yet.");
}
} // namespace

std::string cash_note(db::Connection&, const Overpayment&) {
    unfinished();
}
std::string typed_date(const std::optional<std::string>&, std::string_view) {
    unfinished();
}
double typed_amount(const std::optional<std::string>&, std::string_view) {
    unfinished();
}
double balance_to_repay(db::Connection&, const db::Row&, const Overpayment&,
                        std::optional<dates::Date>) {
    unfinished();
}
std::string consent_terms(const Overpayment&) {
    unfinished();
}
void record_consent(db::Connection&, const db::Row&, const Overpayment&,
                    const std::optional<std::string>&, const std::optional<std::string>&) {
    unfinished();
}
void record_cash(db::Connection&, const db::Row&, const Overpayment&,
                 const std::optional<std::string>&, const std::optional<std::string>&,
                 const std::string&, const std::string&) {
    unfinished();
}
void mark_disputed(db::Connection&, const db::Row&, const Overpayment&,
                   std::optional<dates::Date>) {
    unfinished();
}
void save_notes(db::Connection&, const db::Row&, const Overpayment&, const std::string&) {
    unfinished();
}
std::string decide(db::Connection&, const db::Row&, const Overpayment&, const std::string&,
                   const std::string&, std::optional<dates::Date>) {
    unfinished();
}

} // namespace tw::corrections
