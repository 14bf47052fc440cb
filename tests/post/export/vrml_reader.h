// A small reader of the VRML 2.0 text the scene writer produces, for the
// tests: nodes with DEF/USE, fields holding numbers, strings, booleans or
// nodes, lists in brackets, comments. Parse checks what a viewer relies
// on: balanced braces, a USE only after its DEF, and in every indexed set
// the coordinate and colour indices inside their lists with each face or
// line ended by -1.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vrmltest {

// Reads VRML text into a tree of nodes that tests can query. Parse resets the reader, tests the
// header, then descends through ParseNode, ParseValue and ParseItem, which share one cursor into a
// private copy of the text; the lowest helpers skip separators and cut out words. Once the whole
// text is read, CheckSets walks the finished tree. Failures travel up as false or null, with the
// message kept in one place. Queries such as All return plain pointers into the tree, so they hold
// only until the next Parse or the end of the reader.
struct Node;

// The contents of one field, sorted by kind. Order is kept within a kind but not between kinds: a
// list mixing numbers and strings would lose how they interleave.
struct Value {
  std::vector<double> numbers;
  std::vector<std::string> words;  // strings (without quotes) and TRUE/FALSE
  std::vector<std::shared_ptr<Node>> nodes;
  // Kept as a name and not resolved: a field given by USE has no entry in nodes, so Child returns
  // null for it.
  std::string use;  // the name of a USE
};

struct Node {
  std::string type;
  std::string def;
  std::vector<std::pair<std::string, Value>> fields;

  const Value* Field(const std::string& name) const {
    for (const auto& [n, v] : fields)
      if (n == name) return &v;
    return nullptr;
  }
  const Node* Child(const std::string& name) const {
    const Value* v = Field(name);
    return v != nullptr && !v->nodes.empty() ? v->nodes.front().get() : nullptr;
  }
  // A missing field and an empty list both give an empty vector; use Field to tell them apart.
  std::vector<double> Numbers(const std::string& name) const {
    const Value* v = Field(name);
    return v != nullptr ? v->numbers : std::vector<double>();
  }
};

class Reader {
 public:
  // Parses `text`; false with error() set when it is not a scene.
  bool Parse(const std::string& text) {
    text_ = text;
    pos_ = 0;
    roots_.clear();
    defs_.clear();
    error_.clear();
    if (text_.rfind("#VRML V2.0 utf8", 0) != 0) return Fail("no VRML 2.0 header");
    // Skipping before the test lets trailing blanks and comments end the loop instead of being
    // taken for another node. The header line itself starts with '#', so it passes as a comment.
    while (Skip(), pos_ < text_.size()) {
      auto node = ParseNode();
      if (!node) return false;
      roots_.push_back(node);
    }
    for (const auto& root : roots_)
      if (!CheckSets(*root)) return false;
    return true;
  }
  const std::string& error() const { return error_; }
  const std::vector<std::shared_ptr<Node>>& roots() const { return roots_; }

  // Every node of `type`, depth first in file order.
  std::vector<const Node*> All(const std::string& type) const {
    std::vector<const Node*> out;
    for (const auto& root : roots_) Collect(*root, type, &out);
    return out;
  }
  // The points of every Coordinate node.
  size_t CoordinatePoints() const {
    size_t n = 0;
    for (const Node* c : All("Coordinate")) n += c->Numbers("point").size() / 3;
    return n;
  }

 private:
  static void Collect(const Node& node, const std::string& type, std::vector<const Node*>* out) {
    if (node.type == type) out->push_back(&node);
    for (const auto& [name, value] : node.fields)
      for (const auto& child : value.nodes) Collect(*child, type, out);
  }

