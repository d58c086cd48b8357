// How long a form field may be.
#include "web/field_limits.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"

namespace tw::web {

std::size_t field_limit(std::string_view name) {
    // The boxes of many lines (textarea) of the pages' templates.
    static constexpr std::array<std::string_view, 5> text_boxes = {
        "g_notes", "email_body_tpl", "verify", "source_notes", "what"};
    if (name == "raw")
        return SOURCE_FIELD_LIMIT;
    for (std::string_view box : text_boxes)
        if (name == box)
            return TEXT_FIELD_LIMIT;
    return FIELD_LIMIT;
}

std::optional<std::string> long_query_value(const MultiDict& args) {
    for (const auto& [name, value] : args.items()) {
        const std::size_t longer = std::max(name.size(), value.size());
        if (longer <= FIELD_LIMIT)
            continue;
        if (const std::size_t length = std::max(text::length(name), text::length(value));
            length > FIELD_LIMIT)
            return "That address held a value of " + text::group_thousands(std::to_string(length)) +
                   " characters, more than the " +
                   text::group_thousands(std::to_string(FIELD_LIMIT)) +
                   " a box takes, so it was not opened.";
    }
    return std::nullopt;
}

std::optional<std::string> long_field(const MultiDict& form) {
    for (const auto& [name, value] : form.items()) {
        if (name.size() > FIELD_NAME_LIMIT && text::length(name) > FIELD_NAME_LIMIT)
            return "Nothing was saved: the form sent a box name longer than " +
                   std::to_string(FIELD_NAME_LIMIT) + " characters.";
        const std::size_t limit = field_limit(name);
        // Bytes first: most values are far below the limit and need no counting.
        if (value.size() <= limit)
            continue;
        if (const std::size_t length = text::length(value); length > limit)
            return "Nothing was saved: a box on this form held " +
                   text::group_thousands(std::to_string(length)) + " characters, more than the " +
                   text::group_thousands(std::to_string(limit)) + " it takes.";
    }
    return std::nullopt;
}

} // namespace tw::web
