// Writes seed inputs for the walk fuzzer from the archive model: good model
// archives of every shape and each kind of damage done to them, so that a
// fuzzing run starts from deep, shared and damaged trees rather than from
// nothing. Usage: model_seed_writer FOLDER [COUNT]
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "archive_damage.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FOLDER [COUNT]\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    unsigned long count = argc > 2 ? strtoul(argv[2], nullptr, 10) : 200;
    model::CodePage page = model::SingleByteCodePage();
    for (unsigned long seed = 1; seed <= count; ++seed) {
        model::Tree tree = model::DrawTree(seed);
        std::string name = folder + "/model-" + std::to_string(seed);
        FILE *out = fopen(name.c_str(), "wb");
        if (out == nullptr) {
            perror(name.c_str());
            return 1;
        }
        fwrite(tree.file.data(), 1, tree.file.size(), out);
        fclose(out);
        model::Damage damage = static_cast<model::Damage>(seed % model::kDamageKinds);
        model::Damaged damaged = model::DamageTree(seed, damage, page);
        name = folder + "/damaged-" + std::to_string(seed);
        out = fopen(name.c_str(), "wb");
        if (out == nullptr) {
            perror(name.c_str());
            return 1;
        }
        fwrite(damaged.file.data(), 1, damaged.file.size(), out);
        fclose(out);
    }
    return 0;
}
