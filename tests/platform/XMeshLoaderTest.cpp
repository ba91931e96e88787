/*
 * Checks the reader that turns text .x files into MeshData, from two sides. Meshes generated from
 * recipes are encoded, read back and compared corner by corner, while hand-written texts pin down
 * triangulation, frame transforms, vertex sharing and the refusal of bad input. ExpectConsistent
 * states the rules a returned mesh must keep, and most tests run it before they index into the
 * arrays. Input that cannot give such a mesh has to end in a MeshLoadError.
 */
#include "platform/gfx/x_mesh_loader.h"

#include <array>
#include <cmath>
#include <random>

#include "tests/platform/AssetTestFiles.h"
#include "tools/meshgen/Meshes.h"

using platform::gfx::LoadXMeshFile;
using platform::gfx::MeshData;
using platform::gfx::MeshLoadError;
using platform::gfx::ReadXMesh;

// The importer library leaks the partial scene it built when it gives up on a malformed file;
// that memory is not ours to free, so the leak checker is told to ignore the library.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libassimp.so\n";
}

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Builds only the first mesh of the recipe; at(0) throws if the recipe describes none.
assetgen::GenMesh MeshFromRecipe(const std::string& recipe) {
    return assetgen::GenerateMesh(assetgen::ParseRecipe(recipe, "test").at(0));
}

// What every loaded mesh must satisfy, whatever the file said.
void ExpectConsistent(const MeshData& m) {
    // A failed ASSERT leaves only this helper, not the test that called it, so callers still check
    // the sizes they rely on.
    ASSERT_EQ(m.faceSubsets.size(), m.faces.size());
    // Normals and texture coordinates run parallel to the positions and share their index: there
    // is one per vertex or none at all.
    EXPECT_TRUE(m.normals.empty() || m.normals.size() == m.positions.size());
    EXPECT_TRUE(m.texCoords.empty() || m.texCoords.size() == m.positions.size());
    for (const auto& f : m.faces) {
        for (const uint32_t i : f) {
            ASSERT_LT(i, m.positions.size());
        }
    }
    for (const uint32_t s : m.faceSubsets) {
        // A subset is an index into materials, so a mesh with faces needs at least one material,
        // even when its file has no material list.
        ASSERT_LT(s, m.materials.size());
    }
}

}  // namespace

// Faces come back grouped by material, each group in file order, with each corner's position,
// normal and texture coordinate as written, so the winding is the file's.
void ExpectSameMesh(const assetgen::GenMesh& written, const MeshData& loaded, double tolerance) {
    ExpectConsistent(loaded);
    ASSERT_EQ(loaded.faces.size(), written.faces.size());
    ASSERT_FALSE(loaded.normals.empty());
    ASSERT_FALSE(loaded.texCoords.empty());
    // next walks the loaded faces while the two loops visit the written ones by material and then
    // by file order. If written faces 0, 1 and 2 have materials 1, 0 and 1, the loaded order is 1,
    // 0, 2 with subsets 0, 1, 1.
    size_t next = 0;
    for (uint32_t material = 0; material < written.materials.size(); ++material) {
        for (size_t f = 0; f < written.faces.size(); ++f) {
            if (written.faceMaterials[f] != material) {
                continue;
            }
            ASSERT_LT(next, loaded.faces.size());
            EXPECT_EQ(loaded.faceSubsets[next], material);
            for (int k = 0; k < 3; ++k) {
                // The loader may number vertices differently from the written mesh, so corners are
                // compared through each side's own index and never by index value.
                const uint32_t w = written.faces[f][static_cast<size_t>(k)];
                const uint32_t l = loaded.faces[next][static_cast<size_t>(k)];
                for (int c = 0; c < 3; ++c) {
                    ASSERT_NEAR(loaded.positions[l][static_cast<size_t>(c)],
                                written.positions[w][static_cast<size_t>(c)], tolerance)
                        << "face " << f << " corner " << k;
                    ASSERT_NEAR(loaded.normals[l][static_cast<size_t>(c)],
                                written.normals[w][static_cast<size_t>(c)], 1e-4)
                        << "face " << f << " corner " << k;
                }
                for (int c = 0; c < 2; ++c) {
                    ASSERT_NEAR(loaded.texCoords[l][static_cast<size_t>(c)],
                                written.texCoords[w][static_cast<size_t>(c)], tolerance)
                        << "face " << f << " corner " << k;
                }
            }
            ++next;
        }
    }
}

