// A small JSON5-tolerant reader for the tests, as lenient as hosts' readers:
// comments, trailing commas, single-quoted strings, unquoted keys and a
// leading '+' are taken; members keep their order. None on malformed text.
#pragma once

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OruJson5 {

// Turns JSON5-like text into a tree of values that owns its strings and children. Parse builds a
// Reader over the text, and ReadValue calls itself for members and items while one shared position
// moves forward. Failure at any depth passes up as false and ends as a null result, so callers
// never get a partial tree.
struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  // Returns the first match, so with a repeated key the earlier member wins, though both stay in
  // the list. The pointer refers into this value and lasts only as long as its members are left
  // alone.
  const Value* Get(const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& m : members) keys.push_back(m.first);
    return keys;
  }
};

class Reader {
public:
  explicit Reader(const std::string& source) : s(source) {}

  // The whole text must be used up: after one value only spaces and comments may follow, so "{} x"
  // gives null.
  std::unique_ptr<Value> Parse() {
    auto v = std::make_unique<Value>();
    if (!ReadValue(*v)) return nullptr;
    Skip();
    return at == s.size() ? std::move(v) : nullptr;
  }

private:
  // Loops because a comment may be followed by more spaces or another comment.
  void Skip() {
    for (;;) {
      while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
      if (s.compare(at, 2, "//") == 0) {
        while (at < s.size() && s[at] != '\n') ++at;
      } else if (s.compare(at, 2, "/*") == 0) {
        const size_t end = s.find("*/", at + 2);
        at = end == std::string::npos ? s.size() : end + 2;
      } else {
        return;
      }
    }
  }
  // Moves past spaces and comments even when the character does not match, but takes the character
  // only on a match.
  bool Eat(char c) {
    Skip();
    if (at < s.size() && s[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Expects the position on the opening quote and leaves it behind the closing one. Only the same
  // kind of quote ends the string, so "it's" needs no escape.
  bool ReadString(std::string& out) {
    const char quote = s[at++];
    for (; at < s.size() && s[at] != quote; ++at) {
      if (s[at] != '\\') {
        out += s[at];
        continue;
      }
      if (++at >= s.size()) return false;
      switch (s[at]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (at + 4 >= s.size()) return false;
          out += static_cast<char>(std::strtol(s.substr(at + 1, 4).c_str(), nullptr, 16));
          // Stops on the last hex digit; the loop's own step then moves past it.
          at += 4;
          break;
        }
        // Any other escaped character stands for itself, which covers quotes and the backslash.
        default: out += s[at]; break;
      }
    }
    if (at >= s.size()) return false;
    ++at;
    return true;
  }
  bool ReadKey(std::string& key) {
    Skip();
    if (at < s.size() && (s[at] == '"' || s[at] == '\'')) return ReadString(key);
    while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_' || s[at] == '$'))
      key += s[at++];
    // A bare key needs at least one character, while a quoted key may be empty.
    return !key.empty();
  }
  bool ReadValue(Value& v) {
    Skip();
    if (at >= s.size()) return false;
    const char c = s[at];
    if (c == '{') {
      ++at;
      v.kind = Value::kObject;
      // Testing for the brace before each member accepts both an empty object and a trailing
      // comma, as in {a: 1,}.
      while (!Eat('}')) {
        std::string key;
        Value member;
        if (!ReadKey(key) || !Eat(':') || !ReadValue(member)) return false;
        v.members.emplace_back(key, std::move(member));
        // Without a comma the object has to end here, so two members with nothing between them are
        // refused.
        if (!Eat(',')) return Eat('}');
      }
      return true;
    }
    if (c == '[') {
      ++at;
      v.kind = Value::kArray;
      while (!Eat(']')) {
        Value item;
        if (!ReadValue(item)) return false;
        v.items.push_back(std::move(item));
        if (!Eat(',')) return Eat(']');
      }
      return true;
    }
    if (c == '"' || c == '\'') {
      v.kind = Value::kString;
      return ReadString(v.text);
    }
    for (const char* word : {"true", "false", "null"}) {
      // Only the leading characters are compared; in "truex" the x is left over and makes the
      // caller fail.
      if (s.compare(at, std::char_traits<char>::length(word), word) == 0) {
        at += std::char_traits<char>::length(word);
        v.kind = word[0] == 'n' ? Value::kNull : Value::kBool;
        v.boolean = word[0] == 't';
        return true;
      }
    }
    const char* begin = s.c_str() + at;
    char* end = nullptr;
    // strtod accepts the leading '+' and reports where it stopped, which is how the position
    // advances.
    v.number = std::strtod(begin, &end);
    if (end == begin) return false;
    v.kind = Value::kNumber;
    at += static_cast<size_t>(end - begin);
    return true;
  }

  // Held by reference, so the text must outlive the reader.
  const std::string& s;
  size_t at = 0;
};

inline std::unique_ptr<Value> Parse(const std::string& text) { return Reader(text).Parse(); }

}  // namespace OruJson5
