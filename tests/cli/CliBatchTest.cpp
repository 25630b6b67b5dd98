// Splitting a list of inputs across workers: shards of the sorted list, the
// Slurm job array's variables, file lists and the command-line mistakes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "cli/AudioFile.h"
#include "cli/Batch.h"
#include "cli/Options.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/ExpanderParameters.h"

using OruCli::Shard;

namespace {

// The closure holds its own copy of the map, so it may outlive the argument. A missing name gives
// nullopt, which keeps "not set" apart from a variable set to an unusable text such as "x".
OruCli::Environment Env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

// Folds both outcomes into one text, so that a single table column can expect either "K/N" or the
// message. Only UsageError is caught; another exception type would fail the test.
std::string ShardError(const std::string& text, const OruCli::Environment& env = nullptr) {
  try {
    const Shard s = OruCli::ParseShard(text, env);
    return std::to_string(s.index) + "/" + std::to_string(s.count);
  } catch (const OruCli::UsageError& e) {
    return e.what();
  }
}

}  // namespace

// For Slurm the expected shard is (ID - MIN) / STEP + 1 of COUNT, with a missing STEP counting as
// 1. Task 6 of an array from 4 gives 3/3, and task 20 from 0 in steps of 10 gives 3/4.
TEST(CliBatch, ShardsFromTheCommandLineAndFromASlurmArray) {
  const struct {
    std::string text;
    std::map<std::string, std::string> env;
    std::string expected;  // "K/N" or the message
  } cases[] = {
      {"1/1", {}, "1/1"},
      {"3/4", {}, "3/4"},
      {"0/4", {}, "--shard: '0/4' needs 1 <= K <= N"},
      {"5/4", {}, "--shard: '5/4' needs 1 <= K <= N"},
      {"2/0", {}, "--shard: '2/0' needs 1 <= K <= N"},
      {"-1/4", {}, "--shard: '-1/4' must be K/N or slurm"},
      {"2", {}, "--shard: '2' must be K/N or slurm"},
      {"1/4x", {}, "--shard: '1/4x' must be K/N or slurm"},
      // --array=1-4, the third task
      {"slurm",
       {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
       "3/4"},
      // --array=0-3 numbers from 0
      {"slurm",
       {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
       "1/4"},
      {"slurm",
       {{"SLURM_ARRAY_TASK_ID", "6"}, {"SLURM_ARRAY_TASK_MIN", "4"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       "3/3"},
      // --array=0-30:10
      {"slurm",
       {{"SLURM_ARRAY_TASK_ID", "20"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_STEP", "10"}},
       "3/4"},
      {"slurm", {}, "--shard slurm: SLURM_ARRAY_TASK_ID is not set (not inside a Slurm job array?)"},
      {"slurm",
       {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
       "--shard slurm: SLURM_ARRAY_TASK_COUNT is not set (not inside a Slurm job array?)"},
      {"slurm",
       {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
       "--shard slurm: task 7 does not fit an array of 4 from 1"},
      {"slurm",
       {{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
       "--shard slurm: SLURM_ARRAY_TASK_ID='x' is not a whole number"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShardError(c.text, Env(c.env)), c.expected) << c.text;
}

TEST(CliBatch, ShardsOfOneListAreDisjointAndCoverIt) {
  // Duplicates and an order of their own: every worker sorts the same way.
  const std::vector<std::string> list = {"d.wav", "b.wav", "a b.wav", "c.wav",
                                         "b.wav", "e.wav", "./b.wav", "f.wav"};
  // Seven names remain of the eight, because "b.wav" is listed twice. "./b.wav" stays a name of
  // its own: names are compared as text, not as paths.
  const std::set<std::string> unique(list.begin(), list.end());
  // 7 equals the number of distinct names, and 10 exceeds it, so some of those shards must come
  // back empty without an error.
  for (int n : {1, 3, 7, 10}) {
    // A multiset keeps repeats, so a name handed to two shards makes the comparison below fail; a
    // plain set would hide it.
    std::multiset<std::string> seen;
    for (int k = 1; k <= n; ++k) {
      std::vector<std::string> reversed(list.rbegin(), list.rend());
      const auto mine = OruCli::SelectShard(reversed, {k, n});
      EXPECT_EQ(mine, OruCli::SelectShard(list, {k, n})) << k << "/" << n;
      seen.insert(mine.begin(), mine.end());
    }
    EXPECT_EQ(seen, std::multiset<std::string>(unique.begin(), unique.end())) << n;
  }
  // The sorted list is "./b.wav", "a b.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav". Shard 2
  // of 3 takes the second name and then each third one after it, so shards are interleaved and not
  // cut as contiguous runs.
  EXPECT_EQ(OruCli::SelectShard(list, {2, 3}), (std::vector<std::string>{"a b.wav", "d.wav"}));
}

TEST(CliBatch, FileListsByLineOrByNul) {
  OruTest::ScratchDir dir;
  // The empty line must be dropped, and the last name counts although no newline follows it.
  std::ofstream(dir / "lines") << "a.wav\n\nwith space.wav\nlast.wav";
  // The length of 33 is given because the text holds NUL bytes; without it the string would end
  // after the first name. Change it together with the literal.
  std::ofstream(dir / "nul", std::ios::binary) << std::string("new\nline.wav\0 lead.wav\0\0tail.wav\0", 33);
  EXPECT_EQ(OruCli::ReadFileList(dir / "lines", false),
            (std::vector<std::string>{"a.wav", "with space.wav", "last.wav"}));
  // With NUL as the separator a newline or a leading space belongs to the name, while the empty
  // entry between two NULs is dropped.
  EXPECT_EQ(OruCli::ReadFileList(dir / "nul", true),
            (std::vector<std::string>{"new\nline.wav", " lead.wav", "tail.wav"}));
  EXPECT_THROW(OruCli::ReadFileList(dir / "missing", false), OruCli::FileError);
}

TEST(CliBatch, JsonTextsAreEscaped) {
  EXPECT_EQ(OruCli::JsonQuote("a \"b\"\\c\nd\x01\x7f"
                              "\xc3\xa9"),
            "\"a \\\"b\\\"\\\\c\\u000ad\\u0001\\u007f\xc3\xa9\"");
  OruCli::JsonObject inner;
  // JSON has no form for NaN, so the number is expected as null; fields keep the order in which
  // they were added.
  inner.Number("x", -0.5).Number("nan", std::nan(""));
  EXPECT_EQ(OruCli::JsonObject().Text("k", "v").Integer("n", 3).Null("z").Object("o", inner).Str(),
            "{\"k\":\"v\",\"n\":3,\"z\":null,\"o\":{\"x\":-0.5,\"nan\":null}}");
}

TEST(CliBatch, MistakesOnTheCommandLine) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--files-from", "l", "-o", "out", "--skip-existing", "-f"},
       "--skip-existing and --force exclude each other"},
      {{"a.wav", "-o", "out", "--null"}, "--null needs --files-from"},
      {{"a.wav", "-o", "out", "--shard", "3/2"}, "--shard: '3/2' needs 1 <= K <= N"},
      {{"a.wav", "-o", "out", "--shard"}, "--shard needs a value"},
      {{"--files-from", "l"}, "no output given: use -o OUTPUT"},
      {{"--files-from", "l", "-o", "out", "--shard", "2/3", "--null", "--skip-existing", "--report", "r"},
       ""},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"oru-expand"};
    // These pointers refer to the strings in the table, which outlive the parse.
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const OruCli::CommandLine r =
        OruCli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), OruTest::ExpanderParameters());
    EXPECT_EQ(r.error, c.message);
    // An empty message marks the row whose options are allowed together, so it must parse with the
    // success status.
    EXPECT_EQ(r.status, c.message.empty() ? OruCli::kExitOk : OruCli::kExitUsage) << c.message;
  }
}
