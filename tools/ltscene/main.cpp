#include <cstdio>
int main() {
  std::fprintf(stderr, "ltscene: not built yet\n");
  return 2;
}
