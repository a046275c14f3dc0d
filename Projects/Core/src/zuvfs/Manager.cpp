// The manager's mounts: mount, unmount, remount, the factory list and the
// path index that mounts fill. Lookups and listings are in ManagerLookup.cpp.
#include "zuvfs/Manager.h"

#include "zu/BlockPool.h"
#include "zu/FixedString.h"
#include "zu/InlineString.h"
#include "zu/Log.h"
#include "zu/LowerCase.h"
#include "zu/Path.h"
#include "zu_private/Statics.h"
#include "zuvfs/Drivers/ZDriver.h"
#include "zuvfs/Drivers/ZUCZDriver.h"
#include "zuvfs/FSDriver.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace zuvfs {

namespace {

constexpr const char* LOG_SOURCE = "ZUCORESTATIC";
// Slots made free at construction, also the index's reserved size; take_free_slot grows the table
// beyond it.
constexpr uint64_t INITIAL_SLOTS = 4096;

// Mount ids of the process; the first mount takes 1.
constinit std::atomic<uint64_t> s_lastMountId{0};

const char* text_or_null(const char* text)
{
    // The mount log prints the caller's raw source and tag with %s, and either may be null.
    return text ? text : "(null)";
}

// A source as drivers get it: normalised, without a closing '/'. Real paths
// keep their case. The current folder normalises to nothing and is named ".".
zu::string normalized_source(std::string_view source)
{
    zu::string out = zu::normalized_path(source, false);
    // Examples: "data/" becomes "data"; a lone "/" keeps its slash because of the size test; "./"
    // normalises to nothing and becomes ".".
    if (!out.empty() && out.back() == '/' && out.size() > 1)
        out.pop_back();
    if (out.empty())
        out.push_back('.');
    return out;
}

} // namespace

// --- the process-wide manager -----------------------------------------------

// Defined with the library's other statics, after every pool and cache that
// its drivers and file references use (zu_private/Statics.cpp).
Manager& Manager::instance()
{
    return manager;
}

// --- file references --------------------------------------------------------

zu::RefPtr<FileRef> FileRef::create(uint64_t index, IDriver* driver)
{
    // Taken from the manager's pool, so release can return it there; the driver reference keeps
    // the driver alive while the index or a lookup holds this ref.
    FileRef* ref = zu::pool_new<FileRef>(vfs_manager_pool);
    ref->index = index;
    ref->driver = zu::RefPtr<IDriver>(driver);
    return zu::RefPtr<FileRef>(ref);
}

void FileRef::release() noexcept
{
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference.
    if (refs.fetch_sub(1) == 1)
        zu::pool_delete(vfs_manager_pool, this);
}

// --- path index -------------------------------------------------------------

size_t Manager::PathHash::operator()(std::string_view text) const noexcept
{
    // 64-bit FNV-1a: start from the offset basis, then for each byte XOR it in and multiply by the
    // FNV prime. No case folding happens here, so keys must already be in the form the map stores.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return size_t(hash);
}

// The files and folders of newly made drivers, gathered outside the lock.
struct Manager::Collected {
    struct Path {
        zu::string key;
        SlotList refs;
    };
    // positions keeps one Path per key even when several drivers hold it, so their refs collect in
    // one list in enumeration order.
    zu::vector<Path> paths;     // in the order in which they first appear
    PathMap<size_t> positions;  // key -> position in paths
    // Lower-cased folder path mapped to its spelling as first seen.
    PathMap<zu::string> folders;
    // Set by add_driver before enumerating, so add_entry tags each FileRef with the driver that
    // listed it.
    IDriver* driver = nullptr;  // the driver being enumerated

