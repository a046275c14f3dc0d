// zu::AtomicPtr: one counted object published to many readers, who take it
// without a lock, and replaced as a whole by writers with a
// compare-and-exchange (writers take turns under a lock of their own, so
// that no stream of readers can keep a writer retrying). The execution hub
// publishes its schedule this way.
//
//     zu::AtomicPtr<const Schedule> slot(zu::Ptr<const Schedule>(new Schedule()));
//     auto snapshot = slot.load();        // reader: holds the object it saw
//     slot.compare_exchange(snapshot.get(), zu::Ptr<const Schedule>(next));
//
// How it works. The slot is one 64-bit word: the object's address in the low
// 48 bits and, in the top 16 bits, the loans: readers that hold the object
// without a count of their own. A reader takes a loan by adding to the word
// (one atomic add, which also reads the address) and gives it back by
// subtracting again, as long as the word still holds the same object.
//
// The loans never fill their 16 bits. A reader whose add finds kHeldLoans
// (2^15) loans or more already on the word keeps its loan only for as long
// as it takes to add a count of its own to the object, then gives the loan
// back: its snapshot holds that count, like a zu::Ptr. So at most kHeldLoans
// loans are held for long, and the others are those of readers between
// their add and their give back, one per thread; 2^16 loans at once would
// take 2^15 threads at that step together. Should it happen all the same,
// the reader whose add carries the loans out of the word (it finds
// 2^16 - 1) stops the process with a message; until the process has ended,
// a writer replacing the object would take too few loans along. Readers
// below the mark pay one comparison of the value their add returned.
//
// While an object X is published, its count holds kBias (2^16) for the slot
// plus one per zu::Ptr and counted snapshot. The writer that replaces X
// checks, under the writers' lock, that the word still holds X (only writers
// change the address), then exchanges the word for the new object's, taking
// the loans L along; each of those readers then finds another address in the
// word and gives its loan back by decrementing X's count instead. Afterwards
// the writer moves X's count from the slot's bias to the loans it took: it
// subtracts kBias - L in one atomic step.
//
// Why no object is freed while it is held, and each is freed once:
// - While X is published, its count is kBias + P (P >= 0 the zu::Ptrs and
//   counted snapshots), and no loan is given back to the count, only to the
//   word.
// - After the writer's exchange and before its subtraction, some of the L
//   readers may already have decremented (and some, turning their loan into
//   a count, incremented first): the count is at least kBias + P - d with
//   d <= L < kBias (the loans never fill 16 bits, above), so it stays above
//   0 and no reader frees X.
// - The writer's subtraction leaves P + (L - d): exactly the references
//   still held, zu::Ptrs, counted snapshots and loans not yet given back.
//   From then on the count is an ordinary one and reaches 0 once, on the
//   thread that drops the last reference; when the subtraction itself
//   reaches 0, the writer frees X.
// - A loan is safe to take: the add that takes it reads the address in the
//   same atomic step, when X is published and its count is at least kBias.
//   A count is safe to add: the reader holds its loan meanwhile.
// - No address is mistaken for another (no ABA): an object held by a loan or
//   a count is not freed, so its address cannot come back while a reader
//   compares against it; a writer holds `expected` while it compares.
// Every step is a sequentially consistent atomic operation: the writer's
// exchange publishes the object's contents to the readers' adds, and the
// count's last decrement comes after every other use of the object.
//
// The other limits are checked in every build, on the writers' paths and in
// the slot's destructor, and a breach stops the process through ZU_ASSERT_FATAL before anything is freed
// under a reader: a published object is set and its address fits in 48
// bits, and the slot is destroyed with no loan on its word (a snapshot that
// still holds a loan would give it back to a slot that is gone). A snapshot
// whose loan a writer took along also reads the slot when it goes, and that
// one the check cannot see: the slot must outlive every loan snapshot all
// the same.
#pragma once

#include "zu/Assert.h"
#include "zu/Ptr.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace zu {

template <class T, class Deleter = DefaultDeleter>
class AtomicPtr {
public:
    using Pointer = Ptr<T, Deleter>;

    // A reader's hold on the object it loaded: a loan on the slot, given back
    // when the snapshot goes, or (past kHeldLoans loans) a count of its own
    // on the object. Used by one thread; the slot outlives it.
    class Snapshot {
    public:
        Snapshot(Snapshot&& o) noexcept
            : slot_(std::exchange(o.slot_, nullptr)), object_(std::exchange(o.object_, nullptr))
        {
        }
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;
        Snapshot& operator=(Snapshot&&) = delete;
        ~Snapshot()
        {
            if (slot_)
                slot_->give_back(object_);
            else if (object_)
                drop(object_, 1);
        }

        T* get() const noexcept { return object_; }
        T* operator->() const noexcept { return object_; }
        T& operator*() const noexcept { return *object_; }

