// oru_load_installed MODULE [CLASS_NAME]: loads an installed module through
// oru_host as a host would, and runs a loud tone through every audio class it
// offers. Exit 0 when each class processes it into finite output that is not
// silent (at its default settings a downward expander lowers a loud tone but
// lets it through), and, when CLASS_NAME is given, one of the classes has that
// name.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/host/Host.h"

namespace {

bool RunClass(Host::Module& module, int index, const char* name) {
  std::string error;
  auto plugin = module.CreatePlugin(index, &error);
  if (!plugin) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return false;
  }
  if (plugin->Initialize() != Vst3::kResultOk) {
    std::fprintf(stderr, "%s: initialize failed\n", name);
    return false;
  }
  Vst3::BusInfo in{}, out{};
  if (!plugin->BusInfo(Vst3::kAudio, Vst3::kInput, 0, in) ||
      !plugin->BusInfo(Vst3::kAudio, Vst3::kOutput, 0, out)) {
    std::fprintf(stderr, "%s: no main audio buses\n", name);
    return false;
  }
  constexpr int kBlock = 512;
  constexpr double kRate = 48000.0;
  const double kStep = 2.0 * 3.14159265358979 * 1000.0 / kRate;
  if (plugin->Setup(kRate, kBlock, 32) != Vst3::kResultOk || plugin->SetActive(true) != Vst3::kResultOk) {
    std::fprintf(stderr, "%s: setup or activation failed\n", name);
    return false;
  }
  // Hosts go on whatever setProcessing answers.
  plugin->SetProcessing(true);
  std::vector<std::vector<float>> x(static_cast<size_t>(in.channelCount), std::vector<float>(kBlock));
  std::vector<std::vector<float>> y(static_cast<size_t>(out.channelCount));
  double energyIn = 0.0, energyOut = 0.0;
  long frame = 0;
  for (int block = 0; block < 16; ++block) {
    for (auto& channel : x)
      for (int k = 0; k < kBlock; ++k)
        channel[static_cast<size_t>(k)] =
            static_cast<float>(0.9 * std::sin(kStep * static_cast<double>(frame + k)));
    frame += kBlock;
    if (plugin->Process(x, y, kBlock) != Vst3::kResultOk) {
      std::fprintf(stderr, "%s: process failed in block %d\n", name, block);
      return false;
    }
    for (size_t c = 0; c < y.size(); ++c)
      for (int k = 0; k < kBlock; ++k) {
        const double v = y[c][static_cast<size_t>(k)];
        if (!std::isfinite(v)) {
          std::fprintf(stderr, "%s: output not finite\n", name);
          return false;
        }
        // The last half, once attack and release have settled.
        if (block >= 8) {
          energyOut += v * v;
          if (c < x.size()) energyIn += double(x[c][static_cast<size_t>(k)]) * x[c][static_cast<size_t>(k)];
        }
      }
  }
  plugin->SetProcessing(false);
  plugin->SetActive(false);
  const double ratio = energyIn > 0.0 ? std::sqrt(energyOut / energyIn) : 0.0;
  std::printf("%s: %d in, %d out, output/input level %.3f\n", name, in.channelCount, out.channelCount, ratio);
  if (ratio < 0.01) {
    std::fprintf(stderr, "%s: a loud tone came out %.3f of its level\n", name, ratio);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: oru_load_installed MODULE [CLASS_NAME]\n");
    return 2;
  }
  const char* wanted = argc == 3 ? argv[2] : nullptr;
  std::string error;
  auto module = Host::Module::Load(argv[1], &error);
  if (!module) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  Vst3::PFactoryInfo factory{};
  module->Factory()->getFactoryInfo(&factory);
  std::printf("%s: vendor %s\n", argv[1], factory.vendor);
  bool ok = true, found = wanted == nullptr;
  int audioClasses = 0;
  const int count = module->Factory()->countClasses();
  for (int i = 0; i < count; ++i) {
    Vst3::PClassInfo info{};
    if (module->Factory()->getClassInfo(i, &info) != Vst3::kResultOk) {
      std::fprintf(stderr, "class %d: no class info\n", i);
      ok = false;
      continue;
    }
    if (std::strcmp(info.category, "Audio Module Class") != 0) continue;
    ++audioClasses;
    if (wanted && std::strcmp(info.name, wanted) == 0) found = true;
    ok = RunClass(*module, i, info.name) && ok;
  }
  if (audioClasses == 0) {
    std::fprintf(stderr, "%s: no audio class\n", argv[1]);
    ok = false;
  }
  if (!found) {
    std::fprintf(stderr, "%s: no class named %s\n", argv[1], wanted);
    ok = false;
  }
  return ok ? 0 : 1;
}