    void add_folders(std::string_view path, bool file)
    {
        // Every prefix /a, /a/b, ... of the path's non-empty parts. A file's
        // last non-empty part is its own name, no folder, also when a '/'
        // follows it (an archive's file "a/b/").
        if (file) {
            const size_t last = path.find_last_not_of('/');
            // Example: file "a/b/c.txt" keeps "a/b/" and so gives the folders "/a" and "/a/b";
            // file "a/b/" keeps "a/" and gives only "/a".
            path = last == path.npos ? std::string_view() : path.substr(0, path.find_last_of('/', last) + 1);
        }
        zu::string prefix;
        size_t at = 0;
        while (at < path.size()) {
            const size_t begin = path.find_first_not_of('/', at);
            if (begin == path.npos)
                break;
            size_t end = path.find('/', begin);
            if (end == path.npos)
                end = path.size();
            prefix += '/';
            prefix.append(path.substr(begin, end - begin));
            // try_emplace keeps the first spelling when later entries differ only in case.
            folders.try_emplace(zu::utf8_to_lower(prefix), prefix);
            at = end;
        }
    }

    // Every entry contributes its folders; only files enter paths, and a key seen again gets one
    // more ref in its existing list.
    static void add_entry(void* user, uint64_t entry, const char* key, const char* path, uint32_t type)
    {
        auto* self = static_cast<Collected*>(user);
        self->add_folders(path, type == FILE_TYPE_FILE);
        if (type != FILE_TYPE_FILE)
            return;
        const auto [found, added] = self->positions.try_emplace(key, self->paths.size());
        if (added)
            self->paths.push_back({zu::string(key), {}});
        self->paths[found->second].refs.push_back(FileRef::create(entry, self->driver));
    }

    void add_driver(IDriver* d)
    {
        driver = d;
        d->enumerate(add_entry, this);
    }
};

uint64_t Manager::take_free_slot()
{
    if (freeSlots_.empty()) {
        const uint64_t n = slots_.size();
        // The table grows to 2.8 times its size: 4096 becomes 11468, freeing slots 4096 to 11467.
        // With no slots at all the growth is 0 and the throw below is reached.
        const uint64_t grown = uint64_t(float(n) * 1.8f + float(n));
        slots_.resize(grown);
        for (uint64_t i = n; i < grown; ++i)
            freeSlots_.push_back(i);
        if (freeSlots_.empty())
            throw std::out_of_range("Call front() on empty deque.");
    }
    // Free slots are handed out oldest first.
    const uint64_t slot = freeSlots_.front();
    freeSlots_.pop_front();
    return slot;
}

// The caller holds the lock. For a key already indexed, the new refs go after the old ones when
// appended and before them otherwise; a new key takes a free slot.
void Manager::add_collected(Collected& collected, bool append)
{
    for (auto& [key, spelled] : collected.folders)
        folders_.try_emplace(key, spelled);
    for (Collected::Path& path : collected.paths) {
        if (auto found = index_.find(path.key); found != index_.end()) {
            SlotList& list = slots_[found->second];
            list.insert(append ? list.end() : list.begin(), std::make_move_iterator(path.refs.begin()),
                        std::make_move_iterator(path.refs.end()));
            continue;
        }
        const uint64_t slot = take_free_slot();
        slots_[slot] = std::move(path.refs);
        index_.emplace(std::move(path.key), slot);
    }
}

void Manager::remove_from_index(IDriver* driver)
{
    struct Removal {
        Manager* manager;
        IDriver* driver;
    } removal{this, driver};
    // The driver is enumerated again so that only its own keys are visited; refs of other drivers
    // under the same key stay.
    driver->enumerate(
        [](void* user, uint64_t, const char* key, const char*, uint32_t type) {
            if (type != FILE_TYPE_FILE)
                return;
            auto* r = static_cast<Removal*>(user);
            Manager& m = *r->manager;
            const auto found = m.index_.find(std::string_view(key));
            if (found == m.index_.end())
                return;
            SlotList& list = m.slots_[found->second];
            std::erase_if(list, [r](const zu::RefPtr<FileRef>& ref) { return ref->driver.get() == r->driver; });
            if (!list.empty())
                return;
            // Assigning an empty list also drops the list's storage before the slot goes back to
            // the free list and the key leaves the index.
            list = SlotList();
            m.freeSlots_.push_back(found->second);
            m.index_.erase(found);
        },
        &removal);
}

