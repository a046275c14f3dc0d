/*
 * Normalises path text in one pass. normalize decodes code points and drives a state machine over
 * separators and dots, writing through PathWriter. PathWriter lower-cases on request and records,
 * in a SegmentStack, the output length where each pushed segment begins. A ".." pops that length
 * and cuts the output back; with nothing pushed, it keeps "/.." instead. normalize_path and
 * normalized_path share the one template for both string kinds, and the remaining functions are
 * small separator helpers.
 */
#include "zu/Path.h"

#include "zu/LowerCase.h"
#include "zu/Utf8.h"

namespace zu {

namespace {

inline bool is_separator(uint32_t c) { return c == '/' || c == '\\'; }

// Output lengths at which the pushed segments begin; a few live inline.
class SegmentStack {
public:
    bool empty() const { return count_ == 0; }
    void push(size_t v)
    {
        if (count_ < std::size(inline_))
            inline_[count_] = v;
        else
            more_.push_back(v);
        ++count_;
    }
    size_t pop()
    {
        --count_;
        if (count_ < std::size(inline_))
            return inline_[count_];
        const size_t v = more_.back();
        more_.pop_back();
        return v;
    }

private:
    // The first 16 lengths are kept here, and more_ is used only from the 17th push on; pop reads
    // from more_ while count_ is past 16.
    size_t inline_[16];
    size_t count_ = 0;
    vector<size_t> more_;
};

template <class Out>
class PathWriter {
public:
    PathWriter(Out& out, bool lower) : out_(out), lower_(lower) {}

    void text(std::string_view s) { out_.append(s.data(), s.size()); }
    void character(uint32_t c)
    {
        char bytes[4];
        char* p = bytes;
        const size_t n = utf8_encode(&p, lower_ ? to_lower(c) : c);
        out_.append(bytes, n);
    }
    void push() { segments_.push(out_.size()); }
    // A ".." after a segment: cut the output back to where it began.
    void parent()
    {
        // With nothing to pop, the ".." cannot be resolved and stays in the output, so "../.."
        // comes out as "../..".
        if (segments_.empty())
            text("/..");
        else
            truncate(segments_.pop());
    }

private:
    void truncate(size_t n)
    {
        // Uses Out's own truncate where it has one, else resize.
        if constexpr (requires { out_.truncate(n); })
            out_.truncate(n);
        else
            out_.resize(n);
    }

