/*
 * Parses effect text into techniques, each a list of passes with a vertex and a fragment shader,
 * plus an optional common section. One walk over the lines checks the header, opens sections and
 * copies code lines into the open one. Passes are gathered by number in a side table, since they
 * may come in any order, then checked and copied into their techniques. The caller's result is
 * replaced only when everything holds, so a failed parse leaves it untouched and sets the error
 * text.
 */
#include "platform/gfx/EffectFile.h"

#include <charconv>
#include <map>

namespace platform::gfx {

namespace {

// More passes than this in one technique is taken for a corrupt file.
constexpr int kMaxPasses = 64;

// Carriage returns go too, so section lines match in files with CRLF line ends.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string LineError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// The flags tell a shader section that was opened but left empty from one that never appeared; an
// empty source alone could not.
struct PendingPass {
    EffectShader vertex;
    EffectShader fragment;
    bool hasVertex = false;
    bool hasFragment = false;
};

}  // namespace

const EffectTechnique* EffectFile::Find(std::string_view name) const {
    for (const auto& technique : techniques) {
        if (technique.name == name) {
            return &technique;
        }
    }
    return nullptr;
}

bool ParseEffectFile(std::string_view text, EffectFile& out, std::string& error) {
    EffectFile file;
    // Grows in step with file.techniques, so back() belongs to the technique being read and the
    // same index fits both lists in the final check.
    std::vector<std::map<int, PendingPass>> passes;  // per technique, by pass number
    EffectShader* current = nullptr;                 // where code lines go
    bool sawHeader = false;
    bool sawCommon = false;
    int lineNumber = 0;
    size_t pos = 0;
    // The <= gives a last line without a newline its turn, after which pos is size + 1 and the
    // loop ends. The text "a\n" yields two lines, "a" and an empty one.
    while (pos <= text.size()) {
        const size_t end = text.find('\n', pos);
        const std::string_view raw =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++lineNumber;
        const std::string_view line = Trim(raw);

        if (!sawHeader) {
            if (line.empty() || line.starts_with("//")) {
                continue;
            }
            if (line != "tamo-effect 1") {
                error = LineError(lineNumber, "not an effect file (expected \"tamo-effect 1\")");
                return false;
            }
            sawHeader = true;
            continue;
        }

        // This test comes before code is copied, so a shader line that starts with [ and ends with
        // ] is read as a section too.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view inner = Trim(line.substr(1, line.size() - 2));
            if (inner == "common") {
                if (sawCommon || !file.techniques.empty()) {
                    error = LineError(lineNumber, "[common] must come once, before techniques");
                    return false;
                }
                sawCommon = true;
                file.common.firstLine = lineNumber + 1;
                current = &file.common;
                continue;
            }
            if (inner.starts_with("technique ")) {
                const std::string name(Trim(inner.substr(10)));
                if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
                    error = LineError(lineNumber, "bad technique name");
                    return false;
                }
                if (file.Find(name) != nullptr) {
                    error = LineError(lineNumber, "technique \"" + name + "\" given twice");
                    return false;
                }
                file.techniques.push_back(EffectTechnique{name, {}});
                passes.emplace_back();
                // Until a pass section opens, only blank lines and // lines are accepted.
                current = nullptr;
                continue;
            }
            if (inner.starts_with("pass ")) {
                if (file.techniques.empty()) {
                    error = LineError(lineNumber, "pass outside a technique");
                    return false;
                }
                std::string_view rest = Trim(inner.substr(5));
                int number = -1;
                // Parsing stops at the first character that is not part of the number, and the
                // rest names the stage: "pass 0 vertex" gives 0 and "vertex". A number too large
                // for int is reported through ec.
                const auto [ptr, ec] =
                    std::from_chars(rest.data(), rest.data() + rest.size(), number);
                if (ec != std::errc() || number < 0 || number >= kMaxPasses) {
                    error = LineError(lineNumber, "bad pass number");
                    return false;
                }
                const std::string_view stage = Trim(rest.substr(ptr - rest.data()));
                // The first mention of a number creates its entry; the section for the other
                // shader finds the same one.
                PendingPass& pass = passes.back()[number];
                if (stage == "vertex" && !pass.hasVertex) {
                    pass.hasVertex = true;
                    pass.vertex.firstLine = lineNumber + 1;
                    current = &pass.vertex;
                } else if (stage == "fragment" && !pass.hasFragment) {
                    pass.hasFragment = true;
                    pass.fragment.firstLine = lineNumber + 1;
                    current = &pass.fragment;
                } else if (stage == "vertex" || stage == "fragment") {
                    error = LineError(lineNumber, "shader given twice in one pass");
                    return false;
                } else {
                    error = LineError(lineNumber, "expected \"vertex\" or \"fragment\"");
                    return false;
                }
                continue;
            }
            error = LineError(lineNumber, "unknown section [" + std::string(inner) + "]");
            return false;
        }

        if (current == nullptr) {
            if (line.empty() || line.starts_with("//")) {
                continue;
            }
            error = LineError(lineNumber, "text outside a section");
            return false;
        }
        // The raw line is kept, with its indentation, blanks and comments, so line n of the source
        // is line firstLine + n - 1 of the file.
        current->source.append(raw);
        current->source.push_back('\n');
    }
    if (!sawHeader) {
        error = LineError(1, "not an effect file (expected \"tamo-effect 1\")");
        return false;
    }
    if (file.techniques.empty()) {
        error = "the file holds no technique";
        return false;
    }
    for (size_t t = 0; t < file.techniques.size(); ++t) {
        EffectTechnique& technique = file.techniques[t];
        int expected = 0;
        // The map runs in rising order, so a gap shows at once: with passes 0 and 2, number is 2
        // while expected is 1, and the error names pass 1.
        for (auto& [number, pass] : passes[t]) {
            if (number != expected) {
                error = "technique \"" + technique.name + "\": pass " + std::to_string(expected) +
                        " is missing";
                return false;
            }
            if (!pass.hasVertex || !pass.hasFragment) {
                error = "technique \"" + technique.name + "\": pass " + std::to_string(number) +
                        " needs a vertex and a fragment shader";
                return false;
            }
            technique.passes.push_back(EffectPass{pass.vertex, pass.fragment});
            ++expected;
        }
        // A technique with no pass section has an empty map, which the loop above lets through.
        if (technique.passes.empty()) {
            error = "technique \"" + technique.name + "\" has no pass";
            return false;
        }
    }
    out = std::move(file);
    return true;
}

}  // namespace platform::gfx