TEST(XMeshLoader, WrittenMeshesReadBackWithTheirPositionsWindingAndSubsets) {
    // The slab has two materials, the cube faces in six directions: together they show any
    // mirrored axis, flipped v or reversed winding.
    for (const char* recipe :
         {"[slab.x]\nkind = hexslab\nradius = 1\nthickness = 0.2\ncolour = 0.2 0.4 0.6\n"
          "power = 12\nspecular = 0.5 0.25 0.125\ntexture = tex.dds\nrim_colour = 0.9 0.1 0.3\n",
          "[cube.x]\nkind = cube\nsize = 1\n"}) {
        SCOPED_TRACE(recipe);
        const assetgen::GenMesh written = MeshFromRecipe(recipe);
        const MeshData loaded = ReadXMesh(Bytes(assetgen::EncodeX(written, "m")));
        ExpectSameMesh(written, loaded, 1e-5);
        // Fatal, because the loop below indexes both lists with the written count.
        ASSERT_EQ(loaded.materials.size(), written.materials.size());
        for (size_t i = 0; i < written.materials.size(); ++i) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(loaded.materials[i].diffuse[static_cast<size_t>(c)],
                            written.materials[i].diffuse[static_cast<size_t>(c)], 1e-6);
            }
            EXPECT_NEAR(loaded.materials[i].power, written.materials[i].power, 1e-6);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(loaded.materials[i].specular[static_cast<size_t>(c)],
                            written.materials[i].specular[static_cast<size_t>(c)], 1e-6);
            }
            EXPECT_EQ(loaded.materials[i].textureFile, written.materials[i].textureFile);
        }
    }
}

TEST(XMeshLoader, HandWrittenFileIsTriangulatedAndPlacedByItsFrames) {
    // One quad and one triangle in a frame moved by (10, 20, 30); a second material.
    const std::string file = R"(xof 0303txt 0032
Frame Root {
 FrameTransformMatrix {
  1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,10.0,20.0,30.0,1.0;;
 }
 Mesh quad {
  5;
  0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;, 0.5;2.0;0.0;;
  2;
  4;0,3,2,1;, 3;3,4,2;;
  MeshTextureCoords { 5; 0.0;1.0;, 1.0;1.0;, 1.0;0.0;, 0.0;0.0;, 0.5;0.0;; }
  MeshMaterialList { 2; 2; 1, 0;;
   Material { 1.0;0.0;0.0;1.0;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
   Material { 0.0;1.0;0.0;1.0;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { "grass.dds"; } }
  }
 }
}
)";
    // The material list reads 1, 0: the quad, though first in the file, uses the second material
    // and the triangle the first.
    const MeshData m = ReadXMesh(Bytes(file));
    ExpectConsistent(m);
    ASSERT_EQ(m.faces.size(), 3u);  // the quad becomes two triangles
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[1].textureFile, "grass.dds");
    EXPECT_FLOAT_EQ(m.materials[1].diffuse[1], 1.0f);
    int subset0 = 0, subset1 = 0;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const auto& p0 = m.positions[m.faces[f][0]];
        const auto& p1 = m.positions[m.faces[f][1]];
        const auto& p2 = m.positions[m.faces[f][2]];
        // Every corner is translated by the frame.
        for (const auto* p : {&p0, &p1, &p2}) {
            // The vertices are written with x from 0 to 1, y from 0 to 2 and z at 0, so the shift
            // by (10, 20, 30) puts x in 10 to 11, y at 20 or more and z at 30.
            EXPECT_GE((*p)[0], 10.0f);
            EXPECT_LE((*p)[0], 11.0f);
            EXPECT_GE((*p)[1], 20.0f);
            EXPECT_FLOAT_EQ((*p)[2], 30.0f);
        }
        // Both faces are wound clockwise seen from -z, as written: the z of the face normal
        // cross(p1 - p0, p2 - p0) is negative.
        const float nz = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
        EXPECT_LT(nz, 0) << "face " << f;
        (m.faceSubsets[f] == 0 ? subset0 : subset1)++;
    }
    EXPECT_EQ(subset0, 1);  // the triangle
    EXPECT_EQ(subset1, 2);  // the quad
    // The triangle's apex keeps its texture coordinate (0.5, 0): v is not flipped.
    bool apexSeen = false;
    for (size_t i = 0; i < m.positions.size(); ++i) {
        // The apex is written at y = 2 and moved by 20. No other vertex reaches 22, and the sum is
        // exact as a float, so == finds it.
        if (m.positions[i][1] == 22.0f) {
            apexSeen = true;
            EXPECT_FLOAT_EQ(m.texCoords[i][0], 0.5f);
            EXPECT_FLOAT_EQ(m.texCoords[i][1], 0.0f);
        }
    }
    // Without this the test would also pass when no vertex matched and the coordinates were never
    // looked at.
    EXPECT_TRUE(apexSeen);
}

