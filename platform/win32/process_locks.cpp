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
};

Registry& Locks() {
    static Registry* registry = new Registry;
    return *registry;
}

void BeforeFork() {
    Registry& r = Locks();
    r.mutex.lock();
    for (const Entry& e : r.entries) e.take(e.lock);
}

void AfterForkInParent() {
    Registry& r = Locks();
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) it->giveInParent(it->lock);
    r.mutex.unlock();
}

void AfterForkInChild() {
    Registry& r = Locks();
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) it->giveInChild(it->lock);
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
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace win32
