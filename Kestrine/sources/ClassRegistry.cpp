#include "ClassRegistry.h"

#include <utility>

namespace model {

IObject::IObject(const IObject& other) noexcept : zu::Shared(other), owner_(other.owner_)
{
    if (owner_)
        owner_->hold();
}

IObject::~IObject()
{
    if (owner_)
        owner_->releaseHold();
}

void IObjectDeleter::operator()(const IObject* object) const noexcept
{
    if (ClassRegistry* owner = object->getOwner())
        owner->unregisterObject(object);
    delete object;
}

// Gives instance()'s hold back at static tear-down. Objects still alive then
// keep the registry until the last of them is released.
struct ClassRegistry::Keeper {
    ClassRegistry* registry = new ClassRegistry();
    ~Keeper() { registry->releaseHold(); }
};

ClassRegistry& ClassRegistry::instance()
{
    static Keeper keeper;
    return *keeper.registry;
}

ClassRegistry::ClassRegistry()
{
    std::lock_guard guard(lock_);
    registerModelClasses();
}

ClassRegistry::~ClassRegistry()
{
    // Nobody may be inside when the registry goes.
    lock_.lock();
    lock_.unlock();
}

void ClassRegistry::releaseHold() noexcept
{
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void ClassRegistry::registerClass(const char* className, std::unique_ptr<IregClass> factory)
{
    if (!className || !factory)
        return;
    std::lock_guard guard(lock_);
    factories_.insert_or_assign(std::string(className), std::move(factory));
}

ObjectPtr<IObject> ClassRegistry::adopt(IObject* object)
{
    object->owner_ = this;
    hold();
    try {
        object->liveIndex_ = live_.size();
        live_.push_back(object);
    } catch (...) {
        delete object; // not listed yet: no unregistering
        throw;
    }
    return ObjectPtr<IObject>(object);
}

IregClass* ClassRegistry::findFactory(const char* className)
{
    auto it = factories_.find(std::string_view(className));
    return it == factories_.end() ? nullptr : it->second.get();
}

ObjectPtr<IObject> ClassRegistry::create(const char* className)
{
    if (!className)
        return nullptr;
    std::lock_guard guard(lock_);
    IregClass* factory = findFactory(className);
    return factory ? adopt(factory->create()) : nullptr;
}

ObjectPtr<IObject> ClassRegistry::clone(const IObject* source, const char* className)
{
    if (!className)
        return nullptr;
    std::lock_guard guard(lock_);
    IregClass* factory = findFactory(className);
    if (!factory)
        return nullptr;
    IObject* copy = factory->clone(source);
    if (!copy)
        return nullptr;
    // The copy constructor named the source's registry as owner (and held it);
    // the copy belongs to this one.
    if (ClassRegistry* previous = std::exchange(copy->owner_, nullptr))
        previous->releaseHold();
    return adopt(copy);
}

void ClassRegistry::unregisterObject(const IObject* object)
{
    std::lock_guard guard(lock_);
    // The entry moves out by taking the last entry into its place; an object
    // that is not on the list (a copy made outside the registry) changes
    // nothing.
    const size_t i = object->liveIndex_;
    if (i < live_.size() && live_[i] == object) {
        const IObject* last = live_.back();
        live_[i] = last;
        const_cast<IObject*>(last)->liveIndex_ = i;
        live_.pop_back();
        const_cast<IObject*>(object)->liveIndex_ = IObject::kNotListed;
    }
}

size_t ClassRegistry::getNumAlivedObjects()
{
    std::lock_guard guard(lock_);
    return live_.size();
}

} // namespace model
