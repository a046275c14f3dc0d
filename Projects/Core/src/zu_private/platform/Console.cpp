/*
 * Writes log text to standard error, coloured with ANSI codes when standard error is a terminal,
 * and runs a line-based Abort/Retry/Ignore prompt on standard input and error. Every write goes
 * through write_all_vectors, which resumes writev after short writes and interruptions. The prompt
 * reads one byte at a time through read_terminal_line, so nothing after the answer is taken from
 * standard input.
 */
#include "zu_private/platform/Console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zu::platform {

namespace {

// Writes every byte of the vectors, resuming after short writes.
void write_all_vectors(int fd, iovec* v, int count)
{
    // The loop ends when every vector has been consumed, or on any error other than an
    // interruption.
    while (count > 0) {
        const ssize_t n = ::writev(fd, v, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        size_t done = static_cast<size_t>(n);
        // Vectors written in full are dropped. For example, with vectors of 5 and 10 bytes and
        // writev returning 7, the first is dropped, done becomes 2, and the second resumes with 8
        // bytes left.
        while (count > 0 && done >= v->iov_len) {
            done -= v->iov_len;
            ++v;
            --count;
        }
        if (count > 0) {
            v->iov_base = static_cast<char*>(v->iov_base) + done;
            v->iov_len -= done;
        }
    }
}

// The ANSI foreground code of a console attribute: the three colour bits
// are in the opposite order (ANSI 1 is red, 4 blue), bright adds 60.
int ansi_colour(unsigned attribute)
{
    // Example: attribute 12 (red and bright) gives rgb 1 and code 30 + 1 + 60 = 91.
    const unsigned rgb = ((attribute & 4) ? 1 : 0) | ((attribute & 2) ? 2 : 0) | ((attribute & 1) ? 4 : 0);
    return 30 + static_cast<int>(rgb) + ((attribute & 8) ? 60 : 0);
}

} // namespace

void write_stderr(const char* text, size_t size, unsigned attribute)
{
    // The static local is set once, at the first call, so later changes to standard error are not
    // seen.
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (!terminal) {
        write_all(STDERR_FILENO, text, size);
        return;
    }
    char colour[16];
    // n is the length of the escape sequence written into colour, and becomes the first vector's
    // size.
    const int n = std::snprintf(colour, sizeof colour, "\x1b[%dm", ansi_colour(attribute));
    static const char reset[] = "\x1b[0m";
    iovec v[3] = {
        {colour, static_cast<size_t>(n)},
        {const_cast<char*>(text), size},
        {const_cast<char*>(reset), sizeof reset - 1},
    };
    write_all_vectors(STDERR_FILENO, v, 3);
}

bool interactive_terminal()
{
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
}

void write_terminal(const char* text, size_t size)
{
    write_all(STDERR_FILENO, text, size);
}

// One byte at a time, so that nothing after the line is consumed.
bool read_terminal_line(char* line, size_t room)
{
    size_t n = 0;
    for (;;) {
        char c;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (c == '\n' || c == '\r')
            break;
        if (n + 1 < room)
            line[n++] = c;
    }
    // With room 0 nothing is stored, not even the NUL.
    if (room)
        line[n] = '\0';
    return true;
}

bool terminal_size(unsigned* columns, unsigned* rows)
{
    if (::isatty(STDERR_FILENO) != 1)
        return false;
    winsize size{};
    const bool known = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    *columns = known ? size.ws_col : 80;
    *rows = known ? size.ws_row : 24;
    return true;
}

BoxAnswer ask_abort_retry_ignore(const char* text, const char* caption)
{
    if (!interactive_terminal())
        return BoxAnswer::none;
    size_t caption_size = caption ? std::strlen(caption) : 0;
    // Trailing spaces of the caption are trimmed so they do not come before the ": " separator.
    while (caption_size > 0 && caption[caption_size - 1] == ' ')
        --caption_size;
    static const char question[] = "\n[A]bort, [R]etry, [I]gnore? (R) ";
    for (;;) {
        iovec v[4] = {
            {const_cast<char*>(caption ? caption : ""), caption_size},
            {const_cast<char*>(": "), 2},
            {const_cast<char*>(text ? text : ""), text ? std::strlen(text) : 0},
            {const_cast<char*>(question), sizeof question - 1},
        };
        write_all_vectors(STDERR_FILENO, v, 4);
        char line[64];
        if (!read_terminal_line(line, sizeof line))
            return BoxAnswer::none;
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        // An empty answer takes the default, Retry. Any other first character repeats the whole
        // question.
        switch (*p) {
        case '\0':
        case 'r':
        case 'R': return BoxAnswer::retry;
        case 'a':
        case 'A': return BoxAnswer::abort;
        case 'i':
        case 'I': return BoxAnswer::ignore;
        default: break;
        }
    }
}

void write_all(int fd, const char* data, size_t size)
{
    iovec v = {const_cast<char*>(data), size};
    write_all_vectors(fd, &v, 1);
}

void flush_file(int fd)
{
    // fsync is retried only while it is interrupted; any other failure ends the loop silently.
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
}

} // namespace zu::platform
