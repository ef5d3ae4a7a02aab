#include "transport/datafiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state/state.h"
#include "transport/relight.h"

// Plain line-by-line reader; to be replaced by the chunked parallel loader.
bool parseLine(const char* begin, const char* end, float* value) {
  std::string line(begin, end);
  char* stop = nullptr;
  float v = std::strtof(line.c_str(), &stop);
  if (stop == line.c_str()) return false;
  *value = v;
  return true;
}

bool loadValueFile(const char* path, long count, float* dst, int stride, float* maxValue, std::string* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = std::string(path) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  char line[1000];
  for (long n = 0; n < count; ++n) {
    if (!std::fgets(line, sizeof line, f)) {
      *error = std::string(path) + ": only " + std::to_string(n) + " lines, needs " + std::to_string(count);
      std::fclose(f);
      return false;
    }
    float v;
    if (!parseLine(line, line + std::strlen(line), &v)) {
      *error = std::string(path) + ": line " + std::to_string(n + 1) + ": no number";
      std::fclose(f);
      return false;
    }
    dst[n * stride] = v;
    if (maxValue && *maxValue < v) *maxValue = v;
  }
  std::fclose(f);
  return true;
}

bool loadDataSet(std::string* error) {
  if (!loadValueFile("mask.txt", kPixels, input_mask, 1, nullptr, error)) return false;
  if (!loadValueFile("TR.txt", kElements, T, 3, &maxTvalue, error)) return false;
  if (!loadValueFile("TG.txt", kElements, T + 1, 3, &maxTvalue, error)) return false;
  if (!loadValueFile("TB.txt", kElements, T + 2, 3, &maxTvalue, error)) return false;
  for (long n = 0; n < kMatrixFloats; ++n) outputT[n] = T[n];
  init_input();
  getLout();
  for (int k = 0; k < 256; ++k) RAMP_R[k] = RAMP_G[k] = RAMP_B[k] = (unsigned char)k;
  return true;
}
