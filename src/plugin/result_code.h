// The one place where the reason a request failed becomes the code the host
// interface allows: every export ends with it.
#pragma once

#include "failure.h"

int ResultCodeOf(Failure failure);
