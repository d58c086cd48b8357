// The zip archive over an upload, the streaming XML reader (expat, with namespaces and without
// any DTD) and the small workbook helpers built on them.
#include <expat.h>
#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "core/numbers.hpp"

#include "files/fileread.hpp"
#include "files/fileread_internal.hpp"

namespace tw::fileread::detail {

// ---- archive ----

Archive::Archive(std::string_view data) {
    if (data.empty())
        throw Unreadable("not a zip archive");
    // The error record is released on each path out of the opening steps, before the throw where
    // one follows, since libzip may hang allocated detail on it.
    zip_error_t err;
    zip_error_init(&err);
    // The zero tells libzip not to free the buffer. It reads the bytes in place, so the memory
    // behind data has to stay alive and unchanged as long as the Archive does.
    zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        throw Unreadable("not a zip archive");
    }
    // On success the archive takes over the source. On failure it still belongs to the caller,
    // which is why the branch below frees it.
    za_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    zip_error_fini(&err);
    if (!za_) {
        zip_source_free(src);
        throw Unreadable("not a zip archive");
    }
    const zip_int64_t n = zip_get_num_entries(za_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za_, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            // A constructor that throws never gets its destructor run, so the archive has to be
            // discarded by hand here.
            zip_discard(za_);
            za_ = nullptr;
            throw Unreadable("damaged zip directory");
        }
        names_.emplace_back(st.name);
        // Sizes are those the directory declares, and the sum sticks at UINT64_MAX instead of
        // wrapping round to a small number that would pass unpacked_guard.
        if (st.valid & ZIP_STAT_SIZE)
            total_ = st.size > UINT64_MAX - total_ ? UINT64_MAX : total_ + st.size;
    }
}

Archive::~Archive() {
    if (za_)
        zip_discard(za_);
}

bool Archive::has(const std::string& name) const {
    return zip_name_locate(za_, name.c_str(), 0) >= 0;
}

// Gives the size the directory declares, without unpacking. An absent member and one with no
// recorded size both come back as nullopt.
std::optional<std::uint64_t> Archive::size(const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za_, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return st.size;
}

// Returns a pull function that fills a buffer and gives 0 at the end. Copies of it share one
// handle and one count of remaining bytes, so they continue each other's reading rather than start
// again. The Archive must stay alive while it is in use.
std::function<std::size_t(char*, std::size_t)> Archive::open(const std::string& name) const {
    const zip_int64_t index = zip_name_locate(za_, name.c_str(), 0);
    if (index < 0)
        throw Unreadable("missing member");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw Unreadable("missing member size");
    std::shared_ptr<zip_file_t> f(zip_fopen_index(za_, zip_uint64_t(index), 0), [](zip_file_t* p) {
        if (p)
            zip_fclose(p);
    });
    if (!f)
        throw Unreadable("member cannot be opened");
    auto left = std::make_shared<std::uint64_t>(st.size);
    // For a declared size of 10 and a buffer of 65536, 11 bytes are asked for. Getting 10 leaves
    // 0, the next call asks for 1 and gets 0, which is the proper end. Getting 11 the first time
    // would be refused.
    return [f, left](char* buf, std::size_t n) -> std::size_t {
        // One byte past the declared size is asked for, so a member longer than it declares is
        // caught as damaged instead of read on.
        const std::uint64_t want = std::min<std::uint64_t>(n, *left + 1);
        // A zero-length request returns early. Otherwise its empty result would be taken below for
        // a member that ended too soon.
        if (want == 0)
            return 0;
        const zip_int64_t got = zip_fread(f.get(), buf, want);
        if (got < 0)
            throw Unreadable("damaged member");
        if (std::uint64_t(got) > *left)
            throw Unreadable("member longer than declared");
        *left -= std::uint64_t(got);
        if (got == 0 && *left > 0)
            throw Unreadable("member shorter than declared");
        return std::size_t(got);
    };
}

