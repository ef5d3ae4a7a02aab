// Saves off the GL thread: queued saves are written by the writer thread in the order queued, each under
// its own number with its line; the key returns while a save is still being written; the bound on the
// bytes waiting makes a key wait for room instead of dropping a save.
#include "app/save_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

// A gate the writers wait at until the test opens it (for at most ten seconds, so a key that wrote the
// save itself fails the test instead of hanging it).
struct Gate {
  std::mutex lock;
  std::condition_variable opened_cv;
  bool opened = false;
  bool waitOpen() {
    std::unique_lock<std::mutex> held(lock);
    return opened_cv.wait_for(held, std::chrono::seconds(10), [&] { return opened; });
  }
  void open() {
    std::lock_guard<std::mutex> held(lock);
    opened = true;
    opened_cv.notify_all();
  }
};

// A save of one file whose writer waits at the gate when given one, then notes `tag` and writes it.
PendingSave taggedSave(const std::string& folder, const std::string& tag, std::vector<std::string>* order,
                       std::mutex* order_lock, Gate* gate, std::atomic<bool>* gate_was_open,
                       std::size_t bytes = 1) {
  PendingSave save;
  save.folder = folder;
  save.bytes = bytes;
  save.items.push_back({"-" + tag + ".txt", [=](const std::string& path, std::string* error) {
                          if (gate) *gate_was_open = gate->waitOpen();
                          {
                            std::lock_guard<std::mutex> held(*order_lock);
                            order->push_back(tag);
                          }
                          std::ofstream(path) << tag;
                          (void)error;
                          return true;
                        }});
  return save;
}

TEST(SaveQueue, SavesAreWrittenOffTheKeyInTheOrderPressed) {
  TempDir dir;
  Gate gate;
  std::atomic<bool> gate_was_open{false};
  std::vector<std::string> order;
  std::mutex order_lock;
  testing::internal::CaptureStdout();
  // The first save's writer waits at the gate: the key must come back while it waits.
  queueSave(taggedSave(dir.path(), "a", &order, &order_lock, &gate, &gate_was_open));
  for (const char* tag : {"b", "c", "d"})
    queueSave(taggedSave(dir.path(), tag, &order, &order_lock, nullptr, nullptr));
  gate.open();
  finishSaves();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(gate_was_open) << "the save was written before the key came back";
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
  const std::string p = dir.path() + "/ltview-";
  EXPECT_EQ(out, "saved " + p + "0001-a.txt\nsaved " + p + "0002-b.txt\nsaved " + p + "0003-c.txt\nsaved " +
                     p + "0004-d.txt\n");
  EXPECT_EQ(readFile(p + "0004-d.txt"), "d");
}

TEST(SaveQueue, AFullQueueMakesTheKeyWaitAndLosesNothing) {
  TempDir dir;
  Gate gate;
  std::atomic<bool> gate_was_open{false}, second_queued{false};
  std::vector<std::string> order;
  std::mutex order_lock;
  testing::internal::CaptureStdout();
  queueSave(taggedSave(dir.path(), "big", &order, &order_lock, &gate, &gate_was_open, kMaxQueuedSaveBytes));
  std::thread key([&] {
    queueSave(taggedSave(dir.path(), "next", &order, &order_lock, nullptr, nullptr, 2));
    second_queued = true;
  });
  // While the first save holds the whole bound, the second key waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(second_queued);
  gate.open();
  key.join();
  finishSaves();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(second_queued);
  EXPECT_EQ(order, (std::vector<std::string>{"big", "next"}));
}

TEST(SaveQueue, AFolderGoneBeforeTheWriteIsOneErrorLine) {
  TempDir dir;
  const std::string gone = dir.at("gone");
  std::vector<std::string> order;
  std::mutex order_lock;
  testing::internal::CaptureStderr();
  queueSave(taggedSave(gone, "x", &order, &order_lock, nullptr, nullptr));
  finishSaves();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ltview: " + gone + ": cannot save here: No such file or directory\n");
  EXPECT_TRUE(order.empty());
}

}  // namespace
