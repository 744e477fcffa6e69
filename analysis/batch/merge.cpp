#include "analysis/batch/merge.h"

#include <array>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "analysis/batch/files.h"
#include "analysis/batch/part.h"
#include "analysis/files.h"
#include "analysis/run.h"

namespace velmora::batch {

namespace {

// Why part k cannot be merged, or nothing.
std::optional<std::string> part_fault(const SplitFolder& split, const std::string& folder, std::size_t k) {
  const std::string path = part_folder(folder, split.manifest, k);
  const std::string part = "part " + std::to_string(k) + " (" + quoted(path) + ")";
  const std::optional<std::string> mark = read_small_file(path + "/" + kDoneName);
  if (!mark) {
    const bool tried = read_small_file(path + "/" + kReportName).has_value();
    return part + (tried ? " is not done: it failed or was broken off; run it again"
                         : " is missing: run velmora --part " + std::to_string(k));
  }
  if (*mark == done_text(k, split.manifest_checksum)) return std::nullopt;
  if (mark->find(" by velmora " WB_VERSION "\n") == std::string::npos)
    return part + " was analysed by another velmora version; run it again";
  return part + " is from another split; run it again";
}

// The results table (or the bands file) of one part after another: the
// first part's header once, and each row's first field, its data set's
// number within the part, counted on from the part's first data set. The
// rows are read in blocks; a quoted field may hold line ends.
class TableMerger {
 public:
  explicit TableMerger(OutputFile& out) : out_(out) {}

  void add(const std::string& name, std::uint64_t first_set) {
    InputFile in(name);
    first_ = first_set;
    local_ = 0;
    state_ = State::header;
    header_seen_.clear();
    for (std::string_view block = in.next(); !block.empty(); block = in.next()) take(block, name);
    if (state_ != State::row_start) throw BatchError(quoted(name) + " does not end with a whole row");
  }

  bool started() const { return header_.has_value(); }

 private:
  enum class State { header, row_start, number, rest, quoted };

  // The bytes of the block are written in spans: from `from` up to the
  // end of each row, less the set numbers, which are written anew.
  void take(std::string_view block, const std::string& name) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
      const char c = block[i];
      switch (state_) {
        case State::header:
          header_seen_ += c;
          if (c == '\n') end_header(name);
          from = i + 1;
          break;
        case State::row_start:
        case State::number:
          if (c >= '0' && c <= '9' && local_ < kMostSets) {
            local_ = local_ * 10 + static_cast<std::uint64_t>(c - '0');
            state_ = State::number;
            from = i + 1;
          } else if (state_ == State::number && c == ',' && local_ > 0) {
            out_.write(std::to_string(first_ - 1 + local_));
            local_ = 0;
            state_ = State::rest;
            from = i;
          } else {
            throw BatchError(quoted(name) + ": a row that does not begin with its set number");
          }
          break;
        case State::rest:
          if (c == '"') state_ = State::quoted;
          if (c == '\n') {
            out_.write(block.substr(from, i + 1 - from));
            from = i + 1;
            state_ = State::row_start;
          }
          break;
        case State::quoted:
          if (c == '"') state_ = State::rest;  // a doubled quote leaves and enters again
          break;
      }
    }
    if (state_ == State::rest || state_ == State::quoted) out_.write(block.substr(from));
  }

  void end_header(const std::string& name) {
    if (!header_) {
      header_ = header_seen_;
      out_.write(header_seen_);
    } else if (*header_ != header_seen_) {
      throw BatchError(quoted(name) + ": its header is not the first part's");
    }
    state_ = State::row_start;
  }

  OutputFile& out_;
  std::optional<std::string> header_;  // the first part's header row
  std::string header_seen_;            // this part's, as far as read
  static constexpr std::uint64_t kMostSets = std::uint64_t{1} << 50;  // far beyond any input; no overflow
  std::uint64_t first_ = 1;
  std::uint64_t local_ = 0;  // the number being read
  State state_ = State::header;
};

bool manifest_has_bands(const Manifest& m) {
  for (const std::string& a : m.table_arguments)
    if (a.starts_with("--bands")) return true;
  return false;
}

bool file_exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

void append_file(OutputFile& out, const std::string& name) {
  InputFile in(name);
  for (std::string_view block = in.next(); !block.empty(); block = in.next()) out.write(block);
}

}  // namespace

void merge_parts(const std::string& folder, const std::string& out) {
  const SplitFolder split = read_split_folder(folder);
  const Manifest& m = split.manifest;
  for (std::size_t k = 1; k <= m.parts.size(); ++k) {
    if (std::optional<std::string> fault = part_fault(split, folder, k)) throw BatchError(*fault);
    // The merged files in a part's folder would replace that part's own.
    if (same_named_file(out, part_folder(folder, m, k)))
      throw BatchError("cannot merge into " + quoted(out) + ": it is the folder of part " + std::to_string(k));
  }
  make_folder(out);
  OutputFile report(out + "/" + kReportName, /*temporary=*/true);
  OutputFile plot(out + "/" + kPlotFileName, /*temporary=*/true);
  OutputFile table(out + "/" + kTableName, /*temporary=*/true);
  TableMerger rows(table);
  // The bands file: a part without a fitted data set has none (a run
  // removes a bands file without rows), and so may the merge.
  const bool with_bands = manifest_has_bands(m);
  std::optional<OutputFile> bands;
  if (with_bands) bands.emplace(out + "/" + kBandsName, /*temporary=*/true);
  std::optional<TableMerger> band_rows;
  if (bands) band_rows.emplace(*bands);
  for (std::size_t k = 1; k <= m.parts.size(); ++k) {
    const std::string path = part_folder(folder, m, k) + "/";
    append_file(report, path + kReportName);
    append_file(plot, path + kPlotFileName);
    rows.add(path + kTableName, m.parts[k - 1].first_set);
    if (band_rows && file_exists(path + kBandsName)) band_rows->add(path + kBandsName, m.parts[k - 1].first_set);
  }
  report.commit();
  plot.commit();
  table.commit();
  if (band_rows && band_rows->started()) bands->commit();
}

}  // namespace velmora::batch
