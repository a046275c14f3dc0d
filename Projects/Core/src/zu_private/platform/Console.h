// The log's POSIX layer: standard error (with ANSI colours on a terminal),
// the text prompt that stands in for a message box, and plain writes to log
// files.
#pragma once

#include <cstddef>

namespace zu::platform {

// Writes text to standard error. When standard error is a terminal (tested
// once, at the first call) the text is wrapped in the ANSI colour of a
// console attribute (bit 0 blue, 1 green, 2 red, 3 bright) and a reset.
// Failures are ignored.
void write_stderr(const char* text, size_t size, unsigned attribute);

// True when standard input and standard error are both terminals: only then
// is the user asked anything.
bool interactive_terminal();

// Writes text to standard error as it stands. Failures are ignored.
void write_terminal(const char* text, size_t size);

// Reads one line from standard input (without its end) into line, keeping
// at most room - 1 characters and a NUL. False at the end of input or on an
// error.
bool read_terminal_line(char* line, size_t room);

// The size of the terminal on standard error in character cells; false when
// standard error is no terminal. A terminal that reports no size counts as
// 80 x 24.
bool terminal_size(unsigned* columns, unsigned* rows);

enum class BoxAnswer { none, abort, retry, ignore };

// Asks caption/text with the buttons Abort, Retry (the default) and Ignore
// on the terminal. Only when standard input and standard error are both
// terminals; otherwise, and when input ends, the answer is none at once.
BoxAnswer ask_abort_retry_ignore(const char* text, const char* caption);

// Writes all of data to fd, retrying short writes and interruptions;
// failures are ignored.
void write_all(int fd, const char* data, size_t size);

// Pushes what was written to fd to the device; failures are ignored.
void flush_file(int fd);

} // namespace zu::platform