void Manager::clear_index()
{
    // slots_ keeps its size; every slot becomes free again, in index order.
    index_.clear();
    for (SlotList& list : slots_)
        list = SlotList();
    freeSlots_.clear();
    for (uint64_t i = 0; i < slots_.size(); ++i)
        freeSlots_.push_back(i);
}

void Manager::rebuild_index()
{
    clear_index();
    // Drivers are appended in drivers_ order, so for a shared path the driver earlier in drivers_
    // answers first.
    for (const zu::RefPtr<IDriver>& driver : drivers_) {
        Collected collected;
        collected.add_driver(driver.get());
        add_collected(collected, true);
    }
}

uint64_t Manager::slot_count()
{
    std::lock_guard guard(lock_);
    return slots_.size();
}

// --- construction -----------------------------------------------------------

Manager::Manager()
{
    factories_.reserve(8);
    // Order matters: create_drivers tries the factories in this order, and a driver that sets stop
    // keeps the later ones from being tried.
    factories_.push_back(std::make_shared<FSDriverFactory>());
    factories_.push_back(std::make_shared<ZDriverFactory>());
    factories_.push_back(std::make_shared<ZUCZDriverFactory>());
    drivers_.reserve(128);
    index_.reserve(INITIAL_SLOTS);
    folders_.reserve(512);
    // Every slot starts free, so the first 4096 new keys need no growth.
    slots_.resize(INITIAL_SLOTS);
    for (uint64_t i = 0; i < INITIAL_SLOTS; ++i)
        freeSlots_.push_back(i);
}

Manager::~Manager()
{
    std::lock_guard guard(lock_);
    factories_.clear();
    drivers_.clear();
    index_.clear();
    folders_.clear();
}

// --- mounts -----------------------------------------------------------------

zu::vector<zu::RefPtr<IDriver>> Manager::create_drivers(const FactoryList& factories, uint64_t id,
                                                        const zu::string& source, const zu::string& mountPoint,
                                                        const char* tag, zu::vector<zu::string>& errors)
{
    zu::vector<zu::RefPtr<IDriver>> created;
    char error[512];
    for (const std::shared_ptr<IDriverFactory>& factory : factories) {
        bool stop = false;
        // Reset for each factory, and the last byte forced to 0 afterwards, so a factory that
        // fills the whole buffer still leaves a terminated string.
        error[0] = '\0';
        // The source is passed as both the first and the second source.
        zu::RefPtr<IDriver> driver = factory->create_driver(id, source.c_str(), source.c_str(), mountPoint.c_str(),
                                                            tag, error, sizeof(error), &stop);
        error[sizeof(error) - 1] = '\0';
        if (driver) {
            created.push_back(std::move(driver));
            // stop ends the loop only when a driver was made; a failing factory with empty error
            // text is skipped without a message.
            if (stop)
                break;
        } else if (error[0]) {
            errors.emplace_back(error);
        }
    }
    return created;
}