TEST(XMeshLoader, PolygonsBecomeFansFromTheirFirstCornerInFileOrder) {
    // Five vertices with distinct x; the apex (x = 4) lies off the plane of the others, so a
    // different diagonal would give a different surface.
    const std::string vertices =
        "5; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 2.0;1.0;0.0;, 3.0;1.0;0.0;, 4.0;0.5;1.0;;";
    // The x of each vertex equals its number in the file, so the expected corners can be written
    // as vertex numbers. A face with n corners gives n - 2 triangles that all start at its first
    // corner: 4,0,1,2,3 becomes (4,0,1), (4,1,2) and (4,2,3).
    struct Case {
        const char* face;
        std::vector<std::array<int, 3>> fan;  // expected triangles, as x of their corners
    };
    const std::vector<Case> cases = {
        {"3;2,0,1;", {{2, 0, 1}}},
        {"4;3,0,1,2;", {{3, 0, 1}, {3, 1, 2}}},
        {"5;0,1,2,3,4;", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {"5;4,0,1,2,3;", {{4, 0, 1}, {4, 1, 2}, {4, 2, 3}}},
    };
    for (const Case& c : cases) {
        // Each face string ends with one semicolon; the one added here makes the pair that closes
        // the face list.
        const std::string file =
            "xof 0303txt 0032\nMesh m { " + vertices + " 1; " + c.face + "; }\n";
        const MeshData m = ReadXMesh(Bytes(file));
        ExpectConsistent(m);
        ASSERT_EQ(m.faces.size(), c.fan.size()) << c.face;
        for (size_t f = 0; f < c.fan.size(); ++f) {
            for (size_t k = 0; k < 3; ++k) {
                // The values are small whole numbers, which floats hold exactly, so plain equality
                // will do.
                EXPECT_EQ(m.positions[m.faces[f][k]][0], static_cast<float>(c.fan[f][k]))
                    << c.face << " triangle " << f << " corner " << k;
            }
        }
    }
}

TEST(XMeshLoader, NormalsStayFiniteUnderAFrameThatFlattensItsMesh) {
    // The frame scales z by 0: the mesh collapses onto a plane and its matrix has no inverse.
    const std::string file = R"(xof 0303txt 0032
Frame Flat {
 FrameTransformMatrix {
  2.0,0.0,0.0,0.0,0.0,2.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,1.0;;
 }
 Mesh tri {
  3;
  0.0;0.0;1.0;, 1.0;0.0;1.0;, 0.0;1.0;1.0;;
  1;
  3;0,2,1;;
  MeshNormals { 3; 1.0;0.0;0.0;, 0.0;1.0;0.0;, 0.0;0.0;1.0;; 1; 3;0,2,1;; }
 }
}
)";
    // Normals are usually transformed by the inverse transpose of the matrix. With a determinant
    // of 0 that means dividing by zero, which would leave infinities or NaNs in the mesh.
    const MeshData m = ReadXMesh(Bytes(file));
    ExpectConsistent(m);
    ASSERT_EQ(m.normals.size(), 3u);
    for (const auto& n : m.normals) {
        for (const float c : n) {
            EXPECT_TRUE(std::isfinite(c));
        }
    }
    for (const auto& p : m.positions) {
        // z is written as 1 and scaled by 0, which shows that the frame was applied and not
        // dropped because it has no inverse.
        EXPECT_EQ(p[2], 0.0f);
    }
}

