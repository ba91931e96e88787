#pragma once
// Our effect file format: named techniques of numbered passes, each pass a GLSL vertex and
// fragment shader. A text file:
//
//   tamo-effect 1
//   [common]                     GLSL put before every shader (uniforms, helpers); optional
//   [technique Plastic_Toon]     a technique; its passes follow
//   [pass 0 vertex]              GLSL of pass 0's vertex shader
//   [pass 0 fragment]            GLSL of pass 0's fragment shader
//
// A section header is a line that starts with '[' and ends with ']'. Outside sections only
// blank lines and lines starting with "//" may appear. Every technique has passes 0 to n-1, each
// with both shaders. Shaders omit #version; the device puts its own first, with a #line so that
// compiler messages name lines of this file.
#include <string>
#include <string_view>
#include <vector>

namespace platform::gfx {

struct EffectShader {
    std::string source;
    int firstLine = 0;  // line of the file where the source starts
};

struct EffectPass {
    EffectShader vertex;
    EffectShader fragment;
};

struct EffectTechnique {
    std::string name;
    std::vector<EffectPass> passes;
};

struct EffectFile {
    EffectShader common;
    std::vector<EffectTechnique> techniques;
    const EffectTechnique* Find(std::string_view name) const;
};

// Parses the text; false with a message naming the line when it is not a valid effect file.
bool ParseEffectFile(std::string_view text, EffectFile& out, std::string& error);

}  // namespace platform::gfx
