// options: the fuzzer's bytes as a command line (arguments split at zero
// bytes) through the tool's parser, against the parameters the expander's
// module reports. Every outcome is a usable run plan or a usage error (the
// tool's exit status 2) with a message; the parser never throws.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "tests/cli/ExpanderParameters.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace OruCli;

namespace {

void CheckPlan(const Options& o, const ParameterList& params) {
  for (const ModuleParameter& p : params) {
    const std::optional<double> v = o.Param(p.id);
    ORU_FUZZ_CHECK(!v || (*v >= p.minValue && *v <= p.maxValue), "%s planned as %g", p.title.c_str(), *v);
  }
  ORU_FUZZ_CHECK(o.block >= 1 && o.block <= 65536, "block %d", o.block);
  ORU_FUZZ_CHECK(o.jobs >= 0 && o.jobs <= 1024, "jobs %d", o.jobs);
#if defined(ORU_FUZZ_PLANT_OPTIONS)
  ORU_FUZZ_PLANTED(o.jobs > 16 && !o.inputs.empty(), "a run of more than 16 jobs");
#endif
  if (o.help || o.version) return;
  if (!o.demoDir.empty()) {
    ORU_FUZZ_CHECK(o.inputs.empty() && o.output.empty(), "a demo with files of its own");
    return;
  }
  ORU_FUZZ_CHECK(o.inputs.empty() || !o.output.empty(), "inputs with nowhere to write");
  ORU_FUZZ_CHECK(!o.inputs.empty() || !o.saveStatePath.empty() || !o.plotPath.empty(),
                 "a run with nothing to do");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  static const ParameterList params = OruTest::ExpanderParameters();
  std::vector<const char*> argv;
  argv.push_back("oru-expand");
  if (size > 0)
    for (const std::string& a : args) argv.push_back(a.c_str());
  const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), params);
  if (line.status == kExitOk) {
    CheckPlan(line.options, params);
  } else {
    // main turns this, and only this, into exit status 2.
    ORU_FUZZ_CHECK(line.status == kExitUsage, "exit status %d", line.status);
    ORU_FUZZ_CHECK(!line.error.empty(), "a usage error with no message");
  }
  return 0;
}
