#pragma once

// A memory barrier on every thread of the process at once, for a lock whose frequent side
// must cost nothing: that side orders its own store before its load with a compiler fence
// alone (std::atomic_signal_fence), and the rare side calls processBarrier() between its
// store and its load, which makes each thread's earlier stores visible as if it had run a
// full fence itself.

namespace fab {

// False where the system offers no such barrier; the rare side must then not rely on it.
bool processBarrier();

}  // namespace fab
