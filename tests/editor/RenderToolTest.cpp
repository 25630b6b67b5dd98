/*
 * Runs the command-line render tool as a separate process and checks its PNG files byte for byte
 * against an editor painted in this process with the same settings. RunTool starts the tool,
 * ReadFile and LoadPngFromMemory bring its picture back, and the test then sets up its own plug-in
 * and compares row by row. The last test covers calls that must fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "editor/IEditor.h"
#include "editor/bitmap/PngLoader.h"
#include "editor/bitmap/SysBitmap.h"
#include "gate/OruGate.h"
#include "plugin/OruExpander.h"

namespace {

// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The arguments pass through the shell, which splits them at spaces. Only zero or non-zero is
// meaningful to the callers, and the tool's error output is discarded.
int RunTool(const std::string& args) {
  return std::system((std::string(ORU_RENDER_TOOL) + " " + args + " 2>/dev/null").c_str());
}

// The tool's file holds exactly what the product's editor draws at the same values.
TEST(RenderTool, WritesTheEditorAtTheGivenValues) {
  struct Case {
    const char* option;
    std::vector<double> plain;
  };
  // The options end in a space because they are joined directly to "--plain". Each list needs a
  // value for every parameter of its plug-in, as the loop below indexes it up to ParamCount.
  const Case cases[] = {
      {"", {100, 1, -30, 50, -4}},
      {"--gate ", {-20, 6, -30, 2, 400, 900, 3, 1, 1, 300, 6000, 1, 1, 40, 70, -6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::unique_ptr<IPluginCore> plug;
    if (std::string(c.option).empty())
      plug = std::make_unique<OruExpander>();
    else
      plug = std::make_unique<OruGate>();
    std::string values;
    for (double v : c.plain) values += " " + std::to_string(v);
    const std::string path = testing::TempDir() + "oru-render-test.png";
    ASSERT_EQ(RunTool(std::string(c.option) + "--plain " + path + values), 0);
    const std::vector<uint8_t> png = ReadFile(path);
    // Both cases write to the same path, so removing the file keeps the second from reading the
    // first one's picture.
    std::remove(path.c_str());
    auto written = LoadPngFromMemory(png.data(), png.size());
    ASSERT_TRUE(written);
    IEditor* editor = IEditor::Of(*plug);
    ASSERT_EQ(written->Width(), editor->Width());
    ASSERT_EQ(written->Height(), editor->Height());

    for (int k = 0; k < plug->ParamCount(); ++k)
      plug->ParamAt(k)->SetClamped(c.plain[static_cast<size_t>(k)]);
    // The values were set on the parameters directly, so the editor has to take them over before
    // it paints.
    plug->RefreshEditorValues();
    editor->PaintArea(Rect(0, 0, editor->Width(), editor->Height()));
    for (int y = 0; y < editor->Height(); ++y)
      ASSERT_EQ(std::memcmp(written->Row(y), editor->DrawBitmap()->Row(y),
                            static_cast<size_t>(editor->Width()) * 4),
                0)
          << "row " << y;
  }
}

// A content scale and a hovered knob: what the editor shows then, at the screen's size.
TEST(RenderTool, WritesTheEditorAtAContentScaleWithAReadOut) {
  const std::string path = testing::TempDir() + "oru-render-scaled.png";
  ASSERT_EQ(RunTool("--content-scale 1.5 --hover 2 " + path), 0);
  const std::vector<uint8_t> png = ReadFile(path);
  std::remove(path.c_str());
  auto written = LoadPngFromMemory(png.data(), png.size());
  ASSERT_TRUE(written);
  ASSERT_EQ(written->Width(), 554);
  ASSERT_EQ(written->Height(), 150);

  OruExpander plug;
  IEditor* editor = IEditor::Of(plug);
  editor->SetContentScale(1.5, true);
  // The centre of the knob that --hover 2 names, counting from 0: 25 + 69 * 2 + 21 = 184 and 31 +
  // 21 = 52. These are editor coordinates, as is the area painted below, whatever the content
  // scale.
  editor->HandleMouseOver(184, 52, MouseMods());
  Rect dirty;
  editor->CollectDirtyArea(dirty);
  editor->PaintArea(Rect(0, 0, 369, 100));
  for (int y = 0; y < 150; ++y)
    ASSERT_EQ(std::memcmp(written->Row(y), editor->ScreenBitmap()->Row(y), 554 * 4), 0) << "row " << y;
  EXPECT_NE(RunTool("--content-scale 4 " + path), 0);
}

// Two values where the plug-in has five parameters, no arguments at all, and a folder that does
// not exist must each give a non-zero status. The final check makes sure that the first refusal
// left no picture behind.
TEST(RenderTool, RefusesIncompleteValues) {
  const std::string path = testing::TempDir() + "oru-render-refused.png";
  EXPECT_NE(RunTool(path + " 0.5 0.5"), 0);
  EXPECT_NE(RunTool(""), 0);
  EXPECT_NE(RunTool("/nonexistent-folder/x.png"), 0);
  EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
