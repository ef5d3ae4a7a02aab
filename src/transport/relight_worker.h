// Whole relights off the calling thread: a relight of the whole picture that takes longer than a frame runs
// on one worker thread, into an image of its own, while the frames go on.
//
// The caller (the GL thread) queues a relight with a copy of its light and later takes the finished image
// and copies it in itself, so every picture has one writer. A relight queued while another of the same
// picture is queued or running supersedes it: the older one is cancelled and its image never handed out,
// so the image taken is always the newest one asked for. The sums are relightSum's and dualSum's, so the
// image has the bits of a relight at once.
#pragma once

#include <functional>
#include <vector>

// Which picture a whole relight makes: the output (relightSum of a masked input pattern, 3·N_in floats) or
// the dual image (dualSum of a camera light, 3·N_out floats).
enum class WholePicture { kOutput = 0, kDual = 1 };

// A finished whole relight: the light it was summed from and its picture.
struct WholeRelight {
  std::vector<float> light;
  std::vector<float> image;
};

// Floats of T a relight at once may stream: about half a frame at memory speed here, the rest of the frame
// left for drawing. A 64 × 64 → 64 × 64 colour matrix (50 million) stays under it.
constexpr long kWholeRelightAtOnceFloats = 1L << 26;
// True when a whole relight of the current matrix runs on the worker: T holds more than
// kWholeRelightAtOnceFloats floats, unless a test chose.
bool wholeRelightOffThread();
// A test's choice of path: 1 always on the worker, 0 always at once, -1 by the matrix size again.
void setWholeRelightOffThreadForTest(int choice);

// Queues the whole relight of `light` into `picture`'s image, of T at the current grid sizes; a relight of
// the same picture still queued, running or not yet taken is superseded.
void startWholeRelight(WholePicture picture, const float* light);
// Moves the finished relight of `picture` into *done: false while none is ready. Only the newest relight
// asked for is ever handed out.
bool takeWholeRelight(WholePicture picture, WholeRelight* done);
// True while a relight is queued or running, or finished and not yet taken.
bool wholeRelightPending();
// True while a relight is queued or running, with *fraction the share of the running one done so far (0
// while none runs yet): what the frame's bar shows.
bool wholeRelightBusy(double* fraction);
// True when a finished relight waits to be taken.
bool wholeRelightFinished();
// Waits until no relight is queued or running; the finished ones stay to be taken. A test's hold must be let
// go first.
void waitForWholeRelights();
// Cancels what is queued and running, waits until the worker has let go of T and forgets every result:
// before T or the pictures are freed or change size.
void stopWholeRelights();
// A test's latch: while held, the worker starts no relight, so a test can draw frames while one is pending.
void holdWholeRelightsForTest(bool hold);
// A test's hook, called on the worker as each relight begins, outside the lock: a test that blocks in it
// acts while a relight runs. An empty function removes it.
void setWholeRelightStartHookForTest(std::function<void()> hook);