uint64_t Manager::mount(const char* source, const char* mountPoint, bool append, const char* tag, bool silent)
{
    MountFilter filter;
    void* filterUser;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock and called after it is released, so the filter runs without the
        // manager's lock held.
        filter = filter_;
        filterUser = filterUser_;
    }
    if (filter && !filter(mountPoint, filterUser))
        return INVALID_MOUNT_ID;

    const std::string_view point = mountPoint ? mountPoint : "";
    if (point.empty() || point[0] != '/') {
        if (!silent)
            zu::log(LOG_SOURCE, zu::LOG_ERROR, "Invalid mount point %.*s.", int(point.size()), point.data());
        return INVALID_MOUNT_ID;
    }
    zu::string normalPoint = zu::normalized_path(point, true);
    if (normalPoint.empty())
        throw std::out_of_range("Expected !empty()");
    // Points are kept with a closing '/', so "/data" and "/data/" name the same mount and prefix
    // tests stop at a part boundary.
    if (normalPoint.back() != '/')
        normalPoint += '/';

    // The first mount gets 1. The number is taken before the duplicate check, so a repeated mount
    // returns the existing driver's id and leaves this one unused.
    const uint64_t id = s_lastMountId.fetch_add(1) + 1;
    const zu::string normalSource =
        normalized_source(source && *source ? std::string_view(source) : default_mount_source().view());

    FactoryList factories;
    {
        std::lock_guard guard(lock_);
        factories = factories_;
        for (const zu::RefPtr<IDriver>& driver : drivers_) {
            // The same normalised source (either of the driver's sources) at the same point only
            // raises that driver's mount count, and unmount must then be called once per mount.
            if ((driver->first_source() == normalSource || driver->second_source() == normalSource) &&
                driver->mount_point() == normalPoint) {
                driver->add_mount();
                zu::log(LOG_SOURCE, zu::LOG_WARNING, "Source %s is already mounted to the same mount %s.",
                        driver->first_source().c_str(), normalPoint.c_str());
                return driver->id();
            }
        }
    }

    zu::vector<zu::string> errors;
    // Drivers are made and enumerated without the lock; only the merge below takes it.
    zu::vector<zu::RefPtr<IDriver>> created =
        create_drivers(factories, id, normalSource, normalPoint, tag ? tag : "", errors);
    if (!errors.empty()) {
        zu::log(LOG_SOURCE, zu::LOG_ERROR, "Drivers errors while mounting %s:", normalSource.c_str());
        for (const zu::string& error : errors)
            zu::log(LOG_SOURCE, zu::LOG_ERROR, "\t%s", error.c_str());
    }
    if (created.empty()) {
        // When factories gave errors, those were already logged, so this message covers only the
        // case where every factory declined quietly.
        if (errors.empty() && !silent)
            zu::log(LOG_SOURCE, zu::LOG_ERROR, "No suitable driver found to mount %s", normalSource.c_str());
        return INVALID_MOUNT_ID;
    }

    Collected collected;
    for (const zu::RefPtr<IDriver>& driver : created)
        collected.add_driver(driver.get());
    // A path that several new drivers hold lists them in creation order; the
    // first of them answers first only when appended.
    if (created.size() > 1 && !append) {
        // Example: new drivers A then B both hold "/x". Without append the list becomes B, A and
        // goes before any older refs; with append it stays A, B after them.
        for (Collected::Path& path : collected.paths)
            std::reverse(path.refs.begin(), path.refs.end());
    }

    {
        std::lock_guard guard(lock_);
        add_collected(collected, append);
        // A range insert keeps the created order, at the back when appended and at the front
        // otherwise.
        drivers_.insert(append ? drivers_.end() : drivers_.begin(), created.begin(), created.end());
    }
    zu::log(LOG_SOURCE, zu::LOG_DEBUG, "Mounted: %s into: %s with tag: %s", text_or_null(source),
            normalPoint.c_str(), text_or_null(tag));
    return id;
}

