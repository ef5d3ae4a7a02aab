#include "transport/relight_worker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "state/state.h"
#include "transport/dual.h"
#include "transport/relight.h"

namespace {

// One relight as queued: its light copied, T and the sizes as they were when it was asked for.
struct Job {
  std::vector<float> light;
  const float* t = nullptr;
  int n_in = 0, n_out = 0;
};

constexpr int kPictures = 2;

// What the GL thread and the worker share. Never destroyed: the worker, never joined, may still wait on it
// when the process ends.
struct Shared {
  std::mutex mutex;
  std::condition_variable wake, idle;
  bool started = false;
  bool held = false;
  std::optional<Job> queued[kPictures];
  bool running = false;
  int running_picture = 0;
  // Set when the running relight is superseded or stopped: its sum ends early and its image is dropped.
  std::atomic<bool> cancel{false};
  // The running relight's products summed so far, which its sum counts, of `products` (set under the lock
  // as it starts): how far it has gone, for the frame's bar.
  std::atomic<long> summed{0};
  long products = 0;
  std::optional<WholeRelight> done[kPictures];
  std::function<void()> start_hook;  // a test's, set while the worker is idle
};
Shared& shared = *new Shared;

int off_thread_choice = -1;

void runJob(int picture, const Job& job, std::vector<float>* image) {
  if (picture == int(WholePicture::kOutput)) {
    image->resize(3 * std::size_t(job.n_out));
    relightSum(job.t, job.light.data(), image->data(), job.n_in, job.n_out, &shared.cancel, &shared.summed);
  } else {
    image->resize(3 * std::size_t(job.n_in));
    dualSum(job.t, job.light.data(), image->data(), job.n_in, job.n_out, &shared.cancel, &shared.summed);
  }
}

void workerLoop() {
  std::unique_lock<std::mutex> lock(shared.mutex);
  for (;;) {
    shared.wake.wait(lock, [] { return !shared.held && (shared.queued[0] || shared.queued[1]); });
    const int picture = shared.queued[0] ? 0 : 1;
    Job job = std::move(*shared.queued[picture]);
    shared.queued[picture].reset();
    shared.running = true;
    shared.running_picture = picture;
    shared.cancel = false;
    shared.summed = 0;
    shared.products = 3L * job.n_in * job.n_out;
    const std::function<void()> hook = shared.start_hook;
    lock.unlock();
    if (hook) hook();
    // The sums run on a team of this thread's own, beside whatever team the GL thread starts meanwhile;
    // either team's size leaves the bits as they are.
    std::vector<float> image;
    runJob(picture, job, &image);
    lock.lock();
    shared.running = false;
    if (!shared.cancel) shared.done[picture] = WholeRelight{std::move(job.light), std::move(image)};
    shared.idle.notify_all();
  }
}

bool busy() { return shared.running || shared.queued[0] || shared.queued[1]; }

}  // namespace

bool wholeRelightOffThread() {
  if (off_thread_choice >= 0) return off_thread_choice == 1;
  return matrixFloats() > kWholeRelightAtOnceFloats;
}

void setWholeRelightOffThreadForTest(int choice) { off_thread_choice = choice; }

void startWholeRelight(WholePicture picture, const float* light) {
  const int k = int(picture);
  Job job;
  const long floats = picture == WholePicture::kOutput ? imageFloatsIn() : imageFloatsOut();
  job.light.assign(light, light + floats);
  job.t = T, job.n_in = N_in, job.n_out = N_out;
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (!shared.started) {
    // The thread is never joined: it may still wait when the window system ends the process.
    std::thread(workerLoop).detach();
    shared.started = true;
  }
  shared.done[k].reset();
  shared.queued[k] = std::move(job);
  if (shared.running && shared.running_picture == k) shared.cancel = true;
  shared.wake.notify_one();
}

bool takeWholeRelight(WholePicture picture, WholeRelight* done) {
  std::lock_guard<std::mutex> lock(shared.mutex);
  std::optional<WholeRelight>& finished = shared.done[int(picture)];
  if (!finished) return false;
  *done = std::move(*finished);
  finished.reset();
  return true;
}

bool wholeRelightPending() {
  std::lock_guard<std::mutex> lock(shared.mutex);
  return busy() || shared.done[0] || shared.done[1];
}

bool wholeRelightBusy(double* fraction) {
  std::lock_guard<std::mutex> lock(shared.mutex);
  *fraction =
      shared.running && shared.products > 0
          ? std::min(1.0, double(shared.summed.load(std::memory_order_relaxed)) / double(shared.products))
          : 0.0;
  return busy();
}

bool wholeRelightFinished() {
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.done[0] || shared.done[1];
}

void waitForWholeRelights() {
  std::unique_lock<std::mutex> lock(shared.mutex);
  shared.idle.wait(lock, [] { return !busy(); });
}

void stopWholeRelights() {
  std::unique_lock<std::mutex> lock(shared.mutex);
  for (std::optional<Job>& job : shared.queued) job.reset();
  if (shared.running) shared.cancel = true;
  shared.idle.wait(lock, [] { return !shared.running; });
  for (std::optional<WholeRelight>& done : shared.done) done.reset();
}

void holdWholeRelightsForTest(bool hold) {
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.held = hold;
  shared.wake.notify_one();
}

void setWholeRelightStartHookForTest(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.start_hook = std::move(hook);
}
