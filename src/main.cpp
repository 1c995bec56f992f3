#include "relvyn/relvyn.h"

int main(int argc, char** argv) { return relvyn::run(argc, argv); }
