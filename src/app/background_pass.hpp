// The background pass while the program is unlocked: every ten minutes (the first a quarter of a
// minute after the first unlock) the clock's waiting punches are taken in, so that they reach
// the database even when nobody signs in again, and the agencies' forms are checked when the
// monthly check is due. None when PAYROLL_NO_AUTO_UPDATE is set.
#pragma once

#include <functional>
#include <string>

namespace tw::background_pass {

// One pass: the punches taken in when the data key is held; failures go to the program's log.
void run_once(const std::string& db_path);

// The monthly form check when it is due, on a connection of its own; nothing while locked.
// Failures go to the program's log.
void check_forms(const std::string& db_path);

// Starts the passes once per process (later calls do nothing); `db_path` is asked at each pass.
void start(std::function<std::string()> db_path);

} // namespace tw::background_pass
