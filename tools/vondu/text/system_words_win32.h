// Why a system call failed, in a reader's words: the same words as the
// native vondu's where the cause is the same, and the system's own
// message otherwise, never a bare number.
#pragma once

#include <windows.h>

#include <string>

std::string SystemErrorWords(DWORD code);
