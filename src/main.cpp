// main.cpp - entry point of veinplot, the probe placement optimizer.
#include <exception>
#include <iostream>

#include "modes.h"
#include "streams.h"

int main(int argc, char* argv[]) {
    try {
        return runVeinplot(argc, argv);
    } catch (const std::exception& e) {
        errorStream() << e.what() << std::endl;
    } catch (...) {
        errorStream() << "unknown error" << std::endl;
    }
    std::cout.flush();
    return 1;
}
