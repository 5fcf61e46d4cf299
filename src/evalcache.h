// evalcache.h - where generation.h still looks for the fast evaluation,
// which lives in optimize/fast/ now.
#pragma once

#include "optimize/fast/evaloffspring.h"