// Compares declared sizes before anything is unpacked. That is enough because open() holds each
// member to its declared size and refuses one that has none. A total equal to cap passes.
void unpacked_guard(const Archive& z, std::uint64_t cap, const std::string& what) {
    if (z.total_size() > cap)
        throw FileReadError(too_large_unpacked(what, cap));
}

// ---- elements ----

const std::string* Node::attr(std::string_view name) const {
    // Names are matched in the form expand() gives them, "{namespace}local" where there is a
    // namespace. The pointer returned points into this node and lasts no longer than it.
    for (const auto& [k, v] : attrs)
        if (k == name)
            return &v;
    return nullptr;
}

// Looks at direct children only and returns the first match. The node keeps ownership.
const Node* Node::child(std::string_view t) const {
    for (const auto& c : children)
        if (c->tag == t)
            return c.get();
    return nullptr;
}

Node::~Node() {
    // Children are taken apart one by one from a list, never by each node freeing its own.
    std::vector<std::unique_ptr<Node>> doomed = std::move(children);
    while (!doomed.empty()) {
        std::unique_ptr<Node> n = std::move(doomed.back());
        doomed.pop_back();
        for (auto& c : n->children)
            doomed.push_back(std::move(c));
        // The entries are already moved out, so when n dies at the end of this round its own
        // destructor finds nothing to do. Destruction therefore never recurses along the depth of
        // the tree.
        n->children.clear();
    }
}

namespace {
// The room left is computed first and the piece compared with it, so no sum can overflow. The
// inner min keeps the subtraction from wrapping if out is already past the bound.
void add_text(std::string& out, std::string_view piece) {
    // What is joined here is a cell's text: refused by the bound of a cell, as text is.
    if (piece.size() > MAX_ELEMENT_TEXT - std::min(out.size(), MAX_ELEMENT_TEXT))
        throw FileReadError(too_long_cell());
    out += piece;
}
} // namespace

// The node itself is not tested, and a match nested in another match is listed too. Children go on
// the stack in reverse: for A then B, B is pushed first, so A and everything under it come off
// before B.
void Node::descendants(std::string_view t, std::vector<const Node*>& out) const {
    // Document order: a node's children are visited before its next sibling.
    std::vector<const Node*> todo;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        todo.push_back(it->get());
    while (!todo.empty()) {
        const Node* n = todo.back();
        todo.pop_back();
        if (n->tag == t)
            out.push_back(n);
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            todo.push_back(it->get());
    }
}

// Joins text as it stands in the document: for "<a>x<b>y</b>z</a>" called on a, the result is
// "xyz", where z is the tail of b. The tail of the starting node is left out, as it belongs after
// that node.
void Node::itertext(std::string& out) const {
    // Each entry is a node whose text is still to come, or one whose tail is (after its
    // children).
    std::vector<std::pair<const Node*, bool>> todo{{this, false}};
    while (!todo.empty()) {
        const auto [n, after] = todo.back();
        todo.pop_back();
        if (after) {
            add_text(out, n->tail);
            continue;
        }
        add_text(out, n->text);
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
            // The tail goes on the stack before the text entry, so it comes off only after the
            // child's text and its whole subtree.
            todo.emplace_back(it->get(), true);
            todo.emplace_back(it->get(), false);
        }
    }
}

// Takes the t elements at any depth, so an item split into runs comes out as one string: "ab" and
// "c" give "abc". Text between the elements, kept as tails, is not included.
std::string string_item_text(const Node& item) {
    std::vector<const Node*> ts;
    item.descendants("{http://schemas.openxmlformats.org/spreadsheetml/2006/main}t", ts);
    std::string out;
    for (const Node* t : ts)
        add_text(out, t->text);
    return out;
}

// ---- streaming reader ----

