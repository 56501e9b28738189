#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

/// Runs `body` once per iteration where an iteration also does work that is not measured (fresh
/// input, a check): `body` returns the seconds of its measured part, which become the iteration's
/// time (the benchmark is registered with UseManualTime()). Returns the seconds per iteration.
template <typename F> double timeEachManually(benchmark::State &state, F &&body) {
    double seconds = 0;
    for (auto _ : state) {
        const double one = body();
        state.SetIterationTime(one);
        seconds += one;
    }
    return state.iterations() > 0 ? seconds / double(state.iterations()) : 0.0;
}

/// Seconds since `start`, for the bodies timed manually.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Keeps `seconds` per iteration as the reference `name` for the benchmarks that follow it.
inline void keepReference(const std::string &name, double seconds) {
    references()[name] = seconds;
}

/// Sets the counter "ratio": `seconds` per iteration over the reference's (below 1: faster than
/// the reference). Fails the benchmark when the reference has not run before it.
inline void setRatio(benchmark::State &state, const std::string &name, double seconds) {
    const auto it = references().find(name);
    if (it == references().end() || it->second <= 0) {
        state.SkipWithError("the reference did not run first (filtered out?)");
        return;
    }
    state.counters["ratio"] = seconds / it->second;
}

/// A reference: its time per iteration is kept for the benchmarks that follow it in the run.
template <typename F> void reference(benchmark::State &state, const std::string &name, F &&body) {
    keepReference(name, timeEach(state, body));
}

/// A benchmark measured against a reference registered before it: the counter "ratio" is its
/// time per iteration over the reference's (below 1: faster than the reference).
template <typename F> void against(benchmark::State &state, const std::string &name, F &&body) {
    setRatio(state, name, timeEach(state, body));
}

/// reference() and against() for bodies timed manually (see timeEachManually).
template <typename F>
void referenceManually(benchmark::State &state, const std::string &name, F &&body) {
    keepReference(name, timeEachManually(state, body));
}
template <typename F>
void againstManually(benchmark::State &state, const std::string &name, F &&body) {
    setRatio(state, name, timeEachManually(state, body));
}

/// The value of a "--rows=N" argument, else `rows`. Google Benchmark ignores what it does not know.
inline int rowsOption(int argc, char **argv, int rows) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            rows = std::atoi(argv[i] + 7);
    return rows;
}

} // namespace bench
