// What fixes a payroll as a whole: void, Void & correct and its undo, deleting a draft or the
// latest finished payroll, and leaving one employee out of a draft.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/run_lifecycle.hpp"
#include "output/made_forms.hpp"
#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::runs {

// The refusal when a payroll stopped being a draft before it could be deleted or changed.
inline constexpr const char* NO_LONGER_DRAFT =
    "This payroll is no longer a draft, so it was not changed.";

// The actions of the "Fix a mistake" box that change forms already made, in the page's words.
inline const madeforms::Action VOID_ACTION{"voiding this payroll", "Not voided", "void it", "Void",
                                           "Void anyway"};
inline const madeforms::Action CORRECT_ACTION{"voiding this payroll to correct it", "Not voided",
                                              "void it", "Void & correct", "Void & correct anyway"};
inline const madeforms::Action DELETE_ACTION{"deleting this payroll", "The payroll was not deleted",
                                             "delete it", "Delete this payroll", "Delete anyway"};
// Deleting a Void & correct copy puts the voided payroll back among the finished ones.
inline const madeforms::Action RESTORE_ACTION{
    "deleting this correction draft (which puts the voided payroll back)", "Not deleted",
    "delete it", "Delete this correction draft", "Delete it anyway"};
// Removing an old-program payroll with its checks.
inline const madeforms::Action REMOVE_IMPORTED_ACTION{
    "removing this payroll", "Not removed", "remove it", "Remove this old-program payroll",
    "Remove anyway"};

// The note a payroll had before Void & correct added its words: the last " voided for
// correction" (or the bare words) cut from the end; any other note unchanged.
std::string note_before_correction(const std::string& note);

// Deletes a Void & correct copy and puts the payroll it replaced back as it was before the void
// (final, its note, the checks voided with it, the time off and clock hours it had), in one
// transaction; answers that payroll's id. Nothing, and nothing changed, when the draft is no
// such copy or the payroll it replaced is no longer void. UserError (nothing changed) when the
// copy is no longer a draft, or when bringing the payroll back would pay an employee's time bank
// out twice (a payroll finished since paid the same money out again).
// `check` runs inside that transaction once the payroll is final again, before the copy goes.
std::optional<std::int64_t> restore_original(db::Connection& conn, const db::Row& draft,
                                             const engine::InsideWrite& check = {});

// "/<id>/leave-out/<emp>" and "/<id>/<action>".
void register_ops_routes(web::Blueprint& bp);

} // namespace tw::views::runs
