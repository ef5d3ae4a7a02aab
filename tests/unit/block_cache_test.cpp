// The block cache: least recently used blocks go first, failures are handed back, and threads that share
// it see whole blocks (the ThreadSanitizer build checks its lock).
#include "formats/block_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using formats::BlockCache;

namespace {

// A decoder that makes block i as {i, i, i} and counts its calls per index.
struct CountingDecoder {
  std::vector<std::atomic<int>> calls = std::vector<std::atomic<int>>(16);
  BlockCache::Decoder decoder() {
    return [this](long index, std::vector<float>* out, std::string*) {
      ++calls[index];
      out->assign(3, float(index));
      return true;
    };
  }
};

}  // namespace

TEST(BlockCache, TheLeastRecentlyUsedBlockIsTheOneReplaced) {
  CountingDecoder d;
  BlockCache cache(2);
  std::string error;
  const BlockCache::Decoder decode = d.decoder();
  cache.get(1, decode, &error);
  cache.get(2, decode, &error);
  cache.get(1, decode, &error);  // 1 is now newer than 2
  cache.get(3, decode, &error);  // so 2 goes
  EXPECT_EQ(d.calls[1], 1);
  cache.get(1, decode, &error);
  EXPECT_EQ(d.calls[1], 1) << "the block used last before 3 was replaced";
  cache.get(2, decode, &error);
  EXPECT_EQ(d.calls[2], 2);
  const BlockCache::Block block = cache.get(3, decode, &error);  // 3 was older than 1 and 2 now: made again
  EXPECT_EQ(d.calls[3], 2);
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, std::vector<float>(3, 3.0f));
}

TEST(BlockCache, AFailedDecodeGivesNoBlockAndItsLineAndIsNotKept) {
  BlockCache cache(2);
  int calls = 0;
  const BlockCache::Decoder failing = [&calls](long, std::vector<float>*, std::string* error) {
    ++calls;
    *error = "img_3.png: damaged";
    return false;
  };
  std::string error;
  EXPECT_FALSE(cache.get(3, failing, &error));
  EXPECT_EQ(error, "img_3.png: damaged");
  EXPECT_FALSE(cache.get(3, failing, &error));
  EXPECT_EQ(calls, 2);
}

TEST(BlockCache, ThreadsSharingItEachGetTheirWholeBlock) {
  // More indices than slots, so the threads replace each other's blocks while others read them.
  CountingDecoder d;
  BlockCache cache(3);
  const BlockCache::Decoder decode = d.decoder();
  std::atomic<long> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::string error;
      for (int k = 0; k < 2000; ++k) {
        const long index = (k * 7 + t) % 8;
        const BlockCache::Block block = cache.get(index, decode, &error);
        if (!block || *block != std::vector<float>(3, float(index))) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}
