#pragma once
// The application: start-up, the frame procedures and shutdown live here so tests can call them.
#include <string_view>

namespace relvyn {

// The product's name in large ASCII letters: a line break, then six lines of 48 characters, each
// followed by a line break.
std::string_view banner();

// Runs the program with its command line; returns the process exit code.
int run(int argc, char** argv);

}  // namespace relvyn
