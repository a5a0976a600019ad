// How many processors this process may run on.
#pragma once

// The CPUs in the process's affinity mask (which taskset and cgroups' cpusets
// narrow), or what the standard library reports where the system offers no
// mask; at least 1.
int UsableCpuCount();