namespace {
// Expat joins a namespace and a local name with this byte, which never occurs in UTF-8.
constexpr char NS_SEP = '\xFF';

// Turns "uri", separator, "row" into "{uri}row". A name in no namespace has no separator and stays
// as it is.
std::string expand(const char* name) {
    std::string s = name;
    const auto p = s.find(NS_SEP);
    if (p == std::string::npos)
        return s;
    return "{" + s.substr(0, p) + "}" + s.substr(p + 1);
}
} // namespace

// The state shared by the expat handlers and the pump. Handlers build the tree, note what is ready
// or why to stop, and stop the parser. The pump then returns or throws once expat has returned.
struct XmlStream::Impl {
    XML_Parser p = nullptr;
    Source src;
    // An element in either set is handed out at its end. Only tags keep text and children until
    // then; a mark outside them arrives with its attributes, but its text was skipped and its
    // children are already freed.
    std::set<std::string> tags, marks;
    bool keep_all = false;
    std::unique_ptr<Node> root;
    // The path of open elements from the root down. These pointers own nothing: each node belongs
    // to its parent's children, the first to root.
    std::vector<Node*> stack;
    // How many open elements have a name in tags. While it is above zero, text and untagged
    // children are kept.
    int inside = 0;
    // The element handed out and its parent, detached at the next call.
    Node* out = nullptr;
    Node* out_parent = nullptr;
    bool out_detach = false;
    // ready means an element waits for next(). suspended means expat must be resumed before it
    // takes more input. finished means the last input was given or parsing failed, though a
    // suspended parser may still have elements to report.
    bool ready = false, suspended = false, finished = false;
    // An exception must not pass through expat's C frames, so handlers store it here and status()
    // rethrows it.
    std::exception_ptr failure;
    std::string refusal;

    // The elements alive now, the root and everything under it.
    std::size_t held = 0;

    // Frees an element and everything under it, counting them off what is held.
    void detach(Node* parent, Node* elem) {
        // The search runs from the back because an element that has just ended is normally its
        // parent's last child.
        auto& ch = parent->children;
        for (auto it = ch.rbegin(); it != ch.rend(); ++it)
            if (it->get() == elem) {
                std::size_t n = 0;
                std::vector<const Node*> todo{elem};
                while (!todo.empty()) {
                    const Node* x = todo.back();
                    todo.pop_back();
                    ++n;
                    for (const auto& c : x->children)
                        todo.push_back(c.get());
                }
                held -= std::min(n, held);
                // The base of a reverse iterator lies one place after the element it refers to, so
                // stepping on once first gives the forward iterator of this very element.
                ch.erase(std::next(it).base());
                return;
            }
    }

    // Expat may still call a handler or two after a stop (the end of an empty element whose
    // start stopped it): those change nothing.
    bool stopped() const { return failure || !refusal.empty(); }

