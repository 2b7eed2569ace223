// Which bytes begin a double-byte character in the system's ANSI code page.
// The table is filled once when the module is loaded and only read after.
#pragma once

#include <stdint.h>

// Sets the lead-byte ranges as pairs of first and last byte, ended by a
// pair of zeros or by `pairs`, the same shape as a code page's
// LeadByte field. No ranges at all means a single-byte code page.
void SetLeadByteRanges(const unsigned char *ranges, int pairs);

// Takes the ranges of code page `codePage` from the system; a page the
// system does not know leaves no lead bytes. False in that case.
bool LoadCodePageLeadBytes(uint32_t codePage);

// Takes the ranges of the system's ANSI code page, once, when the module is
// loaded.
void LoadSystemLeadBytes();

bool IsLeadByte(unsigned char byte);

// The code page whose lead bytes were last loaded: the one names are split
// in, and converted from for the wide requests. kAnsiCodePage until one is
// loaded.
uint32_t LeadByteCodePage();
