#pragma once

#include "model/cores.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace registers {

// Merges the sorted runs [lo, mid) and [mid, hi) of src into dst at the same places; an element
// of the second run goes first only when it is less. Bounded by positions.
template<typename Index, typename Less>
void mergeRuns(const Index *src, std::size_t lo, std::size_t mid, std::size_t hi, Index *dst, Less &less)
{
    if (mid >= hi || !less(src[mid], src[mid - 1])) {
        for (std::size_t k = lo; k < hi; ++k)
            dst[k] = src[k];
        return;
    }
    std::size_t i = lo, j = mid, k = lo;
    while (i < mid && j < hi)
        dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
    while (i < mid)
        dst[k++] = src[i++];
    while (j < hi)
        dst[k++] = src[j++];
}

// A stable merge sort of indexes that reads and writes only inside the list whatever the
// comparison answers: every loop is bounded by positions, never by the comparison. With a
// comparison that is not a consistent ordering (values of unlike kinds compared by their texts,
// for instance) it still ends after O(n log n) comparisons with a permutation of the input.
// Runs that are already in order are not merged, so a sorted list costs n comparisons.
template<typename Index, typename Less>
void mergeSortIndexes(Index *items, std::size_t n, Less less)
{
    constexpr std::size_t run = 24;
    for (std::size_t lo = 0; lo < n; lo += run) {
        const std::size_t hi = lo + run < n ? lo + run : n;
        for (std::size_t i = lo + 1; i < hi; ++i) {
            const Index v = items[i];
            std::size_t j = i;
            while (j > lo && less(v, items[j - 1])) {
                items[j] = items[j - 1];
                --j;
            }
            items[j] = v;
        }
    }
    if (n <= run)
        return;
    std::vector<Index> buffer(n);
    Index *from = items;
    Index *to = buffer.data();
    for (std::size_t width = run; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = lo + width < n ? lo + width : n;
            const std::size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            mergeRuns(from, lo, mid, hi, to, less);
        }
        std::swap(from, to);
    }
    if (from != items)
        std::copy(from, from + n, items);
}

template<typename Index, typename Less>
void mergeSortIndexes(std::vector<Index> &items, Less less)
{
    mergeSortIndexes(items.data(), items.size(), less);
}

// The same sort on several threads for long lists: pieces sorted each on a thread of its own,
// then merged pairwise, the merges of one round again on threads of their own. Merging adjacent
// pieces keeps the sort stable; with a consistent comparison the result is the one-thread one.
template<typename Index, typename Less>
void parallelMergeSortIndexes(std::vector<Index> &items, Less less, unsigned threads)
{
    constexpr std::size_t perThread = 16384;
    const std::size_t n = items.size();
    if (threads > n / perThread)
        threads = unsigned(n / perThread);
    if (threads < 2) {
        mergeSortIndexes(items, less);
        return;
    }
    // Runs [bounds[i], bounds[i + 1]).
    std::vector<std::size_t> bounds(threads + 1);
    for (unsigned t = 0; t <= threads; ++t)
        bounds[t] = n * t / threads;
    runInParallel(threads,
                  [&](std::size_t t) { mergeSortIndexes(items.data() + bounds[t], bounds[t + 1] - bounds[t], less); });
    std::vector<Index> buffer(n);
    Index *from = items.data();
    Index *to = buffer.data();
    while (bounds.size() > 2) {
        const std::size_t runs = bounds.size() - 1;
        std::vector<std::size_t> merged;
        merged.reserve(runs / 2 + 2);
        for (std::size_t r = 0; r < runs; r += 2)
            merged.push_back(bounds[r]);
        merged.push_back(n);
        runInParallel((runs + 1) / 2, [&](std::size_t pair) {
            const std::size_t r = pair * 2;
            const std::size_t lo = bounds[r], mid = bounds[r + 1], hi = r + 2 < bounds.size() ? bounds[r + 2] : mid;
            mergeRuns(from, lo, mid, hi, to, less);
        });
        bounds = std::move(merged);
        std::swap(from, to);
    }
    if (from != items.data())
        items.swap(buffer);
}

} // namespace registers
