// texgen RECIPE OUTDIR: writes every texture the recipe lists under OUTDIR.
#include <exception>
#include <iostream>

#include "tools/common/Recipe.h"
#include "tools/texgen/Textures.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: texgen RECIPE OUTDIR\n";
        return 2;
    }
    try {
        // The first exception ends the run, so files from earlier sections stay on disk.
        for (const auto& section : assetgen::ReadRecipeFile(argv[1])) {
            // The texture is generated before the write call starts, so a section that fails to
            // generate leaves its output file untouched.
            assetgen::WriteOutputFile(std::string(argv[2]) + "/" + section.output,
                                      assetgen::GenerateTexture(section));
        }
    } catch (const std::exception& e) {
        std::cerr << "texgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
