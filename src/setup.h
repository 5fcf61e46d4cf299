// setup.h - a placement of probes on the sites.
#pragma once

#include <vector>

#include "probes.h"

// Entry i is the probe on the site at position i of the site table;
// entries from sites.size() on are owned probes that are not placed.
typedef std::vector<ProbeKind> Setup;
