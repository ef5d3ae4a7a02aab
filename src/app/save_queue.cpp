#include "app/save_queue.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/messages.h"

namespace {

// Never destroyed: the writer thread may still wait on it while the process ends.
struct SaveQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<PendingSave> waiting;
  std::size_t bytes = 0;  // of the saves waiting and the one being written
  bool writing = false;
  bool started = false;
};
SaveQueue& queue() {
  static SaveQueue* const q = new SaveQueue;
  return *q;
}

void writeSave(const PendingSave& save) {
  std::vector<std::string> paths;
  std::string error;
  if (!saveNumbered(save.folder, "ltview", save.items, &paths, &error, save.read)) {
    reportLine(error);
    return;
  }
  std::string line = "saved";
  for (const std::string& path : paths) line += " " + path;
  std::printf("%s\n", escapeControls(line).c_str());
  std::fflush(stdout);
}

void writeSaves() {
  SaveQueue& q = queue();
  std::unique_lock<std::mutex> held(q.lock);
  for (;;) {
    q.changed.wait(held, [&] { return !q.waiting.empty(); });
    PendingSave save = std::move(q.waiting.front());
    q.waiting.pop_front();
    q.writing = true;
    held.unlock();
    writeSave(save);
    const std::size_t done = save.bytes;
    save = PendingSave();  // its copies go before the room is given back
    held.lock();
    q.bytes -= done;
    q.writing = false;
    q.changed.notify_all();
  }
}

}  // namespace

void queueSave(PendingSave save) {
  SaveQueue& q = queue();
  std::unique_lock<std::mutex> held(q.lock);
  if (!q.started) {
    try {
      std::thread(writeSaves).detach();
    } catch (const std::system_error&) {
      // No thread to be had (memory ran out): this save is written here and now, as before.
      held.unlock();
      writeSave(save);
      return;
    }
    q.started = true;
    std::atexit(finishSaves);
  }
  // Room for it, unless nothing else is waiting (a save larger than the bound still goes).
  q.changed.wait(held, [&] { return q.bytes == 0 || q.bytes + save.bytes <= kMaxQueuedSaveBytes; });
  q.bytes += save.bytes;
  q.waiting.push_back(std::move(save));
  q.changed.notify_all();
}

void finishSaves() {
  SaveQueue& q = queue();
  std::unique_lock<std::mutex> held(q.lock);
  q.changed.wait(held, [&] { return q.waiting.empty() && !q.writing; });
}