template <class Predicate>
bool Manager::unmount_if(Predicate matches, const char* message)
{
    // The caller holds the lock. Returns true only when at least one driver was removed and none
    // of the removed ones had open files.
    enum { NONE, DONE, FAILED } result = NONE;
    bool matched = false;
    bool removed = false;
    for (size_t i = 0; i < drivers_.size();) {
        IDriver* driver = drivers_[i].get();
        if (!matches(*driver)) {
            ++i;
            continue;
        }
        matched = true;
        // The count left after this unmount: above 0 the driver stays mounted and indexed.
        const int64_t count = driver->remove_mount();
        if (count > 0) {
            zu::log(LOG_SOURCE, zu::LOG_WARNING, "Driver %s:%s(%s) mount count: %d.", driver->name(),
                    driver->second_source().c_str(), driver->tag().c_str(), int(count));
            ++i;
            continue;
        }
        // The index lets go of the driver's refs before the open-files test, so the test counts
        // only files opened by callers.
        remove_from_index(driver);
        if (driver->has_open_files()) {
            zu::log(LOG_SOURCE, zu::LOG_ERROR, "Can't unmount driver %s:%s(%s). Reason: as it has files opened",
                    driver->name(), driver->second_source().c_str(), driver->tag().c_str());
            result = FAILED;
        } else {
            zu::log(LOG_SOURCE, zu::LOG_DEBUG, "Unmounted source: %s, tag: %s, driver: %s.",
                    driver->second_source().c_str(), driver->tag().c_str(), driver->name());
            if (result != FAILED)
                result = DONE;
        }
        // Removed from the list even when files are open; the call then reports false.
        drivers_.erase(drivers_.begin() + ptrdiff_t(i));
        removed = true;
    }
    if (removed)
        return result == DONE;
    // A match whose drivers all kept other mounts returns false without this message.
    if (!matched && message)
        zu::log(LOG_SOURCE, zu::LOG_ERROR, "Can't unmount drivers. Reason: %s", message);
    return false;
}

bool Manager::unmount(uint64_t id)
{
    zu::FixedString<128> message;
    // Formatted before the lock is taken.
    message.format("Can't found drivers with given id == %zu", size_t(id));
    std::lock_guard guard(lock_);
    return unmount_if([id](const IDriver& driver) { return driver.id() == id; }, message.c_str());
}

bool Manager::unmount_by_tag(std::string_view tag)
{
    std::lock_guard guard(lock_);
    return unmount_if([tag](const IDriver& driver) { return driver.tag() == tag; }, nullptr);
}

bool Manager::unmount_by_source(std::string_view source)
{
    const zu::string normalSource = normalized_source(source);
    std::lock_guard guard(lock_);
    // Compared with the second source only, while mount's duplicate test accepts either source.
    return unmount_if([&](const IDriver& driver) { return driver.second_source() == normalSource; }, nullptr);
}

void Manager::remount(RemountCallback callback, void* user)
{
    std::lock_guard guard(lock_);
    // The index drops its references first: the open-files test below then
    // counts only the files, readers and lookups really open. Every driver
    // is indexed again at the end, also when a factory throws.
    clear_index();
    try {
        const FactoryList factories = factories_;
        for (size_t i = 0; i < drivers_.size();) {
            IDriver* driver = drivers_[i].get();
            zu::string newSource;
            // The callback writes the new source into newSource; leaving it empty keeps the driver
            // as it is.
            callback(newSource, driver->second_source().c_str(), user);
            if (newSource.empty()) {
                ++i;
                continue;
            }
            if (driver->has_open_files()) {
                zu::log(LOG_SOURCE, zu::LOG_ERROR, "Can't unmount driver %s:%s(%s). Reason: as it has files opened.",
                        driver->name(), driver->second_source().c_str(), driver->tag().c_str());
                ++i;
                continue;
            }
            zu::vector<zu::string> errors;
            // The replacement keeps the old driver's id, mount point and tag, and its source is
            // normalised as in mount.
            zu::vector<zu::RefPtr<IDriver>> created =
                create_drivers(factories, driver->id(), normalized_source(newSource), driver->mount_point(),
                               driver->tag().c_str(), errors);
            if (!errors.empty()) {
                zu::log(LOG_SOURCE, zu::LOG_ERROR, "Driver errors while remounting %s:", newSource.c_str());
                for (const zu::string& error : errors)
                    zu::log(LOG_SOURCE, zu::LOG_ERROR, "\t%s", error.c_str());
            }
            zu::log(LOG_SOURCE, zu::LOG_DEBUG, "Unmounted source: %s, tag: %s, driver: %s.",
                    driver->second_source().c_str(), driver->tag().c_str(), driver->name());
            if (!created.empty())
                zu::log(LOG_SOURCE, zu::LOG_DEBUG, "Mounted: %s into: %s with tag: %s", newSource.c_str(),
                        driver->mount_point().c_str(), driver->tag().c_str());
            drivers_.erase(drivers_.begin() + ptrdiff_t(i));
            // The old driver is replaced in place, so order in drivers_ is kept; when no driver
            // was made it is simply dropped. i skips the new drivers, so they are not offered to
            // the callback.
            drivers_.insert(drivers_.begin() + ptrdiff_t(i), created.begin(), created.end());
            i += created.size();
        }
    } catch (...) {
        rebuild_index();
        throw;
    }
    // The index is rebuilt from drivers_ order, so the replacements are found again under their
    // new files.
    rebuild_index();
}

