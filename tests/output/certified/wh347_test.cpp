// The WH-347 drawn over a blank two-page form the test makes (the Department of Labor's blank
// isn't shipped): where each figure of the worked week lands, how many sheets a week takes, that
// nothing certified is left off the statement, and the merged file read back with poppler:
// every name and figure whole, nothing drawn over anything else.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "cert_week_fixture.hpp"
#include "output/certified/wh347.hpp"
#include "output/official/forms.hpp"
#include "output/pdf/marks.hpp"
#include "output/pdf/page_writer.hpp"
#include "support/pdf_drawn.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"

namespace tw::certpay {
namespace {

// A stand-in for the blank: two landscape letter pages, each with a frame and a word in a
// corner nothing is drawn over.
std::string test_blank() {
    pdf::PageWriter w(true);
    for (const char* word : {"BLANKSHEET", "BLANKSTATEMENT"}) {
        w.new_page();
        w.box(10, 10, 772, 592);
        w.at(596);
        w.text(14, word, 5);
    }
    return w.bytes();
}

std::string command_output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p.get()))
        out += buf;
    return out;
}

// pdfinfo's page count and the size of every page.
std::pair<int, std::vector<std::string>> pages_of(const std::string& bytes) {
    testing::TempDir dir("tw-wh347-");
    const std::string f = dir.file("f.pdf");
    testing::write_file(f, bytes);
    const std::string info = command_output("pdfinfo -f 1 -l 99 '" + f + "'");
    int count = 0;
    std::vector<std::string> sizes;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        const auto size = line.find(" size:");
        if (line.rfind("Page ", 0) != 0 || size == std::string::npos)
            continue;
        const auto from = line.find_first_not_of(' ', size + 6);
        sizes.push_back(line.substr(from, line.find(" pts") - from));
    }
    if (const auto p = info.find("Pages:"); p != std::string::npos)
        count = std::stoi(info.substr(p + 6));
    return {count, sizes};
}

const testing::Drawn* find(const std::vector<testing::Drawn>& runs, const std::string& text,
                           double y, std::size_t from = 0) {
    for (std::size_t i = from; i < runs.size(); ++i)
        if (runs[i].text == text && std::abs(runs[i].y - y) < 0.01)
            return &runs[i];
    return nullptr;
}

class Wh347 : public CertWeek {
protected:
    testing::TempDir dir_{"tw-wh347-"};
    std::string blank_path_;
    void SetUp() override {
        CertWeek::SetUp();
        blank_path_ = dir_.file("wh347_rev-2025-01.pdf");
        testing::write_file(blank_path_, test_blank());
    }
    Drawn drawn(const char* end = "2026-03-14", std::int64_t number = 1) {
        return draw_wh347(the_week(end), company(), number);
    }
    std::string file(const char* end = "2026-03-14") {
        return wh347_pdf(conn_, company(), job(), end, "Tallyworth", blank_path_);
    }
    // `n` workers, each 8 hours on Monday as Laborer.
    void many(int n) {
        for (int i = 0; i < n; ++i) {
            const I e = employee("Worker", "W" + std::to_string(10 + i), "hourly", 30.0);
            days(e, lab_, "2026-03-08", {0, 8}, {0, 0});
        }
    }
};

TEST(Wh347Texts, MoneyRatesAndHoursAsPrinted) {
    EXPECT_EQ(fmt_money(std::nullopt), "");
    EXPECT_EQ(fmt_money(0.0), "0.00");
    EXPECT_EQ(fmt_money(1441.6), "1441.60");
    EXPECT_EQ(fmt_money(2.675), "2.68"); // to the cent half up, as every amount
    EXPECT_EQ(fmt_money(-0.001), "0.00");
    // rates as kept: 4 places, at least 2, never rounded down to cents
    EXPECT_EQ(fmt_rate(47.055), "47.055");
    EXPECT_EQ(fmt_rate(38.5), "38.50");
    EXPECT_EQ(fmt_rate(30.0), "30.00");
    EXPECT_EQ(fmt_rate(0.0312), "0.0312");
    EXPECT_EQ(fmt_rate(0.0), "0.00");
    EXPECT_EQ(fmt_hours(0.0), "");
    EXPECT_EQ(fmt_hours(8.0), "8");
    EXPECT_EQ(fmt_hours(7.5), "7.5");
    EXPECT_EQ(fmt_hours(7.125), "7.12");
    EXPECT_EQ(fmt_hours(10.25), "10.25");
}

