// The history of marked texts on a marking line: one pass per piece, each
// pass opening the history (as PrepareBeforeMark does), asking whether the
// text was marked before and recording it (as GetMarkData does), over
// 1,000,000 pieces of serial texts "SN<serial>|<date>". Reported: the time
// per piece over the first and the last 10,000 pieces and their ratio (goal
// at most 1.2: the millionth piece costs what the first did), and the growth
// of resident memory per piece (goal at most 64 bytes).
//
// The history and the run log live in a scratch folder; records are not
// synced to disk one by one (that cost is the disk's, the same for every
// piece).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "morvik/core/runlog.h"
#include "morvik/text/markrecord.h"

namespace {

constexpr int kWindow = 10000;

// Resident memory in bytes.
long long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void BM_MarkRecordPieces(benchmark::State& state) {
    const int pieces = static_cast<int>(state.range(0));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvik-bench-markrecord-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    RunLog* log = RunLog::Instance(nullptr);
    const CString savedFolder = log->GetLogFolder();
    log->SetLogFolder(CString((dir.string() + "/log/").c_str()));
    CMarkRecord::SetSyncEachRecord(false);
    const CString path((dir / "history.txt").string().c_str());
    using Clock = std::chrono::steady_clock;
    double first = 0, last = 0;
    long long grown = 0;
    for (auto _ : state) {
        std::filesystem::remove(dir / "history.txt");
        CMarkRecord history;
        const long long before = ResidentBytes();
        Clock::time_point start = Clock::now();
        for (int i = 0; i < pieces; ++i) {
            if (i == kWindow) first = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kWindow;
            if (i == pieces - kWindow) start = Clock::now();
            wchar_t text[64];
            std::swprintf(text, 64, L"SN%09d|2026-12-%02d", 100000 + i, 1 + i / 40000);
            history.Open(path, false, true, false, CTime());
            if (history.Contains(CString(text), true)) state.SkipWithError("a new serial was taken for a repeat");
            history.AddRecord(CString(text), true);
        }
        last = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kWindow;
        grown = ResidentBytes() - before;
        benchmark::DoNotOptimize(history.GetFileTextCount());
    }
    RunLog::Flush(INFINITE);
    state.counters["us_first_10k"] = first;
    state.counters["us_last_10k"] = last;
    state.counters["ratio_last_first"] = first > 0 ? last / first : 0;
    state.counters["rss_bytes_per_piece"] = static_cast<double>(grown) / pieces;
    CMarkRecord::SetSyncEachRecord(true);
    log->SetLogFolder(savedFolder);
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_MarkRecordPieces)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
