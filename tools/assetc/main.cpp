// assetc: compiles a `.x` mesh into the files the build writes beside it for the game to read.
//
//   assetc tree INPUT.x OUTPUT.tree    the solid collision tree of a closed mesh, and its binary
//                                      copy OUTPUT.treebin
//   assetc field INPUT.x OUTPUT.field  the height field sampled at the stage resolution
//   assetc mesh INPUT.x OUTPUT.mesh    the mesh itself in binary, read in place of the text
//
// Prints a line about what it wrote; exits with 1 and a message when the mesh cannot be read, is
// not closed (tree), or the output cannot be written. Every output is written beside its target
// and renamed, so a failed run never leaves half a file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "physics/CollisionTree.h"
#include "physics/CollisionTreeBuilder.h"
#include "physics/CollisionTreeCache.h"
#include "physics/HeightField.h"
#include "physics/HeightFieldCache.h"
#include "platform/gfx/MeshCache.h"
#include "platform/gfx/x_mesh_loader.h"

namespace {

void WriteTree(const std::string& input, const std::string& output) {
    const platform::gfx::MeshData mesh = platform::gfx::LoadXMeshFile(input);
    const auto tree = BuildCollisionTree(mesh.positions, mesh.faces);
    std::ostringstream text;
    WriteCollisionTree(text, *tree);
    // The binary copy holds the tree the text reads back as, and names the text's hash.
    std::istringstream readBack(text.str());
    const auto read = ReadCollisionTree(readBack);
    const std::string partial = output + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << text.str();
        if (!out) {
            throw std::runtime_error("cannot write " + partial);
        }
    }
    const std::filesystem::path binary = CollisionTreeBinaryPath(output);
    if (!WriteCollisionTreeBinary(binary, *read, CollisionTreeSourceHash(text.str()))) {
        throw std::runtime_error("cannot write " + binary.string());
    }
    std::filesystem::rename(partial, output);
    std::printf("%s: %zu faces, %d nodes, depth %d\n", output.c_str(), mesh.faces.size(),
                CountCollisionTreeNodes(tree.get()), CollisionTreeDepth(tree.get()));
}

void WriteField(const std::string& input, const std::string& output) {
    const platform::gfx::MeshData mesh = platform::gfx::LoadXMeshFile(input);
    const HeightField field = BuildHeightField(mesh.positions, mesh.faces, kStageSurfaceResolution);
    const uint64_t hash =
        HeightFieldSourceHash(mesh.positions, mesh.faces, kStageSurfaceResolution);
    if (!WriteHeightFieldCache(output, field, hash)) {
        throw std::runtime_error("cannot write " + output);
    }
    std::printf("%s: %u x %u samples\n", output.c_str(), field.width, field.height);
}

void WriteMesh(const std::string& input, const std::string& output) {
    const std::vector<uint8_t> source = platform::gfx::ReadMeshFileBytes(input);
    const platform::gfx::MeshData mesh = platform::gfx::ReadXMeshNamed(source, input);
    if (!platform::gfx::WriteMeshCache(output, mesh, platform::gfx::MeshSourceHash(source))) {
        throw std::runtime_error("cannot write " + output);
    }
    std::printf("%s: %zu vertices, %zu faces\n", output.c_str(), mesh.positions.size(),
                mesh.faces.size());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Compiles a mesh into the files the game reads beside it");
    app.require_subcommand(1);
    std::string input;
    std::string output;
    const auto files = [&](CLI::App* command) {
        command->add_option("input", input, "the .x mesh")->required();
        command->add_option("output", output, "the file to write")->required();
    };
    CLI::App* tree = app.add_subcommand("tree", "the solid collision tree of a closed mesh");
    CLI::App* field = app.add_subcommand("field", "the height field at the stage resolution");
    CLI::App* mesh = app.add_subcommand("mesh", "the mesh in binary, read in place of the text");
    files(tree);
    files(field);
    files(mesh);
    CLI11_PARSE(app, argc, argv);

    try {
        if (tree->parsed()) {
            WriteTree(input, output);
        } else if (field->parsed()) {
            WriteField(input, output);
        } else {
            WriteMesh(input, output);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "assetc: %s: %s\n", input.c_str(), error.what());
        return 1;
    }
    return 0;
}
