// zu::Ptr: intrusive smart pointer over a SharedLite count with a deleter
// policy that runs once, on the thread that drops the last reference.
#pragma once

#include "zu/Shared.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace zu {

struct DefaultDeleter {
    template <class T>
    void operator()(T* object) const
    {
        delete object;
    }
};

template <class T, class Deleter = DefaultDeleter>
class Ptr {
public:
    using element_type = T;

    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}
    Ptr(T* p) noexcept : p_(p) { acquire(p_); }
    Ptr(const Ptr& o) noexcept : p_(o.get()) { acquire(p_); }
    Ptr(Ptr&& o) noexcept : p_(o.p_.exchange(nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ptr(const Ptr<U, Deleter>& o) noexcept : p_(o.get())
    {
        acquire(p_);
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ptr(Ptr<U, Deleter>&& o) noexcept : p_(o.detach())
    {
    }
    ~Ptr() { release(); }

    Ptr& operator=(const Ptr& o) noexcept
    {
        Ptr(o).swap(*this);
        return *this;
    }
    Ptr& operator=(Ptr&& o) noexcept
    {
        Ptr(std::move(o)).swap(*this);
        return *this;
    }
    Ptr& operator=(T* p) noexcept
    {
        Ptr(p).swap(*this);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) noexcept
    {
        release();
        return *this;
    }

    // Drops this reference: the pointer field is cleared first, so it never
    // shows a reference that is being dropped.
    void release() noexcept
    {
        T* old = p_.exchange(nullptr);
        if (old && base(old)->releaseRef())
            Deleter()(old);
    }
    void reset() noexcept { release(); }
    void reset(T* p) noexcept { *this = p; }

    // Gives up the reference without touching the count.
    T* detach() noexcept { return p_.exchange(nullptr); }

    void swap(Ptr& o) noexcept
    {
        T* a = p_.load(std::memory_order_relaxed);
        p_.store(o.p_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        o.p_.store(a, std::memory_order_relaxed);
    }

    T* get() const noexcept { return p_.load(std::memory_order_relaxed); }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

    friend bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.get() == b.get(); }
    friend bool operator==(const Ptr& a, const T* b) noexcept { return a.get() == b; }
    friend bool operator==(const Ptr& a, std::nullptr_t) noexcept { return a.get() == nullptr; }

private:
    // The count may not lie at the start of T: convert to the counted base
    // first (a null pointer stays null).
    static const SharedLite* base(const T* p) noexcept { return static_cast<const SharedLite*>(p); }
    static void acquire(T* p) noexcept
    {
        if (p)
            base(p)->addRef();
    }

    std::atomic<T*> p_{nullptr};
};

template <class T, class D, class U>
Ptr<T, D> static_pointer_cast(const Ptr<U, D>& p) noexcept
{
    return Ptr<T, D>(static_cast<T*>(p.get()));
}

template <class T, class D, class U>
Ptr<T, D> dynamic_pointer_cast(const Ptr<U, D>& p) noexcept
{
    return Ptr<T, D>(dynamic_cast<T*>(p.get()));
}

} // namespace zu

template <class T, class D>
struct std::hash<zu::Ptr<T, D>> {
    size_t operator()(const zu::Ptr<T, D>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
