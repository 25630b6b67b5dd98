// The module information file hosts read instead of loading the module: in
// the order and JSON5 form they expect, every field what the factory reports.
#include <fstream>
#include <iterator>

#include "tests/vst3/Json5Reader.h"
#include "tests/vst3/ModuleFixture.h"
#include "tools/host/ModuleInfo.h"

using namespace Vst3;
using namespace OruVst3Test;
using OruJson5::Value;

namespace {

std::string Str(const Value* v) { return v != nullptr && v->kind == Value::kString ? v->text : "<none>"; }

// Runs on both the freshly generated text and the bundled file. An ASSERT here leaves only this
// function, so a fatal mismatch in the first text does not keep the caller from checking the
// second.
void ExpectMatchesFactory(const Value& info, Host::Module& module) {
  ASSERT_EQ(info.kind, Value::kObject);
  // The keys are compared as a vector in text order, so a swapped, extra or missing key fails
  // alike.
  EXPECT_EQ(info.Keys(),
            (std::vector<std::string>{"Name", "Version", "Factory Info", "Compatibility", "Classes"}));
  EXPECT_EQ(Str(info.Get("Name")), "OruExpander");
  EXPECT_EQ(Str(info.Get("Version")), "1.0.1");

  PFactoryInfo f{};
  ASSERT_EQ(module.Factory()->getFactoryInfo(&f), kResultOk);
  const Value* factory = info.Get("Factory Info");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->Keys(), (std::vector<std::string>{"Vendor", "URL", "E-Mail", "Flags"}));
  EXPECT_EQ(Str(factory->Get("Vendor")), f.vendor);
  EXPECT_EQ(Str(factory->Get("URL")), f.url);
  EXPECT_EQ(Str(factory->Get("E-Mail")), f.email);
  const Value* flags = factory->Get("Flags");
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(flags->Keys(),
            (std::vector<std::string>{"Unicode", "Classes Discardable", "Component Non Discardable"}));
  // Each flag is one bit of the factory's word: flags of 0x11 would need Unicode and Classes
  // Discardable true and Component Non Discardable false.
  const struct {
    const char* key;
    int32 bit;
  } bits[] = {{"Unicode", 0x10}, {"Classes Discardable", 1}, {"Component Non Discardable", 8}};
  for (const auto& b : bits) {
    const Value* v = flags->Get(b.key);
    ASSERT_TRUE(v != nullptr && v->kind == Value::kBool) << b.key;
    EXPECT_EQ(v->boolean, (f.flags & b.bit) != 0) << b.key;
  }
  const Value* compatibility = info.Get("Compatibility");
  ASSERT_TRUE(compatibility != nullptr && compatibility->kind == Value::kArray);
  EXPECT_TRUE(compatibility->items.empty());

