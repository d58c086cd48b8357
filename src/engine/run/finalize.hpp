// Finishing a draft payroll exactly once: its deposits, its checks and their numbers, its final
// status, all in one write transaction; any failure leaves the draft as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/run_lifecycle.hpp"

#include "store/db.hpp"

namespace tw::engine {

// A check the caller makes once the claimed run's lines are figured again, before anything is
// paid (the page compares the figures it showed): it throws a UserError to refuse, and nothing
// of the finalize is kept. It runs inside the finalize's write transaction.
using AfterFiguring = std::function<void(db::Connection&)>;

// Why the payroll may not be paid yet with the tax table its lines were figured with, naming the
// tick that allows it in the page's own words; empty when every line used its own year's table,
// the tick is given, or an earlier finalize of this payroll was given it.
std::string older_table_refusal(db::Connection& conn, const db::Row& run,
                                const std::vector<RunLine>& lines, bool confirm_table);
// The same of the payroll's stored lines: each line's detail is looked into for the one member
// that says so, and the lines are read whole only for a payroll that used an older table.
std::string older_table_refusal(db::Connection& conn, const db::Row& run, bool confirm_table);

// A payroll made twice (a double-submitted Create, or a second payroll for days already paid)
// must not pay the same people twice: a finished payroll of the same kind and group for the
// same days (a bonus: the same pay date) that already paid one of this payroll's employees
// refuses it. Someone left out of the first payroll may still be paid by a second one. Answers
// the refusal, beginning "payroll #43 (pay date ...) already paid ..." (or "bonus payroll #..."),
// naming that payroll and what to do; empty when nobody of the payroll's figured lines was paid.
// The one check Finalize refuses by and the draft's review says before it: a few statements,
// never one per line. Reads only.
std::string paid_twice(db::Connection& conn, const db::Row& run);

// Finalizes the draft; answers how many of the company's finished payrolls are paid later than
// this one. Throws AlreadyFinalizing when the run is no longer a draft; on any other failure
// nothing of it is written (a time bank that changed meanwhile gets the draft figured again, so
// the page shows what can be paid). Commits its own work (with whatever the caller still had
// pending): never call it inside a db::Transaction.
std::int64_t finalize_run(db::Connection& conn, std::int64_t run_id, bool confirm_table = false,
                          const AfterFiguring& after_figuring = {});

} // namespace tw::engine
