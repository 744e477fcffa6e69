// The manifest of a split input (velmora --split): what the parts were cut
// from (the input's name, size and checksum), by which velmora, with which
// table options, and where each part lies in the input and which data sets
// it holds. --part and --merge read it; a part's done mark names the
// manifest by its checksum, so a part from another split is never merged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::batch {

// One part: the input's bytes [begin, end) (after the header bytes the part
// repeats, for a CSV input), its first data set's number (from 1) and how
// many data sets it holds.
struct PartRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t first_set = 1;
  std::uint64_t sets = 0;
};

struct Manifest {
  std::string version;          // the velmora that split
  std::string input;            // the input's name as given to --split
  std::uint64_t size = 0;       // its bytes
  std::uint64_t checksum = 0;   // content_checksum of its bytes
  std::uint64_t header = 0;     // bytes of a CSV header line that every part after the first repeats; 0 for the seed form
  std::vector<std::string> table_arguments;  // the table options as written at the split
  std::vector<PartRange> parts;
};

// The manifest as its file holds it, and back; nothing (with `fault`) for a
// text that is not a whole manifest.
std::string manifest_text(const Manifest& m);
std::optional<Manifest> parse_manifest(std::string_view text, std::string& fault);

// 64-bit FNV-1a of bytes, continued from `hash` (start with kChecksumStart):
// to tell one input or one manifest from another, not a guard against
// deliberate forgery.
inline constexpr std::uint64_t kChecksumStart = 0xcbf29ce484222325ull;
std::uint64_t content_checksum(std::string_view bytes, std::uint64_t hash = kChecksumStart);

// File names in the split's folder: the manifest, part K's input
// ("part-07.dat" of 12 parts: numbers zero-padded to the width of the
// count) and its folder of results ("part-07").
inline constexpr const char* kManifestName = "manifest";
std::string part_stem(std::size_t k, std::size_t parts);

// The files of a part's folder and of the merged folder, and the mark a
// finished part leaves last.
inline constexpr const char* kReportName = "report.txt";
inline constexpr const char* kTableName = "table.csv";
inline constexpr const char* kBandsName = "bands.csv";  // with --bands at the split
inline constexpr const char* kDoneName = "done";

// The done mark that this velmora writes for part k of the split whose
// manifest text has checksum `manifest_checksum`.
std::string done_text(std::size_t k, std::uint64_t manifest_checksum);

}  // namespace velmora::batch
