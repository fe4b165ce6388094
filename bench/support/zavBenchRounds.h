// Side-by-side measurement: every side runs once per round, in an order that
// rotates from round to round, so that a change in the machine's load hits
// both sides alike. Reports the minimum and the median of each side and the
// ratios of the first side against each of the others.
#ifndef ZAV_BENCH_ROUNDS_H
#define ZAV_BENCH_ROUNDS_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zavbench {

struct Side {
    std::string name;
    std::function<void()> run;  // one sample: the work measured once
};

struct Figures {
    std::string name;
    double min, median;  // seconds per sample
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Distribution of a set of samples (latencies, say).
struct Stats {
    double mean, p50, p99, min;
};

inline Stats Distribution(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    size_t n = v.size();
    if (n == 0) return {0, 0, 0, 0};
    return {sum / (double)n, v[n / 2], v[(n * 99) / 100], v[0]};
}

inline std::vector<Figures> Rounds(const std::vector<Side>& sides, int rounds) {
    std::vector<std::vector<double>> samples(sides.size());
    for (const Side& s : sides) s.run();  // warm-up: first use of code and data
    for (int r = 0; r < rounds; r++) {
        for (size_t k = 0; k < sides.size(); k++) {
            size_t i = (k + (size_t)r) % sides.size();
            auto t0 = std::chrono::steady_clock::now();
            sides[i].run();
            samples[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::vector<Figures> out;
    for (size_t i = 0; i < sides.size(); i++)
        out.push_back({sides[i].name, *std::min_element(samples[i].begin(), samples[i].end()), Median(samples[i])});
    return out;
}

// Prints each side's time per unit (scale converts a sample's seconds into the
// unit printed) and "ratio <first>/<other>" as the other's time over the
// first's: above 1 the first side is faster.
inline void Report(const char* title, const std::vector<Figures>& f, double scale, const char* unit) {
    std::printf("== %s\n", title);
    for (const Figures& s : f)
        std::printf("  %-44s min %10.3f %s   median %10.3f %s\n", s.name.c_str(), s.min * scale, unit,
                    s.median * scale, unit);
    for (size_t i = 1; i < f.size(); i++)
        std::printf("  ratio %s vs %s: min %.3f  median %.3f\n", f[0].name.c_str(), f[i].name.c_str(),
                    f[i].min / f[0].min, f[i].median / f[0].median);
    std::fflush(stdout);
}

}  // namespace zavbench

#endif
