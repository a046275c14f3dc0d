// The manager's lookups and listings. A path is lower-cased and normalised,
// then looked up once in the path index (files) or the folder map (folders).
// The first driver of a path's slot answers. A reference taken by a lookup
// keeps its driver alive until the lookup ends, also when the driver is
// unmounted meanwhile.
#include "zuvfs/Manager.h"

#include "zu/InlineString.h"
#include "zu/Log.h"
#include "zu/Path.h"
#include "zuvfs/FileReader.h"
#include "zuvfs/ReadHook.h"

#include <mutex>
#include <stdexcept>

namespace zuvfs {

namespace {

// Tags every log line written by the lookups below.
constexpr const char* LOG_SOURCE = "ZUCORESTATIC";

// A path that is empty or does not begin with '/' names the real file system, not a mount.
// read_file, open_reader and list_any branch on this test.
bool is_real(std::string_view path)
{
    return path.empty() || path[0] != '/';
}

// A path as the index keys it: normalised and lower-cased, inline for the
// usual lengths.
struct Key : zu::InlineString<255> {
    // The key is normalised and lower-cased at construction, so "/Data/A.TXT" and "/data/a.txt"
    // give the same key.
    explicit Key(std::string_view path) { zu::normalize_path(path, *this, true); }
};

void log_open_failure(const Key& key)
{
    // Logs the normalised key. log_open_failure_as_given logs the path as the caller wrote it.
    zu::log(LOG_SOURCE, zu::LOG_ERROR, "Can't open file: %s.", key.c_str());
}

void log_open_failure_as_given(std::string_view path)
{
    zu::log(LOG_SOURCE, zu::LOG_ERROR, "Can't open file: %.*s", int(path.size()), path.data());
}

// The reference that answers for a path: the first of its slot.
const zu::RefPtr<FileRef>& first_copy(const zu::vector<zu::RefPtr<FileRef>>& copies)
{
    // An empty slot list throws std::out_of_range instead of reading past the vector.
    if (copies.empty())
        throw std::out_of_range("Call front() on empty vector.");
    return copies.front();
}

} // namespace

const Manager::SlotList* Manager::find_copies(std::string_view key) const
{
    // PathHash and PathEq are transparent, so a string_view looks up the map without building a
    // zu::string. The returned pointer points into slots_ and is only good while the lock is held.
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &slots_[found->second];
}

zu::RefPtr<FileRef> Manager::resolve(std::string_view key)
{
    // The lock covers only the lookup. The returned reference keeps the FileRef, and through it
    // the driver, alive after the lock is dropped, so the caller can open the file unlocked.
    std::lock_guard guard(lock_);
    const SlotList* copies = find_copies(key);
    if (!copies)
        return {};
    return first_copy(*copies);
}

bool Manager::stat(std::string_view path, FileStat* record)
{
    *record = {0, 0, 0};
    const Key key(path);
    std::lock_guard guard(lock_);
    // Files are looked up before folders, so a key that is both a file and a folder reports the
    // file.
    if (const SlotList* copies = find_copies(key.view())) {
        const FileRef& first = *first_copy(*copies);
        // The answer is the first driver's own, which may be false.
        return first.driver->stat(first.index, record);
    }
    if (folders_.contains(key.view())) {
        record->type = FILE_TYPE_FOLDER;
        return true;
    }
    return false;
}

bool Manager::exists(std::string_view path)
{
    const Key key(path);
    std::lock_guard guard(lock_);
    return index_.contains(key.view()) || folders_.contains(key.view());
}

IFile* Manager::open_file(std::string_view path, uint32_t mode, bool silent)
{
    // Any mode other than OPEN_READ is refused before the path is even normalised.
    if (mode != OPEN_READ) {
        if (!silent)
            zu::log(LOG_SOURCE, zu::LOG_ERROR,
                    "Can't open file not for writing: %.*s. VFS supports only open for reading.", int(path.size()),
                    path.data());
        return nullptr;
    }
    const Key key(path);
    // resolve takes and drops the lock, so the driver's open_file below runs unlocked on a
    // reference that keeps the driver alive.
    const zu::RefPtr<FileRef> ref = resolve(key.view());
    IFile* file = ref ? ref->driver->open_file(ref->index) : nullptr;
    if (!file) {
        if (!silent)
            log_open_failure(key);
        return nullptr;
    }
    // Pass-through drivers are not reported to the read hook. Others are reported with the
    // caller's path as given and the driver's second source.
    if (!ref->driver->pass_through())
        notify_read_hook(path, ref->driver->second_source(), file);
    return file;
}

zu::RefPtr<zu::IBuffer> Manager::read_file(std::string_view path, bool silent)
{
    // Real paths skip the index and the read hook.
    if (is_real(path))
        return read_real_file_to_memory(path, {}, silent);
    const Key key(path);
    zu::RefPtr<zu::IBuffer> buffer;
    if (const zu::RefPtr<FileRef> ref = resolve(key.view())) {
        buffer = ref->driver->read_file(ref->index);
        if (!buffer) {
            if (!silent)
                log_open_failure(key);
        } else if (!ref->driver->pass_through()) {
            notify_read_hook(path, ref->driver->second_source(), buffer);
        }
    }
    if (!buffer && !silent)
        log_open_failure_as_given(path);
    return buffer;
}

zu::ReaderPtr Manager::open_reader(std::string_view path, bool silent)
{
    if (is_real(path)) {
        // FilePtr owns the real file. On success, ownership moves into the reader, which closes
        // the file when it goes.
        FilePtr file(open_real_file(path, OPEN_READ, silent));
        if (!file) {
            if (!silent)
                log_open_failure_as_given(path);
            return {};
        }
        return make_owning_file_reader(std::move(file));
    }
    const Key key(path);
    const zu::RefPtr<FileRef> ref = resolve(key.view());
    zu::ReaderPtr reader;
    // A miss leaves the reader empty, which takes the same failure path as a driver that could not
    // open the entry.
    if (ref)
        reader = ref->driver->open_reader(ref->index);
    if (!reader) {
        if (!silent)
            log_open_failure(key);
        return {};
    }
    if (!ref->driver->pass_through())
        notify_read_hook(path, ref->driver->second_source(), reader);
    return reader;
}

bool Manager::open_for_write(const char* path, IFile**, uint32_t, bool silent)
{
    if (!silent)
        zu::log(LOG_SOURCE, zu::LOG_ERROR, "Trying to open %s on ro vfs.", path ? path : "(null)");
    return false;
}

void Manager::read_all_copies(const char* path, BufferCallback callback, bool silent)
{
    // A null path is looked up as the empty path.
    const Key key(path ? path : "");
    // The lock stays held across every open, read and callback below.
    std::lock_guard guard(lock_);
    const SlotList* found = find_copies(key.view());
    if (!found) {
        if (!silent)
            log_open_failure(key);
        return;
    }
    // A copy: the callback may unmount on this thread.
    const SlotList copies = *found;
    for (const zu::RefPtr<FileRef>& ref : copies) {
        // A copy that cannot be opened is logged and skipped, and the rest are still delivered.
        // The callback may therefore run fewer times than copy_count says.
        IFile* file = ref->driver->open_file(ref->index);
        if (!file) {
            if (!silent)
                log_open_failure(key);
            continue;
        }
        zu::RefPtr<zu::IBuffer> buffer = file->read_all();
        if (!ref->driver->pass_through())
            notify_read_hook(path, ref->driver->second_source(), buffer);
        // The file is released before the callback, which receives only the buffer.
        file->release();
        callback(std::move(buffer));
    }
}

uint64_t Manager::copy_count(const char* path)
{
    const Key key(path ? path : "");
    std::lock_guard guard(lock_);
    const SlotList* copies = find_copies(key.view());
    // The slot's length is the number of drivers that hold the path, or 0 for an unknown path.
    return copies ? copies->size() : 0;
}

bool Manager::find_sources(const char* path, SourceCallback callback, void* user)
{
    return find_sources(std::string_view(path ? path : ""), callback, user);
}

bool Manager::find_sources(std::string_view path, SourceCallback callback, void* user)
{
    const Key key(path);
    std::lock_guard guard(lock_);
    const SlotList* found = find_copies(key.view());
    if (!found)
        return false;
    // The slot is copied, as in read_all_copies, before any callback runs. With a null callback
    // the call only answers whether some driver holds the path.
    const SlotList copies = *found;
    if (callback) {
        for (const zu::RefPtr<FileRef>& ref : copies)
            callback(ref->driver->second_source().c_str(), user);
    }
    return true;
}

void Manager::enumerate_folder(std::string_view folder, ListCallback callback, void* user)
{
    // Every callback receives the folder as given, not the normalised prefix.
    const zu::string given(folder);
    zu::string prefix = zu::normalized_path(folder, true);
    // A folder that normalises to nothing throws std::out_of_range.
    if (prefix.empty())
        throw std::out_of_range("Expected !empty()");
    // The trailing slash keeps the match inside the folder: the prefix "/data/" does not match
    // "/database/x".
    if (prefix.back() != '/')
        prefix += '/';

    // The names are gathered first: a callback may change the mounts on this
    // thread, which would move the maps under a running walk.
    zu::vector<std::pair<zu::string, uint32_t>> found;
    // A key right inside the folder: its rest holds no '/'. A file's rest may
    // be empty: an archive's file "doc/" is listed in the folder doc with an
    // empty name.
    const auto child = [&prefix](std::string_view key) {
        return key.starts_with(prefix) && key.find('/', prefix.size()) == key.npos;
    };
    std::lock_guard guard(lock_);
    for (const auto& [key, slot] : index_) {
        if (child(key))
            found.emplace_back(key.substr(prefix.size()), FILE_TYPE_FILE);
    }
    for (const auto& [key, spelled] : folders_) {
        // The size test drops the folder's own key, e.g. "/data/" when listing "/data", whose rest
        // would be empty.
        if (key.size() > prefix.size() && child(key)) {
            const size_t slash = spelled.rfind('/');
            // The name is the driver's spelling after its last '/', e.g. "/Data/Sub" gives "Sub".
            found.emplace_back(spelled.substr(slash == zu::string::npos ? 0 : slash + 1), FILE_TYPE_FOLDER);
        }
    }
    // Callbacks run only after both walks, still under the lock.
    for (const auto& [name, type] : found)
        callback(user, given.c_str(), name.c_str(), type);
}

void Manager::mounted_sources(zu::vector<zu::string>& out, const char* mountPoint)
{
    const std::string_view point = mountPoint ? mountPoint : "";
    std::lock_guard guard(lock_);
    for (const zu::RefPtr<IDriver>& driver : drivers_) {
        // The given mount point is compared with each driver's as it stands, without normalising.
        if (driver->mount_point() == point)
            out.push_back(driver->second_source());
    }
}

void Manager::enumerate_mounts(MountCallback callback, void* user)
{
    std::lock_guard guard(lock_);
    // By position: a callback may unmount on this thread.
    for (size_t i = 0; i < drivers_.size(); ++i) {
        IDriver* driver = drivers_[i].get();
        callback(driver->mount_point().c_str(), driver->second_source().c_str(), user);
    }
}

void Manager::enumerate_drivers(DriverCallback callback, void* user)
{
    std::lock_guard guard(lock_);
    // This walks by position, like enumerate_mounts, so the size is read again after each
    // callback.
    for (size_t i = 0; i < drivers_.size(); ++i)
        callback(drivers_[i].get(), user);
}

namespace {

// Lists a real folder, or a virtual one through the manager.
void list_any(Manager& manager, std::string_view folder, ListCallback callback, void* user)
{
    // Real folders are listed straight from the file system, without the mounts.
    if (is_real(folder))
        list_real_directory(folder, callback, user);
    else
        manager.enumerate_folder(folder, callback, user);
}

zu::string entry_text(const char* folder, const char* name, bool namesOnly)
{
    if (namesOnly)
        return zu::string(name);
    zu::string out;
    // Without namesOnly, the entry is the listed folder, as passed to the callback, joined with
    // the name.
    zu::join_path(out, {folder, name});
    return out;
}

} // namespace

void Manager::list_folder(zu::vector<zu::string>& out, std::string_view folder, NameFilter filter, bool namesOnly)
{
    out.clear();
    // Earlier results are dropped; the reserve is only a capacity hint.
    out.reserve(128);
    struct Listing {
        zu::vector<zu::string>* out;
        NameFilter* filter;
        bool namesOnly;
    } listing{&out, &filter, namesOnly};
    list_any(
        *this, folder,
        [](void* user, const char* from, const char* name, uint32_t) {
            auto* l = static_cast<Listing*>(user);
            // An empty std::function means no filter, and every name passes.
            if (*l->filter && !(*l->filter)(name))
                return;
            l->out->push_back(entry_text(from, name, l->namesOnly));
        },
        &listing);
}

void Manager::list_folder_typed(zu::vector<TypedName>& out, std::string_view folder, TypedNameFilter filter,
                                bool namesOnly)
{
    out.clear();
    out.reserve(64);
    struct Listing {
        zu::vector<TypedName>* out;
        TypedNameFilter* filter;
        bool namesOnly;
    } listing{&out, &filter, namesOnly};
    list_any(
        *this, folder,
        [](void* user, const char* from, const char* name, uint32_t type) {
            auto* l = static_cast<Listing*>(user);
            // The typed filter also sees the entry type, which in virtual listings is 1 for files
            // and 2 for folders.
            if (*l->filter && !(*l->filter)(name, type))
                return;
            l->out->emplace_back(entry_text(from, name, l->namesOnly), type);
        },
        &listing);
}

} // namespace zuvfs
