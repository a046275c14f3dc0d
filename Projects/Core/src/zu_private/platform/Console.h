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