TEST(Wh347Texts, ALongTextShrinksInQuarterPointsDownToFourAndIsNeverCut) {
    pdf::PageWriter w(true);
    EXPECT_EQ(fitted(w, "Kowalski", 6.5, 46), 6.5);
    // 7.78 ems wide: too wide at 6 points, fits at 5.75
    const std::string name = "Ostrowski-Nowak";
    ASSERT_GT(w.measured_width(name, 6.0), 46.0);
    ASSERT_LE(w.measured_width(name, 5.75), 46.0);
    EXPECT_EQ(fitted(w, name, 6.5, 46), 5.75);
    // from 5.8 the steps would pass below 4: they stop there
    EXPECT_EQ(fitted(w, "Vandenberghe-Oosterhuizen-Kowalczyk", 5.8, 46), 4.0);
}

TEST_F(Wh347, TheWorkedWeekLandsInItsBoxes) {
    worked_week();
    payroll("final", "regular", "2026-03-08", "2026-03-14",
            {{dana_, dana_line()}, {lee_, lee_line()}});
    const Drawn d = drawn();
    EXPECT_EQ(d.sheets, 1);
    EXPECT_EQ(d.continued, 0);
    const auto runs = testing::drawn_runs(d.pdf);
    pdf::PageWriter w(true);
    // centred: the text's middle on the place
    // centred: the middle of one of the texts of the line on the place
    auto centred_at = [&](const std::string& text, double y, double x) {
        EXPECT_TRUE(std::any_of(
            runs.begin(), runs.end(),
            [&](const testing::Drawn& r) {
                return r.text == text && std::abs(r.y - y) < 0.01 &&
                       std::abs(r.x +
                                w.measured_width(r.text, r.size, r.font == "Helvetica-Bold") / 2 -
                                x) < 0.01;
            }))
            << text << " at " << x;
    };
    auto right_at = [&](const testing::Drawn* r, double x) {
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->x + w.measured_width(r->text, r->size), x, 0.01) << r->text;
    };
    // the header: baselines at 612 - top - 0.35 x 7
    EXPECT_TRUE(find(runs, "03/14/2026", 612 - 174 - 2.45));
    EXPECT_TRUE(find(runs, "Main St Bridge", 612 - 142 - 2.45));
    EXPECT_TRUE(find(runs, "Acme Electric", 612 - 142 - 2.45));
    EXPECT_TRUE(find(runs, "12 Main St, Lansing, MI 48933", 612 - 174 - 2.45));
    EXPECT_TRUE(find(runs, "1", 612 - 142 - 2.45)); // the payroll number
    // the prime contractor's box ticked: an X of 8.55 points, baseline 612 - 101.4 - 7.2
    centred_at("X", 612 - 101.4 - 7.2, 436.5);
    // the days: Sunday to Saturday, "3/08" to "3/14"
    const char* letters[] = {"S", "M", "T", "W", "T", "F", "S"};
    const double centres[] = {348.45, 361.7, 373.95, 386.35, 398.7, 411.05, 423.85};
    for (int i = 0; i < 7; ++i) {
        centred_at(letters[i], 612 - 229.5 - 0.35 * 6.5, centres[i]);
        const std::string label = "3/" + std::string(i + 8 < 10 ? "0" : "") + std::to_string(i + 8);
        centred_at(label, 612 - 243.0 - 0.35 * 4.6, centres[i]);
    }
    // band 1: middle 296.45, straight time 289.895, overtime 303.575
    const double mid1 = 612 - 296.45 - 0.35 * 7;
    ASSERT_NEAR(mid1, 313.10, 1e-9);
    centred_at("1", mid1, 53);
    EXPECT_TRUE(find(runs, "Kowalski", 612 - 296.45 - 0.35 * 6.5));
    for (int i = 1; i <= 4; ++i)
        centred_at("8", 612 - 289.895 - 0.35 * 5.8, centres[i]);
    centred_at("32", 612 - 289.895 - 0.35 * 6, 450);
    centred_at("0", 612 - 303.575 - 0.35 * 6, 450);
    right_at(find(runs, "38.50", 612 - 289.895 - 0.35 * 5.6), 496.5);
    right_at(find(runs, "57.75", 612 - 303.575 - 0.35 * 5.6), 496.5);
    const double money1 = 612 - 296.45 - 0.35 * 5.6;
    right_at(find(runs, "467.20", money1), 523);
    right_at(find(runs, "209.60", money1), 549.5);
    right_at(find(runs, "1441.60", money1), 575.8);
    right_at(find(runs, "1793.60", money1), 603.2);
    right_at(find(runs, "229.35", money1), 630.2);
    right_at(find(runs, "137.21", money1), 657.1);
    right_at(find(runs, "50.00", money1), 688.1);
    right_at(find(runs, "416.56", money1), 711.6);
    right_at(find(runs, "1377.04", money1), 750);
    // band 2 (Dana, Laborer): her Saturday overtime on the overtime line, no paycheck boxes
    const double ot2 = 310.7 + 0.75 * (338.6 - 310.7);
    centred_at("2", 612 - ot2 - 0.35 * 5.8, 423.85);
    right_at(find(runs, "352.00", 612 - 324.65 - 0.35 * 5.6), 575.8);
    EXPECT_FALSE(find(runs, "1793.60", 612 - 324.65 - 0.35 * 5.6));
    // band 3 (Lee): 4 overtime hours on Friday, 864.60 cash, his paycheck
    const double mid3 = (338.6 + 366.6) / 2;
    right_at(find(runs, "864.60", 612 - mid3 - 0.35 * 5.6), 549.5);
    right_at(find(runs, "2704.60", 612 - mid3 - 0.35 * 5.6), 575.8);
    right_at(find(runs, "2082.74", 612 - mid3 - 0.35 * 5.6), 750);

    // the statement: boxes 1, 2, 3, 6 and 5 ticked, not 4
    for (double top : {125.2, 156.0, 176.2, 472.3, 284.6})
        centred_at("X", 612 - top - 7.2, 42.7);
    EXPECT_FALSE(find(runs, "X", 612 - 199.8 - 7.2));
    EXPECT_TRUE(find(runs, "Pat Reyes, Payroll manager", 612 - 81 - 2.45));
    // Dana's credits on line 1 (top 377.6); Lee has none
    const double credit1 = 612 - 377.6 - 0.35 * 5.8;
    EXPECT_TRUE(find(runs, "1. Dana Kowalski", credit1));
    right_at(find(runs, "6.40", 612 - 377.6 - 0.35 * 5.6), 238.4);
    right_at(find(runs, "8.20", 612 - 377.6 - 0.35 * 5.6), 332.8);
    right_at(find(runs, "14.60", credit1), 755);
    EXPECT_FALSE(find(runs, "2. Lee Ortiz", 612 - 389.1 - 0.35 * 5.8));
    EXPECT_TRUE(find(runs, "Health", 612 - 333.5 - 0.35 * 5.5));
    // the signing note in grey oblique, its baseline 553 below the top
    const auto note = std::find_if(runs.begin(), runs.end(), [](const testing::Drawn& r) {
        return r.text.rfind("Sign by hand", 0) == 0;
    });
    ASSERT_NE(note, runs.end());
    EXPECT_EQ(note->font, "Helvetica-Oblique");
    EXPECT_NEAR(note->y, 59, 0.01);
    EXPECT_EQ(note->text, "Sign by hand (or with a valid electronic signature) and date it. Made "
                          "by Tallyworth.");
}

