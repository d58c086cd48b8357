// The database's own "now" (CURRENT_TIMESTAMP, datetime('now'), the default stamps of the
// schema) read from the program's clock, so a time the database writes and one the program
// figures are on the same clock, even in a test that sets it.
#pragma once

namespace tw::sql_clock {

// Makes every connection opened from here on tell the time by tw::clock: a file layer that
// hands everything but the time to the engine's default one and becomes the default. Safe to
// call from many threads; the first call does it.
void install();

} // namespace tw::sql_clock
