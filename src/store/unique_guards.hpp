// Unique indexes that keep racing writers from recording one payment twice: one issued check per
// pay line, one active funding record per payroll, one current direct-deposit file per payroll,
// one applied row per time-off request and payroll, one deduction or garnishment per posted add
// form, and one week per certified payroll number of a job. Made at every open of the data.
#pragma once

#include "store/db.hpp"

namespace tw::schema {

// Creates the guards (and the lookup index of checks by pay line) that are missing. A guard whose
// table still holds rows it would refuse is left out with a log line and tried again at the next
// open; a table or column the database doesn't have yet is passed over. A request applied more
// than once to one payroll keeps its oldest row: on a draft what the repeats added is taken back
// out of the line and the draft is figured again (db::refigure_draft_or_wait); on any other
// payroll the repeats were paid, so their amounts and hours are summed into it. Does not commit.
void add_unique_guards(db::Connection& conn);

} // namespace tw::schema
