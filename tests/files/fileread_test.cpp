// The file reader: limits, decoding, delimiters, text and lined-up reports, and the entry's
// choice of reader. The workbook and dBase readers have their own files.
#include "files/fileread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/zip_memory.hpp"

namespace tw::fileread {
namespace {

// A std::string, not the C string CSV_HELP itself, so that the expected sentences below can be put
// together with a plain + after a literal; two C strings can't be added.
const std::string HELP = CSV_HELP;

// Runs f and hands back the sentence of the FileReadError it throws, so one EXPECT_EQ checks both
// that a reader refused and in what words. What f returns is dropped. Another type of exception
// isn't caught here and fails the test on its own.
template <class F> std::string refusal(F&& f) {
    try {
        f();
    } catch (const FileReadError& e) {
        return e.what();
    }
    // Reached when f returns normally. The text matches none of the expected sentences, so a
    // missing refusal shows up as a readable mismatch.
    return "(no refusal)";
}

// Builds the decoded lines that sniff_delimiter and fixed_width take, without going through
// decode. Each literal arrives as a pointer and ends at its first NUL, so a line with a NUL inside
// can't be made this way.
std::vector<std::u32string> lines32(std::initializer_list<const char32_t*> ls) {
    std::vector<std::u32string> out;
    for (auto l : ls)
        out.emplace_back(l);
    return out;
}

// The texts and limits the upload pages and every reader share, as the user reads them.
TEST(FileReader, SharesItsTextsAndLimits) {
    EXPECT_STREQ(ACCEPT, ".csv,.txt,.tsv,.prn,.xlsx,.xls,.ods,.dbf");
    EXPECT_STREQ(FORMATS, "CSV or text (.csv, .txt), Excel (.xlsx or .xls), OpenDocument (.ods) or "
                          "dBase (.dbf)");
    EXPECT_STREQ(CSV_HELP, "In your old program, look for Export or Save As and choose CSV (comma "
                           "delimited) or Excel, then upload that file.");
    EXPECT_EQ(MAX_COLS, 256u);
    // ASSERT, not EXPECT: the indexes below would run past a shorter array. The order is checked
    // as well as the set, because sniff_delimiter settles a full tie by the earlier entry.
    ASSERT_EQ(std::size(DELIMITERS), 4u);
    EXPECT_EQ(DELIMITERS[0].ch, U'\t');
    EXPECT_EQ(DELIMITERS[1].ch, U',');
    EXPECT_EQ(DELIMITERS[2].ch, U';');
    EXPECT_EQ(DELIMITERS[3].ch, U'|');
    EXPECT_EQ(UNPACK_BASE, 4194304u);
    EXPECT_EQ(UNPACK_PER_ROW, 49152u);
    EXPECT_EQ(MAX_SHEET_ROWS, 1048576);
    EXPECT_EQ(MAX_SHEET_COLS, 16384);
    const ReadOptions opts;
    EXPECT_EQ(opts.max_bytes, 5242880u);
    EXPECT_EQ(opts.max_rows, 2000);
    EXPECT_EQ(opts.max_unpacked, 104857600u);
    // The row bound that applies wherever a test passes {} as the limits: a billion rows, far
    // above what these tests build, so another check has to be the one that answers.
    EXPECT_EQ(Limits{}.max_rows, 1000000000);
}

TEST(FileLimits, RefusesPastTheLimitWithItsOwnOrTheDefaultSentence) {
    // The bound itself is allowed: 2,000 rows pass and 2,001 are refused. The default sentence
    // takes its number from max_rows and groups it by thousands.
    Limits two{2000, std::nullopt};
    EXPECT_NO_THROW(two.check(2000));
    EXPECT_EQ(refusal([&] { two.check(2001); }),
              "The file has more than 2,000 rows, more than Tallyworth reads at once.");
    EXPECT_EQ(refusal([] {
                  Limits{50000, std::nullopt}.check(50001);
              }),
              "The file has more than 50,000 rows, more than Tallyworth reads at once.");
    // A caller's own sentence comes back word for word; the %s in it is not filled in with the
    // limit.
    EXPECT_EQ(refusal([] { Limits{5, "Too many %s rows."}.check(6); }), "Too many %s rows.");
    EXPECT_EQ(refusal([] {
                  Limits{5, ""}.check(6);
              }),
              "The file has more than 5 rows, more than Tallyworth reads at once.");
}

TEST(FileTable, AllRowsIsACopyOfHeaderAndRows) {
    Table t{{"H"}, {{"1"}, {"2"}}, {}, ""};
    // The header becomes row 0 of the result, so all[1] is the first data row. Changing a cell and
    // dropping a row afterwards shows that neither the cells nor the list is shared with the
    // table.
    auto all = t.all_rows();
    ASSERT_EQ(all, (Rows{{"H"}, {"1"}, {"2"}}));
    all[1][0] = "changed";
    all.pop_back();
    EXPECT_EQ(t.rows, (Rows{{"1"}, {"2"}}));
    EXPECT_TRUE(t.notes.empty());
}

TEST(FileDecode, ChoosesTheEncodingInOrder) {
    struct Case {
        std::string bytes;
        std::u32string text;
        std::string encoding;
    };
    // The lengths are given by hand because the texts hold NUL bytes; built from the bare literal,
    // the string would end at the first one. Eight characters in 16 bytes are enough for the
    // sampled rule to see UTF-16 without a mark.
    const std::string le8("N\0a\0m\0e\0s\0a\0b\0c\0", 16), be8("\0N\0a\0m\0e\0s\0a\0b\0c", 16);
    // The same text one character shorter: at 14 bytes the sampled rule no longer takes it for
    // UTF-16, and it is read as UTF-8 with its NULs kept as characters.
    const std::string le7("N\0a\0m\0e\0s\0a\0b\0", 14);
    // Each case falls to a later choice than the one before it could use. After a UTF-8 mark a bad
    // byte turns into U+FFFD and the encoding stays. Without a mark, 0x92 isn't valid UTF-8, so
    // cp1252 reads it as a curly apostrophe. Adding 0x81, which cp1252 leaves undefined, sends the
    // whole text to latin-1, where 0x92 becomes the control character U+0092. Literals are broken
    // after some escapes because a following a to f would be taken as another hex digit.
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "a\xFF"
         "b",
         U"a\uFFFDb", "utf-8-sig"},
        {std::string("\xFF\xFE"
                     "h\0i\0",
                     6),
         U"hi", "utf-16"},
        {std::string("\xFE\xFF\0h\0i", 6), U"hi", "utf-16"},
        {le8, U"Namesabc", "utf-16-le"},
        {be8, U"Namesabc", "utf-16-be"},
        {le7, std::u32string(U"N\0a\0m\0e\0s\0a\0b\0", 14), "utf-8"},
        {"caf\xC3\xA9", U"café", "utf-8"},
        {"it\x92s", U"it\u2019s", "cp1252"},
        {"it\x92s\x81", U"it\u0092s\u0081", "latin-1"},
    };
    for (const auto& c : cases) {
        auto d = decode(c.bytes);
        EXPECT_EQ(d.encoding, c.encoding) << c.bytes;
        EXPECT_TRUE(d.text == c.text) << c.bytes;
    }
    // Three bytes follow the UTF-16 mark, so the last code unit has only one of its two bytes. A
    // mark settles the encoding: the text is refused, not tried as another one.
    EXPECT_EQ(refusal([] {
                  decode(std::string("\xFF\xFE"
                                     "abc",
                                     5));
              }),
              "The file's text (UTF-16) couldn't be read. " + HELP);
    // The bytes 00 D8 are the code unit D800, the first half of a surrogate pair, and the letter
    // after it can't be the second half. The byte count is even, so this is refused for its
    // content and not its length.
    EXPECT_EQ(refusal([] {
                  decode(std::string("\xFF\xFE\x00\xD8"
                                     "a\0",
                                     6));
              }),
              "The file's text (UTF-16) couldn't be read. " + HELP);
}

