// The tables of the HTML5 named character references, one per range of first letters,
// each sorted by name (bytes); the lookup (entities.cpp) is their only reader.
#pragma once

#include <span>
#include <string_view>

namespace tw::official_sources::entities {

struct Entry {
    std::string_view name, text;
};

// The names that begin with a capital letter.
std::span<const Entry> capitals();
// The names that begin with a to l.
std::span<const Entry> a_to_l();
// The names that begin with m to z.
std::span<const Entry> m_to_z();

} // namespace tw::official_sources::entities
