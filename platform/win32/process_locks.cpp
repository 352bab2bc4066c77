#include "morvik/platform/win32/process_locks.h"

#include <pthread.h>

#include <algorithm>
#include <new>
#include <mutex>
#include <vector>

namespace win32 {
namespace {

struct Entry {
    int rank;
    void* lock;
    void (*take)(void*);
    void (*giveInParent)(void*);
    void (*giveInChild)(void*);
};

// Never destroyed: a thread may fork, or register a lock, while the process
// runs its exit handlers.
struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;  // by rank, in the order registered within one
    unsigned long changes = 0;   // registrations so far
    // The entries taken for the fork under way. The C library runs the fork
    // handlers of one fork at a time, so only they touch it.
    std::vector<Entry> taken;
    bool copied = false;  // taken holds a copy, the registry's mutex is held last
};

Registry& Locks() {
    static Registry* registry = new Registry;
    return *registry;
}

// A thread may register a lock while it holds another registered one (a
// font file opened under the catalogue's lock), so the registry's own mutex
// is not held while the locks are taken: they are taken from a copy, and the
// mutex last. A lock registered meanwhile (it could be held) makes it start
// over.
void BeforeFork() {
    Registry& r = Locks();
    for (;;) {
        std::unique_lock<std::mutex> hold(r.mutex);
        try {
            r.taken = r.entries;
            r.copied = true;
        } catch (const std::bad_alloc&) {
            r.copied = false;
        }
        const unsigned long seen = r.changes;
        hold.unlock();
        if (!r.copied) break;
        for (const Entry& e : r.taken) e.take(e.lock);
        r.mutex.lock();
        if (r.changes == seen) return;
        r.mutex.unlock();
        for (auto it = r.taken.rbegin(); it != r.taken.rend(); ++it) it->giveInParent(it->lock);
    }
    // Out of memory for the copy: take them under the registry's mutex.
    r.mutex.lock();
    for (const Entry& e : r.entries) e.take(e.lock);
}

const std::vector<Entry>& Taken(const Registry& r) { return r.copied ? r.taken : r.entries; }

void AfterForkInParent() {
    Registry& r = Locks();
    const std::vector<Entry>& taken = Taken(r);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) it->giveInParent(it->lock);
    r.mutex.unlock();
}

void AfterForkInChild() {
    Registry& r = Locks();
    const std::vector<Entry>& taken = Taken(r);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) it->giveInChild(it->lock);
    new (&r.mutex) std::mutex();
}

}  // namespace

void KeepAcrossFork(ForkRank rank, void* lock, void (*take)(void*), void (*giveInParent)(void*),
                    void (*giveInChild)(void*)) {
    static const bool registered = [] {
        Locks();
        return pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild) == 0;
    }();
    if (!registered || lock == nullptr || take == nullptr || giveInParent == nullptr || giveInChild == nullptr)
        return;
    Registry& r = Locks();
    std::lock_guard<std::mutex> hold(r.mutex);
    for (const Entry& e : r.entries)
        if (e.lock == lock) return;
    const Entry entry{static_cast<int>(rank), lock, take, giveInParent, giveInChild};
    const auto at = std::upper_bound(r.entries.begin(), r.entries.end(), entry.rank,
                                     [](int k, const Entry& e) { return k < e.rank; });
    try {
        r.entries.insert(at, entry);
        ++r.changes;
    } catch (const std::bad_alloc&) {
    }
}

std::mutex& CLibraryLock() {
    static std::mutex& lock = ProcessWide(ForkRank::kCLibrary, new std::mutex);
    return lock;
}

}  // namespace win32
