// ltscene: writes a light transport data set (mask.txt, TR.txt, TG.txt, TB.txt) for the viewer.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ltscene/presets.h"
#include "ltscene/scene.h"

namespace {

const char* const kUsage =
    "usage: ltscene PRESET DIR [options]\n"
    "\n"
    "Writes mask.txt (4096 lines) and TR.txt, TG.txt, TB.txt (16,777,216 lines each) into DIR, creating\n"
    "it when missing. Line n = i*4096 + o of a channel file is the light camera pixel o receives from\n"
    "projector pixel i; pixel index k = x*64 + y, column x from the left, row y from the top.\n"
    "\n"
    "Presets:\n"
    "  zeros                 mask 1 everywhere, every matrix value 0\n"
    "  identity [--value V]  mask 1, value V (default 1) where o = i, 0 elsewhere\n"
    "  random [--seed S]     mask 1, deterministic non-negative values with realistic digit counts and\n"
    "                        about 10% exact zeros; the same seed (default 1) gives the same bytes\n"
    "  scene                 a projector and a camera looking into a diorama (floor, back wall, red and\n"
    "                        green side walls, a white box and a blue sphere): direct light with shadows\n"
    "                        and one bounce of diffuse interreflection; mask 0 where the projector misses\n"
    "\n"
    "Options:\n"
    "  --value V   the identity preset's diagonal value (a finite number)\n"
    "  --seed S    the random preset's seed (a non-negative integer)\n"
    "  --help      show this text\n"
    "\n"
    "Exit status: 0 written, 1 the files could not be written, 2 bad arguments.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "ltscene: %s (try ltscene --help)\n", message.c_str());
  return 2;
}

bool parseFloat(const char* text, float* value) {
  char* end = nullptr;
  errno = 0;
  float v = std::strtof(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool parseSeed(const char* text, unsigned long long* value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno == ERANGE) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }

  std::string preset, dir;
  bool haveValue = false, haveSeed = false;
  float value = 1.0f;
  unsigned long long seed = 1;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg, text;
      bool inlineValue = false;
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        text = arg.substr(eq + 1);
        inlineValue = true;
      }
      if (name != "--value" && name != "--seed") return usageError("unknown option " + name);
      if (!inlineValue) {
        if (a + 1 >= argc) return usageError(name + " needs a value");
        text = argv[++a];
      }
      if (name == "--value") {
        if (!parseFloat(text.c_str(), &value))
          return usageError("--value needs a finite number, not '" + text + "'");
        haveValue = true;
      } else {
        if (!parseSeed(text.c_str(), &seed))
          return usageError("--seed needs a non-negative integer, not '" + text + "'");
        haveSeed = true;
      }
    } else if (preset.empty()) {
      preset = arg;
    } else if (dir.empty()) {
      dir = arg;
    } else {
      return usageError("unexpected argument '" + arg + "'");
    }
  }
  if (preset.empty()) return usageError("missing PRESET");
  if (preset != "zeros" && preset != "identity" && preset != "random" && preset != "scene")
    return usageError("unknown preset '" + preset + "'");
  if (dir.empty()) return usageError("missing output folder DIR");
  if (haveValue && preset != "identity") return usageError("--value applies only to the identity preset");
  if (haveSeed && preset != "random") return usageError("--seed applies only to the random preset");

  auto start = std::chrono::steady_clock::now();
  ltscene::MaskFn mask = [](int) { return 1.0f; };
  ltscene::ValueFn values;
  if (preset == "zeros") {
    values = [](int, long, long count, float* out) {
      for (long n = 0; n < count; ++n) out[n] = 0.0f;
    };
  } else if (preset == "identity") {
    values = [value](int, long first, long count, float* out) {
      for (long n = 0; n < count; ++n) out[n] = ltscene::identityPresetValue(value, first + n);
    };
  } else if (preset == "scene") {
    auto scene = std::make_shared<ltscene::SceneData>();
    ltscene::computeScene(scene.get());
    mask = [scene](int k) { return scene->mask[k]; };
    values = [scene](int c, long first, long count, float* out) {
      std::copy(scene->T[c].begin() + first, scene->T[c].begin() + first + count, out);
    };
  } else {
    values = [seed](int c, long first, long count, float* out) {
      for (long n = 0; n < count; ++n) out[n] = randomPresetValue(seed, c, first + n);
    };
  }

  std::string error;
  if (!writeDataSet(dir, mask, values, &error)) {
    std::fprintf(stderr, "ltscene: %s\n", error.c_str());
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("ltscene: wrote the %s data set into %s in %.2f s\n", preset.c_str(), dir.c_str(), seconds);
  return 0;
}
