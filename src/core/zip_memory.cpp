/*
 * Reads and writes zip archives through libzip, turning its failures into ZipError. A Reader holds
 * one open archive for its whole life; lookups ask its directory, and member data flows through
 * read_each(), which checks size and integrity while read() merely collects the pieces. Writing
 * builds the archive in a growing memory source, closes it, and only then reads the finished bytes
 * back. Much of the care goes into who owns a libzip source at each step.
 */
#include "core/zip_memory.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace tw::zip_memory {

namespace {

// Copies the text before ending the error, since the text belongs to it; the caller must not use
// `err` afterwards.
std::string error_text(zip_error_t* err) {
    std::string text = zip_error_strerror(err);
    zip_error_fini(err);
    return text;
}

std::string archive_error(::zip* za) {
    return zip_error_strerror(zip_get_error(za));
}

// A member is read this much at a time.
constexpr std::uint64_t PIECE = 1u << 16;
constexpr std::uint64_t FIRST_PIECES = 1u << 20;

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

} // namespace

Reader::Reader(std::string_view bytes) {
    // libzip takes no bytes for an empty archive; a zip file always has its end record.
    if (bytes.empty())
        throw ZipError("Not a zip archive");
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the bytes, which stay the caller's.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src)
        throw ZipError(error_text(&err));
    // An opened archive takes over the source; after a failed open it is still ours, so it is
    // freed by hand.
    za_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za_) {
        zip_source_free(src);
        throw ZipError(error_text(&err));
    }
    zip_error_fini(&err);
    archive_size_ = bytes.size();
}

Reader::Reader(const OnDisk& file) {
    zip_error_t err;
    zip_error_init(&err);
    // Offset 0 and length -1 take the file from its start to its end.
    zip_source_t* src = zip_source_file_create(file.path.c_str(), 0, -1, &err);
    if (!src)
        throw ZipError(error_text(&err));
    zip_stat_t st;
    zip_stat_init(&st);
    // An unknown size is refused along with an empty file, because archive_size_ is taken from it
    // below.
    if (zip_source_stat(src, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size == 0) {
        zip_source_free(src);
        zip_error_fini(&err);
        throw ZipError("Not a zip archive");
    }
    za_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za_) {
        zip_source_free(src);
        throw ZipError(error_text(&err));
    }
    zip_error_fini(&err);
    archive_size_ = st.size;
}

Reader::~Reader() {
    // Closes without writing anything and releases the source with the archive.
    if (za_)
        zip_discard(za_);
}

bool Reader::has(const std::string& name) const {
    return zip_name_locate(za_, name.c_str(), 0) >= 0;
}

std::optional<std::uint64_t> Reader::size(const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    // zip_stat can succeed without knowing every field, so the valid bit is checked before the
    // size is trusted.
    if (zip_stat(za_, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return st.size;
}

std::optional<std::uint64_t> Reader::packed_size(const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za_, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE))
        return std::nullopt;
    return st.comp_size;
}

std::uint64_t Reader::count() const {
    const zip_int64_t n = zip_get_num_entries(za_, 0);
    // libzip reports failure as -1, which would become a huge count if cast unchecked.
    return n < 0 ? 0 : std::uint64_t(n);
}

bool Reader::read_each(const std::string& name, std::uint64_t max_size,
                       const std::function<void(std::string_view piece)>& sink) const {
    // The name is resolved once, so the size check and the read below concern the same entry.
    zip_int64_t index = zip_name_locate(za_, name.c_str(), 0);
    if (index < 0)
        return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw ZipError("cannot read the size of " + name);
    // The declared size bounds what is read: a longer stream fails its CRC instead of growing.
    if (st.size > max_size)
        throw ZipError(name + " is larger than allowed");
    zip_file_t* f = zip_fopen_index(za_, zip_uint64_t(index), 0);
    if (!f)
        throw ZipError(archive_error(za_));
    // A piece at a time: a directory that claims more than its stream holds costs nothing, and
    // a stream that holds more than its directory claims is stopped one piece past the claim.
    std::string piece(PIECE + 1, '\0');
    std::uint64_t done = 0;
    bool damaged = false;
    // Both the read and the caller's sink may throw, and the member must be closed before the
    // exception leaves.
    try {
        for (;;) {
            const std::uint64_t room = st.size - std::min<std::uint64_t>(st.size, done);
            // One byte more than is due, to notice a stream that runs on. For a declared size of
            // 10 it asks for 11; after 10 bytes it asks for 1 more, and getting 0 means the end,
            // while getting 1 makes done 11 and the member damaged.
            const std::size_t want = std::size_t(std::min<std::uint64_t>(room, PIECE) + 1);
            const zip_int64_t n = zip_fread(f, piece.data(), want);
            if (n < 0)
                throw ZipError(zip_error_strerror(zip_file_get_error(f)));
            done += std::uint64_t(n);
            // Checked before the sink is called, so the piece that passes the declared size is
            // never handed on.
            if (done > st.size) {
                damaged = true; // more than the directory said
                break;
            }
            if (n == 0)
                break;
            sink(std::string_view(piece.data(), std::size_t(n)));
        }
    } catch (...) {
        zip_fclose(f);
        throw;
    }
    // Reading to the end lets libzip compare the CRC.
    const int rc = zip_fclose(f);
    // A stream that ends early shows no read error of its own here; the count catches it.
    if (damaged || done != st.size || rc != 0)
        throw ZipError("damaged member " + name);
    // An empty member also ends here without the sink being called, so read() gives an empty
    // string for it, not nothing.
    return true;
}

