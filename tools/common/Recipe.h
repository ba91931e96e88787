#pragma once
// Recipes of the asset generators: `[output path]` opens a section, `key = value` lines give its
// parameters, `#` starts a comment. Sections keep their file order.
#include <array>
#include <map>
#include <string>
#include <vector>

namespace assetgen {

struct RecipeSection {
    std::string output;  // path relative to the data directory, e.g. "Assets/ball.x"
    int line = 0;        // line of the section header, for messages
    std::map<std::string, std::string> values;

    // The text of `key`; raises std::runtime_error when the section lacks it.
    const std::string& Text(const std::string& key) const;
    std::string Text(const std::string& key, const std::string& fallback) const;
    double Number(const std::string& key, double fallback) const;
    int Integer(const std::string& key, int fallback) const;
    // Three numbers "r g b" (or x y z).
    std::array<double, 3> Triple(const std::string& key, std::array<double, 3> fallback) const;
};

// Parses recipe text; raises std::runtime_error naming `origin` and the line of a malformed line.
std::vector<RecipeSection> ParseRecipe(const std::string& text, const std::string& origin);
std::vector<RecipeSection> ReadRecipeFile(const std::string& path);

// Writes `bytes` to `path`, creating its directories; raises std::runtime_error on failure.
void WriteOutputFile(const std::string& path, const std::string& bytes);

}  // namespace assetgen