    static void on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
        auto* s = static_cast<Impl*>(ud);
        if (s->stopped())
            return;
        // The check comes before the push, so at most MAX_XML_DEPTH elements are open at once.
        // XML_FALSE makes the stop final, and expat then reports an error, which status() turns
        // into the refusal.
        if (s->stack.size() >= MAX_XML_DEPTH) {
            s->refusal = "elements nested too deep";
            XML_StopParser(s->p, XML_FALSE);
            return;
        }
        if (s->held >= MAX_HELD_ELEMENTS) {
            s->refusal = "too many elements held at once";
            XML_StopParser(s->p, XML_FALSE);
            return;
        }
        try {
            auto node = std::make_unique<Node>();
            node->tag = expand(name);
            // Expat passes names and values alternately in one array ended by a null pointer.
            for (int i = 0; atts[i]; i += 2)
                node->attrs.emplace_back(expand(atts[i]), atts[i + 1]);
            // The plain pointer is taken before ownership moves into the tree. The node stays at
            // the same address, so the stack entry remains valid.
            Node* raw = node.get();
            if (s->stack.empty())
                s->root = std::move(node);
            else
                s->stack.back()->children.push_back(std::move(node));
            s->stack.push_back(raw);
            ++s->held;
            if (s->tags.count(raw->tag))
                ++s->inside;
        } catch (...) {
            s->failure = std::current_exception();
            XML_StopParser(s->p, XML_FALSE);
        }
    }

    static void on_end(void* ud, const XML_Char*) {
        auto* s = static_cast<Impl*>(ud);
        if (s->stopped() || s->stack.empty())
            return;
        Node* elem = s->stack.back();
        s->stack.pop_back();
        Node* parent = s->stack.empty() ? nullptr : s->stack.back();
        if (s->keep_all)
            return;
        const bool tagged = s->tags.count(elem->tag) > 0;
        // The count drops before detach_it is worked out, so the element that is ending no longer
        // counts as being inside itself.
        if (tagged)
            --s->inside;
        // A tagged element is freed after its use even when it sits inside another tagged one, so
        // the outer one arrives without it. The root has no parent and stays until the reader is
        // destroyed.
        const bool detach_it = parent && (tagged || s->inside == 0);
        if (tagged || s->marks.count(elem->tag)) {
            s->out = elem;
            s->out_parent = parent;
            s->out_detach = detach_it;
            s->ready = true;
            // XML_TRUE makes this a pause that can be resumed. The element stays in the tree
            // meanwhile, so the caller can read it until the following next().
            XML_StopParser(s->p, XML_TRUE);
            return;
        }
        // Elements nobody asked for go as soon as they end, so a long document does not pile up in
        // memory.
        if (detach_it)
            s->detach(parent, elem);
    }

    static void on_text(void* ud, const XML_Char* t, int len) {
        auto* s = static_cast<Impl*>(ud);
        if (s->stopped() || s->stack.empty() || (!s->keep_all && s->inside == 0))
            return;
        try {
            Node* top = s->stack.back();
            // Text before the first child belongs to the open element, later text to the tail of
            // the last child. Expat may deliver one run of text in several calls, hence the
            // appending.
            std::string& into = top->children.empty() ? top->text : top->children.back()->tail;
            if (std::size_t(len) > MAX_ELEMENT_TEXT - std::min(into.size(), MAX_ELEMENT_TEXT)) {
                // A stream keeps text only inside the elements it hands out, a sheet's cells
                // and shared strings: there the bound is a cell's.
                if (!s->keep_all)
                    s->failure = std::make_exception_ptr(FileReadError(too_long_cell()));
                s->refusal = "an element holding too much text";
                XML_StopParser(s->p, XML_FALSE);
                return;
            }
            into.append(t, std::size_t(len));
        } catch (...) {
            s->failure = std::current_exception();
            XML_StopParser(s->p, XML_FALSE);
        }
    }

    // Stops at the start of the declaration, before any entity it contains could be defined and
    // later expanded.
    static void on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* s = static_cast<Impl*>(ud);
        s->refusal = "a document type declaration";
        XML_StopParser(s->p, XML_FALSE);
    }

    static void on_entity(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
        auto* s = static_cast<Impl*>(ud);
        s->refusal = "an entity declaration";
        XML_StopParser(s->p, XML_FALSE);
    }

    void status(XML_Status st) {
        if (st == XML_STATUS_SUSPENDED) {
            suspended = true;
            return;
        }
        // The stored exception goes before the refusal text: an overlong cell sets both, and the
        // message about the cell is the one to reach the caller. With neither set, the fault is
        // expat's own and its message is used.
        if (st == XML_STATUS_ERROR) {
            finished = true;
            if (failure)
                std::rethrow_exception(failure);
            if (!refusal.empty())
                throw Unreadable("refused " + refusal);
            throw Unreadable(XML_ErrorString(XML_GetErrorCode(p)));
        }
    }

    // Runs the parser until an element is ready or the document ends.
    bool pump() {
        constexpr int CHUNK = 65536;
        while (!ready) {
            // This comes before the test of finished. The last input may hold several elements,
            // and each pause leaves the rest of them to be fetched by resuming.
            if (suspended) {
                suspended = false;
                status(XML_ResumeParser(p));
                continue;
            }
            if (finished)
                return false;
            void* buf = XML_GetBuffer(p, CHUNK);
            if (!buf)
                throw std::bad_alloc();
            const std::size_t n = src(static_cast<char*>(buf), CHUNK);
            // An empty read marks the end of input. Passing it on as the final piece lets expat
            // report a document that breaks off or has no element at all.
            const bool last = n == 0;
            if (last)
                finished = true;
            status(XML_ParseBuffer(p, int(n), last));
        }
        return true;
    }
};

