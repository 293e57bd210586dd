// The template tool on its own, so that the demonstration template can be built before
// (and without) the full command-line program.
#include <iostream>
#include <string>
#include <vector>

#include "TemplateCommand.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kavrinprt::TemplateCommand(args, std::cout, std::cerr);
}
