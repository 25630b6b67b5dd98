// What an audio file says about itself besides its samples, as libsndfile
// reads and writes it: string fields, broadcast info, cue points with their
// labels, instrument and loop info, the cart chunk and the channel map. Read
// from an input and written to its output, with the names of what the output
// format cannot take.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OruCli {

struct Metadata {
  std::vector<std::pair<int, std::string>> strings;  // SF_STR_* and its text
  std::shared_ptr<std::vector<char>> broadcast;      // an SF_BROADCAST_INFO_VAR
  std::vector<SF_CUE_POINT> cues;
  std::shared_ptr<SF_INSTRUMENT> instrument;
  std::shared_ptr<std::vector<char>> cart;  // an SF_CART_INFO_VAR
  std::vector<int> channelMap;              // SF_CHANNEL_MAP_*, one per channel
  // Chunks of the input libsndfile neither reads nor writes ("iXML chunk").
  std::vector<std::string> foreign;

  bool Empty() const;
};

// Everything libsndfile reads from an open input; fd, when a seekable file,
// is scanned for the chunks it does not know.
Metadata ReadMetadata(SNDFILE* file, int fd, int format);

// Sets what the output takes before its first sample is written; returns the
// names of what it refused (and the input's foreign chunks), in a fixed order.
std::vector<std::string> WriteMetadata(SNDFILE* file, int format, const Metadata& m);

// The channel mask of an extensible WAV or RF64 output with more than two
// channels: the input's map, else the usual layout for the count; 0 when
// there is none to write. The layout is no metadata: --strip-metadata keeps it.
std::uint32_t LayoutMask(int format, int channels, const std::vector<int>& inputMap);
// libsndfile writes its own mask for the count, or none: sets it in a closed
// file's extensible fmt chunk. False when there is no such chunk.
bool PatchChannelMask(int fd, std::uint32_t mask);

// libsndfile writes cue points but not their labels: appends them to a closed
// WAV file as a LIST adtl chunk. False when the file could not be extended.
bool AppendCueLabels(int fd, const std::vector<SF_CUE_POINT>& cues);

// "metadata not carried into FLAC: broadcast info, cue points".
std::string NotCarriedLine(const std::vector<std::string>& names, const std::string& formatName);

}  // namespace OruCli
