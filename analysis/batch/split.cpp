/*
 * Cuts an input into parts at data-set starts, in two passes. plan_split() reads the input through
 * InputSource, gives each usable start to CutFinder and turns the chosen cuts into adjoining byte
 * ranges. write_split() takes that manifest, copies the ranges block by block while computing the
 * checksum, and writes the manifest last. Between the passes the input must keep its size, or the
 * split is refused.
 */
#include "analysis/batch/split.h"

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/batch/files.h"
#include "analysis/errors.h"
#include "analysis/files.h"
#include "analysis/input_source.h"

namespace velmora::batch {

namespace {

// A data-set start: its byte offset and the data set's number.
struct Start {
  std::uint64_t offset;
  std::uint64_t set;
};

// The cuts as the reader meets the data-set starts, in input order.
class CutFinder {
 public:
  CutFinder(std::uint64_t body_begin, std::uint64_t size, unsigned parts)
      : body_begin_(body_begin), size_(size), parts_(parts) {}

  void start(Start s) {
    // With no more data sets than parts there are fewer starts than parts_, so this list holds
    // them all and cuts() can use it.
    if (every_.size() < parts_) every_.push_back(s);
    // One start may pass several even cuts but is stored once. With even cuts at 44 and 77 and
    // starts at 40 and 80, the start at 80 serves both, which gives one cut and two parts.
    while (target_ < parts_ && s.offset >= even_cut(target_)) {
      if (even_.empty() || even_.back().offset != s.offset) even_.push_back(s);
      ++target_;
    }
  }

  // The cuts once `sets` data sets were read.
  const std::vector<Start>& cuts(std::uint64_t sets) const { return sets <= parts_ ? every_ : even_; }

 private:
  // The even cut i of the bytes after the header, 1 <= i < parts.
  std::uint64_t even_cut(unsigned i) const {
    // Rounds up, in 128 bits because body * i may not fit in 64. For a header of 10 bytes, a size
    // of 110 and 3 parts, the cuts are 10 + 34 = 44 and 10 + 67 = 77.
    const auto body = static_cast<unsigned __int128>(size_ - body_begin_);
    return body_begin_ + static_cast<std::uint64_t>((body * i + parts_ - 1) / parts_);
  }

  std::uint64_t body_begin_;
  std::uint64_t size_;
  unsigned parts_;
  unsigned target_ = 1;       // the next even cut to place
  std::vector<Start> every_;  // every start after the first, while there are fewer than `parts_`
  std::vector<Start> even_;   // the first start at or after each even cut, repeats merged
};

std::uint64_t regular_file_size(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw BatchError("cannot read " + quoted(name) + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw BatchError("cannot split " + quoted(name) + ": only a regular file can be split (it is read twice)");
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

Manifest plan_split(const SplitRequest& request) {
  InputFile file(request.input);
  Manifest m;
  m.version = WB_VERSION;
  m.input = request.input;
  m.size = regular_file_size(file.fd(), request.input);
  m.table_arguments = request.table_arguments;
  // The source reads through the descriptor that `file` owns, so `file` is declared first and
  // closed last.
  InputSource source(file.fd(), request.input, interruption::pending);
  InputDataSet set;
  std::uint64_t sets = 0;
  std::optional<CutFinder> finder;
  std::uint64_t next_start = 0;
  while (source.next(set)) {
    if (++sets == 1) {
      m.header = static_cast<std::uint64_t>(source.header_bytes());
      finder.emplace(m.header, m.size, request.parts);
    } else if (!set.header_from_before) {
      // next_start was stored after the previous data set was read, so it is where this one
      // begins. The first data set is not passed on, as it opens the first part anyway.
      finder->start({next_start, sets});
    }
    next_start = static_cast<std::uint64_t>(source.next_start());
  }
  if (sets == 0) throw BatchError("cannot split " + quoted(request.input) + ": it holds no data set");
  std::uint64_t begin = m.header;
  std::uint64_t first = 1;
  // Each cut ends one part and begins the next. With 9 data sets and cuts at numbers 4 and 7, the
  // parts start at 1, 4 and 7 and hold 3 each; the last takes 9 - 7 + 1.
  for (const Start& cut : finder->cuts(sets)) {
    m.parts.push_back({begin, cut.offset, first, cut.set - first});
    begin = cut.offset;
    first = cut.set;
  }
  m.parts.push_back({begin, m.size, first, sets - first + 1});
  return m;
}

std::size_t write_split(const SplitRequest& request, Manifest m) {
  make_folder(request.folder);
  const std::string manifest_name = request.folder + "/" + kManifestName;
  // A part written over the input would destroy what is being copied.
  for (std::size_t k = 1; k <= m.parts.size(); ++k) {
    const std::string part = request.folder + "/" + part_stem(k, m.parts.size()) + ".dat";
    if (same_named_file(part, request.input) || same_named_file(manifest_name, request.input))
      throw BatchError("cannot split " + quoted(request.input) + " into " + quoted(request.folder) +
                       ": the input is one of the split's own files");
  }
  remove_file(manifest_name);
  InputFile in(request.input);
  std::string header;
  std::uint64_t checksum = kChecksumStart;
  std::uint64_t offset = 0;
  std::size_t k = 0;
  std::optional<OutputFile> part;
  for (std::string_view block = in.next(); !block.empty(); block = in.next()) {
    checksum = content_checksum(block, checksum);
    // The header may span several blocks. It is complete before a part is opened, because the
    // first part begins right after it.
    if (offset < m.header) header.append(block.substr(0, static_cast<std::size_t>(m.header - offset)));
    for (std::uint64_t at = offset, end = offset + block.size(); at < end;) {
      // A block may hold the end of one part and the start of the next, so finished parts are
      // committed here before more bytes are copied.
      while (k < m.parts.size() && at >= m.parts[k].end) {
        if (part) part->commit();
        part.reset();
        ++k;
      }
      if (k == m.parts.size()) break;
      if (at < m.parts[k].begin) at = m.parts[k].begin;  // the header, written with each part
      if (at >= end) break;
      if (!part) {
        // Parts go straight to their final names: until the manifest is there, --part and --merge
        // refuse the folder.
        part.emplace(request.folder + "/" + part_stem(k + 1, m.parts.size()) + ".dat", /*temporary=*/false);
        part->write(header);
      }
      const std::uint64_t stop = std::min(end, m.parts[k].end);
      part->write(block.substr(static_cast<std::size_t>(at - offset), static_cast<std::size_t>(stop - at)));
      at = stop;
    }
    offset += block.size();
  }
  if (part) part->commit();
  // An input that grew or shrank since the plan gives a different byte count. The exception leaves
  // the folder without a manifest.
  if (offset != m.size || k + 1 < m.parts.size())
    throw BatchError("cannot split " + quoted(request.input) + ": it changed while it was split");
  m.checksum = checksum;
  OutputFile manifest(manifest_name, /*temporary=*/true);
  manifest.write(manifest_text(m));
  manifest.commit();
  return m.parts.size();
}

}  // namespace velmora::batch
