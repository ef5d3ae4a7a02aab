// The threads a parallel loop starts, and how they wait for work.
//
// Every parallel loop sizes its team to its work with teamFor: below a size measured per loop one thread
// does it alone, since waking a team and meeting at its barrier costs more than the loop (tens of
// microseconds on a machine of 15 cores, far more when other processes keep the cores busy). The
// threads that wait between loops sleep instead of spinning: sleepWhileIdle, first thing in main.
#pragma once

#include <omp.h>

#include <algorithm>

// Threads for a loop over `work` items that pays for more than one thread only from 2·`per_thread` items
// on: one below that, else the whole team the runtime allows here (omp_get_max_threads, which the tile
// worker lowers for its own loops). Never a team in between: GCC's runtime ends the threads a smaller team
// leaves out and starts them again for the next whole team (about a millisecond for 14 threads, measured
// on a stroke's release), so a thread's teams keep one size. Results do not depend on it: every loop
// splits over output elements.
inline int teamFor(long work, long per_thread) {
  return work / std::max(1L, per_thread) >= 2 ? omp_get_max_threads() : 1;
}

// Makes the threads that wait for work sleep (a passive wait policy), unless the user's environment
// chooses: OMP_WAIT_POLICY, GOMP_SPINCOUNT or KMP_BLOCKTIME set. Spinning threads take the cores that
// other processes, and the late threads of the same team, are waiting for. Called first in main, before
// any OpenMP call: GCC's runtime reads its environment when it loads, before main, so the process then
// starts itself again with the variable set (the same process id, the command line it was started with,
// the same open files); LLVM's runtime reads it at its first parallel loop, so setting it is enough there.
void sleepWhileIdle();