XmlStream::XmlStream(Source src, std::set<std::string> tags, std::set<std::string> marks)
    : impl_(std::make_unique<Impl>()) {
    impl_->src = std::move(src);
    impl_->tags = std::move(tags);
    impl_->marks = std::move(marks);
    impl_->p = XML_ParserCreateNS(nullptr, NS_SEP);
    if (!impl_->p)
        throw std::bad_alloc();
    // The handlers get the address of the Impl, which lives on the heap and so does not change.
    XML_SetUserData(impl_->p, impl_.get());
    XML_SetElementHandler(impl_->p, &Impl::on_start, &Impl::on_end);
    XML_SetCharacterDataHandler(impl_->p, &Impl::on_text);
    XML_SetStartDoctypeDeclHandler(impl_->p, &Impl::on_doctype);
    XML_SetEntityDeclHandler(impl_->p, &Impl::on_entity);
}

XmlStream::~XmlStream() {
    if (impl_->p)
        XML_ParserFree(impl_->p);
}

bool XmlStream::next(const Node*& elem, const Node*& parent) {
    Impl& s = *impl_;
    // The element from the previous call is freed only now, so elem and anything under it must not
    // be used after calling next() again. At the end of the document elem and parent are left
    // untouched.
    if (s.out) {
        if (s.out_detach)
            s.detach(s.out_parent, s.out);
        s.out = s.out_parent = nullptr;
    }
    if (!s.pump())
        return false;
    s.ready = false;
    elem = s.out;
    parent = s.out_parent;
    return true;
}

// Must be called in place of next(), not after it, because the handlers need keep_all from the
// first element on. Nothing becomes ready in this mode, so one pump runs to the end. The tree
// moves to the caller, and a second call throws.
std::unique_ptr<Node> XmlStream::whole() {
    impl_->keep_all = true;
    impl_->pump();
    if (!impl_->root)
        throw Unreadable("no root element");
    return std::move(impl_->root);
}

Held::Held(std::uint64_t cap, std::string what)
    : cap_(std::min(cap, MAX_READ_TEXT)), what_(std::move(what)) {}

// Adds first and compares after, so a total equal to the cap still passes. The message names the
// cap in force, which may be the lower MAX_READ_TEXT.
void Held::add(std::uint64_t n) {
    held_ += n;
    if (held_ > cap_)
        refuse();
}

void Held::refuse() const {
    throw FileReadError(too_large_unpacked(what_, cap_));
}

void Held::add_cells(std::uint64_t n) {
    cells_ += n;
    if (cells_ > MAX_CELLS)
        throw FileReadError(TOO_MANY_CELLS);
}

// Charges a row that stands for several equal ones without building them: 3 cells with 10 bytes of
// text, 1000 times, count as 3000 cells and 10000 bytes. A row with no cells costs nothing however
// often it repeats.
void Held::add_rows(const std::vector<std::string>& row, std::uint64_t times) {
    std::uint64_t text = 0;
    for (const auto& v : row)
        text += v.size();
    // Past either bound the count stops growing: the refusal comes all the same.
    const std::uint64_t most = MAX_CELLS + 1;
    times = std::min(times, most);
    add_cells(row.size() * times);
    add(text * times);
}

