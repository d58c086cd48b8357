// The one-page Recovery Key PDF.
#include "views/auth/shared.hpp"

#include "core/local_time.hpp"

#include <hpdf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "backup/backup.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "output/pdf/page_writer.hpp"
#include "platform/paths.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "web/agreement.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::auth_views {

namespace fs = std::filesystem;

namespace {

// A rounded rectangle path (libharu draws none of its own).
void rounded_rect(HPDF_Page p, float x, float y, float w, float h, float r) {
    // How far a Bezier control point lies from the corner's tangent point for a curve close to a
    // quarter circle: r = 8 gives about 4.42.
    const float k = 0.5523f * r;
    // Runs counter-clockwise from the bottom edge, as y grows upwards on a PDF page. Each curve
    // ends where the next line starts. This only builds the path; the caller sets colour and width
    // before and strokes it after.
    HPDF_Page_MoveTo(p, x + r, y);
    HPDF_Page_LineTo(p, x + w - r, y);
    HPDF_Page_CurveTo(p, x + w - r + k, y, x + w, y + r - k, x + w, y + r);
    HPDF_Page_LineTo(p, x + w, y + h - r);
    HPDF_Page_CurveTo(p, x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
    HPDF_Page_LineTo(p, x + r, y + h);
    HPDF_Page_CurveTo(p, x + r - k, y + h, x, y + h - r + k, x, y + h - r);
    HPDF_Page_LineTo(p, x, y + r);
    HPDF_Page_CurveTo(p, x, y + r - k, x + r - k, y, x + r, y);
    HPDF_Page_ClosePath(p);
}

// x and y are the start of the baseline, in points from the page's lower left corner. Nothing
// wraps: a long string runs off the page.
void text_at(HPDF_Page p, HPDF_Font font, float size, float x, float y, const std::string& s) {
    HPDF_Page_SetFontAndSize(p, font, size);
    HPDF_Page_BeginText(p);
    HPDF_Page_TextOut(p, x, y, s.c_str());
    HPDF_Page_EndText(p);
}

// Names people type may be in any language; these system fonts (Debian's fonts-dejavu-core) draw
// them, embedded in the page. The 14 standard PDF fonts cover Latin-1 at most.
constexpr const char* UNICODE_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

constexpr const char* UNICODE_SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The embedded font of `file` taking UTF-8 text, or nothing when the file is not there.
HPDF_Font unicode_font(HPDF_Doc pdf, const char* file) {
    // Tested first because libharu reports a file it can't open through the document's error
    // handler, while a missing font is an expected case here.
    if (::access(file, R_OK) != 0)
        return nullptr;
    const char* name = HPDF_LoadTTFontFromFile(pdf, file, HPDF_TRUE);
    return name ? HPDF_GetFont(pdf, name, "UTF-8") : nullptr;
}

// Without the embedded font a standard font draws the text: a character outside ASCII shows as "?".
std::string ascii_only(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            out += s[i];
        else if ((c & 0xC0) != 0x80)
            out += '?';
    }
    return out;
}

} // namespace

