#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace bench {

/// Seconds per iteration of the references measured so far in this run, by name.
inline std::map<std::string, double> &references() {
    static std::map<std::string, double> figures;
    return figures;
}

/// Runs `body` once per iteration of the state and returns the seconds per iteration.
template <typename F> double timeEach(benchmark::State &state, F &&body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() > 0 ? seconds / double(state.iterations()) : 0.0;
}

/// A reference: its time per iteration is kept for the benchmarks that follow it in the run.
template <typename F> void reference(benchmark::State &state, const std::string &name, F &&body) {
    references()[name] = timeEach(state, body);
}

/// A benchmark measured against a reference registered before it: the counter "ratio" is its
/// time per iteration over the reference's (below 1: faster than the reference).
template <typename F> void against(benchmark::State &state, const std::string &name, F &&body) {
    const double seconds = timeEach(state, body);
    const auto it = references().find(name);
    if (it == references().end() || it->second <= 0) {
        state.SkipWithError("the reference did not run first (filtered out?)");
        return;
    }
    state.counters["ratio"] = seconds / it->second;
}

} // namespace bench
