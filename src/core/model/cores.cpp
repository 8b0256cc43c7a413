/*
 * Counts the cores the scheduler allows the calling thread, else the standard library's figure,
 * else 1.
 */
#include "model/cores.h"

#include <sched.h>

#include <thread>

namespace registers {

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

} // namespace registers
