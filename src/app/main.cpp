/*
 * Prints the version and exits when any argument is exactly --version; otherwise runs the program
 * on a GTK shell and returns its status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "build_settings.h"
#include "app/startup.h"
#include "platform/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (const auto& a : args) {
    if (a == "--version") {
      std::printf("Zelvo Studio %s\n", zv::build::version);
      return 0;
    }
  }
  return zv::run_program(args, zv::platform::make_gtk_shell());
}
