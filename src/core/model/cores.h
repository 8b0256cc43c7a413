#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace registers {

// Cores this process may run on (its affinity), not all the machine has; at least 1.
unsigned usableCores();

// Runs work(0) to work(count - 1) at the same time: work(0) here, each other piece on a thread
// of its own, or here as well when no thread can be had. Returns when every piece has ended.
template<typename Work>
void runInParallel(std::size_t count, const Work &work)
{
    std::vector<std::jthread> pool; // joined however this block is left
    pool.reserve(count > 0 ? count - 1 : 0);
    for (std::size_t i = 1; i < count; ++i) {
        try {
            pool.emplace_back([&work, i] { work(i); });
        } catch (const std::system_error &) {
            work(i);
        }
    }
    if (count > 0)
        work(std::size_t(0));
}

} // namespace registers
