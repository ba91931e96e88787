#pragma once
// Font files by face name, through fontconfig: "Times New Roman" comes back as its
// metric-compatible stand-in (Liberation Serif), or any serif face when it is missing.
#include <string>

namespace platform::gfx {

// The file of the face closest to the name, weight (400 normal, 700 bold) and slant; empty
// when no font at all is installed.
std::string FindFontFile(const std::string& face, int weight, bool italic);
// The weight of the face in a font file, on the 100 to 900 scale; 400 when unknown.
int FontFileWeight(const std::string& file);

}  // namespace platform::gfx