TEST_F(Wh347, TheMergedFileReadsBackWholeAndNothingOverlaps) {
    worked_week();
    payroll("final", "regular", "2026-03-08", "2026-03-14",
            {{dana_, dana_line()}, {lee_, lee_line()}});
    // a long name and classification: smaller, two lines, never cut
    const I long_name = employee("Maximiliana", "Wojciechowska-Vandenberghe", "hourly", 30.0);
    const I cls =
        save_class(conn_, bridge_, "Power Equipment Operator Group 1 Cranes", "40.00", "20.00");
    days(long_name, cls, "2026-03-08", {0, 7.5, 7.25}, {0, 0, 1.5});
    // 1.5 x 31.37 is 47.055 an hour: printed as kept, not as 47.05
    const I carpenter = save_class(conn_, bridge_, "Carpenter", "31.37", "12.50");
    days(employee("Jo", "Quinn", "hourly", 25.0), carpenter, "2026-03-08", {0, 8}, {0, 1});
    const std::string pdf = file();
    const auto [count, sizes] = pages_of(pdf);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(sizes, (std::vector<std::string>{"792 x 612", "792 x 612"}));
    const auto words = testing::pdf_words(pdf, "wh347-worked");
    auto on_page = [&](int page, const std::string& text) {
        return std::any_of(words.begin(), words.end(), [&](const testing::PdfWord& w) {
            return w.page == page && w.text == text;
        });
    };
    EXPECT_TRUE(on_page(1, "BLANKSHEET"));
    EXPECT_TRUE(on_page(2, "BLANKSTATEMENT"));
    for (const char* t :
         {"Wojciechowska-", "Vandenberghe", "Maximiliana", "Kowalski", "1441.60", "2704.60",
          "Power", "Cranes", "7.5", "7.25", "1.5", "60.00", "31.37", "47.055"})
        EXPECT_TRUE(on_page(1, t)) << t;
    EXPECT_TRUE(on_page(2, "14.60"));
    EXPECT_EQ(testing::joined(testing::overlapping_words(pdf, "wh347-worked")), "");
    // every word inside the page
    for (const auto& w : words) {
        EXPECT_GE(w.x_min, 0) << w.text;
        EXPECT_LE(w.x_max, 792) << w.text;
    }
}

