// treec: compiles a closed `.x` mesh into a solid collision-tree file.
//
//   treec INPUT.x OUTPUT.tree
//
// Prints the size of the tree; exits with 1 and a message when the mesh cannot be read or is not
// closed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "physics/CollisionTree.h"
#include "physics/CollisionTreeBuilder.h"
#include "platform/gfx/x_mesh_loader.h"

int main(int argc, char** argv) {
    CLI::App app("Compiles a closed mesh into a solid collision tree");
    std::string input;
    std::string output;
    app.add_option("input", input, "the .x mesh")->required();
    app.add_option("output", output, "the tree file to write")->required();
    CLI11_PARSE(app, argc, argv);

    try {
        const platform::gfx::MeshData mesh = platform::gfx::LoadXMeshFile(input);
        const auto tree = BuildCollisionTree(mesh.positions, mesh.faces);
        // Written beside the target and renamed, so a failed run never leaves half a tree.
        const std::string partial = output + ".partial";
        {
            std::ofstream out(partial, std::ios::trunc);
            WriteCollisionTree(out, *tree);
            if (!out) {
                throw std::runtime_error("cannot write " + partial);
            }
        }
        std::filesystem::rename(partial, output);
        std::printf("%s: %zu faces, %d nodes, depth %d\n", output.c_str(), mesh.faces.size(),
                    CountCollisionTreeNodes(tree.get()), CollisionTreeDepth(tree.get()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "treec: %s: %s\n", input.c_str(), error.what());
        return 1;
    }
    return 0;
}
