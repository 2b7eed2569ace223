// Reasons of failure shown by name in the messages of GoogleTest.
#pragma once

#include <ostream>

#include "failure.h"

inline void PrintTo(Failure failure, std::ostream *out)
{
    *out << FailureName(failure);
}
