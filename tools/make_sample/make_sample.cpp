// Writes the built-in sample LIB archive to the file named on the command
// line. Portable C++: the demo builds it with the machine's own compiler.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "sample_archive.h"

int main(int argc, char **argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr,
                "usage: make_sample FILE.lib\n"
                "Writes the Vondu sample archive (nested archives, a shared nested\n"
                "archive, Shift-JIS names, small BMP, GIF and PNG pictures) to FILE.lib.\n");
        return 2;
    }
    const sample::Bytes archive = sample::SampleArchive();
    FILE *out = fopen(argv[1], "wb");
    if (out == nullptr) {
        fprintf(stderr, "make_sample: cannot create %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    size_t written = fwrite(archive.data(), 1, archive.size(), out);
    if (fclose(out) != 0 || written != archive.size()) {
        fprintf(stderr, "make_sample: cannot write %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    printf("wrote %s (%zu bytes, %zu members when flattened)\n", argv[1], archive.size(),
           sample::SampleMembers().size());
    return 0;
}