// Where the two rules differ: the exact rule is strict after a UTF-8 mark and settles UTF-16 by the
// first four bytes alone, refusing what it then can't decode; the sampled rule is unchanged.
TEST(FileDecode, TheExactRuleIsStrictAfterAMarkAndTellsUtf16ByFourBytes) {
    struct Case {
        std::string bytes;
        std::u32string sampled, exact;
        const char *sampled_as, *exact_as;
    };
    // In the first case the exact rule gives up on UTF-8 at 0x92 and reads the whole file as
    // cp1252, mark included, so the mark's three bytes turn into three visible characters. The
    // four-byte cases are too short for the sampled rule but enough for the exact one; three bytes
    // are too short for both, and the NUL stays in the text.
    const Case cases[] = {
        {"\xEF\xBB\xBFO\x92", U"O\uFFFD", U"\u00EF\u00BB\u00BFO\u2019", "utf-8-sig", "cp1252"},
        {"\xEF\xBB\xBF\x61", U"a", U"a", "utf-8-sig", "utf-8-sig"},
        {std::string("A\0B\0", 4), std::u32string(U"A\0B\0", 4), U"AB", "utf-8", "utf-16-le"},
        {std::string("\0A\0B", 4), std::u32string(U"\0A\0B", 4), U"AB", "utf-8", "utf-16-be"},
        {std::string("A\0B", 3), std::u32string(U"A\0B", 3), std::u32string(U"A\0B", 3), "utf-8",
         "utf-8"},
    };
    for (const auto& c : cases) {
        // Without a second argument decode uses the sampled rule, so callers must ask for the
        // exact one by name.
        const auto s = decode(c.bytes), e = decode(c.bytes, DecodeRule::exact);
        EXPECT_EQ(s.encoding, c.sampled_as) << c.bytes;
        EXPECT_TRUE(s.text == c.sampled) << c.bytes;
        EXPECT_EQ(e.encoding, c.exact_as) << c.bytes;
        EXPECT_TRUE(e.text == c.exact) << c.bytes;
    }
    // The first four bytes look like little-endian UTF-16, which is all the exact rule asks before
    // it commits. The fifth byte is then half a code unit, so it refuses, while the sampled rule
    // reads the same bytes as UTF-8.
    const std::string odd("A\0B\0C", 5);
    EXPECT_EQ(decode(odd).encoding, "utf-8");
    EXPECT_EQ(refusal([&] { decode(odd, DecodeRule::exact); }),
              "The file's text (UTF-16) couldn't be read. " + HELP);
}

TEST(FileLooksLikeText, CountsControlBytesPerHundred) {
    // Makes n bytes of which the given number are control bytes, put at every second place from
    // the start. It needs n to be at least twice the count less one: 41 controls reach index 80.
    auto with = [](std::size_t n, std::size_t controls) {
        std::string s(n, 'a');
        for (std::size_t i = 0; i < controls; ++i)
            s[i * 2] = '\x07';
        return s;
    };
    // One control byte in a hundred is still text. 1 of 99 is just over that share and fails, 1 of
    // 100 passes; 40 of 4,000 passes and 41 fails.
    EXPECT_FALSE(looks_like_text(with(99, 1)));
    EXPECT_TRUE(looks_like_text(with(100, 1)));
    EXPECT_TRUE(looks_like_text(with(4000, 40)));
    EXPECT_FALSE(looks_like_text(with(4000, 41)));
    // With a UTF-8 mark in front the bytes count as text even though two of the five are NUL.
    EXPECT_TRUE(looks_like_text(std::string("\xEF\xBB\xBF\0\0", 5)));
    EXPECT_FALSE(looks_like_text(std::string("abc\0def", 7)));
    // None of these bytes may count as a control: the string has nine bytes, so a single one
    // counted would be 11 in a hundred and turn the answer to false.
    EXPECT_TRUE(looks_like_text("a\tb\r\n\x0b\x0c\x7f\xff"));
}

