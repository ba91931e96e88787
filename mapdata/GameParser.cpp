#include "mapdata/GameParser.h"

#include "core/GameException.h"

namespace {

constexpr const char* kPlace = "GameParser::RecursiveParse";

// The five whitespace characters of the markup: space, line feed, carriage return, tab and
// vertical tab.
bool IsWhitespace(int c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

[[noreturn]] void EndOfInput() {
    throw GameException{"Stage markup ends before its element is closed", kPlace};
}

// One character; running out of input here means the element is incomplete.
char Get(std::istream& in) {
    const auto c = in.get();
    if (c == std::istream::traits_type::eof()) {
        EndOfInput();
    }
    return static_cast<char>(c);
}

// The next character without consuming it, or eof.
int Peek(std::istream& in) {
    return in.peek();
}

// Consumes whitespace and leaves the first other character (or the end) unread.
void SkipWhitespace(std::istream& in) {
    while (IsWhitespace(Peek(in))) {
        in.get();
    }
}

// Keeps the count of open elements for the duration of one element's read.
class DepthGuard {
  public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    int& depth_;
};

}  // namespace

bool GameParser::RecursiveParse(std::istream& in, ParseNode& node) {
    // Anything before the next '<' (stray text between siblings) is dropped.
    SkipWhitespace(in);
    while (Peek(in) != '<') {
        Get(in);
    }
    const std::istream::pos_type tagStart = in.tellg();
    Get(in);
    SkipWhitespace(in);

    if (Peek(in) == '/') {
        // A closing tag: the enclosing element's children end here. Leave the stream at its '<'
        // so that the enclosing call reads the closing tag itself.
        in.clear();
        in.seekg(tagStart);
        if (!in) {
            throw GameException{"Stage markup stream cannot step back to a closing tag", kPlace};
        }
        return true;
    }

    // The tag name; whitespace anywhere inside the tag is dropped.
    std::string name;
    for (char c = Get(in); c != '>'; c = Get(in)) {
        name += c;
        SkipWhitespace(in);
    }
    node.name = name;

    DepthGuard guard(depth_);
    if (depth_ > kMaxDepth) {
        throw GameException{"Stage markup elements are nested too deeply", kPlace};
    }

    SkipWhitespace(in);
    const int next = Peek(in);
    if (next == std::istream::traits_type::eof()) {
        EndOfInput();
    }
    if (next == '<') {
        node.hasChildren = 1;
        for (;;) {
            auto child = std::make_unique<ParseNode>();
            if (RecursiveParse(in, *child)) {
                break;  // the closing tag of this element; the empty child is dropped
            }
            node.children.push_back(std::move(child));
        }
    } else {
        // Text content: everything up to the next '<', trailing whitespace included.
        node.hasChildren = 0;
        while (Peek(in) != '<') {
            node.value += Get(in);
        }
    }

    // The closing tag; text before its '<' is skipped, and '<', '/', '>' and whitespace inside it
    // are not part of its name.
    SkipWhitespace(in);
    while (Get(in) != '<') {
    }
    SkipWhitespace(in);
    std::string closingName;
    for (char c = Get(in); c != '>'; c = Get(in)) {
        if (c != '<' && c != '/') {
            closingName += c;
        }
        SkipWhitespace(in);
    }

    if (closingName != node.name) {
        throw GameException{
            "End Parameter Sequence name does not match Starting Parameter Sequence name", kPlace};
    }
    return false;
}