TEST_F(Wh347, SheetsOfEightRowsAndAnEmptyWeek) {
    struct Case {
        int rows, sheets, pages;
    } cases[] = {{0, 1, 2}, {8, 1, 2}, {9, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        conn_.execute("DELETE FROM cp_hours");
        conn_.commit();
        many(c.rows);
        const Drawn d = drawn();
        EXPECT_EQ(d.sheets, c.sheets);
        EXPECT_EQ(pages_of(over_blank(test_blank(), d)).first, c.pages);
        const auto runs = testing::drawn_runs(d.pdf);
        if (c.rows == 0) {
            EXPECT_TRUE(
                find(runs, "No work performed on this project this week.", 612 - 296.45 - 2.45));
            EXPECT_TRUE(find(runs, "No work was performed on this project this week.",
                             612 - 512 - 0.35 * 6.5));
        }
        if (c.rows == 9) {
            // entry 9 in the first band of the second sheet: after sheet 1's last entry
            const auto eight = std::find_if(runs.begin(), runs.end(),
                                            [](const testing::Drawn& r) { return r.text == "8"; });
            ASSERT_NE(eight, runs.end());
            EXPECT_TRUE(find(runs, "9", 612 - 296.45 - 2.45,
                             static_cast<std::size_t>(eight - runs.begin())));
        }
    }
}

TEST_F(Wh347, AFinalWeekTicksEverySheetAndASubcontractorItsBox) {
    many(9);
    save_week(conn_, bridge_, dates::parse_date("2026-03-14"), "", true);
    conn_.execute("UPDATE cp_projects SET role = 'sub' WHERE id = ?", {bridge_});
    conn_.commit();
    const auto runs = testing::drawn_runs(drawn().pdf);
    int final_ticks = 0, sub_ticks = 0;
    for (const auto& r : runs)
        if (r.text == "X" && std::abs(r.y - (612 - 101.4 - 7.2)) < 0.01) {
            final_ticks += r.x < 100;
            sub_ticks += r.x > 570;
        }
    EXPECT_EQ(final_ticks, 2);
    EXPECT_EQ(sub_ticks, 2);
}

TEST_F(Wh347, WhatTheStatementHasNoRoomForGoesOnAContinuationSheet) {
    // 9 workers with credits, 4 apprentices, remarks of more than three lines
    for (int i = 0; i < 9; ++i) {
        const I e = employee("Worker", "W" + std::to_string(10 + i), "hourly", 30.0);
        if (i < 4) {
            conn_.execute("UPDATE employees SET cp_apprentice = 1, cp_appr_reg = 'OA', "
                          "cp_appr_program = ? WHERE id = ?",
                          {"Program " + std::to_string(i + 1), e});
            conn_.commit();
        }
        set_credit(conn_, health_, e, "1.25");
        days(e, lab_, "2026-03-08", {0, 8}, {0, 0});
    }
    std::string remarks;
    for (int i = 0; i < 60; ++i)
        remarks += "Crane idle for inspection on the north abutment. ";
    save_week(conn_, bridge_, dates::parse_date("2026-03-14"), remarks.substr(0, 599), false);
    const Drawn d = drawn();
    EXPECT_EQ(d.sheets, 2);
    EXPECT_EQ(d.continued, 1);
    const std::string pdf = file();
    EXPECT_EQ(pages_of(pdf).first, 4);
    const auto words = testing::pdf_words(pdf, "wh347-continued");
    std::string page4;
    for (const auto& w : words)
        if (w.page == 4)
            page4 += w.text + " ";
    EXPECT_NE(page4.find("Program: Program 4. Registered with: OA. Classification: Laborer."),
              std::string::npos)
        << page4;
    EXPECT_NE(page4.find("9. Worker W18: Health 1.25; hourly credit under all plans 1.25."),
              std::string::npos)
        << page4;
    EXPECT_NE(page4.find("Remarks, continued:"), std::string::npos);
    // the statement's last remark line points there
    const auto runs = testing::drawn_runs(d.pdf);
    EXPECT_TRUE(find(runs,
                     "Continued on the attached continuation sheet: more than this page has room "
                     "for.",
                     612 - 526 - 0.35 * 6.5));
    // every remark word is somewhere on the statement or its continuation
    const std::string kept = week_row(conn_, bridge_, dates::parse_date("2026-03-14"))->remarks;
    std::size_t typed = 0, printed = 0;
    for (auto at = kept.find("Crane"); at != std::string::npos; at = kept.find("Crane", at + 1))
        ++typed;
    for (const auto& w : words)
        printed += w.text == "Crane" && w.page >= 3;
    EXPECT_GT(typed, 10u);
    EXPECT_EQ(printed, typed);
    EXPECT_EQ(testing::joined(testing::overlapping_words(pdf, "wh347-continued")), "");
}

TEST_F(Wh347, TheWeekIsNumberedOnceAndAMissingBlankNumbersNothing) {
    worked_week();
    EXPECT_THROW(
        wh347_pdf(conn_, company(), job(), "2026-03-14", "Tallyworth", dir_.file("missing.pdf")),
        official_forms::FormError);
    testing::write_file(dir_.file("one-page.pdf"), [] {
        pdf::PageWriter w(true);
        w.new_page();
        return w.bytes();
    }());
    EXPECT_THROW(
        wh347_pdf(conn_, company(), job(), "2026-03-14", "Tallyworth", dir_.file("one-page.pdf")),
        official_forms::FormError);
    EXPECT_FALSE(week_row(conn_, bridge_, dates::parse_date("2026-03-14")));
    file();
    file();
    const auto w = week_row(conn_, bridge_, dates::parse_date("2026-03-14"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->payroll_no, 1);
}

TEST(Wh347Blank, TheMissingBlankSaysWhichFolderToPutItIn) {
    EXPECT_EQ(missing_blank_sentence(std::string("/home/pat/Tallyworth")),
              "No blank Form WH-347 (Rev. January 2025) is installed: save the Department of "
              "Labor's blank as wh347_rev-2025-01.pdf in the folder /home/pat/Tallyworth/forms "
              "and print again.");
    // A database held in memory has no data folder: the program's own forms folder.
    EXPECT_EQ(missing_blank_sentence(std::nullopt),
              "No blank Form WH-347 (Rev. January 2025) is installed: save the Department of "
              "Labor's blank as wh347_rev-2025-01.pdf in the folder " +
                  official_forms::FORM_DIR() + " and print again.");
}

// Two windows printing the same weeks at once: each week gets one number, and no two weeks
// share one.
TEST_F(Wh347, TwoConnectionsPrintingAtOnceNumberEachWeekOnce) {
    constexpr int WEEKS = 6;
    worked_week();
    const db::Row co = company();
    const Project pj = job();
    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    auto printer = [&] {
        auto c = db::connect(db_path_, testing::TEST_DB_KEY);
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < WEEKS; ++i) {
            const std::string end =
                dates::iso(dates::parse_date("2026-03-14") + std::chrono::days{7 * i});
            try {
                if (wh347_pdf(c, co, pj, end, "Tallyworth", blank_path_).empty())
                    ++failures;
            } catch (const std::exception&) {
                ++failures;
            }
        }
        c.close();
    };
    tw::testing::TestThread a(printer), b(printer);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    const auto rows = conn_.query("SELECT week_end, payroll_no FROM cp_weeks ORDER BY payroll_no");
    ASSERT_EQ(rows.size(), std::size_t{WEEKS});
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].integer("payroll_no"), static_cast<std::int64_t>(i + 1));
}

TEST_F(Wh347, TheDemoCompanysFileCarriesItsMarkOnEveryPage) {
    many(9);
    const std::string plain = file();
    conn_.execute("UPDATE companies SET is_demo = 1 WHERE id = ?", {co_});
    conn_.commit();
    // the mark's own tests read it on every page; the demo file is the plain one stamped
    const std::string demo = file();
    EXPECT_EQ(demo, pdf::stamp_demo(plain));
    EXPECT_NE(demo, plain);
    EXPECT_EQ(pages_of(demo).first, 3);
}

} // namespace
} // namespace tw::certpay
