// Codes for the host applications the plug-in base recognises by name.
#pragma once

#include <cstdint>

// kHostNotIdentified stands until SetHost has run, while kHostUnknown means a name was looked up
// and matched no key. The numbers have gaps, so they cannot serve as indices into a packed table.
enum HostCode : int32_t {
  kHostNotIdentified = -1,
  kHostUnknown = 0,
  kHostReaper = 1,
  kHostProTools = 2,
  kHostCubase = 3,
  kHostNuendo = 4,
  kHostCakewalk = 5,
  kHostFruity = 7,
  kHostSamplitude = 8,
  kHostLive = 9,
  kHostMelodyne = 12,
  kHostVstManLib = 13,
  kHostAULab = 14,
  kHostForte = 15,
  kHostChainer = 16,
  kHostAudition = 17,
  kHostOrion = 18,
  kHostSawStudio = 20,
  kHostLogic = 21,
  kHostGarageBand = 22,
  kHostDigital = 23,
  kHostStandalone = 24,
  kHostAudioMulch = 25,
  kHostPresonus = 26,
  kHostVst3TestHost = 27,
  kHostArdour = 28,
};