TEST(FileSniffDelimiter, PicksTheDelimiterThatSplitsAlike) {
    EXPECT_EQ(sniff_delimiter(lines32({U"Name;Rate", U"Ann;12", U"Bo;13"})), U';');
    // Tab and comma both split every line into two cells, so share and header width are equal and
    // the tab wins by its earlier place in DELIMITERS.
    EXPECT_EQ(sniff_delimiter(lines32({U"a\tb,c", U"1\t2,3", U"4\t5,6"})), U'\t');
    // commas: header of 3, same 0.6; semicolons: header of 2, same 1.0
    auto mixed = lines32({U"a,b,c;x", U"1,2,3;4", U"1,2,3;4", U"1,2;3", U"1,2;3"});
    EXPECT_EQ(sniff_delimiter(mixed), U';');
    // Equal shares: the wider header wins, then the earlier delimiter.
    EXPECT_EQ(sniff_delimiter(lines32({U"a;b,c;d", U"1;2,3;4"})), U';');
    EXPECT_EQ(sniff_delimiter(lines32({U"a,b;c", U"1,2;3"})), U',');
    // The first line stands for the header. It holds no delimiter, so no candidate gives a header
    // of two or more cells, even though the lines below split at commas.
    EXPECT_EQ(sniff_delimiter(lines32({U"Title line", U"a,b", U"1,2"})), std::nullopt);
    // The comma inside the quotes must not count. If it did, the second line would have three
    // cells against a header of two, only half the lines would fit, and no delimiter would be
    // found.
    EXPECT_EQ(sniff_delimiter(lines32({U"name,rate", U"\"Smith, Pat\",12"})), U',');
}

TEST(FileSniffDelimiter, QualifiesAtNinetyPercentFitAndHalfSplit) {
    // Puts the three-cell lines first, so the header is three cells wide and is itself one of the
    // lines counted in the first number.
    auto table = [](int three, int other, const char32_t* other_line) {
        std::vector<std::u32string> ls;
        for (int i = 0; i < three; ++i)
            ls.push_back(U"a,b,c");
        for (int i = 0; i < other; ++i)
            ls.push_back(other_line);
        return ls;
    };
    // Nine of ten lines are no wider than the header, exactly the 90 percent needed. With eight of
    // ten, on the next line, the comma is turned down.
    EXPECT_EQ(sniff_delimiter(table(9, 1, U"a,b,c,d")), U',');
    EXPECT_EQ(sniff_delimiter(table(8, 2, U"a,b,c,d")), std::nullopt);
    EXPECT_EQ(sniff_delimiter(table(5, 5, U"a,b")), U',');
    // Rows narrower than the header left out their empty last cells: they fit.
    EXPECT_EQ(sniff_delimiter(table(4, 6, U"a,b")), U',');
    EXPECT_EQ(sniff_delimiter(table(1, 9, U"a,b")), U',');
    // Half the lines split; fewer is prose with a comma here and there.
    EXPECT_EQ(sniff_delimiter(table(5, 5, U"a")), U',');
    EXPECT_EQ(sniff_delimiter(table(4, 6, U"a")), std::nullopt);
    EXPECT_EQ(sniff_delimiter(lines32({U"Dear Pat, hello", U"This is text", U"More text"})),
              std::nullopt);
    // Only the first 60 lines count.
    auto late = table(60, 40, U"a,b,c,d,e");
    // Counted in full, only 60 of the 100 lines would fit the three-cell header and the result
    // would be none. The comma is found because the 40 wide lines come after the sample.
    EXPECT_EQ(sniff_delimiter(late), U',');
}

TEST(FileReadText, ReadsDelimitedTextAndQuotes) {
    std::vector<std::string> notes;
    // The rows from read_text still start with the header; read_table is what moves it into
    // Table::header. The mark is gone from the first cell, which would otherwise not equal "Name".
    auto t = read_text("\xEF\xBB\xBFName,Rate\r\nAnn,12\r\n", {}, notes);
    EXPECT_EQ(t.kind, "csv");
    EXPECT_EQ(t.rows, (Rows{{"Name", "Rate"}, {"Ann", "12"}}));
    // Inside quotes a comma and a line end belong to the cell, and a doubled quote stands for one.
    // The four lines after the header's line end thus give two rows and not more.
    t = read_text("a,b\n\"x, y\",\"line\none\"\n\"say \"\"hi\"\"\",2\n", {}, notes);
    EXPECT_EQ(t.rows, (Rows{{"a", "b"}, {"x, y", "line\none"}, {"say \"hi\"", "2"}}));
    // A space before the quote makes the field unquoted: it splits at the comma.
    t = read_text("a,b,c\n1, \"x,y\"\n", {}, notes);
    EXPECT_EQ(t.rows[1], (Row{"1", "\"x", "y\""}));
    EXPECT_TRUE(notes.empty());
}

TEST(FileReadText, RefusesWhatItCannotSplit) {
    std::vector<std::string> notes;
    EXPECT_EQ(refusal([&] { read_text("  \n\t\n", {}, notes); }), "The file is empty.");
    EXPECT_EQ(refusal([&] { read_text(std::string("a,b\n1,\0\n", 8), {}, notes); }),
              "This doesn't look like a text file Tallyworth can read. " + HELP);
    // Eight good rows and the header make nine records that fit, and the wide one is the tenth.
    // That is just the 90 percent that lets the comma be chosen, so the column limit is what
    // refuses. With fewer good rows the file would fail for having no delimiter.
    std::string wide = "a,b,c\n";
    for (int i = 0; i < 8; ++i)
        wide += "1,2,3\n";
    // Makes 257 cells, one more than MAX_COLS, with a comma before each but the first.
    for (int i = 0; i < 257; ++i)
        wide += i ? ",x" : "x";
    wide += "\n";
    EXPECT_EQ(refusal([&] { read_text(wide, {}, notes); }), "The file has more than 256 columns.");
    // Sixty good rows after the header fill the whole sample, so the comma is settled before the
    // broken record is looked at. The open quote then takes in 2,000 lines of 71 characters,
    // 142,000 in all, which is over the bound of 131,072 for one cell.
    std::string open = "a,b\n";
    for (int i = 0; i < 60; ++i)
        open += "1,2\n";
    open += "3,\"";
    for (int i = 0; i < 2000; ++i)
        open += std::string(70, 'x') + "\n";
    // An unclosed quote makes the rest of the file one cell: refused by a cell's bound.
    EXPECT_EQ(refusal([&] { read_text(open, {}, notes); }),
              "The file has a cell of more than 131,072 characters (a quote may be missing).");
}

