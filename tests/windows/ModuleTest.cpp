// The Windows module as a host sees it before any VST3 call: it loads, its
// three entry points resolve by their plain names, and its resources (the
// editor's pictures, the version information, the manifest) are really inside,
// in the language and under the numbers the editor and Explorer look for.
#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/vst3/sdk/Vst3.h"

namespace {

// Unix paths from the build reach Wine's loader through its Z: drive.
std::wstring ModulePath() {
  std::string path = ORU_MODULE_PATH;
  // For example /build/a.vst3 becomes Z:/build/a.vst3 here and Z:\build\a.vst3 after the loop. A
  // path that does not start with a slash gets no drive.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::wstring wide(path.begin(), path.end());
  for (auto& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  // Binary mode matters on Windows: text mode would turn CR LF pairs into LF, and a picture would
  // no longer match its resource. A file that cannot be opened gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads the module before each test and frees it afterwards. When loading fails, the assertion in
// SetUp keeps the test body from running, but TearDown still runs, hence its check for null.
class WindowsModule : public ::testing::Test {
protected:
  void SetUp() override {
    module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr) << "LoadLibraryW failed with " << GetLastError();
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
  }

  // Answers a copy of the resource's bytes, or an empty vector when it is not found. LockResource
  // points into the loaded module, so there is nothing to free, but the bytes must be copied
  // before the module goes.
  std::vector<unsigned char> Resource(const wchar_t* type, int id, WORD language) {
    HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    return {bytes, bytes + SizeofResource(module, found)};
  }

  HMODULE module = nullptr;
};

using EntryFunction = bool (*)();

// Answers null when the module does not export the name. The pointer's bytes are copied because
// FARPROC and EntryFunction are different function types; the size check ensures that the copy is
// complete.
EntryFunction Entry(HMODULE module, const char* name) {
  FARPROC proc = GetProcAddress(module, name);
  EntryFunction entry = nullptr;
  static_assert(sizeof entry == sizeof proc, "function pointers differ in size");
  std::memcpy(&entry, &proc, sizeof entry);
  return entry;
}

TEST_F(WindowsModule, EntryPointsResolveAndAnswerTrue) {
  auto initDll = Entry(module, "InitDll");
  auto exitDll = Entry(module, "ExitDll");
  ASSERT_NE(initDll, nullptr);
  ASSERT_NE(exitDll, nullptr);
  // Only looked up, not called: it returns a factory and does not fit EntryFunction.
  EXPECT_NE(GetProcAddress(module, "GetPluginFactory"), nullptr);
  EXPECT_TRUE(initDll());
  EXPECT_TRUE(exitDll());
}

// Windows itself reads the class ID bytes as the GUID hosts print and store.
TEST_F(WindowsModule, ClassIdReadsAsItsGuid) {
  using GetFactory = Vst3::IPluginFactory*(ORU_VST3_CALL*)();
  FARPROC proc = GetProcAddress(module, "GetPluginFactory");
  ASSERT_NE(proc, nullptr);
  GetFactory get = nullptr;
  std::memcpy(&get, &proc, sizeof get);
  Vst3::IPluginFactory* factory = get();
  ASSERT_NE(factory, nullptr);
  Vst3::PClassInfo info{};
  ASSERT_EQ(factory->getClassInfo(0, &info), Vst3::kResultOk);
  // The factory came with a reference for the caller, given back here. info is the test's own
  // struct and stays usable.
  factory->release();
  GUID guid;
  // The GUID's first field is a little-endian number, so a printed F2AEE70D means that cid starts
  // with the bytes 0D E7 AE F2.
  std::memcpy(&guid, info.cid, sizeof guid);
  wchar_t text[40] = {};
  // The text takes 38 characters and a terminator, which fit into 40; a buffer too small would
  // give 0.
  ASSERT_GT(StringFromGUID2(guid, text, 40), 0);
  EXPECT_EQ(std::wstring(text), L"{F2AEE70D-00DE-4F4E-5A65-6C716E336C33}");
}

TEST_F(WindowsModule, CarriesTheEditorPicturesInUsEnglish) {
  const WORD usEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  const struct {
    int id;
    const char* file;
  } pictures[] = {{101, "resources/img/Background.png"}, {102, "resources/img/KNB02uni43.png"}};
  for (const auto& picture : pictures) {
    const auto expected = ReadFile(std::string(ORU_SOURCE_DIR) + "/" + picture.file);
    // An unreadable file and a missing resource both come back empty and would compare equal
    // below, so the test stops here.
    ASSERT_FALSE(expected.empty()) << picture.file;
    EXPECT_EQ(Resource(L"PNG", picture.id, usEnglish), expected) << "PNG " << picture.id;
  }
}

// Looks a key up in the string table for US English (0409) and Unicode (04B0, code page 1200). The
// value found lies inside info and is copied on return; a failed lookup gives a text that shows up
// plainly in the mismatch.
std::wstring VersionString(const std::vector<unsigned char>& info, const wchar_t* key) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
    return L"<missing>";
  return value;
}

TEST_F(WindowsModule, VersionInformationNamesProductAndVendor) {
  const std::wstring path = ModulePath();
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  // Will point into info, so the vector must outlive it and must not be resized.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);  // .1.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } strings[] = {
      {L"CompanyName", L"Pemberlix"},       {L"ProductName", L"OruExpander"},
      {L"FileDescription", L"OruExpander"}, {L"ProductVersion", L"1.0.1"},
      {L"FileVersion", L"1.0.1"},           {L"OriginalFilename", L"OruExpander.vst3"},
  };
  for (const auto& s : strings) EXPECT_EQ(VersionString(info, s.key), s.value);
  EXPECT_NE(VersionString(info, L"LegalCopyright").find(L"Pemberlix"), std::wstring::npos);
}

