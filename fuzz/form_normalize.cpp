// The readers of a blank form's printed text: its words with the yearly changes taken out, its
// folded white space, and the year and revision of its title. Whatever text a page holds, each
// answers, and the words keep their promised shape.
#include "output/official/reading.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

bool kept(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           std::string("$%.,;:()/&'-").find(ch) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    namespace fu = tw::form_updates;
    try {
        // Lower-case words of the kept characters, one space between them and none at the ends.
        const std::string words = fu::normalize(text);
        if (!words.empty() && (words.front() == ' ' || words.back() == ' '))
            __builtin_trap();
        for (std::size_t i = 0; i < words.size(); ++i)
            if (!(kept(words[i]) || (words[i] == ' ' && words[i + 1] != ' ')))
                __builtin_trap();
        // Normalising again changes nothing but what the first pass left as new matches.
        (void)fu::normalize(words);
        const std::string folded = fu::flat(text);
        if (folded.find("  ") != std::string::npos)
            __builtin_trap();
        for (const char* kind : {"941", "941sb", "940", "mi5080", "mi5081"})
            if (auto year = fu::read_year(kind, {text}))
                if (*year < 2000 || *year > 2099)
                    __builtin_trap();
        if (fu::read_revision({text}).size() > 80) // 20 characters of at most 4 bytes
            __builtin_trap();
    } catch (const std::runtime_error&) {
        // Text beyond the pattern engine's limits is refused in a sentence, never misread.
    }
    return 0;
}