// The declared size is checked before unpacking, and open() refuses a member that runs past it, so
// limit also bounds what is really read.
std::unique_ptr<Node> small_xml(const Archive& z, const std::string& name, std::uint64_t limit) {
    const auto size = z.size(name);
    if (!size || *size > limit)
        throw Unreadable("missing member");
    XmlStream s(z.open(name), {});
    return s.whole();
}

// ---- workbook helpers ----

namespace {
const std::string NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}";

// The letters a custom format shows once quoted text and bracketed parts are gone.
std::string shown_letters(std::string code) {
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::string rest;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"' || c == '[') {
            // A quote or bracket that is never closed is treated as an ordinary character.
            const auto close = code.find(c == '"' ? '"' : ']', i + 1);
            if (close != std::string::npos) {
                // An elapsed time ("[h]", "[mm]") shows hours or minutes.
                const std::string inside = code.substr(i + 1, close - i - 1);
                // One letter stands for the whole bracket. For "[mm]" that letter is h, since an m
                // alone would later be read as a month. Other brackets, such as a colour, leave
                // nothing behind.
                if (c == '[' && !inside.empty() &&
                    inside.find_first_not_of("hms") == std::string::npos)
                    rest += 'h';
                i = close;
                continue;
            }
        }
        if (c == '\\' && i + 1 < code.size()) {
            ++i; // an escaped character is shown as it stands
            continue;
        }
        rest += c;
    }
    return rest;
}

// What a custom format shows: a year or a day, or a month without hours or seconds, is a date;
// hours or seconds alone a time ("[h]:mm" of a duration too); numbers with a point none.
std::optional<SerialKind> code_kind(std::string code) {
    const std::string rest = shown_letters(std::move(code));
    // So "0.00" is a plain number, while "mm:ss.0" has no digit before the point and goes on to be
    // a time.
    if (rest.find("0.0") != std::string::npos)
        return std::nullopt;
    const bool day = rest.find_first_of("yd") != std::string::npos;
    const bool clock = rest.find_first_of("hs") != std::string::npos;
    // The letter m is a month or a minute. "yyyy-mm-dd hh:mm" is a date because of y and d, "mm"
    // alone is a date, and "mm:ss" is a time because of s.
    if (day || (!clock && rest.find('m') != std::string::npos))
        return SerialKind::date;
    if (clock)
        return SerialKind::time;
    return std::nullopt;
}

// The built-in formats: dates and date-times (14 to 17, 22 and the East Asian ones), times
// (18 to 21 and 45 to 47).
std::optional<SerialKind> builtin_kind(std::int64_t id) {
    constexpr std::int64_t DATES[] = {14, 15, 16, 17, 22, 27, 30, 36, 50, 57};
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return SerialKind::time;
    if (std::find(std::begin(DATES), std::end(DATES), id) != std::end(DATES))
        return SerialKind::date;
    return std::nullopt;
}
} // namespace