    private:
        friend class AtomicPtr;
        Snapshot(const AtomicPtr* slot, T* object) noexcept : slot_(slot), object_(object) {}

        const AtomicPtr* slot_; // null when the snapshot holds a count
        T* object_;
    };

    // Publishes initial, which must be set (and, as below, new).
    explicit AtomicPtr(Pointer initial) noexcept : word_(publish(std::move(initial))) {}

    // No snapshot may outlive the slot.
    ~AtomicPtr()
    {
        const uint64_t word = word_.load();
        const uint32_t loans = uint32_t(word >> kLoanShift);
        ZU_ASSERT_FATAL(loans == 0, "a zu::AtomicPtr is destroyed while snapshots hold %u loans on it", loans);
        drop(object_of(word), kBias);
    }

    AtomicPtr(const AtomicPtr&) = delete;
    AtomicPtr& operator=(const AtomicPtr&) = delete;

    Snapshot load() const noexcept
    {
        const uint64_t before = word_.fetch_add(kLoan);
        if (before >= kCountFrom) [[unlikely]]
            return Snapshot(nullptr, load_counted(before));
        return Snapshot(this, object_of(before));
    }

    // Publishes desired when the slot still holds expected, which the caller
    // holds; answers whether it did (desired is dropped when it did not).
    // desired must be set and never published before: a reader whose loan a
    // writer took along tells the object's return by its address alone.
    bool compare_exchange(const T* expected, Pointer desired)
    {
        std::lock_guard<std::mutex> lock(writers_);
        if (object_of(word_.load()) != expected)
            return false;
        const uint64_t word = word_.exchange(publish(std::move(desired)));
        // The loans taken along become the old object's references.
        drop(object_of(word), kBias - uint32_t(word >> kLoanShift));
        return true;
    }

private:
    static constexpr int kLoanShift = 48;
    static constexpr uint64_t kLoan = uint64_t(1) << kLoanShift;
    static constexpr uint64_t kAddressMask = kLoan - 1;
    static constexpr uint32_t kBias = uint32_t(1) << (64 - kLoanShift);
    // The loans the word keeps for snapshots; a reader whose add finds the
    // word at kCountFrom or above takes a count instead.
    static constexpr uint32_t kHeldLoans = kBias / 2;
    static constexpr uint64_t kCountFrom = uint64_t(kHeldLoans) << kLoanShift;

    static T* object_of(uint64_t word) noexcept { return reinterpret_cast<T*>(word & kAddressMask); }

    // The word of a newly published object, whose count becomes the slot's bias.
    static uint64_t publish(Pointer object) noexcept
    {
        T* raw = object.detach();
        ZU_ASSERT_FATAL(raw != nullptr, "a zu::AtomicPtr publishes a set object");
        const uint64_t word = reinterpret_cast<uintptr_t>(raw);
        // User addresses end below 2^47 on x86-64 with four-level page
        // tables, and below 2^48 on AArch64 without pointer tags; five-level
        // tables and tagged pointers go beyond, and the loans would then
        // overwrite the address.
        ZU_ASSERT_FATAL((word & ~kAddressMask) == 0,
                        "the address %p published by a zu::AtomicPtr does not fit in 48 bits",
                        static_cast<const void*>(raw));
        counted(raw)->addRefs(kBias - 1);
        return word;
    }

    // A reader whose add found kHeldLoans loans or more: its loan keeps the
    // object while it adds a count of its own, then goes back; answers the
    // object, for a snapshot that holds the count. Out of line, and answering
    // a plain pointer, to keep load() small and its snapshot in registers.
    __attribute__((noinline)) T* load_counted(uint64_t before) const noexcept
    {
        const uint32_t loans = uint32_t(before >> kLoanShift);
        ZU_ASSERT_FATAL(loans != kBias - 1,
                        "%u loans at once fill the word of a zu::AtomicPtr: at least %u threads are turning a "
                        "loan into a count together",
                        kBias, kBias - kHeldLoans);
        T* object = object_of(before);
        counted(object)->addRef();
        give_back(object);
        return object;
    }

    static const SharedLite* counted(const T* object) noexcept { return object; }

    // Drops n references; the one that takes the count to 0 frees the object.
    static void drop(T* object, uint32_t n) noexcept
    {
        if (counted(object)->releaseRefs(n))
            Deleter()(object);
    }

    // A snapshot's loan: back to the word while it still holds the object,
    // else to the object's count, as the writer that took the loan along
    // counted it there.
    void give_back(T* object) const noexcept
    {
        uint64_t word = word_.load();
        while (object_of(word) == object) {
            if (word_.compare_exchange_weak(word, word - kLoan))
                return;
        }
        drop(object, 1);
    }

    // Every reader writes the word twice, so it has a cache line of its own:
    // beside the hub's wake semaphore it slowed the posting of tasks by about
    // a tenth.
    alignas(64) mutable std::atomic<uint64_t> word_;
    alignas(64) std::mutex writers_;
};

} // namespace zu
