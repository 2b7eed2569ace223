// The bits of the `flag` argument that the archive requests look at. The
// host interface gives them; every other bit is ignored.
#pragma once

// The archive is in memory: the path argument points at its bytes and the
// size argument counts them. A listing and a lookup read the directory
// there; a member's bytes are fetched only from a file, since from memory
// the host hands over the member's bytes alone.
constexpr unsigned kArchiveInMemory = 0x1;

// Member lookup: compare names with the ASCII letters A-Z folded to a-z.
constexpr unsigned kIgnoreCase = 0x80;

// Member extraction: hand the bytes over in a movable memory block, the
// only output offered. Clear, the host asks for a file in a folder.
constexpr unsigned kOutputToMemory = 0x100;
