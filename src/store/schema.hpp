// The database schema: one script of CREATE ... IF NOT EXISTS statements for every table,
// index and trigger, run on new and old databases alike.
#pragma once

#include <string>

namespace tw::schema {

// The whole schema script.
const std::string& script();

}  // namespace tw::schema