TEST(XMeshLoader, CornersShareAVertexOnlyWhenEveryValueIsEqual) {
    struct Case {
        const char* what;
        std::string body;  // vertices, faces and texture coordinates of one mesh
        std::vector<std::array<float, 3>> positions;
        std::vector<std::array<float, 2>> texCoords;
        std::vector<std::array<uint32_t, 3>> faces;
    };
    // In the first case the corners 0, 2, 1 become vertices 0, 1, 2. Of the second face's corners
    // 3, 4, 5, the first is new and becomes 3, the next equals written vertex 1 and reuses 2, and
    // the last becomes 4, which gives the faces (0,1,2) and (3,2,4). In the second case written
    // vertex 3 has the position of vertex 1 but another texture coordinate, so it gets number 3 of
    // its own.
    const std::vector<Case> cases = {
        {"a repeat joins, -0 joins 0, a vertex 1e-7 from another stays where it was written",
         "6; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;, 0.0000001;0.0;0.0;, 1.0;-0.0;0.0;, "
         "0.0;-1.0;0.0;; 2; 3;0,2,1;, 3;3,4,5;;\n"
         "MeshTextureCoords { 6; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;, 0.0;0.0;, 1.0;0.0;, 0.0;1.0;; }",
         {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1e-7f, 0, 0}, {0, -1, 0}},
         {{0, 0}, {0, 1}, {1, 0}, {0, 0}, {0, 1}},
         {{0, 1, 2}, {3, 2, 4}}},
        {"the same position with its own texture coordinate stays apart",
         "4; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;; 2; 3;0,2,1;, 3;3,2,0;;\n"
         "MeshTextureCoords { 4; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;, 0.5;0.5;; }",
         {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}},
         {{0, 0}, {0, 1}, {1, 0}, {0.5f, 0.5f}},
         {{0, 1, 2}, {3, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MeshData m = ReadXMesh(Bytes("xof 0303txt 0032\nMesh m {\n" + c.body + "\n}\n"));
        ExpectConsistent(m);
        // Vertices are numbered in the order their first corner occurs.
        EXPECT_EQ(m.faces, c.faces);
        EXPECT_EQ(m.texCoords, c.texCoords);
        ASSERT_EQ(m.positions.size(), c.positions.size());
        for (size_t i = 0; i < c.positions.size(); ++i) {
            for (size_t k = 0; k < 3; ++k) {
                // The comparison allows a few units in the last place and treats -0 as 0, yet it
                // still tells 1e-7 from 0. A vertex snapped onto its neighbour would therefore
                // fail.
                EXPECT_FLOAT_EQ(m.positions[i][k], c.positions[i][k]) << "vertex " << i;
            }
        }
    }
}

TEST(XMeshLoader, CommentsStringsAndTemplatesHideNoCountAndNoneIsHiddenByThem) {
    // Templates, GUIDs, comments and strings that hold braces and huge numbers: none of them is a
    // count. The same decorations in front of a real huge count still let it be found.
    const std::string decorations = R"(template Mesh {
 <3D82AB44-62DA-11CF-AB39-0020AF71E433>
 DWORD nVertices; array Vector vertices[nVertices]; [...]
}
// Mesh fake { 999999999999; }
# MeshTextureCoords { 888888888888; }
)";
    // The tail starts right after the vertex count, so the same text can follow both a true count
    // and a huge one.
    const std::string tail = R"(
 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;
 1;
 3;0,2,1;;
 MeshMaterialList { 1; 1; 0;;
  Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;
   TextureFilename { "odd { 77777777777; } name.dds"; } }
 }
}
)";
    // The comment between the brace and the count holds a number too, and that number must not be
    // taken for the count.
    const MeshData good =
        ReadXMesh(Bytes("xof 0303txt 0032\n" + decorations + "Mesh m { // 3 vertices\n 3;" + tail));
    ExpectConsistent(good);
    EXPECT_EQ(good.faces.size(), 1u);
    ASSERT_EQ(good.materials.size(), 1u);
    // Braces and digits inside the quotes belong to the name and must come back unchanged.
    EXPECT_EQ(good.materials[0].textureFile, "odd { 77777777777; } name.dds");
    // Only the count differs from the file accepted above, so it alone causes the refusal.
    EXPECT_THROW(ReadXMesh(Bytes("xof 0303txt 0032\n" + decorations +
                                 "Mesh m { // 3 vertices\n 999999999;" + tail)),
                 MeshLoadError);
}

namespace {

// A complete mesh with one triangle, used as the good file beside the broken ones in the tests
// below.
const char* const kSmallMesh = R"(xof 0303txt 0032
Mesh tri {
 3;
 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;
 1;
 3;0,2,1;;
}
)";

}  // namespace

