#include "views/shared/bank_numbers.hpp"

#include "output/ach/nacha.hpp"

namespace tw::views::bank_numbers {

// The bank files' own test, so a number a page accepts is one every file accepts.
bool aba_valid(const std::string& routing) {
    return nacha::aba_valid(routing);
}

// The bank files' own test too: 1 to 17 letters and digits, spaces and hyphens allowed between.
bool account_valid(const std::string& account) {
    return nacha::account_valid(account);
}

} // namespace tw::views::bank_numbers
