/*
 * Reads the recipes the generators work from and writes their results. ParseRecipe splits the text
 * into sections of raw strings and checks only the syntax; the getters of RecipeSection convert a
 * value when it is asked for, so a bad number surfaces then and not during parsing. Both kinds of
 * error are raised as std::runtime_error.
 */
#include "tools/common/Recipe.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace assetgen {
namespace {

// Strips a carriage return too, so files with Windows line ends parse alike. Text of blanks alone
// becomes empty.
std::string Trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return {};
    }
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// Reports the line of the section header, since the lines of single keys are not kept.
[[noreturn]] void Fail(const RecipeSection& section, const std::string& key,
                       const std::string& what) {
    throw std::runtime_error("[" + section.output + "] (line " + std::to_string(section.line) +
                             "): " + key + " " + what);
}

}  // namespace

// The reference points into `values`, so it is good only while the section lives and keeps the
// key.
const std::string& RecipeSection::Text(const std::string& key) const {
    const auto it = values.find(key);
    if (it == values.end()) {
        Fail(*this, key, "is missing");
    }
    return it->second;
}

std::string RecipeSection::Text(const std::string& key, const std::string& fallback) const {
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

double RecipeSection::Number(const std::string& key, double fallback) const {
    const auto it = values.find(key);
    if (it == values.end()) {
        return fallback;
    }
    std::istringstream in(it->second);
    double value = 0;
    std::string rest;
    // The second read has to fail: "1.5 x" leaves "x" and is refused. An empty value is an error
    // as well, because the fallback serves only a missing key.
    if (!(in >> value) || (in >> rest)) {
        Fail(*this, key, "is not a number: \"" + it->second + "\"");
    }
    return value;
}

int RecipeSection::Integer(const std::string& key, int fallback) const {
    const double value = Number(key, fallback);
    // 2.5 casts to 2, differs and is refused; 3.0 passes as 3.
    if (value != static_cast<double>(static_cast<int>(value))) {
        Fail(*this, key, "is not an integer");
    }
    return static_cast<int>(value);
}

std::array<double, 3> RecipeSection::Triple(const std::string& key,
                                            std::array<double, 3> fallback) const {
    const auto it = values.find(key);
    if (it == values.end()) {
        return fallback;
    }
    std::istringstream in(it->second);
    std::array<double, 3> value{};
    std::string rest;
    if (!(in >> value[0] >> value[1] >> value[2]) || (in >> rest)) {
        Fail(*this, key, "is not three numbers: \"" + it->second + "\"");
    }
    return value;
}

std::vector<RecipeSection> ParseRecipe(const std::string& text, const std::string& origin) {
    std::vector<RecipeSection> sections;
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        // The comment goes first, so a value cannot contain '#'. Without one, find gives npos and
        // substr keeps the whole line.
        const std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) {
            continue;
        }
        const auto where = origin + ":" + std::to_string(lineNumber) + ": ";
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) {
                throw std::runtime_error(where + "malformed section header");
            }
            sections.push_back({Trim(line.substr(1, line.size() - 2)), lineNumber, {}});
            continue;
        }
        // Only the first '=' splits the line; later ones belong to the value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            throw std::runtime_error(where + "expected key = value");
        }
        if (sections.empty()) {
            throw std::runtime_error(where + "value outside a section");
        }
        const std::string key = Trim(line.substr(0, eq));
        // emplace leaves an existing key alone and reports false, so a repeat within a section is
        // an error and not a silent override.
        if (key.empty() || !sections.back().values.emplace(key, Trim(line.substr(eq + 1))).second) {
            throw std::runtime_error(where + "empty or repeated key \"" + key + "\"");
        }
    }
    return sections;
}

std::vector<RecipeSection> ReadRecipeFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open recipe \"" + path + "\"");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseRecipe(text.str(), path);
}

void WriteOutputFile(const std::string& path, const std::string& bytes) {
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path());
    }
    // Written beside the target and renamed, so an interrupted build never leaves half a file.
    const std::string temporary = path + ".part";
    {
        // Binary mode keeps the bytes as given. The inner block closes the stream before the
        // rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write \"" + temporary + "\"");
        }
    }
    std::filesystem::rename(temporary, target);
}

}  // namespace assetgen