TEST(XMeshLoader, BadFilesFailCleanly) {
    struct Case {
        const char* what;
        std::string text;
    };
    // A count far larger than the text can back up has to be refused as such: a failed allocation
    // would throw another type, which EXPECT_THROW does not accept. 4000000000 fits an unsigned
    // 32-bit integer but not a signed one, and the negative counts cover the opposite end.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"header only", "xof 0303txt 0032"},
        {"not an x file", "solid cube\nfacet normal 0 0 1\n"},
        {"garbage after the header", "xof 0303txt 0032\n{{{{ ;;;; }}}}\n"},
        {"no mesh", "xof 0303txt 0032\nFrame Empty {\n}\n"},
        {"index past the vertices",
         "xof 0303txt 0032\nMesh m { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, "
         "0.0;1.0;0.0;; 1; 3;0,1,7;; }\n"},
        {"fewer vertices than declared",
         "xof 0303txt 0032\nMesh m { 9; 0.0;0.0;0.0;, "
         "1.0;0.0;0.0;; 1; 3;0,1,2;; }\n"},
        {"huge vertex count",
         "xof 0303txt 0032\nMesh m { 999999999; 0.0;0.0;0.0;; 1; 3;0,0,0;; }\n"},
        {"negative face count",
         "xof 0303txt 0032\nMesh m { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, "
         "0.0;1.0;0.0;; -1; 3;0,1,2;; }\n"},
        {"material index past the list",
         "xof 0303txt 0032\nMesh m { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;;\n"
         " MeshMaterialList { 1; 1; 5;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; "
         "0.0;0.0;0.0;; } } }\n"},
        {"binary form", std::string("xof 0303bin 0032") + std::string(40, '\x01')},
        {"compressed form", std::string("xof 0303tzip0032") + std::string(40, '\x07')},
        {"negative face index count",
         "xof 0303txt 0032\nMesh m { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, "
         "0.0;1.0;0.0;; 1; -3;0,1,2;; }\n"},
        {"huge normal count",
         "xof 0303txt 0032\nMesh m { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, "
         "0.0;1.0;0.0;; 1; 3;0,1,2;; MeshNormals { 4000000000; 0.0;0.0;1.0;; "
         "1; 3;0,0,0;; } }\n"},
        {"huge texture coordinate count",
         "xof 0303txt 0032\nMesh m { 3; 0.0;0.0;0.0;, "
         "1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; "
         "MeshTextureCoords { 77777777; 0.0;0.0;; } }\n"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(ReadXMesh(Bytes(c.text)), MeshLoadError) << c.what;
    }
    // A reader that refused everything would pass the loop above, so one good file has to load.
    ASSERT_NO_THROW(ReadXMesh(Bytes(kSmallMesh)));
}

TEST(XMeshLoader, TruncatedAndCorruptedFilesNeverYieldABrokenMesh) {
    const std::string good = assetgen::EncodeX(MeshFromRecipe("[c.x]\nkind = cube\n"), "c");
    int rejected = 0;
    // Cuts the text after 0, 7, 14 and so on characters. A cut close to the end may still leave a
    // whole mesh, so both outcomes are accepted, but a mesh that is returned must be consistent.
    for (size_t size = 0; size < good.size(); size += 7) {
        try {
            ExpectConsistent(ReadXMesh(Bytes(good.substr(0, size))));
        } catch (const MeshLoadError&) {
            ++rejected;
        }
    }
    // The cut at 0 leaves an empty text, which is refused, so a count of zero would mean that
    // errors no longer arrive as MeshLoadError.
    EXPECT_GT(rejected, 0);
    // The fixed seed makes every run damage the same places, so a failure can be repeated.
    std::mt19937 random(777);
    // Digits, separators and braces make up the structure of the format, so the edits alter
    // counts, indices and nesting rather than just adding foreign characters.
    const std::string alphabet = "0123456789;,.-{} \n";
    for (int round = 0; round < 300; ++round) {
        std::string text = good;
        for (int e = 0; e < 3; ++e) {
            // The first 16 characters, the length of "xof 0303txt 0032", stay untouched. A damaged
            // header would be refused early and the body would never be read.
            text[16 + random() % (text.size() - 16)] = alphabet[random() % alphabet.size()];
        }
        // Loading and MeshLoadError are both fine here; an exception of another type would escape
        // and fail the test.
        try {
            ExpectConsistent(ReadXMesh(Bytes(text)));
        } catch (const MeshLoadError&) {
        }
    }
}

TEST(XMeshLoader, MissingFilesNameTheirPath) {
    ScratchFolder dir;
    try {
        LoadXMeshFile(dir / "none.x");
        // Without this line a load that returned normally would skip the handler and pass.
        FAIL() << "a missing file loaded";
    } catch (const MeshLoadError& e) {
        EXPECT_NE(std::string(e.what()).find("none.x"), std::string::npos);
    }
    EXPECT_THROW(LoadXMeshFile(dir / ""), MeshLoadError);
    // A real file in the same folder loads, so the refusals above are due to the paths asked for.
    WriteText(dir / "tri.x", kSmallMesh);
    EXPECT_EQ(LoadXMeshFile(dir / "tri.x").faces.size(), 1u);
}
