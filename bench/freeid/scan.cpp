// Times the installer's free-id search (one enumeration, then a by-id
// confirmation) against the search that asks the by-id lookup for every
// candidate from 1000 upwards, on the host's account databases. Prints the
// ids found and the times in microseconds: the median of RUNS runs for the
// installer's search, one run for the slow per-candidate search.
// Usage: qiv-freeid-scan [RUNS]
#include "accounts/account_db.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int per_id_search(bool (*exists)(int)) {
    for (int id = qiv::kFirstFreeId; id <= qiv::kLastFreeId; ++id)
        if (!exists(id)) return id;
    return -1;
}

template <typename Search>
long long median_us(int runs, Search search, int &found) {
    std::vector<long long> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        found = search();
        auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int a = 0, b = 0, c = 0, d = 0;
    long long once = median_us(runs, [] { return qiv::find_free_uid(); }, a) +
                     median_us(runs, [] { return qiv::find_free_gid(); }, b);
    long long each = median_us(1, [] { return per_id_search(qiv::uid_exists); }, c) +
                     median_us(1, [] { return per_id_search(qiv::gid_exists); }, d);
    std::printf("free-id search, uid + gid:\n");
    std::printf("  one enumeration + by-id check: %10lld us  (median of %d; uid %d, gid %d)\n",
                once, runs, a, b);
    std::printf("  by-id lookup per candidate:    %10lld us  (one run; uid %d, gid %d)\n", each, c, d);
    std::printf("  ratio per-candidate / enumeration: %.1f\n",
                once > 0 ? static_cast<double>(each) / static_cast<double>(once) : 0.0);
    return a == c && b == d ? 0 : 1;
}