  bool Fail(const std::string& message) {
    // The first message wins, so the innermost cause survives while callers unwind.
    if (error_.empty()) error_ = message + " at byte " + std::to_string(pos_);
    return false;
  }
  // Commas count as blanks, as VRML has it, so "0 0 0,1 0 0" reads as six numbers. Quoted text is
  // read by String, which leaves '#' and ',' inside it alone.
  void Skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
        ++pos_;
      } else {
        break;
      }
    }
  }
  // Stops in front of a delimiter without consuming it, and returns an empty word when it already
  // stands on one. Callers treat an empty word as an error or as the end of a value, which keeps
  // their loops from standing still.
  std::string Word() {
    Skip();
    const size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '{' || c == '}' || c == '[' || c == ']' ||
          c == '"' || c == '#')
        break;
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  char Peek() {
    Skip();
    // The end of the text reads as '\0', which differs from both closing brackets; loops waiting
    // for one must therefore test pos_ themselves.
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  static bool IsNumber(const std::string& w) {
    if (w.empty()) return false;
    char* end = nullptr;
    std::strtod(w.c_str(), &end);
    return end == w.c_str() + w.size();
  }
  bool String(std::string* out) {
    ++pos_;  // the opening quote
    out->clear();
    while (pos_ < text_.size() && text_[pos_] != '"') {
      // Drops the backslash and keeps the character after it, so an escaped quote does not end the
      // string.
      if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
      *out += text_[pos_++];
    }
    if (pos_ >= text_.size()) return Fail("unterminated string");
    ++pos_;
    return true;
  }

  std::shared_ptr<Node> ParseNode() {
    std::string word = Word();
    std::string def;
    if (word == "DEF") {
      def = Word();
      word = Word();
    }
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) {
      Fail("node type expected, got '" + word + "'");
      return nullptr;
    }
    auto node = std::make_shared<Node>();
    node->type = word;
    node->def = def;
    if (Peek() != '{') {
      Fail("'{' expected after " + word);
      return nullptr;
    }
    ++pos_;
    while (Peek() != '}') {
      if (pos_ >= text_.size()) {
        Fail("unclosed " + word);
        return nullptr;
      }
      const std::string field = Word();
      if (field.empty() || !std::isalpha(static_cast<unsigned char>(field[0]))) {
        Fail("field name expected in " + word + ", got '" + field + "'");
        return nullptr;
      }
      Value value;
      if (!ParseValue(&value)) return nullptr;
      node->fields.emplace_back(field, std::move(value));
    }
    ++pos_;
    // The name is registered only after the closing brace, so a USE inside the node it names
    // fails. A repeated DEF replaces the earlier one for later USEs.
    if (!def.empty()) defs_[def] = node;
    return node;
  }

  // One value: a node, a USE, a bracketed list, or scalars up to the next
  // field name or closing brace.
  bool ParseValue(Value* v) {
    const char c = Peek();
    if (c == '[') {
      ++pos_;
      while (Peek() != ']') {
        if (pos_ >= text_.size()) return Fail("unclosed list");
        if (!ParseItem(v, true)) return false;
      }
      ++pos_;
      return true;
    }
    // Looks one word ahead and steps back, because the branches below read that word again
    // themselves.
    const size_t save = pos_;
    const std::string w = Word();
    pos_ = save;
    if (w == "USE") {
      Word();
      v->use = Word();
      if (defs_.count(v->use) == 0) return Fail("USE " + v->use + " before its DEF");
      return true;
    }
    // A capital first letter means a node type here, as in "coord Coordinate {"; TRUE and FALSE
    // are the exceptions.
    if (w == "DEF" || (!w.empty() && std::isupper(static_cast<unsigned char>(w[0])) && w != "TRUE" && w != "FALSE"))
      return ParseItem(v, false);
    bool any = false;
    while (true) {
      const char p = Peek();
      if (p == '"') {
        std::string s;
        if (!String(&s)) return false;
        v->words.push_back(s);
        any = true;
        continue;
      }
      // Scalars have no end mark, so the loop reads until a word is neither number nor boolean and
      // then gives it back. In "solid FALSE coord", FALSE is stored and the cursor returns to
      // "coord", the next field name.
      const size_t at = pos_;
      const std::string next = Word();
      if (IsNumber(next)) {
        v->numbers.push_back(std::strtod(next.c_str(), nullptr));
        any = true;
      } else if (next == "TRUE" || next == "FALSE") {
        v->words.push_back(next);
        any = true;
      } else {
        pos_ = at;
        break;
      }
    }
    return any ? true : Fail("value expected");
  }
  bool ParseItem(Value* v, bool inList) {
    const char c = Peek();
    if (c == '"') {
      std::string s;
      if (!String(&s)) return false;
      v->words.push_back(s);
      return true;
    }
    const size_t at = pos_;
    const std::string w = Word();
    if (IsNumber(w)) {
      v->numbers.push_back(std::strtod(w.c_str(), nullptr));
      return true;
    }
    if (inList && (w == "TRUE" || w == "FALSE")) {
      v->words.push_back(w);
      return true;
    }
    pos_ = at;
    auto node = ParseNode();
    if (!node) return false;
    v->nodes.push_back(node);
    return true;
  }

  // The indices of every indexed set inside its lists.
  bool CheckSets(const Node& node) {
    if (node.type == "IndexedFaceSet" || node.type == "IndexedLineSet") {
      const Node* coord = node.Child("coord");
      // Without a coord node there are zero points, so an index other than -1 fails, while an
      // empty coordIndex still passes.
      const size_t points = coord != nullptr ? coord->Numbers("point").size() / 3 : 0;
      if (coord != nullptr && coord->Numbers("point").size() % 3 != 0) return Fail("point list not in triples");
      const std::vector<double> index = node.Numbers("coordIndex");
      // `open` counts the indices since the last -1 and `elements` the closed faces or lines. For
      // [0 1 2 -1 3 4 5 -1] over 6 points, open climbs to 3 twice and falls back to 0, and
      // elements ends at 2.
      size_t open = 0, elements = 0;
      for (double i : index) {
        if (i == -1) {
          if (open == 0) return Fail("empty element in coordIndex");
          open = 0;
          ++elements;
        } else if (i < 0 || i >= static_cast<double>(points)) {
          return Fail("coordIndex " + std::to_string(i) + " outside " + std::to_string(points) + " points");
        } else {
          ++open;
        }
      }
      if (open != 0) return Fail("coordIndex not ended by -1");
      if (const Node* color = node.Child("color")) {
        const size_t colours = color->Numbers("color").size() / 3;
        const std::vector<double> colourIndex = node.Numbers("colorIndex");
        for (double i : colourIndex)
          if (i < 0 || i >= static_cast<double>(colours)) return Fail("colorIndex outside the colours");
        // Colours are counted per face or line, not per vertex: two faces need two entries. An
        // empty colorIndex is accepted.
        if (!colourIndex.empty() && colourIndex.size() != elements) return Fail("one colour index per element");
      }
    }
    for (const auto& [name, value] : node.fields)
      for (const auto& child : value.nodes)
        if (!CheckSets(*child)) return false;
    return true;
  }

  std::string text_;
  size_t pos_ = 0;
  std::vector<std::shared_ptr<Node>> roots_;
  std::map<std::string, std::shared_ptr<Node>> defs_;
  std::string error_;
};

}  // namespace vrmltest
