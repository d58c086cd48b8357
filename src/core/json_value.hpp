// JSON values compared and written by the rules the stored records were made with: deep
// equality where true == 1, 2 == 2.0 and maps are equal whatever their key order, and the
// "%s" text of a value (None, True, 2.0, ...).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tw::json_value {

using json = nlohmann::ordered_json;

// Python's == between two decoded JSON values.
bool equal(const json &a, const json &b);

// Python's "%s" % value (str()): None, True/False, integers, floats in repr form, text as is,
// lists and maps in Python's repr form.
std::string str(const json &v);

} // namespace tw::json_value
