// Long id lists in IN (...): one statement per chunk, the parameters around the ids in place.
#include "store/id_lists.hpp"

#include "support/test_db.hpp"

#include <numeric>
#include <stdexcept>

using namespace tw;

namespace {

// Builds a table of 2000 numbered rows and runs long id lists against it through
// db::for_id_chunks. The tests count statements by giving each one an aggregate query: counts()
// collects one number per statement, so the length of its result is the number of chunks and its
// values are how many ids each chunk matched. The table must hold every id a list names, or a
// count falls short.
class IdLists : public tw::testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        conn_ = db::connect(db_path_);
        conn_.execute_script("CREATE TABLE t (id INTEGER PRIMARY KEY, kind TEXT);");
        conn_.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                      "2000) INSERT INTO t (id, kind) SELECT i, CASE i % 2 WHEN 0 THEN 'even' "
                      "ELSE 'odd' END FROM n");
        conn_.commit();
    }
    void TearDown() override {
        conn_.close();
        TempFolder::TearDown();
    }
    static std::vector<std::int64_t> ids(std::size_t n) {
        std::vector<std::int64_t> out(n);
        std::iota(out.begin(), out.end(), 1);
        return out;
    }
    // One aggregate row per statement run: how many ids each statement matched.
    std::vector<std::int64_t> counts(const std::vector<std::int64_t>& list,
                                     const db::Params& before = {}, const db::Params& after = {},
                                     const std::string& sql = "SELECT COUNT(*) AS n FROM t WHERE "
                                                              "id IN (%IDS%)") {
        std::vector<std::int64_t> out;
        // COUNT(*) without GROUP BY gives one row even when nothing matches, so a statement that
        // ran always leaves a number.
        db::for_id_chunks(conn_, sql, list, before, after,
                          [&](const db::Row& r) { out.push_back(r.integer("n")); });
        return out;
    }
    db::Connection conn_;
};

} // namespace

TEST_F(IdLists, RunsOneStatementPerChunkAndNoneForNoIds) {
    const auto chunk = static_cast<std::int64_t>(db::ID_CHUNK);
    struct Case {
        std::size_t ids;
        std::vector<std::int64_t> counts;
    };
    // The lengths sit on the edges of a chunk: a full one must not be followed by an empty
    // statement, and one id more must start a second. The longest list has to stay within the
    // table's 2000 ids.
    for (const auto& c : std::vector<Case>{{0, {}},
                                           {1, {1}},
                                           {db::ID_CHUNK, {chunk}},
                                           {db::ID_CHUNK + 1, {chunk, 1}},
                                           {2 * db::ID_CHUNK + 3, {chunk, chunk, 3}}})
        EXPECT_EQ(counts(ids(c.ids)), c.counts) << c.ids << " ids";
    // No ids never reach the database: a statement on a missing table would fail.
    EXPECT_EQ(counts({}, {}, {}, "SELECT COUNT(*) AS n FROM missing WHERE id IN (%IDS%)"),
              std::vector<std::int64_t>{});
}

TEST_F(IdLists, PutsTheParametersBeforeAndAfterTheIdsOfEveryChunk) {
    const auto chunk = static_cast<std::int64_t>(db::ID_CHUNK);
    // Ids 1..chunk+10, kept when even and not above chunk+4: half of the first chunk, then 2.
    EXPECT_EQ(counts(ids(db::ID_CHUNK + 10), {std::string("even")}, {chunk + 4},
                     "SELECT COUNT(*) AS n FROM t WHERE kind = ? AND id IN (%IDS%) AND id <= ?"),
              (std::vector<std::int64_t>{chunk / 2, 2}));
    std::vector<std::int64_t> seen;
    // ORDER BY sorts within one statement only; these four ids share a chunk, so the whole result
    // comes out sorted.
    db::for_id_chunks(conn_, "SELECT id FROM t WHERE id IN (%IDS%) ORDER BY id", {1999, 5, 1000, 7},
                      {}, {}, [&](const db::Row& r) { seen.push_back(r.integer("id")); });
    EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 7, 1000, 1999}));
}

TEST_F(IdLists, RefusesAStatementWithoutAPlaceForTheIdsOrTooManyOtherParameters) {
    EXPECT_THROW(counts(ids(3), {}, {}, "SELECT COUNT(*) AS n FROM t"), std::logic_error);
    // A full chunk plus these would make 1000 parameters; the refusal is expected although the
    // list holds just three ids.
    EXPECT_THROW(counts(ids(3), db::Params(1000 - db::ID_CHUNK, std::int64_t{1})),
                 std::logic_error);
    EXPECT_EQ(db::placeholders(3), "?,?,?");
    EXPECT_EQ(db::placeholders(0), "");
}
