/*
 * Keeps one process-wide read hook in an atomic pointer and passes each read result to it. The
 * hook's on_read sees the path, the size and the source first. Only a non-null token from on_read
 * leads to the matching on_buffer, on_file or on_reader call. With no hook or no result, nothing
 * is called.
 */
#include "zuvfs/ReadHook.h"

#include <atomic>

namespace zuvfs {

namespace {

constinit std::atomic<IReadHook*> s_hook{nullptr};

} // namespace

IReadHook* set_read_hook(IReadHook* hook) noexcept
{
    // exchange swaps atomically, so each caller gets back exactly the hook its own call replaced,
    // even while other threads install hooks.
    return s_hook.exchange(hook);
}

IReadHook* read_hook() noexcept
{
    return s_hook.load();
}

void notify_read_hook(std::string_view path, std::string_view source, const zu::RefPtr<zu::IBuffer>& buffer)
{
    IReadHook* hook = read_hook();
    if (!hook || !buffer)
        return;
    if (void* token = hook->on_read(path, buffer->size(), source))
        hook->on_buffer(buffer, token);
}

void notify_read_hook(std::string_view path, std::string_view source, IFile* file)
{
    IReadHook* hook = read_hook();
    if (!hook || !file)
        return;
    // An opened file and a reader report size 0, because no byte count is known at this point.
    if (void* token = hook->on_read(path, 0, source))
        hook->on_file(file, token);
}

void notify_read_hook(std::string_view path, std::string_view source, zu::ReaderPtr& reader)
{
    IReadHook* hook = read_hook();
    if (!hook || !reader)
        return;
    if (void* token = hook->on_read(path, 0, source))
        hook->on_reader(reader, token);
}

} // namespace zuvfs
