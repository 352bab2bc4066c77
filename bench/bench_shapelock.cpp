// The per-shape lock on its own: a shape made, moved once and freed (what a
// text does with each character fill), and a slot call on a shape that is
// locked through its word or through its event.
#include <benchmark/benchmark.h>

#include "morvik/core/polyline.h"

namespace {

void BM_MakeMoveFree(benchmark::State& state) {
    for (auto _ : state) {
        auto* line = new CPolyLine();
        line->arrPoint = {{0.5f, -1.25f}, {3.0f, 2.0f}};
        benchmark::DoNotOptimize(line->Move(0.25f, 0.5f));
        delete line;
    }
}
BENCHMARK(BM_MakeMoveFree);

// Arg 0: the lock stays a word; 1: a host asked for the event first.
void BM_SlotCall(benchmark::State& state) {
    CPolyLine line;
    line.arrPoint = {{0.5f, -1.25f}, {3.0f, 2.0f}};
    if (state.range(0) != 0) benchmark::DoNotOptimize(line.GetMarkEvent());
    tagPOINTF first{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(line.GetFlattenPathFirstPoint(first));
    }
}
BENCHMARK(BM_SlotCall)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