void Manager::update_drivers()
{
    std::lock_guard guard(lock_);
    for (const zu::RefPtr<IDriver>& driver : drivers_)
        driver->update();
}

bool Manager::has_mount_for(std::string_view path)
{
    zu::InlineString<255> normalised;
    // Normalised before the lock. Example with point "/data/": key "/data/a" matches by prefix,
    // and "/data" matches because it is one byte shorter and a prefix of the point, while "/dat"
    // is not.
    zu::normalize_path(path, normalised, true);
    const std::string_view key = normalised.view();
    std::lock_guard guard(lock_);
    for (const zu::RefPtr<IDriver>& driver : drivers_) {
        const std::string_view point = driver->mount_point();
        if (key.starts_with(point) || (key.size() + 1 == point.size() && point.starts_with(key)))
            return true;
    }
    return false;
}

// --- factories and filter ---------------------------------------------------

void Manager::add_factory(std::unique_ptr<IDriverFactory> factory, bool append)
{
    if (!factory)
        return;
    std::lock_guard guard(lock_);
    for (const std::shared_ptr<IDriverFactory>& registered : factories_) {
        // The same object is already held by a shared_ptr, so releasing the handle keeps it from
        // being deleted twice.
        if (registered.get() == factory.get()) {
            // Already owned by its registration.
            factory.release();
            return;
        }
    }
    std::shared_ptr<IDriverFactory> shared(std::move(factory));
    // Placed at the end when appended, otherwise at the front, so create_drivers tries it first.
    factories_.insert(append ? factories_.end() : factories_.begin(), std::move(shared));
}

void Manager::remove_factory(std::unique_ptr<IDriverFactory> factory)
{
    // Destroyed when the function returns, after the lock is released. A mount that copied the
    // list keeps the factory alive until it is done, and a factory that was never registered is
    // destroyed with the handle.
    std::shared_ptr<IDriverFactory> removed;
    {
        std::lock_guard guard(lock_);
        for (auto it = factories_.begin(); it != factories_.end(); ++it) {
            if (it->get() == factory.get()) {
                removed = std::move(*it);
                factories_.erase(it);
                // The registration owns the factory; the handle must not
                // destroy it a second time.
                factory.release();
                break;
            }
        }
    }
    // Destroyed here, outside the lock, unless a mount still asks it.
}

void Manager::clear_factories()
{
    // Declared before the guard, so the factories are destroyed only after the lock is released.
    FactoryList dropped;
    std::lock_guard guard(lock_);
    dropped.swap(factories_);
}

void Manager::set_mount_filter(MountFilter filter, void* user)
{
    std::lock_guard guard(lock_);
    filter_ = filter;
    // The user pointer is dropped together with the filter, so no stale pointer is kept.
    filterUser_ = filter ? user : nullptr;
}

} // namespace zuvfs
