#pragma once

namespace registers {

// Cores this process may run on (its affinity), not all the machine has; at least 1.
unsigned usableCores();

} // namespace registers
