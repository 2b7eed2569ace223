// The answers of the three archive requests. No other values ever leave
// the plug-in.
#pragma once

enum ResultCode : int {
    kOk = 0,
    // Not offered (archive in memory, output to a file), not a LIB archive,
    // or no member matches.
    kNotSupported = -1,
    // Memory cannot be allocated or locked; also an archive without members
    // and a member of size 0, whose movable blocks cannot be locked.
    kOutOfMemory = 4,
    // The archive cannot be opened, a position cannot be reached, or a read
    // delivers fewer bytes than asked.
    kFileError = 6,
};
