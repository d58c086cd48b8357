// Unique indexes that keep racing writers from recording one payment twice: one issued check per
// pay line and one active funding record per payroll. Made at every open of the data.
#pragma once

#include "store/db.hpp"

namespace tw::schema {

// Creates the guards (and the lookup index of checks by pay line) that are missing. A guard whose
// table still holds rows it would refuse is left out with a log line and tried again at the next
// open; a table or column the database doesn't have yet is passed over. Does not commit.
void add_unique_guards(db::Connection& conn);

} // namespace tw::schema
