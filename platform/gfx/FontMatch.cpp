/*
 * Asks fontconfig for the installed font nearest to a name, weight and slant, and converts between
 * OpenType weights and fontconfig's own scale. FindFontFile looks up the requested face first and
 * a generic serif only when that gives no usable file. FontFileWeight goes the other way and reads
 * the weight out of a font file.
 */
#include "platform/gfx/FontMatch.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace platform::gfx {

namespace {

std::string Match(const std::string& face, int weight, bool italic) {
    if (FcInit() == FcFalse) {
        return {};
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face.c_str()));
    if (pattern == nullptr) {
        return {};
    }
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // FcFontMatch expects a pattern that has been through both substitutions: configuration rules
    // first, then defaults for what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        // The string belongs to match, so it is copied before match is destroyed.
        file = reinterpret_cast<const char*>(path);
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    std::error_code error;
    // The error_code overload reports a missing file as false instead of throwing.
    return std::filesystem::is_regular_file(file, error) ? file : std::string();
}

}  // namespace

std::string FindFontFile(const std::string& face, int weight, bool italic) {
    std::string file = Match(face, weight, italic);
    if (file.empty()) {
        file = Match("serif", weight, italic);
    }
    return file;
}

int FontFileWeight(const std::string& file) {
    int weight = 400;
    FcPattern* pattern =
        FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, nullptr);
    if (pattern == nullptr) {
        return weight;
    }
    int fcWeight = 0;
    if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &fcWeight) == FcResultMatch) {
        weight = FcWeightToOpenType(fcWeight);
    }
    FcPatternDestroy(pattern);
    return weight;
}

}  // namespace platform::gfx
