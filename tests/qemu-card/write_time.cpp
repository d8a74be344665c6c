/*
 * Reads a trace of timed accesses for the gaps between consecutive byte stores, and words a
 * measured write time against a computed limit. The median gap that storeGaps returns serves
 * writeTimeFigure as the cost of one access, so the trace has to be evaluated first.
 */
#include "write_time.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

AccessCost storeGaps(const std::string& tracePath, double boundUs) {
    std::ifstream trace(tracePath);
    std::vector<double> gaps;
    double previous = -1;
    for (std::string line; std::getline(trace, line);) {
        std::istringstream fields(line);
        double us = 0;
        std::string kind;
        fields >> us >> kind;
        const bool store = kind == "write8";
        if (store && previous >= 0) gaps.push_back(us - previous);
        // Any other kind of line resets this to -1, so a gap spans neighbouring stores only:
        // write8 at 10 and 12, another access at 15 and write8 at 40 give the one gap 2.
        previous = store ? us : -1;
    }
    AccessCost cost;
    cost.samples = gaps.size();
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        cost.medianUs = gaps[gaps.size() / 2];
        cost.maxUs = gaps.back();
        // upper_bound relies on the sort above and leaves a gap equal to the bound uncounted.
        cost.longerThanBound = static_cast<std::uint64_t>(
            gaps.end() - std::upper_bound(gaps.begin(), gaps.end(), boundUs));
    }
    return cost;
}

std::string writeTimeFigure(double seconds, std::uint64_t pages, std::uint64_t writeCycleUs, const AccessCost& cost) {
    const double cyclesS = static_cast<double>(pages * writeCycleUs) / 1e6;
    // For 512 pages: 65536 + 512 x 389 = 264704 accesses.
    const std::uint64_t accesses = ROM_IN_PLACE_READS + pages * ACCESSES_PER_WRITTEN_PAGE;
    const double accessesS = static_cast<double>(accesses) * cost.medianUs / 1e6;
    char text[512];
    std::snprintf(text, sizeof text,
                  "full write in the guest: %llu pages in %.2f s; the part's limit %.2f s = %llu x %.1f ms write "
                  "cycles (%.2f s) + %llu accesses (the EPROM read once, then each page's) x %.1f us (%.2f s); %.2f "
                  "times the limit; store gaps: median "
                  "%.1f us, longest %.1f us over %llu",
                  static_cast<unsigned long long>(pages), seconds, cyclesS + accessesS,
                  static_cast<unsigned long long>(pages), static_cast<double>(writeCycleUs) / 1000.0, cyclesS,
                  static_cast<unsigned long long>(accesses), cost.medianUs, accessesS,
                  seconds / (cyclesS + accessesS), cost.medianUs, cost.maxUs,
                  static_cast<unsigned long long>(cost.samples));
    return text;
}
