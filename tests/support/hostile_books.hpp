// Small workbooks that ask a reader for too much: elements nested far deeper than any real
// part, elements never closed, one long shared text in every cell. Each packs to a file of a few
// kilobytes at most, as an upload could bring one.
#pragma once

#include <string>

#include "core/zip_memory.hpp"

namespace tw::test {

inline const std::string XLSX_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

inline std::string repeated(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * std::size_t(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

inline std::string packed(const std::string& member, const std::string& xml,
                          const std::string& shared = "") {
    std::vector<std::pair<std::string, std::string>> parts{{member, xml}};
    if (!shared.empty())
        parts.emplace_back("xl/sharedStrings.xml", shared);
    return zip_memory::write(parts, zip_memory::Method::deflated);
}

inline std::string worksheet(const std::string& rows) {
    return "<worksheet xmlns=\"" + XLSX_MAIN + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// An .xlsx whose first data cell nests `levels` rich-text runs, under a header row.
inline std::string deep_xlsx(int levels) {
    const std::string cell = "<c r=\"A2\" t=\"inlineStr\"><is>" + repeated("<r>", levels) +
                             "<t>x</t>" + repeated("</r>", levels) + "</is></c>";
    return packed("xl/worksheets/sheet1.xml",
                  worksheet("<row><c r=\"A1\" t=\"inlineStr\"><is><t>First Name</t></is></c>"
                            "</row><row>" +
                            cell + "</row>"));
}

// An .xlsx whose worksheet opens `count` elements and closes none of them.
inline std::string unclosed_xlsx(int count) {
    return packed("xl/worksheets/sheet1.xml",
                  "<worksheet xmlns=\"" + XLSX_MAIN + "\"><sheetData>" + repeated("<row>", count));
}

// An .ods whose first data cell nests `levels` spans inside its paragraph.
inline std::string deep_ods(int levels) {
    const std::string content =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:spreadsheet><table:table><table:table-row><table:table-cell><text:p>First Name"
        "</text:p></table:table-cell></table:table-row><table:table-row><table:table-cell>"
        "<text:p>" +
        repeated("<text:span>", levels) + "x" + repeated("</text:span>", levels) +
        "</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet>"
        "</office:body></office:document-content>";
    return zip_memory::write(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}},
        zip_memory::Method::deflated);
}

// An .xlsx of `rows` rows of `columns` cells (from A), each naming the one shared string of
// `length` letters.
inline std::string shared_copies_xlsx(int rows, int columns, int length) {
    std::string row;
    for (int c = 0; c < columns; ++c) {
        std::string col;
        for (int n = c + 1; n > 0; n = (n - 1) / 26)
            col.insert(col.begin(), char('A' + (n - 1) % 26));
        row += "<c r=\"" + col + "1\" t=\"s\"><v>0</v></c>";
    }
    const std::string shared = "<sst xmlns=\"" + XLSX_MAIN + "\"><si><t>" +
                               std::string(std::size_t(length), 'x') + "</t></si></sst>";
    return packed("xl/worksheets/sheet1.xml", worksheet(repeated("<row>" + row + "</row>", rows)),
                  shared);
}

} // namespace tw::test