TEST(FileReadText, CountsLinesBeforeSplitting) {
    std::vector<std::string> notes;
    // n counts the header line too, so lines(2001) is a header and 2,000 rows. The limit of 2,000
    // leaves room for the header: 2,001 lines pass and 2,002 are refused.
    auto lines = [](int n) {
        std::string s = "a,b\n";
        for (int i = 1; i < n; ++i)
            s += "1,2\n";
        return s;
    };
    Limits lim{2000, std::nullopt};
    EXPECT_NO_THROW(read_text(lines(2001), lim, notes));
    EXPECT_EQ(refusal([&] { read_text(lines(2002), lim, notes); }),
              "The file has more than 2,000 rows, more than Tallyworth reads at once.");
}

TEST(FileReadText, OneColumnListsKeepTheirQuotes) {
    std::vector<std::string> notes;
    // No delimiter is found, so each line is taken whole as one cell and quotes have no special
    // meaning. That holds for lines of one word each; a single line with spaces in it, as below,
    // is one cell too.
    auto t = read_text("Names\n\"Ann\"\nBo\n", {}, notes);
    EXPECT_EQ(t.kind, "csv");
    EXPECT_EQ(t.rows, (Rows{{"Names"}, {"\"Ann\""}, {"Bo"}}));
    t = read_text("Just a title\n", {}, notes);
    EXPECT_EQ(t.rows, (Rows{{"Just a title"}}));
}

TEST(FileReadText, SplitsALinedUpReportAndSaysSo) {
    std::vector<std::string> notes;
    // Names and values start at places 0, 12 and 19 on every line, with at least two blanks before
    // each column. The line of dashes is dropped and doesn't come back as a row.
    const char* report = "Name        Rate   Hours\n"
                         "----------  -----  -----\n"
                         "Ann Lee     12.50  40\n"
                         "Bo          13.00  38.5\n";
    auto t = read_text(report, {}, notes);
    EXPECT_EQ(t.kind, "fixed");
    EXPECT_EQ(
        t.rows,
        (Rows{{"Name", "Rate", "Hours"}, {"Ann Lee", "12.50", "40"}, {"Bo", "13.00", "38.5"}}));
    // A lined-up split is a judgement about the layout, so it leaves one note for the user, while
    // the delimited reads above leave none. ASSERT guards the notes[0] below.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("(3 columns)"), std::string::npos);
    // With single spaces there is no gap wide enough to cut at, and the lines have more than one
    // word, so this is neither a report nor a one-column list.
    EXPECT_EQ(refusal([&] { read_text("Name Rate\nAnn 12\nBo 13\n", {}, notes); }),
              "Tallyworth couldn't find the columns in this text file: it has no commas or tabs "
              "between them, and they don't line up under the column names. " +
                  HELP);
}

TEST(FileFixedWidth, NeedsEveryColumnNamedAndTwoSpacesApart) {
    // "Rate" starts at place 6 but "12" and "13" start at 5, so only place 4 is blank on every
    // line. One blank is not a gap, and no columns are found.
    EXPECT_EQ(fixed_width(lines32({U"Name  Rate", U"Ann  12", U"Bo   13"})), std::nullopt);
    // The gaps are wide enough here, but 12.5 stands at places 6 to 9, where the header has
    // nothing. A column without a name turns the whole report down.
    EXPECT_EQ(fixed_width(lines32({U"Name        Hours", U"Ann   12.5  40"})), std::nullopt);
    EXPECT_EQ(fixed_width(lines32({U"Name"})), std::nullopt);
    // Lines made only of rule marks are dropped first, which leaves the header alone, and one line
    // can't show columns.
    EXPECT_EQ(fixed_width(lines32({U"A  B", U"=====", U"..."})), std::nullopt);
    // A tab moves to the next multiple of eight, so Rate and 12 both start at place 8. The line
    // that stops after Bo gets an empty second cell.
    auto tabs = fixed_width(lines32({U"Name\tRate", U"Ann\t12", U"Bo"}));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(*tabs, (Rows{{"Name", "Rate"}, {"Ann", "12"}, {"Bo", ""}}));
    std::u32string longline(2001, U'x');
    EXPECT_EQ(fixed_width({U"A  B", longline}), std::nullopt);
}

// Of the first 60 records, the header's among them: enough as wide as the header, and nearly all
// no wider. A record of one cell is a row that left out its empty last cells, so it fits too, as
// long as half the records split at all.
TEST(FileSniffDelimiter, CountsTheFirstSixtyRecordsAgainstTheHeader) {
    // Every case adds up to 60 records. The fit bound falls between 6 and 7 wider ones: 54 of 60
    // is 90 percent, 53 of 60 is about 88. The split bound falls between 30 and 31 records of one
    // cell, with 30 of 60 the least that must split.
    const struct {
        const char* what;
        int same, narrower, wider, single;
        bool found;
    } cases[] = {
        {"30 as wide, 30 of two cells", 30, 30, 0, 0, true},
        {"29 as wide, 31 of two cells: shorter rows fit", 29, 31, 0, 0, true},
        {"30 as wide, 24 narrower, 6 wider", 30, 24, 6, 0, true},
        {"30 as wide, 23 narrower, 7 wider", 30, 23, 7, 0, false},
        {"31 as wide, 23 narrower, 6 wider", 31, 23, 6, 0, true},
        {"30 as wide, 24 narrower, 6 of one cell", 30, 24, 0, 6, true},
        {"30 as wide, 0 narrower, 30 of one cell", 30, 0, 0, 30, true},
        {"29 as wide, 0 narrower, 31 of one cell: fewer than half split", 29, 0, 0, 31, false},
    };
    for (const auto& c : cases) {
        std::vector<std::u32string> ls;
        for (int i = 0; i < c.same; ++i)
            ls.push_back(U"a,b,c");
        for (int i = 0; i < c.narrower; ++i)
            ls.push_back(U"a,b");
        for (int i = 0; i < c.wider; ++i)
            ls.push_back(U"a,b,c,d");
        for (int i = 0; i < c.single; ++i)
            ls.push_back(U"a");
        // Past the 60th record nothing counts, however it splits.
        for (int i = 0; i < 100; ++i)
            ls.push_back(c.found ? U"a" : U"a,b,c");
        // The 100 lines added last would turn each answer round if they counted: lines of one cell
        // push a found case below half split, and lines of three cells lift a failing one over
        // both bounds. So a sample longer than 60 shows up in every case.
        EXPECT_EQ(sniff_delimiter(ls).has_value(), c.found) << c.what;
    }
}