// Explorer's version and the class information both show the version of
// project(... VERSION ...), which the build hands to this test.
TEST_F(WindowsModule, VersionResourceAndClassInfoCarryTheProjectVersion) {
  // Parts the version text leaves out stay 0: "1.0.1" gives 1, 0, 1, 0.
  unsigned v[4] = {0, 0, 0, 0};
  ASSERT_GE(std::sscanf(ORU_PROJECT_VERSION, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]), 1)
      << ORU_PROJECT_VERSION;
  const std::wstring text(ORU_PROJECT_VERSION, ORU_PROJECT_VERSION + std::strlen(ORU_PROJECT_VERSION));

  const std::wstring path = ModulePath();
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each 32-bit field packs two parts, the first in the high 16 bits. With 1.0.1 both halves come
  // to 0x00010000.
  EXPECT_EQ(fixed->dwFileVersionMS, (v[0] << 16) | v[1]);
  EXPECT_EQ(fixed->dwFileVersionLS, (v[2] << 16) | v[3]);
  EXPECT_EQ(fixed->dwProductVersionMS, (v[0] << 16) | v[1]);
  EXPECT_EQ(fixed->dwProductVersionLS, (v[2] << 16) | v[3]);
  EXPECT_EQ(VersionString(info, L"FileVersion"), text);
  EXPECT_EQ(VersionString(info, L"ProductVersion"), text);

  using GetFactory = Vst3::IPluginFactory*(ORU_VST3_CALL*)();
  FARPROC proc = GetProcAddress(module, "GetPluginFactory");
  ASSERT_NE(proc, nullptr);
  GetFactory get = nullptr;
  std::memcpy(&get, &proc, sizeof get);
  Vst3::IPluginFactory* factory = get();
  ASSERT_NE(factory, nullptr);
  Vst3::IPluginFactory2* factory2 = Vst3::QueryInterface<Vst3::IPluginFactory2>(factory);
  // The query gave factory2 a reference of its own, so this one can go before the check, and a
  // failed assertion leaks nothing.
  factory->release();
  ASSERT_NE(factory2, nullptr);
  Vst3::PClassInfo2 classInfo{};
  // Not an ASSERT, so that the release below still runs after a failure.
  EXPECT_EQ(factory2->getClassInfo2(0, &classInfo), Vst3::kResultOk);
  factory2->release();
  EXPECT_STREQ(classInfo.version, ORU_PROJECT_VERSION);
}

TEST_F(WindowsModule, ManifestAsksForNoElevation) {
  // Number 2 is the one Windows uses for a DLL's manifest; a program's own has number 1.
  const auto bytes = Resource(RT_MANIFEST, 2, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  const std::string manifest(bytes.begin(), bytes.end());
  // Searches the raw text, so spelling and quotes count. A missing manifest gives an empty string
  // and fails both checks.
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos) << manifest;
}

}  // namespace
