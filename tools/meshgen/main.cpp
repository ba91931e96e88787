// meshgen RECIPE OUTDIR: writes every mesh the recipe lists under OUTDIR.
#include <exception>
#include <filesystem>
#include <iostream>

#include "tools/common/Recipe.h"
#include "tools/meshgen/Meshes.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: meshgen RECIPE OUTDIR\n";
        return 2;
    }
    try {
        for (const auto& section : assetgen::ReadRecipeFile(argv[1])) {
            // The mesh is named after the output file without its directory and last extension:
            // `models/ship.x` gives `ship`.
            const std::string name = std::filesystem::path(section.output).stem().string();
            // The mesh is generated and encoded before the write starts, so a section that raises
            // writes nothing, but the sections before it have already been written.
            assetgen::WriteOutputFile(std::string(argv[2]) + "/" + section.output,
                                      assetgen::EncodeX(assetgen::GenerateMesh(section), name));
        }
    } catch (const std::exception& e) {
        std::cerr << "meshgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
