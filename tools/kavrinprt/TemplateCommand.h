#pragma once
// "kavrinprt template pack|unpack|info": authoring and inspecting print template files.
#include <ostream>
#include <string>
#include <vector>

namespace kavrinprt {

// args: the words after "template". Returns the exit code (0 success, 1 failure, 2 usage).
int TemplateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kavrinprt
