// model::ClassRegistry: makes and copies model objects by class name and keeps
// the list of the objects it made that are still alive.
//
// Every node and property class is created through the registry (or one of the
// typed creation functions built on createAs), never by its constructor. The
// names and classes the registry knows are listed in ClassTable.cpp.
#pragma once

#include "Object.h"
#include "zu/Memory.h"
#include "zu/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

namespace model {

// Factory of one registered class.
class IregClass {
public:
    virtual ~IregClass() = default;
    // A new default-constructed object of the class.
    virtual IObject* create() const = 0;
    // A new copy of source, or null when source is not exactly of the class.
    virtual IObject* clone(const IObject* source) const = 0;
};

template <class T>
class regClass final : public IregClass {
public:
    IObject* create() const override { return new T(); }

    IObject* clone(const IObject* source) const override
    {
        // A copy constructor of another class (a base or a subclass of T) would
        // slice or misread the source: only an exact match is copied.
        if (!source || typeid(*source) != typeid(T))
            return nullptr;
        return new T(static_cast<const T&>(*source));
    }
};

class ClassRegistry {
public:
    // The one registry of the process, made on first use. It is destroyed
    // after the process's static tear-down has begun and the last object that
    // names it as owner has gone, whichever comes later.
    static ClassRegistry& instance();

    // A new object of the class registered under className; null for a name
    // that is not registered.
    ObjectPtr<IObject> create(const char* className);
    // A copy of source made by the factory of className; null for a name that
    // is not registered or a source that is not of that class.
    ObjectPtr<IObject> clone(const IObject* source, const char* className);

    // Takes the object off the live list (called by IObjectDeleter).
    void unregisterObject(const IObject* object);
    // The number of objects made by create or clone that are still alive.
    size_t getNumAlivedObjects();

    // Registers factory under className, replacing (and deleting) the factory
    // that held the name before.
    void registerClass(const char* className, std::unique_ptr<IregClass> factory);
    template <class T>
    void registerClass(const char* className)
    {
        registerClass(className, std::make_unique<regClass<T>>());
    }

    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

private:
    friend class IObject;
    struct Keeper;

    ClassRegistry();
    ~ClassRegistry();

    // Registers every class of the model library (ClassTable.cpp).
    void registerModelClasses();

    // The factory registered under className (not null); null for a name
    // that is not registered. The caller holds lock_.
    IregClass* findFactory(const char* className);
    ObjectPtr<IObject> adopt(IObject* object);

    // Holds: one for instance()'s static keeper, one per object that names this
    // registry as owner. The registry deletes itself when they are all gone.
    void hold() noexcept { holds_.fetch_add(1, std::memory_order_relaxed); }
    void releaseHold() noexcept;

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
    };
    using FactoryMap =
        std::unordered_map<std::string, std::unique_ptr<IregClass>, NameHash, std::equal_to<>,
                           zu::allocator<std::pair<const std::string, std::unique_ptr<IregClass>>>>;

    // Re-entrant: a constructor that runs under the lock may create further
    // objects through the registry.
    zu::Mutex lock_;
    FactoryMap factories_;
    zu::vector<const IObject*> live_;
    std::atomic<size_t> holds_{1};
};

// Asks the registry for className and hands the object out as a T (null when
// the registry answers null). The class registered under className must be T.
template <class T>
ObjectPtr<T> createAs(ClassRegistry& registry, const char* className)
{
    ObjectPtr<IObject> object = registry.create(className);
    return ObjectPtr<T>(static_cast<T*>(object.get()));
}

// A copy of source through the registry, under the class name of T's own row.
template <class T>
ObjectPtr<T> cloneAs(ClassRegistry& registry, const T* source, const char* className)
{
    ObjectPtr<IObject> object = registry.clone(source, className);
    return ObjectPtr<T>(static_cast<T*>(object.get()));
}

} // namespace model
