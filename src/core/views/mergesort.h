#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace registers {

// A stable merge sort of indexes that reads and writes only inside the list whatever the
// comparison answers: every loop is bounded by positions, never by the comparison. With a
// comparison that is not a consistent ordering (values of unlike kinds compared by their texts,
// for instance) it still ends after O(n log n) comparisons with a permutation of the input.
// Runs that are already in order are not merged, so a sorted list costs n comparisons.
template<typename Index, typename Less>
void mergeSortIndexes(std::vector<Index> &items, Less less)
{
    const std::size_t n = items.size();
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
    std::vector<Index> *from = &items;
    std::vector<Index> *to = &buffer;
    for (std::size_t width = run; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = lo + width < n ? lo + width : n;
            const std::size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            Index *src = from->data();
            Index *dst = to->data();
            if (mid >= hi || !less(src[mid], src[mid - 1])) {
                for (std::size_t k = lo; k < hi; ++k)
                    dst[k] = src[k];
                continue;
            }
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
            while (i < mid)
                dst[k++] = src[i++];
            while (j < hi)
                dst[k++] = src[j++];
        }
        std::swap(from, to);
    }
    if (from != &items)
        items.swap(buffer);
}

} // namespace registers
