// startup.h - what is set up before the run modes: the random engine's
// seed, the working directory, and the interrupt handler that sets the
// stop flag.
#pragma once

// Reseeds randomEngine from 256 bytes of the system's random source and
// makes the executable's directory the working directory. Throws on
// failure.
void startUp();

// The SIGINT handler: asks the search to stop after its generation.
void onInterrupt(int signal);