std::optional<std::string> Reader::read(const std::string& name, std::uint64_t max_size) const {
    // The string grows with what truly unpacks, after a first reservation of at most
    // FIRST_PIECES.
    std::string out;
    // A member claiming 5 GiB under a larger max_size still reserves just 1 MiB. The reservation
    // comes before read_each() checks the claim, hence the cap by max_size as well.
    if (const auto declared = size(name))
        out.reserve(
            std::size_t(std::min<std::uint64_t>(std::min(*declared, max_size), FIRST_PIECES)));
    if (!read_each(name, max_size, [&](std::string_view piece) { out += piece; }))
        return std::nullopt;
    return out;
}

std::vector<std::string> Reader::names() const {
    std::vector<std::string> out;
    zip_int64_t n = zip_get_num_entries(za_, 0);
    // A count of -1 runs no loop and gives an empty list. Entries without a readable name are
    // skipped, so a position in the result need not be the archive's index.
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(za_, zip_uint64_t(i), 0))
            out.emplace_back(name);
    return out;
}

std::string write(const std::vector<std::pair<std::string, std::string>>& members, Method method,
                  std::optional<std::time_t> mtime) {
    zip_error_t err;
    zip_error_init(&err);
    std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &err));
    if (!buffer)
        throw ZipError(error_text(&err));
    ::zip* za = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &err);
    // After a failed open the source has only the unique_ptr's reference, which frees it on the
    // throw.
    if (!za)
        throw ZipError(error_text(&err));
    zip_error_fini(&err);
    zip_source_keep(buffer.get()); // the archive's close would free it otherwise
    // Always throws. The message is built first because the error text belongs to the archive that
    // zip_discard() destroys.
    auto fail = [&](const std::string& what) {
        std::string msg = what + ": " + archive_error(za);
        zip_discard(za);
        throw ZipError(msg);
    };
    for (const auto& [name, data] : members) {
        // The data is not copied: `members` must stay unchanged until zip_close(), which does the
        // actual reading and compressing.
        zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
        if (!s)
            fail("cannot add " + name);
        // A repeated name replaces the earlier entry in its place: a, b, a gives two entries, the
        // first holding the last data. Once added, the source belongs to the archive; only a
        // failed add leaves it to be freed here.
        zip_int64_t index = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(s);
            fail("cannot add " + name);
        }
        const zip_int32_t how = method == Method::stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(za, zip_uint64_t(index), how, 0) != 0)
            fail("cannot compress " + name);
        if (mtime && zip_file_set_mtime(za, zip_uint64_t(index), *mtime, 0) != 0)
            fail("cannot date " + name);
    }
    // A failed close leaves the archive open, so fail() can still read its error and discard it.
    if (zip_close(za) != 0)
        fail("cannot write the archive");

    zip_stat_t st;
    zip_stat_init(&st);
    // The archive is gone by now; the reference kept above is what holds the written bytes, and
    // their size is known only after the close.
    if (zip_source_stat(buffer.get(), &st) != 0 || zip_source_open(buffer.get()) != 0)
        throw ZipError("cannot read the new archive");
    std::string out(st.size, '\0');
    std::uint64_t done = 0;
    // One read may return less than asked, so it repeats; an error or an early end leaves `done`
    // short, which is reported after the source is closed.
    while (done < st.size) {
        zip_int64_t n = zip_source_read(buffer.get(), out.data() + done, st.size - done);
        if (n <= 0)
            break;
        done += std::uint64_t(n);
    }
    zip_source_close(buffer.get());
    if (done != st.size)
        throw ZipError("cannot read the new archive");
    return out;
}

} // namespace tw::zip_memory
