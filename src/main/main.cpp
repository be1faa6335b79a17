#include <cstdio>
#include <cstring>

#include "build_settings.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Zelvo Studio %s\n", zv::build::version);
      return 0;
    }
  }
  std::printf("Zelvo Studio %s\n", zv::build::version);
  std::printf("The window shell is not part of this build yet; nothing else to start.\n");
  return 0;
}
