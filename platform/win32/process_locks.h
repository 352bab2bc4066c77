// The process-wide locks of the libraries across fork(). A child gets a copy
// of every lock as it was at that moment, and one that another thread of the
// parent held would stay held in the child for ever (that thread is not
// copied). Each lock registered here is taken by the forking thread before
// the fork, in the order of its rank, and given back after it, in the parent
// and in the child, so the child starts with every one of them free.
//
// The ranks are the order in which a thread may nest these locks: a lock is
// never waited for while one of a higher rank is held.
#pragma once

#include <new>

namespace win32 {

enum class ForkRank : int {
    kVarTexts = 5,      // the texts a piece advances, the texts a reset reaches
    kLogSettings = 10,  // the run log's settings (its event)
    kLogName = 20,      // the run log's file name
    kHost = 30,         // the host's services
    kLanguage = 40,     // the language table
    kTypeNames = 50,    // the type names of shapes
    kText = 60,         // the text layer's registries
    kFonts = 70,        // the font catalogue and faces
    kRandom = 80,       // the fallback random generator
    kTables = 85,       // the GDI, bitmap, memory and class tables
    kHandleTable = 90,  // the handle table
    kDispatcher = 100,  // the signal states of events and threads
};

// Registers how to take the lock `lock` and give it back in the parent and
// in the child (its address identifies it: registering one twice keeps the
// first). Never fails the caller: a lock that cannot be registered (out of
// memory) is left out.
void KeepAcrossFork(ForkRank rank, void* lock, void (*take)(void*), void (*giveInParent)(void*),
                    void (*giveInChild)(void*));

// A mutex comes out of the fork new in the child: the child's one thread
// has another thread id than the one that took it, which a reader-writer
// lock would take for a reader's.
template <class Mutex>
void KeepAcrossFork(ForkRank rank, Mutex& m) {
    KeepAcrossFork(
        rank, &m, [](void* p) { static_cast<Mutex*>(p)->lock(); }, [](void* p) { static_cast<Mutex*>(p)->unlock(); },
        [](void* p) { new (p) Mutex(); });
}

}  // namespace win32