  const Value* classes = info.Get("Classes");
  ASSERT_TRUE(classes != nullptr && classes->kind == Value::kArray);
  // Fatal, because the loop below indexes items by the factory's class number and a shorter list
  // would be read past its end.
  ASSERT_EQ(static_cast<int32>(classes->items.size()), module.Factory()->countClasses());
  for (int32 i = 0; i < module.Factory()->countClasses(); ++i) {
    PClassInfo2 c{};
    ASSERT_EQ(module.Factory2()->getClassInfo2(i, &c), kResultOk);
    const Value& entry = classes->items[static_cast<size_t>(i)];
    EXPECT_EQ(entry.Keys(),
              (std::vector<std::string>{"CID", "Category", "Name", "Vendor", "Version", "SDKVersion",
                                        "Sub Categories", "Class Flags", "Cardinality", "Snapshots"}));
    EXPECT_EQ(Str(entry.Get("CID")), Host::ClassIdText(c.cid));
    // The line above would still pass if the factory and the text changed together. This literal
    // pins the id itself, by which hosts find the plug-in again in saved projects. It holds for
    // every class, so a second class with its own id fails here.
    EXPECT_EQ(Str(entry.Get("CID")), "F2AEE70D00DE4F4E5A656C716E336C33");
    EXPECT_EQ(Str(entry.Get("Category")), c.category);
    EXPECT_EQ(Str(entry.Get("Name")), c.name);
    EXPECT_EQ(Str(entry.Get("Vendor")), c.vendor);
    EXPECT_EQ(Str(entry.Get("Vendor")), "Pemberlix");
    EXPECT_EQ(Str(entry.Get("Version")), c.version);
    EXPECT_EQ(Str(entry.Get("SDKVersion")), c.sdkVersion);
    const Value* subs = entry.Get("Sub Categories");
    ASSERT_TRUE(subs != nullptr && subs->kind == Value::kArray);
    std::string joined;
    // The factory reports one string with bars between the parts, the file an array: items "A" and
    // "B" join to "A|B".
    for (const Value& s : subs->items) joined += (joined.empty() ? "" : "|") + Str(&s);
    EXPECT_EQ(joined, c.subCategories);
    // The joined text alone would also match a single item "A|B" with the bar inside it; the count
    // rules that out.
    EXPECT_EQ(subs->items.size(), 2u);
    const Value* classFlags = entry.Get("Class Flags");
    ASSERT_TRUE(classFlags != nullptr && classFlags->kind == Value::kNumber);
    // A double holds every 32-bit integer exactly, so plain equality is enough.
    EXPECT_EQ(classFlags->number, static_cast<double>(c.classFlags));
    const Value* cardinality = entry.Get("Cardinality");
    ASSERT_TRUE(cardinality != nullptr && cardinality->kind == Value::kNumber);
    EXPECT_EQ(cardinality->number, static_cast<double>(c.cardinality));
    const Value* snapshots = entry.Get("Snapshots");
    ASSERT_TRUE(snapshots != nullptr && snapshots->kind == Value::kArray);
    EXPECT_TRUE(snapshots->items.empty());
  }
}

}  // namespace

TEST_F(ModuleTest, ModuleInfoCarriesWhatTheFactoryReports) {
  const std::string json = Host::ModuleInfoJson(*module, Host::ModuleNameOf(ORU_MODULE_PATH));
  auto info = OruJson5::Parse(json);
  ASSERT_TRUE(info) << json;
  ExpectMatchesFactory(*info, *module);
#ifdef ORU_MODULEINFO_FILE
  // The copy the build wrote into the bundle.
  std::ifstream in(ORU_MODULEINFO_FILE, std::ios::binary);
  ASSERT_TRUE(in) << ORU_MODULEINFO_FILE;
  // Stream buffer iterators keep whitespace and line ends, so the parser gets the file's exact
  // bytes.
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto fromFile = OruJson5::Parse(file);
  ASSERT_TRUE(fromFile) << file;
  // Checked against the module loaded now, so a bundled copy left from a build with other factory
  // data fails.
  ExpectMatchesFactory(*fromFile, *module);
#endif
}

// Hosts write and read the file as JSON5: the reader takes what they write.
TEST(Json5Reader, TakesWhatHostsWriteAndRefusesBrokenText) {
  // Beyond plain JSON this has both comment styles, bare and single-quoted names, a plus sign and
  // trailing commas.
  auto v =
      OruJson5::Parse("{ // a comment\n Name: 'x', \"List\": [1, +2, /* two */ 3,], 'Flags': {a: true,},\n}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Keys(), (std::vector<std::string>{"Name", "List", "Flags"}));
  EXPECT_EQ(v->Get("Name")->text, "x");
  // Three items, not four: the comma after the 3 adds no empty element.
  ASSERT_EQ(v->Get("List")->items.size(), 3u);
  EXPECT_EQ(v->Get("List")->items[1].number, 2.0);
  EXPECT_TRUE(v->Get("Flags")->Get("a")->boolean);
  // In turn: no value, an unclosed array, no colon, an unclosed string, and text after a complete
  // value.
  for (const char* broken : {"{\"a\": }", "[1, 2", "{\"a\" 1}", "\"open", "{} x"})
    EXPECT_FALSE(OruJson5::Parse(broken)) << broken;
}
