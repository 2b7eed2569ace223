// What a plug-in's result code means for the request that gave it, in words
// a person can act on.
#pragma once

#include <string>

enum class Request { List, Lookup, Fetch };

// "code 6: ..." — the code with its meaning for this request.
std::string DescribeResult(Request request, int code);
