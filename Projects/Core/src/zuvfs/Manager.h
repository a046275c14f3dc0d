// zuvfs::Manager: the process-wide virtual file system. It mounts sources
// (real folders, zip and zucz archives) at mount points under '/', keeps one
// index of every file that the mounted drivers hold, and answers lookups by
// virtual path. It is read-only: files are read through it, never written.
//
// Drivers are made by an ordered list of driver factories and owned by the
// manager. Every file path (lower-cased) maps to one slot of the slot table;
// a slot lists the drivers that hold the path, the one that answers first.
// Folders are kept apart, in a map that only grows.
//
// Every operation may be called from any thread. Callbacks of the listings
// and enumerations run with the manager's lock held.
#pragma once

#include "zu/Buffer.h"
#include "zu/Memory.h"
#include "zu/Mutex.h"
#include "zu/Reader.h"
#include "zuvfs/Driver.h"
#include "zuvfs/File.h"
#include "zuvfs/FileIO.h"
#include "zuvfs/FileStat.h"

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace zuvfs {

// One file of one driver, as the path index and the lookups hold it. Made
// from the pool "VFSManager"; the last release gives the driver reference up
// and the record back to the pool.
struct FileRef {
    std::atomic<uint32_t> refs{0};
    uint64_t index;               // the file's entry number in the driver
    zu::RefPtr<IDriver> driver;

    static zu::RefPtr<FileRef> create(uint64_t index, IDriver* driver);
    void add_ref() noexcept { refs.fetch_add(1); }
    void release() noexcept;
};

// The result of a failed mount.
inline constexpr uint64_t INVALID_MOUNT_ID = ~uint64_t(0);

// Answers whether the mount point may be mounted.
using MountFilter = bool (*)(const char* mountPoint, void* user);
// Fills newSource with the source that replaces the driver's source, or
// leaves it empty to keep the driver.
using RemountCallback = void (*)(zu::string& newSource, const char* source, void* user);
using MountCallback = void (*)(const char* mountPoint, const char* source, void* user);
using DriverCallback = void (*)(IDriver* driver, void* user);
using SourceCallback = void (*)(const char* source, void* user);
using BufferCallback = std::function<void(zu::RefPtr<zu::IBuffer>)>;
using NameFilter = std::function<bool(std::string_view name)>;
using TypedNameFilter = std::function<bool(std::string_view name, uint64_t type)>;
using TypedName = std::pair<zu::string, uint64_t>;

class IVFSandbox {
public:
    virtual ~IVFSandbox() = default;

    virtual uint64_t mount(const char* source, const char* mountPoint, bool append, const char* tag,
                           bool silent) = 0;
    virtual bool unmount(uint64_t id) = 0;
    virtual bool unmount_by_tag(std::string_view tag) = 0;
    virtual bool unmount_by_source(std::string_view source) = 0;
    virtual void remount(RemountCallback callback, void* user) = 0;
    virtual bool stat(std::string_view path, FileStat* record) = 0;
    virtual bool exists(std::string_view path) = 0;
    virtual IFile* open_file(std::string_view path, uint32_t mode, bool silent) = 0;
    virtual zu::RefPtr<zu::IBuffer> read_file(std::string_view path, bool silent) = 0;
    virtual zu::ReaderPtr open_reader(std::string_view path, bool silent) = 0;
    virtual bool open_for_write(const char* path, IFile** file, uint32_t mode, bool silent) = 0;
    virtual void read_all_copies(const char* path, BufferCallback callback, bool silent) = 0;
    virtual uint64_t copy_count(const char* path) = 0;
    // Places in the interface without a use: answer false.
    virtual bool reserved_query_a() = 0;
    virtual bool reserved_query_b() = 0;
    virtual bool find_sources(const char* path, SourceCallback callback, void* user) = 0;
    virtual void enumerate_folder(std::string_view folder, ListCallback callback, void* user) = 0;
    virtual void mounted_sources(zu::vector<zu::string>& out, const char* mountPoint) = 0;
    virtual void enumerate_mounts(MountCallback callback, void* user) = 0;
    virtual void list_folder(zu::vector<zu::string>& out, std::string_view folder, NameFilter filter,
                             bool namesOnly) = 0;
    virtual void list_folder_typed(zu::vector<TypedName>& out, std::string_view folder, TypedNameFilter filter,
                                   bool namesOnly) = 0;
    virtual void update_drivers() = 0;
    virtual void add_factory(std::unique_ptr<IDriverFactory> factory, bool append) = 0;
    virtual void remove_factory(std::unique_ptr<IDriverFactory> factory) = 0;
    // A place in the interface without a use: does nothing.
    virtual void reserved_operation() = 0;
    virtual void enumerate_drivers(DriverCallback callback, void* user) = 0;
    virtual void clear_factories() = 0;
    virtual void set_mount_filter(MountFilter filter, void* user) = 0;
    // A place in the interface without a use: answers false.
    virtual bool reserved_query_c() = 0;
    virtual bool find_sources(std::string_view path, SourceCallback callback, void* user) = 0;
};

class Manager final : public IVFSandbox {
public:
    // Registers the folder, zip and zucz driver factories, in that order.
    Manager();
    ~Manager() override;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The process-wide manager.
    static Manager& instance();

    // --- mounts (Manager.cpp) ---

    // Mounts source ("./" when null or empty) at mountPoint, which must begin
    // with '/'. The drivers it makes answer before the mounted ones (append
    // false) or after them (append true). Returns the mount id, or
    // INVALID_MOUNT_ID. Mounting a (source, mount point) pair again returns
    // its first id and raises its mount count.
    uint64_t mount(const char* source, const char* mountPoint, bool append, const char* tag,
                   bool silent) override;
    // Each unmount lowers the mount count of the drivers it matches; a driver
    // leaves at 0. True when some driver left and none of those that left had
    // open files (a driver with open files leaves all the same, and lives on
    // until they are closed).
    bool unmount(uint64_t id) override;
    bool unmount_by_tag(std::string_view tag) override;
    bool unmount_by_source(std::string_view source) override;
    // Asks the callback for a new source of each driver and mounts it in the
    // driver's place; then indexes every driver afresh.
    void remount(RemountCallback callback, void* user) override;
    void update_drivers() override;
    // Registers a factory, asked last (append) or first; the same factory
    // object is registered once.
    void add_factory(std::unique_ptr<IDriverFactory> factory, bool append) override;
    // Drops the registration of that factory object. The handle owns the
    // factory only when it was not registered.
    void remove_factory(std::unique_ptr<IDriverFactory> factory) override;
    void clear_factories() override;
    // A filter that refuses a mount point makes mount fail silently; null
    // removes the filter.
    void set_mount_filter(MountFilter filter, void* user) override;
    bool reserved_query_a() override { return false; }
    bool reserved_query_b() override { return false; }
    void reserved_operation() override {}
    bool reserved_query_c() override { return false; }

    // Whether a mount point prefixes the path's normalised form (a mount
    // point names its folder too: "/data/" prefixes "/data").
    bool has_mount_for(std::string_view path);

    // --- lookups and listings (ManagerLookup.cpp) ---

    // Files: the driver's answer; folders: type FILE_TYPE_FOLDER and true.
    bool stat(std::string_view path, FileStat* record) override;
    bool exists(std::string_view path) override;
    // Mounted files only, for reading (mode 0) only.
    IFile* open_file(std::string_view path, uint32_t mode, bool silent) override;
    // A path that does not begin with '/' is read from the real file system.
    zu::RefPtr<zu::IBuffer> read_file(std::string_view path, bool silent) override;
    zu::ReaderPtr open_reader(std::string_view path, bool silent) override;
    // The file system is read-only: false.
    bool open_for_write(const char* path, IFile** file, uint32_t mode, bool silent) override;
    // The whole file from each driver that holds the path, first one first.
    void read_all_copies(const char* path, BufferCallback callback, bool silent) override;
    uint64_t copy_count(const char* path) override;
    // Calls back with the source of each driver that holds the path; false
    // when none does.
    bool find_sources(const char* path, SourceCallback callback, void* user) override;
    bool find_sources(std::string_view path, SourceCallback callback, void* user) override;
    // The files (names lower-cased, type 1) and then the folders (names as
    // the driver spelled them, type 2) directly inside a virtual folder.
    void enumerate_folder(std::string_view folder, ListCallback callback, void* user) override;
    void mounted_sources(zu::vector<zu::string>& out, const char* mountPoint) override;
    void enumerate_mounts(MountCallback callback, void* user) override;
    void enumerate_drivers(DriverCallback callback, void* user) override;
    // The names (or folder joined with name) that pass the filter; a folder
    // that does not begin with '/' is listed from the real file system.
    void list_folder(zu::vector<zu::string>& out, std::string_view folder, NameFilter filter,
                     bool namesOnly) override;
    void list_folder_typed(zu::vector<TypedName>& out, std::string_view folder, TypedNameFilter filter,
                           bool namesOnly) override;

    // The number of slots in the slot table (statistics for tests).
    uint64_t slot_count();

private:
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept;
    };
    struct PathEq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    };
    template <class V>
    using PathMap = absl::flat_hash_map<zu::string, V, PathHash, PathEq, zu::allocator<std::pair<const zu::string, V>>>;
    using SlotList = zu::vector<zu::RefPtr<FileRef>>;
    using FactoryList = zu::vector<std::shared_ptr<IDriverFactory>>;
    struct Collected;

    template <class Predicate>
    bool unmount_if(Predicate matches, const char* message);
    zu::vector<zu::RefPtr<IDriver>> create_drivers(const FactoryList& factories, uint64_t id,
                                                   const zu::string& source, const zu::string& mountPoint,
                                                   const char* tag, zu::vector<zu::string>& errors);
    uint64_t take_free_slot();
    void add_collected(Collected& collected, bool append);
    void remove_from_index(IDriver* driver);
    void clear_index();
    void rebuild_index();
    zu::RefPtr<FileRef> resolve(std::string_view key);
    // The references of the key's slot; null when no file has the key. The
    // caller holds the lock.
    const SlotList* find_copies(std::string_view key) const;

    FactoryList factories_;
    MountFilter filter_ = nullptr;
    void* filterUser_ = nullptr;
    zu::Mutex lock_;
    zu::vector<zu::RefPtr<IDriver>> drivers_;
    PathMap<uint64_t> index_;
    zu::vector<SlotList> slots_;
    std::deque<uint64_t, zu::allocator<uint64_t>> freeSlots_;
    PathMap<zu::string> folders_;
};

} // namespace zuvfs
