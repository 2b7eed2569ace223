// Tells pictures by their first bytes, never by their names: archives from
// old systems often carry names that say nothing or say the wrong thing.
#pragma once

#include <string>
#include <vector>

struct ImageKind {
    const char *label;     // "BMP", "PNG", "JPEG", "GIF"; null when not a picture
    const char *mediaType; // for a data: URI
};

ImageKind ImageKindOf(const std::vector<unsigned char> &bytes);

std::string Base64(const std::vector<unsigned char> &bytes);
