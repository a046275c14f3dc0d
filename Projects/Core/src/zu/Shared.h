// Intrusive reference counting: the counted bases of shared objects, the
// add-reference/release interface of buffers and drivers and its holder.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace zu {

// A 32-bit atomic count; a new object starts at 0 and the first Ptr that
// takes it raises the count to 1.
class SharedLite {
public:
    SharedLite() noexcept = default;
    // A copy is a new object: it starts uncounted.
    SharedLite(const SharedLite&) noexcept {}
    SharedLite& operator=(const SharedLite&) noexcept { return *this; }

    uint32_t refCount() const noexcept { return count_.load(); }

    // Count operations used by Ptr: addRef, and releaseRef which answers true
    // when it took the count from 1 to 0.
    void addRef() const noexcept { count_.fetch_add(1); }
    bool releaseRef() const noexcept { return count_.fetch_sub(1) == 1; }
    // The same for n references at once (zu::AtomicPtr's share of the count).
    void addRefs(uint32_t n) const noexcept { count_.fetch_add(n); }
    bool releaseRefs(uint32_t n) const noexcept { return count_.fetch_sub(n) == n; }

private:
    mutable std::atomic<uint32_t> count_{0};
};

class Shared : public SharedLite {
public:
    Shared() noexcept = default;
    Shared(const Shared&) noexcept = default;
    Shared& operator=(const Shared&) noexcept = default;
    virtual ~Shared() = default;
};

// Add-reference, release and count of buffers and drivers.
class RefCounted {
public:
    virtual void add_ref() = 0;
    virtual void release() = 0;
    virtual int64_t ref_count() const = 0;

protected:
    ~RefCounted() = default;
};

// Implements RefCounted over a 64-bit count placed after I's own fields. At 0
// release calls I's destroy operation.
template <class I>
class RefCountedImpl : public I {
public:
    using I::I;

    void add_ref() override { refs_.fetch_add(1); }
    void release() override
    {
        if (refs_.fetch_sub(1) == 1)
            this->destroy();
    }
    int64_t ref_count() const override { return refs_.load(); }

private:
    std::atomic<int64_t> refs_{0};
};

// Owning holder of a RefCounted object.
template <class T>
class RefPtr {
public:
    RefPtr() noexcept = default;
    RefPtr(std::nullptr_t) noexcept {}
    explicit RefPtr(T* p) noexcept : p_(p)
    {
        if (p_)
            p_->add_ref();
    }
    RefPtr(const RefPtr& o) noexcept : RefPtr(o.p_) {}
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    RefPtr(const RefPtr<U>& o) noexcept : RefPtr(static_cast<T*>(o.get())) {}
    ~RefPtr() { reset(); }

    RefPtr& operator=(const RefPtr& o) noexcept
    {
        RefPtr(o).swap(*this);
        return *this;
    }
    RefPtr& operator=(RefPtr&& o) noexcept
    {
        RefPtr(std::move(o)).swap(*this);
        return *this;
    }

    void reset() noexcept
    {
        if (T* old = std::exchange(p_, nullptr))
            old->release();
    }
    void swap(RefPtr& o) noexcept { std::swap(p_, o.p_); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace zu
