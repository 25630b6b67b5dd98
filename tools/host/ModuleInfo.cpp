/*
 * Builds the JSON in two passes: every class index the factory counts goes through ReadClass into
 * a ClassText, and only then is the text appended piece by piece. The order matters because the
 * module version near the top comes from the first class read. Text from fixed-size factory fields
 * is first bounded by its field size, then escaped by Quoted on its way into the output.
 */
#include "tools/host/ModuleInfo.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace Vst3;

namespace Host {
namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A fixed 8-bit field as text, whether or not it is terminated.
std::string Field(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != '\0') ++n;
  return std::string(text, n);
}

// Empty text gives no parts, so it prints as an empty JSON array. "A|B" gives "A" and "B", while
// "A|" gives "A" and an empty part, because the tail is kept once a separator has been found.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  if (start < text.size() || !parts.empty()) parts.push_back(text.substr(start));
  return parts;
}

struct ClassText {
  std::string cid, category, name, vendor, version, sdkVersion, subCategories;
  uint32 classFlags = 0;
  int32 cardinality = 0;
};

// The richest form of class information the factory offers.
bool ReadClass(const Module& module, int32 index, ClassText& out) {
  PClassInfo basic{};
  // Without the basic record the class is left out altogether. When only the richer queries below
  // fail, the class stays, with its vendor, version and subcategories empty and its flags 0.
  if (module.Factory()->getClassInfo(index, &basic) != kResultOk) return false;
  out.cid = ClassIdText(basic.cid);
  out.category = Field(basic.category, sizeof basic.category);
  out.name = Field(basic.name, sizeof basic.name);
  out.cardinality = basic.cardinality;
  PClassInfoW wide{};
  PClassInfo2 info2{};
  // The Unicode record is tried first and the 8-bit one only if that is absent or fails. The class
  // ID, category and cardinality stay as read from the basic record in either case.
  if (module.Factory3() != nullptr && module.Factory3()->getClassInfoUnicode(index, &wide) == kResultOk) {
    // ToString is given no length, so the last element of each 64-unit field is forced to zero to
    // end the text within its array.
    wide.name[63] = wide.vendor[63] = wide.version[63] = wide.sdkVersion[63] = 0;
    out.name = ToString(wide.name);
    out.vendor = ToString(wide.vendor);
    out.version = ToString(wide.version);
    out.sdkVersion = ToString(wide.sdkVersion);
    out.subCategories = Field(wide.subCategories, sizeof wide.subCategories);
    out.classFlags = wide.classFlags;
  } else if (module.Factory2() != nullptr && module.Factory2()->getClassInfo2(index, &info2) == kResultOk) {
    out.name = Field(info2.name, sizeof info2.name);
    out.vendor = Field(info2.vendor, sizeof info2.vendor);
    out.version = Field(info2.version, sizeof info2.version);
    out.sdkVersion = Field(info2.sdkVersion, sizeof info2.sdkVersion);
    out.subCategories = Field(info2.subCategories, sizeof info2.subCategories);
    out.classFlags = info2.classFlags;
  }
  return true;
}

const char* Bool(bool v) { return v ? "true" : "false"; }

}  // namespace

std::string ModuleNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Searching after the folder part is removed keeps a dot in a folder name from counting.
  // "a.b/Name.x.so" gives "Name.x", and a name whose only dot is its first character stays whole.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ModuleInfoJson(const Module& module, const std::string& moduleName) {
  // Zeroed first because the call's result is not checked: if it fills nothing in, the strings
  // come out empty and the flags false.
  PFactoryInfo factory{};
  module.Factory()->getFactoryInfo(&factory);
  std::vector<ClassText> classes;
  const int32 count = module.Factory()->countClasses();
  for (int32 i = 0; i < count; ++i) {
    ClassText c;
    if (ReadClass(module, i, c)) classes.push_back(c);
  }

  std::string j = "{\n";
  j += "  \"Name\": " + Quoted(moduleName) + ",\n";
  j += "  \"Version\": " + Quoted(classes.empty() ? "" : classes[0].version) + ",\n";
  j += "  \"Factory Info\": {\n";
  j += "    \"Vendor\": " + Quoted(Field(factory.vendor, sizeof factory.vendor)) + ",\n";
  j += "    \"URL\": " + Quoted(Field(factory.url, sizeof factory.url)) + ",\n";
  j += "    \"E-Mail\": " + Quoted(Field(factory.email, sizeof factory.email)) + ",\n";
  j += "    \"Flags\": {\n";
  j += std::string("      \"Unicode\": ") + Bool(factory.flags & PFactoryInfo::kUnicode) + ",\n";
  j += std::string("      \"Classes Discardable\": ") +
       Bool(factory.flags & PFactoryInfo::kClassesDiscardable) + ",\n";
  j += std::string("      \"Component Non Discardable\": ") +
       Bool(factory.flags & PFactoryInfo::kComponentNonDiscardable) + "\n";
  j += "    }\n  },\n";
  j += "  \"Compatibility\": [],\n";
  j += "  \"Classes\": [";
  for (size_t i = 0; i < classes.size(); ++i) {
    const ClassText& c = classes[i];
    // The comma goes before each class but the first, so none trails the last one, which strict
    // JSON would reject.
    j += i == 0 ? "\n" : ",\n";
    j += "    {\n";
    j += "      \"CID\": " + Quoted(c.cid) + ",\n";
    j += "      \"Category\": " + Quoted(c.category) + ",\n";
    j += "      \"Name\": " + Quoted(c.name) + ",\n";
    j += "      \"Vendor\": " + Quoted(c.vendor) + ",\n";
    j += "      \"Version\": " + Quoted(c.version) + ",\n";
    j += "      \"SDKVersion\": " + Quoted(c.sdkVersion) + ",\n";
    j += "      \"Sub Categories\": [";
    const std::vector<std::string> subs = Split(c.subCategories, '|');
    for (size_t s = 0; s < subs.size(); ++s) j += (s == 0 ? "" : ", ") + Quoted(subs[s]);
    j += "],\n";
    j += "      \"Class Flags\": " + std::to_string(c.classFlags) + ",\n";
    j += "      \"Cardinality\": " + std::to_string(c.cardinality) + ",\n";
    j += "      \"Snapshots\": []\n";
    j += "    }";
  }
  j += classes.empty() ? "]\n" : "\n  ]\n";
  j += "}\n";
  return j;
}

}  // namespace Host