// Reads with a notes list of its own and drops it, for checks that look only at the rows. The
// result is returned by value because the table it comes from is gone when the call ends. Row 0 is
// the header.
Rows text_rows(std::string_view data, std::int64_t max_rows = NO_ROW_LIMIT) {
    std::vector<std::string> notes;
    return read_text(data, Limits{max_rows, std::nullopt}, notes).rows.rows();
}

std::string repeat_line(const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += line;
    return out;
}

// How text files are split into rows, and refused; each case through read_text or, where the
// entry's own checks answer, through read_table.
TEST(FileReadText, SplitsOrRefusesEachKindOfTextFile) {
    const std::string split_refusal =
        "The file has a cell of more than 131,072 characters (a quote may be missing).";
    const std::string no_header =
        "The file needs a header row (the column names) and at least one row below it.";
    // Holds two faults: a row of 301 cells, and further down an open quote that takes in 142,000
    // characters. The wide row comes first in the file, yet the cell's bound must be the one
    // reported, so the file has to be split to its end before widths are judged. The good rows
    // around them keep the comma chosen.
    std::string wide_then_open = "a,b\n" + repeat_line("1,2\n", 10) + repeat_line("x,", 300) +
                                 "x\n" + repeat_line("1,2\n", 10) + "3,\"";
    for (int i = 0; i < 2000; ++i)
        wide_then_open += std::string(70, 'y') + "\n";
    // 256 cells each with a comma, and one more: 257, the smallest width refused. It is one of 22
    // records, few enough for the comma still to qualify.
    const std::string wide_in_the_middle = "a,b\n" + repeat_line("1,2\n", 10) +
                                           repeat_line("x,", 256) + "x\n" +
                                           repeat_line("1,2\n", 10);
    // An empty refusal means the file must read into the given rows; otherwise rows is left empty
    // and not looked at. Some texts are broken after an escape, as in \x1F before 12 or \x0b
    // before Ann, because the digits and letters that follow would be read as part of the escape.
    const struct {
        const char* what;
        std::string data;
        Rows rows;
        std::string refusal;
    } cases[] = {
        {"a mark and CR LF line ends",
         "\xEF\xBB\xBFName,Rate\r\nAnn,12\r\n",
         {{"Name", "Rate"}, {"Ann", "12"}},
         ""},
        {"blank lines only", "\n\r\n\n\n", {}, "The file is empty."},
        {"nothing but Unicode white space",
         "\xE3\x80\x80 \t\r\n\xC2\xA0\x1F\n",
         {},
         "The file is empty."},
        {"a quote open at the end ends the field there",
         "a,b\n1,\"open to the end",
         {{"a", "b"}, {"1", "open to the end"}},
         ""},
        {"text after a closing quote joins the field",
         "a,b\n\"ab\"cd,e\n",
         {{"a", "b"}, {"abcd", "e"}},
         ""},
        {"a quote inside an unquoted field is a character",
         "a,b\nx\"y,z\n",
         {{"a", "b"}, {"x\"y", "z"}},
         ""},
        {"cells trimmed of every kind of blank",
         "a,b\n\xC2\xA0 Ann\xE2\x80\x83,\x1F"
         "12\x1C\n",
         {{"a", "b"}, {"Ann", "12"}},
         ""},
        {"blank lines and records of blank cells are dropped as they are read",
         "a,b\n\n , \t\n1,2\n,\n\r\n",
         {{"a", "b"}, {"1", "2"}},
         ""},
        {"a wide row in the middle is refused",
         wide_in_the_middle,
         {},
         "The file has more than 256 columns."},
        {"a file that can't be split is refused for that first, wide rows or not",
         wide_then_open,
         {},
         split_refusal},
        {"vertical tab, form feed, NEL and line separator end lines",
         "Names\x0b"
         "Ann\x0c"
         "Bo\xC2\x85"
         "Cy\xE2\x80\xA8"
         "Di\xE2\x80\xA9"
         "Ed\x1E"
         "Flo",
         {{"Names"}, {"Ann"}, {"Bo"}, {"Cy"}, {"Di"}, {"Ed"}, {"Flo"}},
         ""},
        {"one word per line keeps its quotes",
         "Names\n\"Ann\"\nBo\"\"\n",
         {{"Names"}, {"\"Ann\""}, {"Bo\"\""}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refusal.empty()) {
            std::vector<std::string> notes;
            const auto t = read_text(c.data, {}, notes);
            EXPECT_EQ(t.kind, "csv");
            EXPECT_EQ(t.rows, c.rows);
            EXPECT_TRUE(notes.empty());
        } else {
            // Only the sentence matters here, so the call goes through text_rows, with no row
            // limit to answer first.
            EXPECT_EQ(refusal([&] { text_rows(c.data); }), c.refusal);
        }
    }

    // A single line is one row of one cell, which the entry refuses: a header alone is no table.
    EXPECT_EQ(text_rows("Just a title\n"), (Rows{{"Just a title"}}));
    EXPECT_EQ(refusal([] { read_table("staff.csv", "Just a title\n"); }), no_header);
    // A NUL in the text refuses it whatever the file's name.
    EXPECT_EQ(refusal([] { read_table("staff.csv", std::string("Name,Rate\nAnn,1\0\n", 17)); }),
              "This doesn't look like a text file Tallyworth can read. " + HELP);

    // The limit counts non-blank lines before anything is split, so the two lines of one quoted
    // cell count twice: 2,002 lines are refused, 2,001 read as 2,000 rows.
    auto with_quoted = [](int lines) {
        // The opening text already holds three lines that aren't blank: the header and the two
        // halves of the quoted cell. The loop therefore starts at 3, and the text ends up with
        // exactly the number of non-blank lines asked for.
        std::string s = "a,b\n1,\"two\nlines\"\n\n";
        for (int i = 3; i < lines; ++i)
            s += "1,2\n";
        return s;
    };
    // Split, these 2,002 lines would be a header and 2,000 rows, which is within the limit. They
    // are refused because the count is taken on lines. One line fewer gives a header, the quoted
    // row and 1,998 more: 2,000 rows in all.
    EXPECT_EQ(refusal([&] { text_rows(with_quoted(2002), 2000); }),
              "The file has more than 2,000 rows, more than Tallyworth reads at once.");
    const Rows rows = text_rows(with_quoted(2001), 2000);
    EXPECT_EQ(rows.size(), 2000u); // the blank line is dropped as it is read
    EXPECT_EQ(rows[1], (Row{"1", "two\nlines"}));
}

// Runs f once and returns the time in seconds. The steady clock is used because it doesn't jump
// when the system time is set. If f throws, the exception passes through and no time is returned.
template <class F> double seconds_of(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Long cells, many rows and long lines cost time in proportion to the file: each read below
// takes a small fraction of a second, and a scan that went back over a cell or line for each of
// its characters would take minutes. The bound leaves room for a slow, instrumented build.
TEST(FileReadText, LongCellsManyRowsAndLongLinesReadInTime) {
    constexpr double BOUND = 20;
    // A line past the widest lined-up report is refused for that bound.
    const std::string wide_line =
        "The file has no commas or tabs between its columns, and a line of it is wider than "
        "2,000 characters, wider than Tallyworth reads columns lined up with spaces. " +
        HELP;
    // Long enough to show a scan that goes back over the cell, yet below the 131,072 characters at
    // which a cell is refused.
    const std::string cell(100000, 'x');
    std::string rows = "Name,Notes,Rate\n";
    for (int i = 0; i < 2000; ++i)
        rows += "Ann Lee," + std::string(500, 'n') + ",12.50\n";
    // Notes starts at place 12 and Rate at 517 in the header. A row has its 500 letters at 12 to
    // 511, five blanks, and its rate at 517 too, so the columns line up. Lines stay near 520 wide,
    // well under the 2,000 a report may have.
    std::string report = "Name        Notes" + std::string(500, ' ') + "Rate\n";
    for (int i = 0; i < 2000; ++i)
        report += "Ann Lee     " + std::string(500, 'n') + "     12.50\n";
    // rows and cols are those of the finished table, header not counted among the rows; both are 0
    // and unused when a refusal is expected. The million commas sit under 20 good rows so that the
    // comma still qualifies and the column limit answers.
    const struct {
        const char* what;
        std::string name, data;
        std::size_t rows, cols;
        std::string refusal;
    } cases[] = {
        {"a 100,000-character cell", "a.csv", "Name,Notes\nAnn," + cell + "\n", 1, 2, ""},
        {"a quoted 100,000-character cell", "a.csv", "Name,Notes\nAnn,\"" + cell + "\"\n", 1, 2,
         ""},
        {"a 100,000-character line of one column", "a.txt", "Notes\n" + cell + "\n", 1, 1, ""},
        {"2,000 rows", "a.csv", rows, 2000, 3, ""},
        {"2,000 rows of a lined-up report", "a.txt", report, 2000, 3, ""},
        {"a line of a million commas", "a.csv",
         "a,b\n" + repeat_line("1,2\n", 20) + std::string(1000000, ',') + "\n", 0, 0,
         "The file has more than 256 columns."},
        {"a lined-up report with a line of a million tabs", "a.txt",
         "Name  Rate\nAnn   12\n" + std::string(1000000, '\t') + "x\n", 0, 0, wide_line},
        {"a 100,000-character line under a lined-up header", "a.txt",
         "Name  Rate\nAnn   12\nBo " + cell + "\n", 0, 0, wide_line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The return after the refusal check leaves only this lambda, so refused files are timed
        // against the bound as well as those that read.
        const double took = seconds_of([&] {
            if (!c.refusal.empty()) {
                EXPECT_EQ(refusal([&] { read_table(c.name, c.data); }), c.refusal);
                return;
            }
            const Table t = read_table(c.name, c.data);
            EXPECT_EQ(t.rows.size(), c.rows);
            EXPECT_EQ(t.header.size(), c.cols);
        });
        EXPECT_LT(took, BOUND);
    }
    // The long cell comes through whole.
    EXPECT_EQ(read_table("a.csv", "Name,Notes\nAnn,\"" + cell + "\"\n").rows[0][1], cell);
}

// How a report lined up with spaces is cut into columns, or found not to be one.
TEST(FileFixedWidth, CutsWhereEveryLineIsBlankAndEveryColumnIsNamed) {
    // Makes n names two blanks apart, a line of 3n - 2 characters. At 257 names that is 769, far
    // below the 2,000 allowed, so the column limit alone decides.
    auto names = [](int n) {
        std::u32string h;
        for (int i = 0; i < n; ++i)
            h += i ? U"  a" : U"a";
        return h;
    };
    // One letter, 1,998 blanks and another letter make exactly 2,000, the widest line allowed. The
    // case that adds a C is one over.
    std::u32string wide_head = U"A" + std::u32string(1998, U' ') + U"B";
    std::u32string wide_row = U"1" + std::u32string(1998, U' ') + U"2";
    std::u32string tabbed(250, U'\t');
    // No value means the lines aren't a report. A gap counts only where it stays blank for two
    // places or more on every line, titles and footers included. "Staff rates" leaves just place 5
    // blank between Name and Rate, so those two become one cell with its inner blanks kept, while
    // the gap before Hours survives.
    const struct {
        const char* what;
        std::vector<std::u32string> lines;
        std::optional<Rows> rows;
    } cases[] = {
        {"three columns under a line of dashes, a name with one space",
         {U"Name      Rate   Hours", U"--------  -----  -----", U"Ann Lee   12.50  40",
          U"Bo        13     38.5"},
         Rows{{"Name", "Rate", "Hours"}, {"Ann Lee", "12.50", "40"}, {"Bo", "13", "38.5"}}},
        {"texts within one space on one line join their columns",
         {U"Name    Rate", U"Ann     12", U"Bo Leex 9"},
         std::nullopt},
        {"single spaces between all the columns", {U"Name Rate Hours", U"Ann 12 40"}, std::nullopt},
        {"a title with no text over a column",
         {U"Staff", U"Name      Rate", U"Ann       12"},
         std::nullopt},
        {"a title whose text runs across a gap joins those columns",
         {U"Staff rates      Week", U"Name      Rate   Hours", U"Ann       12     40"},
         Rows{{"Staff rates", "Week"}, {"Name      Rate", "Hours"}, {"Ann       12", "40"}}},
        {"a column without a name", {U"Name        Hours", U"Ann   12.5  40"}, std::nullopt},
        {"a footer across a gap closes it on every line",
         {U"Name    Rate    Hours", U"Ann     12      40", U"Page 1 of 2"},
         Rows{{"Name    Rate", "Hours"}, {"Ann     12", "40"}, {"Page 1 of 2", ""}}},
        {"a repeated header that lines up stays as data",
         {U"Name    Rate", U"Ann     12", U"Name    Rate", U"Bo      13"},
         Rows{{"Name", "Rate"}, {"Ann", "12"}, {"Name", "Rate"}, {"Bo", "13"}}},
        {"tabs go to the next multiple of eight",
         {U"Name\tRate\tHours", U"Ann Li\t12\t40", U"Bo\t\t38", U"Cy"},
         Rows{{"Name", "Rate", "Hours"}, {"Ann Li", "12", "40"}, {"Bo", "", "38"}, {"Cy", "", ""}}},
        {"a line 2,000 wide", {wide_head, wide_row}, Rows{{"A", "B"}, {"1", "2"}}},
        {"a line 2,001 wide", {wide_head + U"C", wide_row}, std::nullopt},
        {"a line past 2,000 once its tabs are expanded",
         {U"A  B", U"1" + tabbed + U"2"},
         std::nullopt},
        {"one line left once the rule lines are gone",
         {U"Name  Rate", U"====  ===="},
         std::nullopt},
        {"256 columns", {names(256), names(256)}, Rows{Row(256, "a"), Row(256, "a")}},
        {"257 columns", {names(257), names(257)}, std::nullopt},
        {"rules of equals, broken dashes and dots are dropped; a digit or letter is kept",
         {U"Name  Rate", U"==========", U"----  ----", U"Ann   12", U"....  ....", U"--    -1",
          U"+*_.  ...x"},
         Rows{{"Name", "Rate"}, {"Ann", "12"}, {"--", "-1"}, {"+*_.", "...x"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixed_width(c.lines), c.rows) << c.what;
}

TEST(FileCellText, WritesTypedValuesAsACsvExportWould) {
    struct Case {
        Value v;
        std::string text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A time of 0:00:00 is left out, even with a fraction of a second. Whole doubles lose their
    // point below 1e15, keep ".0" at 1e15, and are written as plain digits again at 1e16. Other
    // doubles are rounded to six places, so 0.00001234 gives 0.000012 and 0.0000001 gives 0.
    // Decimals lose trailing zeros and exponents: 125000E-4 is 12.5. Values with no text form,
    // such as NaN, infinity and raw bytes, give an empty cell.
    const Case cases[] = {
        {std::monostate{}, ""},
        {true, "Y"},
        {false, "N"},
        {DateTime{2026, 3, 15, 0, 0, 0, 0}, "2026-03-15"},
        {DateTime{2026, 3, 15, 0, 0, 0, 250000}, "2026-03-15"},
        {DateTime{2026, 3, 15, 8, 30, 0, 0}, "2026-03-15 08:30:00"},
        {DateTime{2026, 3, 15, 8, 30, 0, 500000}, "2026-03-15 08:30:00.500000"},
        {Date{2026, 3, 15}, "2026-03-15"},
        {std::int64_t(-42), "-42"},
        {12.0, "12"},
        {-0.0, "0"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "10000000000000000"},
        {12.5, "12.5"},
        {2.675, "2.675"},
        {0.0001, "0.0001"},
        {0.000015, "0.000015"},
        {0.00001234, "0.000012"},
        {0.0000001, "0"},
        {nan, ""},
        {inf, ""},
        {-inf, ""},
        {Decimal{"123.4500"}, "123.45"},
        {Decimal{"100"}, "100"},
        {Decimal{"0.00"}, "0"},
        {Decimal{"125000E-4"}, "12.5"},
        {Bytes{"\x01\x02"}, ""},
        {std::string("  Smith  "), "Smith"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell_text(c.v), c.text) << c.text;
}

// ---- the entry ----

std::string csv_of_exact_size(std::size_t size) {
    // Fills up with rows of 2,993 bytes while at least 3,000 would remain, then makes the last row
    // as long as the rest needs. The size must be 7 or more, for the header, "2," and a line end;
    // below that the subtraction wraps round. At 5 MB this gives about 1,750 rows, so the limit of
    // 2,000 rows stays out of the way.
    std::string s = "a,b\n";
    while (s.size() + 3000 < size)
        s += "1," + std::string(2990, 'x') + "\n";
    s += "2,";
    s += std::string(size - s.size() - 1, 'y');
    s += "\n";
    return s;
}

TEST(FileReadTable, AppliesTheByteLimitBeforeAnything) {
    // Exactly 5 times 1,048,576 bytes is still read, and one byte more is refused. The size in the
    // sentence comes from max_bytes, as the 2 MB case below shows.
    const std::string ok = csv_of_exact_size(5242880);
    ASSERT_EQ(ok.size(), 5242880u);
    EXPECT_EQ(read_table("staff.csv", ok).kind, "csv");
    const std::string big = csv_of_exact_size(5242881);
    EXPECT_EQ(refusal([&] { read_table("staff.csv", big); }), "The file is larger than 5 MB.");
    ReadOptions two;
    two.max_bytes = 2097152;
    EXPECT_EQ(refusal([&] { read_table("a.csv", std::string(2097153, 'a'), two); }),
              "The file is larger than 2 MB.");
    EXPECT_EQ(refusal([] { read_table("staff.csv", ""); }), "The file is empty.");
    ReadOptions own;
    own.empty_msg = "Nothing here.";
    EXPECT_EQ(refusal([&] { read_table("staff.csv", "", own); }), "Nothing here.");
}

TEST(FileReadTable, ChoosesTheReaderByFirstBytesThenName) {
    // The smallest workbook the reader needs here: one sheet and nothing else in the zip. Its
    // texts are inline, so no shared strings part is called for.
    const std::string xlsx = zip_memory::write(
        {{"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<sheetData><row><c t=\"inlineStr\"><is><t>Name</t></is></c></row>"
          "<row><c t=\"inlineStr\"><is><t>Ann</t></is></c></row></sheetData></worksheet>"}},
        zip_memory::Method::deflated);
    // The content wins over the name: a zip holding a sheet is read as a workbook even when it is
    // called .csv. The reverse is refused below, since text under a workbook's name is not read as
    // text.
    auto t = read_table("staff.csv", xlsx);
    EXPECT_EQ(t.kind, "xlsx");
    EXPECT_EQ(t.header, Row{"Name"});
    EXPECT_EQ(refusal([] { read_table("staff.xlsx", "a,b\n1,2\n"); }),
              "The file is named .xlsx but isn't an Excel or OpenDocument file inside. " + HELP);
    EXPECT_EQ(refusal([] { read_table("staff.xls", "a,b\n1,2\n"); }),
              "The old Excel (.xls) file couldn't be read (it may be damaged or "
              "password-protected). Open it in Excel and save it as .xlsx or CSV, then upload "
              "that.");
    // The first two bytes, PK, are how a zip starts, so the file is taken for a workbook in spite
    // of its .txt name, and the failure to open it is what the user is told.
    EXPECT_EQ(refusal([] { read_table("notes.txt", "PKa,b\n1,2\n"); }),
              "The file looks like an Excel or OpenDocument file but couldn't be opened. " + HELP);
    // An unknown ending, or none, doesn't refuse by itself: the bytes look like text, so the text
    // reader gets them. Only when they don't, as in the next case, is the ending named in the
    // refusal.
    EXPECT_EQ(read_table("list.xyz", "a,b\n1,2\n").kind, "csv");
    EXPECT_EQ(read_table("list", "a,b\n1,2\n").kind, "csv");
    EXPECT_EQ(refusal([] { read_table("list.xyz", std::string("\x01\x02\x03\0", 4)); }),
              "Tallyworth can't read a .xyz file. Choose a " + std::string(FORMATS) + " file. " +
                  HELP);
    // A sound zip with no sheet in it: it opens, unlike the PK text above, so it gets the workbook
    // reader's own sentence.
    const std::string other =
        zip_memory::write({{"word/document.xml", "<w/>"}}, zip_memory::Method::deflated);
    EXPECT_EQ(refusal([&] { read_table("a.docx", other); }),
              "The Excel file couldn't be read. Save it as .xlsx or CSV and try again.");
}

// A spreadsheet saved as CSV leaves out the empty cells at the end of a row; such a file is read
// with those cells empty, never taken for one without commas.
TEST(FileReadTable, RowsThatLeaveOutTheirLastEmptyCellsReadThemEmpty) {
    struct Case {
        const char* what;
        std::string file;
        Row header;
        Rows rows;
    } cases[] = {
        {"every row short of its note",
         "First,Last,Rate,Note\r\nPat,Lee,18.50\r\nBo,Diaz,19\r\nCy,Cole,20\r\n",
         {"First", "Last", "Rate", "Note"},
         {{"Pat", "Lee", "18.50", ""}, {"Bo", "Diaz", "19", ""}, {"Cy", "Cole", "20", ""}}},
        {"rows short by different counts",
         "First,Last,Rate,Note\nPat,Lee\nBo,Diaz,19,new\nCy,Cole,20\n",
         {"First", "Last", "Rate", "Note"},
         {{"Pat", "Lee", "", ""}, {"Bo", "Diaz", "19", "new"}, {"Cy", "Cole", "20", ""}}},
        {"a row of its first cell only",
         "First,Last,Rate\nPat,Lee,18\nBo\nCy,Cole\n",
         {"First", "Last", "Rate"},
         {{"Pat", "Lee", "18"}, {"Bo", "", ""}, {"Cy", "Cole", ""}}},
        {"semicolons",
         "First;Last;Rate;Note\nPat;Lee;18\nBo;Diaz\n",
         {"First", "Last", "Rate", "Note"},
         {{"Pat", "Lee", "18", ""}, {"Bo", "Diaz", "", ""}}},
        {"tabs",
         "First\tLast\tRate\tNote\nPat\tLee\nBo\tDiaz\t19\n",
         {"First", "Last", "Rate", "Note"},
         {{"Pat", "Lee", "", ""}, {"Bo", "Diaz", "19", ""}}},
        {"a quoted comma in a short row",
         "Name,Rate,Note\n\"Lee, Pat\",18\n\"Diaz, Bo\"\n",
         {"Name", "Rate", "Note"},
         {{"Lee, Pat", "18", ""}, {"Diaz, Bo", "", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the ASSERT because the macro runs its statement inside a block of its
        // own; a table declared there would be gone before the checks below.
        Table t;
        // A throw here ends the whole test, not just this case, so the cases after it don't run.
        ASSERT_NO_THROW(t = read_table("people.csv", c.file));
        EXPECT_EQ(t.header, c.header);
        EXPECT_EQ(t.rows, c.rows);
    }
}

TEST(FileReadTable, DropsBlankRowsAndEvensTheWidth) {
    // Both lines under the header hold only blank cells and are dropped, so the header is left
    // alone and is refused like a file of one line.
    EXPECT_EQ(refusal([] { read_table("a.csv", "Name,Rate\n , \n,\n"); }),
              "The file needs a header row (the column names) and at least one row below it.");
    // Ten records that aren't blank, of which one is wider than the header: nine in ten fit, the
    // least that still lets the comma be chosen.
    std::string uneven = "A,B,C\n1,2,3,4,5\n\n";
    for (int i = 0; i < 7; ++i)
        uneven += "1,2,3\n";
    uneven += "1,2\n";
    auto t = read_table("a.csv", uneven);
    // The widest row sets the width of the table: the five-cell row gives the header two empty
    // names, and shorter rows are filled up with empty cells.
    EXPECT_EQ(t.header, (Row{"A", "B", "C", "", ""}));
    // One row of five cells, seven of three and one of two; the blank line between them is not a
    // row.
    ASSERT_EQ(t.rows.size(), 9u);
    EXPECT_EQ(t.rows.front(), (Row{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(t.rows.back(), (Row{"1", "2", "", "", ""}));
    std::string rows = "a,b\n";
    for (int i = 0; i < 2000; ++i)
        rows += "1,2\n";
    EXPECT_EQ(read_table("a.csv", rows).rows.size(), 2000u);
    // One row past the default limit of ReadOptions. The 2,000 read just above show that
    // read_table, too, leaves the header out of the count.
    rows += "1,2\n";
    EXPECT_EQ(refusal([&] { read_table("a.csv", rows); }),
              "The file has more than 2,000 rows, more than Tallyworth reads at once.");
}

} // namespace
} // namespace tw::fileread
