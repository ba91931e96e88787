// soundgen RECIPE OUTDIR: writes every sound the recipe lists under OUTDIR.
#include <exception>
#include <iostream>

#include "tools/common/Recipe.h"
#include "tools/soundgen/Synth.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: soundgen RECIPE OUTDIR\n";
        return 2;
    }
    try {
        // Sections are generated and written one by one, so when one throws, earlier outputs stay
        // on disk and later ones are not made.
        for (const auto& section : assetgen::ReadRecipeFile(argv[1])) {
            // Every kind other than "music" goes to GenerateEffect; a further kind needs its own
            // branch here.
            const std::string bytes = section.Text("kind") == "music"
                                          ? soundgen::GenerateMusic(section)
                                          : soundgen::GenerateEffect(section);
            assetgen::WriteOutputFile(std::string(argv[2]) + "/" + section.output, bytes);
        }
    } catch (const std::exception& e) {
        std::cerr << "soundgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
