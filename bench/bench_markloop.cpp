// A marking line through the host's marking loop: a QR code
// "SN<serial>|<date>" with its history and repeat check on, one piece per
// pass (PrepareBeforeMark, GetMarkData, CleanupAfterMark), over N pieces.
// Reported: the time per piece over the first and the last 10,000 pieces
// and their ratio (goal at most 1.2: the last piece costs what the first
// did), and the growth of resident memory per piece after the first 10,000
// (goal at most 64 bytes).
//
// Times are given as wall time and as the marking thread's CPU time; on a
// machine that other work shares, the CPU times are the ones to compare.
//
// N is 1,000,000 unless MORVIK_MARKLOOP_PIECES or --pieces=N says otherwise.
// The history and the run log live in a scratch folder; records are not
// synced to disk one by one (that cost is the disk's, the same for every
// piece).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "morvik/core/runlog.h"
#include "morvik/text/markrecord.h"
#include "tests/history/markloop.h"

namespace {

constexpr int kWindow = 10000;
int g_pieces = 1000000;

// The calling thread's CPU time in microseconds.
double ThreadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void BM_MarkLoopPieces(benchmark::State& state) {
    const int pieces = static_cast<int>(state.range(0));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvik-bench-markloop-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    RunLog* log = RunLog::Instance(nullptr);
    const CString savedFolder = log->GetLogFolder();
    log->SetLogFolder(CString((dir.string() + "/log/").c_str()));
    CMarkRecord::SetSyncEachRecord(false);
    using Clock = std::chrono::steady_clock;
    double first = 0, last = 0, firstCpu = 0, lastCpu = 0;
    long long grown = 0;
    int refused = 0;
    for (auto _ : state) {
        const std::string history = (dir / "history.txt").string();
        std::filesystem::remove(history);
        markloop::Line line(history, 1);
        if (!line.Ready()) {
            state.SkipWithError("the QR text could not be laid out");
            break;
        }
        long long settled = 0;
        Clock::time_point start = Clock::now();
        double startCpu = ThreadCpuUs();
        for (int i = 0; i < pieces; ++i) {
            if (i == kWindow) {
                first = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kWindow;
                firstCpu = (ThreadCpuUs() - startCpu) / kWindow;
                settled = markloop::ResidentBytes();
            }
            if (i == pieces - kWindow) {
                start = Clock::now();
                startCpu = ThreadCpuUs();
            }
            if (!line.Pass()) ++refused;
        }
        last = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kWindow;
        lastCpu = (ThreadCpuUs() - startCpu) / kWindow;
        grown = settled > 0 ? markloop::ResidentBytes() - settled : 0;
    }
    RunLog::Flush(INFINITE);
    if (refused != 0) state.SkipWithError("pieces were refused");
    state.counters["us_first_10k"] = first;
    state.counters["us_last_10k"] = last;
    state.counters["ratio_last_first"] = first > 0 ? last / first : 0;
    state.counters["cpu_us_first_10k"] = firstCpu;
    state.counters["cpu_us_last_10k"] = lastCpu;
    state.counters["cpu_ratio_last_first"] = firstCpu > 0 ? lastCpu / firstCpu : 0;
    state.counters["rss_bytes_per_piece"] = pieces > kWindow ? static_cast<double>(grown) / (pieces - kWindow) : 0;
    std::printf("%d pieces: %.1f us a piece over the first 10,000, %.1f over the last (wall, last/first %.3f); "
                "CPU %.1f and %.1f us (last/first %.3f, goal <= 1.2); %.1f resident bytes a piece (goal <= 64)\n",
                pieces, first, last, first > 0 ? last / first : 0.0, firstCpu, lastCpu,
                firstCpu > 0 ? lastCpu / firstCpu : 0.0,
                pieces > kWindow ? static_cast<double>(grown) / (pieces - kWindow) : 0.0);
    CMarkRecord::SetSyncEachRecord(true);
    log->SetLogFolder(savedFolder);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* env = std::getenv("MORVIK_MARKLOOP_PIECES")) g_pieces = std::atoi(env);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--pieces=", 9) == 0) g_pieces = std::atoi(argv[i] + 9);
    if (g_pieces < 2 * kWindow) g_pieces = 2 * kWindow;
    benchmark::RegisterBenchmark("BM_MarkLoopPieces", BM_MarkLoopPieces)
        ->Arg(g_pieces)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
