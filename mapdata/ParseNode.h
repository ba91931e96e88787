#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One element of a stage file as the markup reader found it. A node owns its children; releasing
// a node releases its whole subtree, children first.
struct ParseNode {
    // The tag name with every whitespace character removed.
    std::string name;
    // 1 when the content is child elements, 0 when it is one run of text.
    int32_t hasChildren = 0;
    // The text content when hasChildren is 0; empty otherwise.
    std::string value;
    // The child elements in file order, when hasChildren is 1.
    std::vector<std::unique_ptr<ParseNode>> children;
};