// Maps the position of a cell format in cellXfs to what it shows. Formats that show neither date
// nor time have no entry, and a workbook without a styles part gives an empty map.
std::map<std::int64_t, SerialKind> date_styles(const Archive& z) {
    std::map<std::int64_t, SerialKind> out;
    if (!z.has("xl/styles.xml"))
        return out;
    std::map<std::int64_t, SerialKind> custom;
    std::int64_t i = 0;
    // One pass is enough because the styles part lists numFmts ahead of cellXfs, so custom is
    // filled by the time formats look into it.
    XmlStream s(z.open("xl/styles.xml"), {NS + "numFmt", NS + "xf"});
    const Node *e, *parent;
    while (s.next(e, parent)) {
        // The parent decides what counts: xf also occurs under cellStyleXfs, and counting those
        // would shift every index.
        const std::string ptag = parent ? parent->tag : "";
        if (e->tag == NS + "numFmt" && ptag == NS + "numFmts") {
            const std::string* code = e->attr("formatCode");
            const std::string* id = e->attr("numFmtId");
            const auto n = id ? whole(*id) : std::nullopt;
            const auto kind = code_kind(code ? *code : "");
            // A broken id is refused only where it would be used.
            if (kind && !n)
                throw Unreadable("bad number format id");
            if (kind)
                custom[*n] = *kind;
        } else if (e->tag == NS + "xf" && ptag == NS + "cellXfs") {
            const std::string* id = e->attr("numFmtId");
            std::int64_t fid = 0;
            if (id && !id->empty()) {
                const auto n = whole(*id);
                if (!n)
                    throw Unreadable("bad number format id");
                fid = *n;
            }
            // The workbook's own formats are looked up before the built-in ones. An absent or
            // empty id was taken as 0, which is not among the built-in dates or times.
            const auto c = custom.find(fid);
            if (c != custom.end())
                out[i] = c->second;
            else if (const auto kind = builtin_kind(fid))
                out[i] = *kind;
            // Counts each cell format, also those without an entry, since cells refer to them by
            // position.
            ++i;
        }
    }
    return out;
}

// Expects seconds of zero or more. Hours are not wrapped at a day: 90061 gives "25:01:01".
std::string time_text(std::int64_t seconds) {
    return fmt::format("{:02d}:{:02d}:{:02d}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::optional<std::string> serial_text(double serial, SerialKind kind) {
    // The bound keeps the rounding below well within 64 bits and still lies above 2958465, the
    // serial of 9999-12-31.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
        return std::nullopt;
    // To the second: a workbook keeps a typed 8:30 as 0.354166..., a hair under it.
    const auto secs = std::int64_t(std::llround(serial * 86400.0));
    // Rounds the day down for negative values as well, so rest stays between 0 and 86399: -1
    // second gives day -1 and rest 86399, where plain division would give day 0.
    const std::int64_t day = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    const std::int64_t rest = secs - day * 86400;
    // A time on day 0 is shown alone: 0.354166 gives 30600 seconds and "08:30:00". From one day up
    // the date is written too, so 1.5 gives "1899-12-31 12:00:00".
    if (kind == SerialKind::time && day == 0)
        return time_text(rest);
    auto date = serial_date(day);
    if (!date)
        return std::nullopt;
    if (rest)
        *date += " " + time_text(rest);
    return date;
}

// Reads the capital letters as a base-26 number with A as 1, then makes it zero-based: "AB12"
// gives 1, then 28, and returns 27. Other characters are skipped, and a reference with no capital
// letter gives -1.
std::int64_t col_index(std::string_view ref) {
    std::int64_t n = 0;
    for (char c : ref)
        if (c >= 'A' && c <= 'Z')
            n = std::min<std::int64_t>(n * 26 + (c - 'A' + 1), INT64_MAX / 27);
    // The clamp in the loop leaves room for another multiplication by 26, so a long run of letters
    // cannot overflow.
    return n - 1;
}

std::optional<std::string> serial_date(std::int64_t days) {
    using namespace std::chrono;
    // Day 0 is 1899-12-30, which puts serial 25569 on 1970-01-01.
    constexpr sys_days epoch = sys_days(year(1899) / 12 / 30);
    constexpr sys_days first = sys_days(year(1) / 1 / 1);
    constexpr sys_days last = sys_days(year(9999) / 12 / 31);
    // The range is checked before any calendar conversion, so the year always fits the four digits
    // of the output.
    if (days < (first - epoch).count() || days > (last - epoch).count())
        return std::nullopt;
    const year_month_day d{epoch + std::chrono::days(days)};
    return fmt::format("{:04d}-{:02d}-{:02d}", int(d.year()), unsigned(d.month()),
                       unsigned(d.day()));
}

} // namespace tw::fileread::detail
