#!/bin/sh
# The window's everyday commands on the large registers, one process per scenario, each under
# the machine's timing lock; one JSON line per run.
#
#   bench/run_commands_bench.sh BIN DATA [SIZES] [SCENARIOS] [CPUS]
#
# SIZES defaults to "100000 1000000"; CPUS (e.g. 0,1) runs each process under taskset.
set -eu
bin=$1
data=$2
sizes=${3:-"100000 1000000"}
scenarios=${4:-"select-all delete-all delete-half inspector-set inspector-key copy-paste-new copy-paste-same add-card edit-filtered revert close"}
cpus=${5:-}
for size in $sizes; do
    for scenario in $scenarios; do
        if [ -n "$cpus" ]; then
            flock /work/briefs/bench.lock timeout 115 taskset -c "$cpus" "$bin/app_commands_bench" "$data/reg-$size.register" "$scenario" 2>/dev/null || echo "{\"scenario\":\"$scenario\",\"size\":$size,\"failed\":$?}"
        else
            flock /work/briefs/bench.lock timeout 115 "$bin/app_commands_bench" "$data/reg-$size.register" "$scenario" 2>/dev/null || echo "{\"scenario\":\"$scenario\",\"size\":$size,\"failed\":$?}"
        fi
    done
done