    Out& out_;
    bool lower_;
    SegmentStack segments_;
};

enum State {
    START,            // nothing read yet
    LEADING_SEP,      // only separators so far
    AFTER_SEP,        // a separator after a name
    LEADING_DOT,      // "." at the start
    LEADING_DOTDOT,   // ".." at the start
    SEP_DOT,          // separator and "."
    SEP_DOTDOT,       // separator and ".."
    LEADING_DOT_SEP,  // "./" at the start
    IN_NAME,          // inside a segment
};

// Worked example, "a/./b/../c": push 0 and write "a", drop the "." segment, push 1 and write "/b",
// cut back to 1 at the "..", then push 1 and write "/c", giving "a/c".
template <class Out>
void normalize(std::string_view path, Out& out, bool lower)
{
    out.clear();
    if (path.empty())
        return;
    out.reserve(path.size());
    PathWriter<Out> w(out, lower);
    State state = START;
    const char* p = path.data();
    const char* end = p + path.size();
    while (p < end) {
        const size_t left = static_cast<size_t>(end - p);
        const uint32_t c = UTF8_getc(&p, left < 6 ? left : 6);
        if (c == 0)
            break;
        if (is_separator(c)) {
            switch (state) {
            case START:
            case LEADING_SEP: state = LEADING_SEP; break;
            case LEADING_DOT:
            case LEADING_DOT_SEP: state = LEADING_DOT_SEP; break;
            // A leading ".." is kept, and the next segment is pushed after it, so "../a/.." yields
            // "..".
            case LEADING_DOTDOT: w.text(".."); state = AFTER_SEP; break;
            case SEP_DOTDOT: w.parent(); state = AFTER_SEP; break;
            case AFTER_SEP:
            case SEP_DOT:
            case IN_NAME: state = AFTER_SEP; break;
            }
        } else if (c == '.') {
            switch (state) {
            case START: state = LEADING_DOT; break;
            case LEADING_SEP: w.text("/"); state = LEADING_DOT; break;
            case AFTER_SEP: state = SEP_DOT; break;
            case LEADING_DOT: state = LEADING_DOTDOT; break;
            // Three dots make a name: the dots held so far are written at once.
            case LEADING_DOTDOT: w.text("..."); state = IN_NAME; break;
            case SEP_DOT: state = SEP_DOTDOT; break;
            case SEP_DOTDOT: w.text("/..."); state = IN_NAME; break;
            case LEADING_DOT_SEP: state = LEADING_DOT; break;
            case IN_NAME: w.text("."); break;
            }
        } else {
            // Segments that begin with a dot are not pushed, so a later ".."
            // cuts back to the segment before them.
            switch (state) {
            case START: w.push(); break;
            case LEADING_SEP:
            // Separators are written only when a segment follows, one per segment, so "a//b" gives
            // "a/b".
            case AFTER_SEP: w.push(); w.text("/"); break;
            case LEADING_DOT: w.text("."); break;
            case LEADING_DOTDOT: w.text(".."); break;
            case SEP_DOT: w.text("/."); break;
            case SEP_DOTDOT: w.text("/.."); break;
            case LEADING_DOT_SEP:
            case IN_NAME: break;
            }
            w.character(c);
            state = IN_NAME;
        }
    }
    // A trailing separator run is kept as one '/', so "a/" and "a//" both give "a/". A trailing
    // ".." is resolved as if a separator followed it, and a trailing "." segment is dropped.
    switch (state) {
    case LEADING_SEP:
    case AFTER_SEP: w.text("/"); break;
    case LEADING_DOTDOT: w.text(".."); break;
    case SEP_DOTDOT: w.parent(); break;
    default: break;
    }
}

template <class C>
basic_string<C> parent_of(std::basic_string_view<C> path)
{
    // rfind answers npos (the largest size_t) when the character is absent, so the two results are
    // compared only when both were found: "a/b\\c" gives "a/b\\".
    const size_t slash = path.rfind(C('/'));
    const size_t backslash = path.rfind(C('\\'));
    size_t last = slash;
    if (last == path.npos || (backslash != path.npos && backslash > last))
        last = backslash;
    if (last == path.npos)
        return {};
    return basic_string<C>(path.substr(0, last + 1));
}

} // namespace

void normalize_path(std::string_view path, string& out, bool lower)
{
    normalize(path, out, lower);
}

void normalize_path(std::string_view path, InlineStringBase& out, bool lower)
{
    normalize(path, out, lower);
}

string normalized_path(std::string_view path, bool lower)
{
    string out;
    normalize(path, out, lower);
    return out;
}

basic_string<char16_t> parent_path(std::u16string_view path)
{
    return parent_of(path);
}

string parent_path(std::string_view path)
{
    return parent_of(path);
}

bool ends_with(std::string_view text, std::string_view suffix, bool allow_equal) noexcept
{
    // "a.txt" ends with ".txt" either way; ".txt" ends with ".txt" only with allow_equal.
    if (allow_equal ? text.size() < suffix.size() : text.size() <= suffix.size())
        return false;
    return text.substr(text.size() - suffix.size()) == suffix;
}

void trim_trailing_separators(InlineStringBase& path) noexcept
{
    size_t n = path.size();
    while (n > 0 && is_separator(static_cast<unsigned char>(path.data()[n - 1])))
        --n;
    if (n > 0)
        path.truncate(n);
}

void join_path(string& out, std::initializer_list<std::string_view> parts)
{
    // One extra byte per part covers the separator that may go before it, so one reserve suffices.
    size_t total = out.size();
    for (std::string_view part : parts)
        total += part.size() + 1;
    out.reserve(total);
    for (std::string_view part : parts) {
        // No '/' is added at the very start or beside an empty part: out "a" with {"b", "/c"}
        // gives "a/b/c".
        if (!out.empty() && !is_separator(static_cast<unsigned char>(out.back())) && !part.empty() &&
            !is_separator(static_cast<unsigned char>(part[0])))
            out += '/';
        out.append(part);
    }
}

} // namespace zu
