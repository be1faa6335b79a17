/*
 * Hands the arguments, program name included, and a GTK shell to run_program.
 */
#include <string>
#include <vector>

#include "main/startup.h"
#include "platform/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return zv::run_program(args, zv::platform::make_gtk_shell());
}
