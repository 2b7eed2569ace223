// Turns a member name from an archive, which nobody vouches for, into a
// path relative to the output folder, or refuses it. A '\' or '/' makes a
// subfolder; a name that could reach outside the folder or open a device is
// refused: absolute names, drive letters and other ':' uses, '..' parts,
// reserved device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9 and COM or LPT
// with a superscript 1, 2 or 3, with or without an extension), characters
// that Windows forbids in file names, and parts ending in a dot or space,
// which Windows would silently change.
// The scan is double-byte aware: in code page 932 the second byte of a
// character may be 0x5C, the code of '\', and is not a separator then.
#pragma once

#include <string>
#include <vector>

// True with the folder and file parts in `parts`; false with the reason in
// `reason`.
bool SafeMemberPath(const std::string &name, std::vector<std::string> *parts, std::string *reason);
