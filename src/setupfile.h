// setupfile.h - the setup file: one "site id,probe code" row per placed
// probe; sites that no row names hold a Basic probe.
#pragma once

#include <string>

#include "setup.h"

// Reads the setup file against the current site table. Throws on an
// unreadable file, a bad site id, a site not in the table or a bad code.
Setup readSetup(const std::string& path);
