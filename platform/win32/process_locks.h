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

#include <mutex>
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
    kFonts = 70,        // the font catalogue and the styled faces
    kFontFile = 75,     // one open font file
    kRandom = 80,       // the fallback random generator
    kTables = 85,       // the GDI, bitmap, memory and class tables
    kHandleTable = 90,  // the handle table
    kDispatcher = 100,  // the signal states of events and threads
    kLeaves = 110,      // locks under which no other lock is taken
    kCLibrary = 120,    // around the C library's own unforkable locks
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

// Keeps `made` for the whole process: never destroyed (another thread may
// still use it while the process exits), its lock `lock` free in a forked
// child. Kept in a static where it is made:
//   static Table& table = win32::ProcessWide(rank, new Table, &Table::mutex);
template <class T, class Mutex>
T& ProcessWide(ForkRank rank, T* made, Mutex T::*lock) {
    KeepAcrossFork(rank, made->*lock);
    return *made;
}

// A lock of its own for the whole process, as above.
template <class Mutex>
Mutex& ProcessWide(ForkRank rank, Mutex* made) {
    KeepAcrossFork(rank, *made);
    return *made;
}

// The C library's converter lock (taken by iconv_open and iconv_close) and
// its time zone lock (localtime_r, mktime, wcsftime's %Z) are not reset in
// a forked child: one held by another thread of the parent at the fork
// would stay held in the child. The libraries make every such call under
// this lock, which is kept across fork, so no thread of ours is inside one
// of them when a fork happens. (Its wide streams, swprintf and
// std::to_wstring, take the converter lock too: code that may run beside a
// fork avoids them.)
std::mutex& CLibraryLock();

}  // namespace win32
