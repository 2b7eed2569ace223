// The answers of the three archive requests. No other values ever leave
// the plug-in; why a request failed is kept inside it and becomes one of
// these only at the export.
#pragma once

enum ResultCode : int {
    kOk = 0,
    // Not offered (archive in memory, output to a file), not a LIB archive,
    // or no member matches.
    kNotSupported = -1,
    // Memory cannot be allocated or locked; also an archive without members
    // and a member of size 0, whose movable blocks cannot be locked.
    kOutOfMemory = 4,
    // The archive cannot be read as a whole: it cannot be opened, a position
    // cannot be reached, a read delivers fewer bytes than asked, or its
    // nesting loops back on itself or goes too deep.
    kArchiveUnreadable = 6,
};
