// Passphrase suggestions: five words of the word list and a two-digit number, joined by hyphens,
// drawn from the secure random source (the browser makes its own with the same list).
#pragma once

#include <string>
#include <vector>

namespace tw::passwords {

inline constexpr int DEFAULT_WORDS = 5;

// The word list file (payroll_app/static/wordlist.txt in the program folder).
std::string WORDLIST();
// The words of the list, read from the file on the first call only.
const std::vector<std::string>& words();
// A new passphrase such as "Stove-Blurt-Ample-Dwarf-Canal-42".
std::string suggest(int n_words = DEFAULT_WORDS);
// The strength of such a passphrase in bits.
double entropy_bits(int n_words = DEFAULT_WORDS);

namespace testing {
// Reads the words from another file from the next call on.
void use_wordlist(const std::string& path);
} // namespace testing

} // namespace tw::passwords
