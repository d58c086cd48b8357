// How long a form field may be: the frame refuses a longer one before any page reads it, so no
// reader ever meets a value of a size the program didn't expect.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "web/request.hpp"

namespace tw::web {

inline constexpr std::size_t FIELD_LIMIT = 4000;           // characters of a one-line box
inline constexpr std::size_t TEXT_FIELD_LIMIT = 20000;     // a box of many lines: notes, an e-mail
inline constexpr std::size_t SOURCE_FIELD_LIMIT = 2000000; // a whole tax table typed or pasted
inline constexpr std::size_t FIELD_NAME_LIMIT = 200;

// The most characters the field of that name may hold.
std::size_t field_limit(std::string_view name);

// The sentence refusing the form's first field (or field name) above its limit; nothing when
// every field fits.
std::optional<std::string> long_field(const MultiDict& form);

// The same for the values of an address's query: the sentence refusing the first one above the
// limit of a one-line box.
std::optional<std::string> long_query_value(const MultiDict& args);

// A form with a field above its limit: answered like a file too large, with its sentence.
class FieldTooLong : public HttpError {
public:
    explicit FieldTooLong(std::string sentence) : HttpError(413, std::move(sentence)) {}
};

} // namespace tw::web
