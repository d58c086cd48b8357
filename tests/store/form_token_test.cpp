// The one-time form token claimed with its row: two posts released together on their own
// connections make exactly one row; a refused form gives its token back; a claim outside the
// row's transaction is refused; each form keeps its own claims; old claims are dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/clock.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

using namespace tw;

namespace {

class FormToken : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute_script("CREATE TABLE added (id INTEGER PRIMARY KEY, what TEXT);");
        conn_.commit();
    }
    std::int64_t added() {
        return std::get<std::int64_t>(conn_.query("SELECT COUNT(*) FROM added")[0][0]);
    }
    // One post of the form: the claim and its row in one write, the way every add form does it.
    bool post(db::Connection& conn, const std::optional<std::string>& token,
              std::chrono::milliseconds widen = {}) {
        db::Transaction tx(conn);
        if (!form_token::claim(conn, "thing", token))
            return false;
        std::this_thread::sleep_for(widen); // between the claim and the row
        tx.execute("INSERT INTO added (what) VALUES ('thing')");
        tx.commit();
        return true;
    }
};

TEST_F(FormToken, TwoPostsReleasedTogetherMakeExactlyOneRow) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string token = form_token::make();
        std::barrier start(2);
        std::atomic<int> stored{0};
        auto one = [&] {
            auto conn = db::connect(db_path_, tw::testing::TEST_DB_KEY);
            start.arrive_and_wait();
            if (post(conn, token, std::chrono::milliseconds(20)))
                ++stored;
        };
        tw::testing::TestThread a(one), b(one);
        a.join();
        b.join();
        EXPECT_EQ(stored.load(), 1);
        EXPECT_EQ(added(), round + 1);
    }
}

TEST_F(FormToken, ARefusedFormGivesItsTokenBack) {
    const std::string token = form_token::make();
    {
        db::Transaction tx(conn_);
        EXPECT_TRUE(form_token::claim(conn_, "thing", token));
        // refused after the claim: nothing is committed
    }
    EXPECT_TRUE(post(conn_, token));
    EXPECT_FALSE(post(conn_, token));
    EXPECT_EQ(added(), 1);
}

TEST_F(FormToken, EachFormKeepsItsOwnClaimsAndNoTokenIsNoGuard) {
    const std::string token = form_token::make();
    EXPECT_TRUE(post(conn_, token));
    {
        // One page's token shared by two of its forms: each adds once.
        db::Transaction tx(conn_);
        EXPECT_TRUE(form_token::claim(conn_, "other", token));
        EXPECT_FALSE(form_token::claim(conn_, "other", token));
        tx.commit();
    }
    // A page from before the tokens, or a hand-made post: added as it always was.
    EXPECT_TRUE(post(conn_, std::nullopt));
    EXPECT_TRUE(post(conn_, std::nullopt));
    EXPECT_TRUE(form_token::claim_posted(conn_, "thing", "not-a-token"));
    EXPECT_EQ(added(), 3);
}

TEST_F(FormToken, AClaimOutsideTheRowsTransactionIsRefused) {
    EXPECT_THROW(form_token::claim(conn_, "thing", form_token::make()), std::logic_error);
    EXPECT_EQ(std::get<std::int64_t>(conn_.query("SELECT COUNT(*) FROM form_claims")[0][0]), 0);
}

TEST_F(FormToken, ClaimsOlderThanAMonthAreDropped) {
    const std::string old = form_token::make();
    clock::testing::set(*clock::testing::parse("2026-01-05T09:00"));
    EXPECT_TRUE(post(conn_, old));
    clock::testing::set(*clock::testing::parse("2026-03-05T09:00"));
    EXPECT_TRUE(post(conn_, form_token::make()));
    clock::testing::reset();
    EXPECT_EQ(std::get<std::int64_t>(
                  conn_.query("SELECT COUNT(*) FROM form_claims WHERE token = ?", {old})[0][0]),
              0);
    EXPECT_EQ(std::get<std::int64_t>(conn_.query("SELECT COUNT(*) FROM form_claims")[0][0]), 1);
}

} // namespace

namespace {

// The row a claim made is kept with the claim, for that form's token only, and noted only
// inside the transaction of its row.
TEST_F(FormToken, TheRowAClaimMadeIsReadBackForItsFormAndTokenOnly) {
    const std::string token = form_token::make();
    {
        db::Transaction tx(conn_);
        ASSERT_TRUE(form_token::claim(conn_, "thing", token));
        tx.execute("INSERT INTO added (what) VALUES ('thing')");
        form_token::note_made(conn_, "thing", token, conn_.last_insert_rowid());
        tx.commit();
    }
    EXPECT_EQ(form_token::made(conn_, "thing", token), 1);
    EXPECT_EQ(form_token::made(conn_, "other", token), std::nullopt);
    EXPECT_EQ(form_token::made(conn_, "thing", form_token::make()), std::nullopt);
    EXPECT_EQ(form_token::made(conn_, "thing", std::nullopt), std::nullopt);
    EXPECT_THROW(form_token::note_made(conn_, "thing", token, 2), std::logic_error);
    // A claim that noted nothing has no row to name.
    const std::string bare = form_token::make();
    EXPECT_TRUE(post(conn_, bare));
    EXPECT_EQ(form_token::made(conn_, "thing", bare), std::nullopt);
}

// A claim committed ahead of work that made nothing is given back: the same form claims again.
TEST_F(FormToken, AClaimGivenBackMayBeClaimedAgain) {
    const std::string token = form_token::make();
    EXPECT_TRUE(post(conn_, token));
    EXPECT_FALSE(post(conn_, token));
    form_token::give_back(conn_, "other", token); // another form's: nothing
    EXPECT_FALSE(post(conn_, token));
    form_token::give_back(conn_, "thing", token);
    EXPECT_FALSE(form_token::claimed(conn_, "thing", token));
    EXPECT_TRUE(post(conn_, token));
    EXPECT_EQ(added(), 2);
    form_token::give_back(conn_, "thing", std::nullopt); // no token: nothing to give back
}

} // namespace
