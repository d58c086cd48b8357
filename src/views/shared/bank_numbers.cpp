#include "views/shared/bank_numbers.hpp"

#include <cctype>

#include "output/ach/nacha.hpp"

namespace tw::views::bank_numbers {

// The bank files' own test, so a number a page accepts is one every file accepts.
bool aba_valid(const std::string& routing) {
    return nacha::aba_valid(routing);
}

// Letters, digits, spaces and hyphens only, with 1 to 17 letters and digits.
bool account_valid(const std::string& account) {
    int alnum = 0;
    for (char ch : account) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80 && std::isalnum(c))
            ++alnum;
        else if (ch != ' ' && ch != '-')
            return false;
    }
    // The bank file's account field holds 17 characters, spaces and dashes included.
    return alnum >= 1 && account.size() <= 17;
}

} // namespace tw::views::bank_numbers
