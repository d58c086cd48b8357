// Two "only what changed" exports made at the same moment on two connections: both work out the
// same new payroll against the same last export, and only one of them may record it, or the
// accountant would book it twice.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "exported_payrolls.hpp"
#include "output/accountant/changes.hpp"
#include "output/accountant/exports.hpp"
#include "store/db.hpp"
#include "support/test_thread.hpp"

namespace tw::accountant {
namespace {

class ExportRace : public exported_payrolls::ExportedPayrolls {};

TEST_F(ExportRace, OfTwoChangesExportsAtOnceExactlyOneIsRecorded) {
    const auto january = paid("2025-01-24", 1000);
    const auto first =
        record_export(conn_, co, "range", "csv", "January 2025",
                      range_items(conn_, company_row(), run_rows({january})), std::nullopt,
                      std::string("2025-01-01"), std::string("2025-01-31"));
    const auto february = paid("2025-02-07", 1200);
    const db::Row company = company_row();
    const auto today = dates::parse_date("2025-03-05");

    db::Connection other = db::connect(db_path_, testing::TEST_DB_KEY);
    std::barrier both_worked_out(2);
    std::atomic<int> recorded{0}, refused{0}, failed{0};
    const auto make_export = [&](db::Connection& conn) {
        try {
            const Changes ch = changes(conn, company, today);
            // Both have compared with the same last export before either records.
            both_worked_out.arrive_and_wait();
            if (!ch.last || ch.items.size() != 1) {
                ++failed;
                return;
            }
            record_export(conn, co, "changes", "package", "Changes", ch.items, ch.last->id);
            ++recorded;
        } catch (const UserError& e) {
            if (std::string(e.what()) == EXPORT_MOVED)
                ++refused;
            else
                ++failed;
        } catch (const std::exception&) {
            ++failed;
        }
    };
    tw::testing::TestThread t1([&] { make_export(conn_); });
    tw::testing::TestThread t2([&] { make_export(other); });
    t1.join();
    t2.join();
    other.close();

    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(recorded.load(), 1);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(count("acct_exports"), 2);
    EXPECT_EQ(
        conn_.query_one("SELECT COUNT(*) AS n FROM acct_export_runs WHERE run_id=?", {february})
            ->integer("n"),
        1);
    EXPECT_GT(last_export(conn_, co)->id, first);
    EXPECT_TRUE(changes(conn_, company, today).empty);
}

} // namespace
} // namespace tw::accountant
