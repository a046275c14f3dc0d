/*
 * Builds the messages of the compression errors: a zlib stream's own message when it is non-empty,
 * else the library's text for the code.
 */
#include "zu/ReadError.h"

#include <zlib.h>
#include <zstd.h>

namespace zu {

ZlibError::ZlibError(int code, const char* streamMessage)
    : ReadError(streamMessage && *streamMessage ? streamMessage : zError(code)), code(code)
{
}

ZstdError::ZstdError(uint64_t code) : ReadError(ZSTD_getErrorName(size_t(code))), code(code) {}

} // namespace zu
