// The phosmira program: renders frames through the effect module with the reference host.
#include <iostream>

#include "cli/cli_main.h"

int main(int argc, char** argv) { return phosmira::cli::runCli(argc, argv, std::cout, std::cerr); }