// Draws from the top down: y is the next baseline and falls after each block. The finished file is
// built in memory and returned as bytes.
std::string recovery_pdf(const std::string& rk, const std::vector<std::string>& company_names,
                         const std::string& app_name, const std::string& today) {
    HPDF_Doc pdf = HPDF_New(pdf::hpdf_error, nullptr);
    if (!pdf)
        throw std::runtime_error("PDF drawing failed: out of memory");
    // Frees the document on return and on an exception alike, so it must stand before any further
    // drawing call.
    struct Free {
        HPDF_Doc d;
        ~Free() { HPDF_Free(d); }
    } guard{pdf};
    const std::string title = app_name + " Recovery Key";
    // The document's title field takes plain text only; the page itself shows the name as typed.
    HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE,
                     (ascii_only(title) == title ? title : std::string("Recovery Key")).c_str());
    HPDF_Page p = HPDF_AddPage(pdf);
    // US Letter in points, 72 to the inch; the x of 72 used below is a one-inch margin.
    HPDF_Page_SetWidth(p, 612);
    HPDF_Page_SetHeight(p, 792);
    HPDF_Font helv = HPDF_GetFont(pdf, "Helvetica", nullptr);
    HPDF_Font bold = HPDF_GetFont(pdf, "Helvetica-Bold", nullptr);
    HPDF_Font oblique = HPDF_GetFont(pdf, "Helvetica-Oblique", nullptr);
    HPDF_Font courier = HPDF_GetFont(pdf, "Courier-Bold", nullptr);
    // Registers the "UTF-8" encoder that unicode_font asks for, so it has to come before the two
    // calls below.
    HPDF_UseUTFEncodings(pdf);
    HPDF_Font names = unicode_font(pdf, UNICODE_SANS);
    HPDF_Font names_bold = unicode_font(pdf, UNICODE_SANS_BOLD);
    // Text a person typed (the program's and the companies' names).
    auto typed_at = [&](bool heading, float size, float x, float y, const std::string& s) {
        // Each weight falls back by itself: with only the bold file missing, headings turn to
        // ASCII and other typed text keeps its letters.
        HPDF_Font font = heading ? names_bold : names;
        if (font)
            text_at(p, font, size, x, y, s);
        else
            text_at(p, heading ? bold : helv, size, x, y, ascii_only(s));
    };

    float y = 720;
    typed_at(true, 22, 72, y, title);
    y -= 24;
    std::string made = "Made " + today;
    if (!company_names.empty()) {
        std::string joined;
        for (const auto& n : company_names)
            joined += (joined.empty() ? "" : ", ") + n;
        // The joined names are cut because the line is drawn in one piece. Without companies it
        // reads just "Made" and the date.
        made += " for " + text::truncate(joined, 80);
    }
    typed_at(false, 10, 72, y, made);
    y -= 40;
    HPDF_Page_SetRGBStroke(p, 0x1f / 255.0f, 0x5f / 255.0f, 0x8b / 255.0f);
    HPDF_Page_SetLineWidth(p, 1.5f);
    // With y at 656 the box spans 594 to 674, and the key's two lines sit inside it at 638 and
    // 610.
    rounded_rect(p, 72, y - 62, 612 - 144, 80, 8);
    HPDF_Page_Stroke(p);
    auto centred = [&](const std::string& s, float baseline) {
        // TextWidth measures in the page's current font and size, so these are set before it is
        // asked. 306 is half the page width.
        HPDF_Page_SetFontAndSize(p, courier, 21);
        float w = HPDF_Page_TextWidth(p, s.c_str());
        text_at(p, courier, 21, 306 - w / 2, baseline, s);
    };
    // Two rows of up to 19 characters; the character at index 19, between them, is not drawn. The
    // size test keeps substr from throwing on a key shorter than 20 characters.
    centred(rk.substr(0, 19), y - 18);
    centred(rk.size() > 20 ? rk.substr(20, 19) : "", y - 46);
    y -= 100;
    // The sentences are broken by hand to fit the page, as text_at doesn't wrap. Each entry takes
    // 16 points and a heading 8 more, so these eleven take 200 and y ends at 356, well above the
    // footnote at 57.6.
    const std::pair<bool, const char*> lines[] = {
        {true, "What it is for"},
        {false, "If you forget your Tallyworth password, this key lets you set a new one (Sign-in "
                "page >"},
        {false, "Forgot your password?). It also opens your encrypted backups on a new computer."},
        {true, "Keep it safe"},
        {false, "Store this page somewhere safe and away from the computer, for example with "
                "your business"},
        {false, "papers or in a safe. Anyone with this key and a copy of your data can open it."},
        {true, "Important"},
        {false, "Your payroll data is encrypted. Without your password AND without this Recovery "
                "Key, nobody"},
        {false, "can recover it: not you, not the seller, not a computer shop. There is no back "
                "door."},
        {false, "If you make a new Recovery Key (Setup > Password & security), this one stops "
                "working; print the"},
        {false, "new one."}};
    for (const auto& [heading, line] : lines) {
        if (heading)
            y -= 8;
        text_at(p, heading ? bold : helv, heading ? 11.0f : 10.5f, 72, y, line);
        y -= 16;
    }
    // Text is painted in the fill colour, so the grey is set only after the black lines are drawn.
    HPDF_Page_SetRGBFill(p, 0x66 / 255.0f, 0x66 / 255.0f, 0x66 / 255.0f);
    text_at(p, oblique, 8.5f, 72, 57.6f,
            "Letters and digits only; dashes and spaces don't matter. O/0, I/1 and B/8 are "
            "treated the same.");
    HPDF_SaveToStream(pdf);
    HPDF_UINT32 size = HPDF_GetStreamSize(pdf);
    std::string out(size, '\0');
    // Goes in as the room in the buffer and comes back as the bytes read, to which the string is
    // then cut. The copy must be made before the guard frees the document and its stream.
    HPDF_UINT32 got = size;
    HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(out.data()), &got);
    out.resize(got);
    return out;
}

} // namespace tw::views::auth_views
