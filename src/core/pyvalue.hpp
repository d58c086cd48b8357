// JSON values compared and written as the stored records need: deep equality
// with Python's rules (true == 1, 2 == 2.0, maps equal whatever their key order) and the
// text of "%s" for a value (None, True, 2.0, ...).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tw::pyvalue {

using json = nlohmann::ordered_json;

// Python's == between two decoded JSON values.
bool equal(const json &a, const json &b);

// Python's "%s" % value (str()): None, True/False, integers, floats in repr form, text as is,
// lists and maps in Python's repr form.
std::string str(const json &v);

} // namespace tw::pyvalue
