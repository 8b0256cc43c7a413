#pragma once
// Timing and a deterministic random source shared by the benchmarks.

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace registers::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// A small deterministic generator (xorshift64*), so the cards do not depend on the library's
// distributions.
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 2685821657736338717ULL;
    }
    int below(int n) { return int(next() % quint64(n)); }
    template<size_t N>
    const char *pick(const char *const (&items)[N]) { return items[below(int(N))]; }

private:
    quint64 m_state;
};

} // namespace registers::bench
