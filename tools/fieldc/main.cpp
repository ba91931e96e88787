// fieldc: samples the height field of a `.x` mesh at the stage resolution and writes it as the
// binary cache a stage load reads in place of casting the rays.
//
//   fieldc INPUT.x OUTPUT.field
//
// Prints the size of the field; exits with 1 and a message when the mesh cannot be read or the
// cache cannot be written.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "physics/HeightField.h"
#include "physics/HeightFieldCache.h"
#include "platform/gfx/x_mesh_loader.h"

int main(int argc, char** argv) {
    CLI::App app("Writes the height-field cache of a mesh");
    std::string input;
    std::string output;
    app.add_option("input", input, "the .x mesh")->required();
    app.add_option("output", output, "the cache file to write")->required();
    CLI11_PARSE(app, argc, argv);

    try {
        const platform::gfx::MeshData mesh = platform::gfx::LoadXMeshFile(input);
        const HeightField field =
            BuildHeightField(mesh.positions, mesh.faces, kStageSurfaceResolution);
        const uint64_t hash =
            HeightFieldSourceHash(mesh.positions, mesh.faces, kStageSurfaceResolution);
        if (!WriteHeightFieldCache(output, field, hash)) {
            throw std::runtime_error("cannot write " + output);
        }
        std::printf("%s: %u x %u samples\n", output.c_str(), field.width, field.height);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fieldc: %s: %s\n", input.c_str(), error.what());
        return 1;
    }
    return 0;
}
