// zopra-cli (and zopra-cli-media): the Zopra engine without its window.
#include <span>

#include "Commands.h"

int main(int argc, char** argv) { return zopra::cli::Main(std::span<char*>(argv, size_t(argc))); }
