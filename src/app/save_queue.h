// Saves written off the GL thread. The 's' key gathers a save on the GL thread (the pictures copied as they
// are on screen) and hands it to one writer thread, which writes the saves one after another in the order
// of the presses, each under the next free number, and prints each save's line once its files are in
// place. Encoding and the disk never hold up the event loop, unless the saves waiting hold more than
// kMaxQueuedSaveBytes: then the key waits for room, so that nothing is lost and memory stays bounded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "transport/save_files.h"

constexpr std::size_t kMaxQueuedSaveBytes = std::size_t(256) << 20;

// One save as the writer gets it: its folder and files, and the bytes its writers hold (for the bound).
struct PendingSave {
  std::string folder;
  std::vector<SaveItem> items;
  std::size_t bytes = 0;
  FilesRead read;  // the files the run reads, which no save may replace
};

// Queues the save behind those pending; it prints "saved FILE..." on standard output when written, or one
// error line on standard error.
void queueSave(PendingSave save);
// Waits until every queued save is written and its line printed. 'q' calls it before the buffers go, and
// it runs at exit too.
void finishSaves();
