// q8ctl's bash completion, written from its CLI11 application: the commands, each command's
// options (with the program's own, which may follow a command), and file names for an option's
// value or an argument, so that the completion changes with the options.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace q8::cli {

// A script for bash's `complete -F`, completing the program `name`.
std::string BashCompletion(const CLI::App& app, const std::string& name);

}  // namespace q8::cli
