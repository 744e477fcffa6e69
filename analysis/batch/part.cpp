/*
 * Analyses one part of a split and leaves a done mark when that succeeds. read_split_folder()
 * loads the manifest and refuses one written by a different version; run_part() then clears the
 * part's folder, builds a CommandLine from the manifest's options and the part's file names, and
 * passes it to run_analysis(). The merge uses read_split_folder() and part_folder() too, so both
 * commands find the same files.
 */
#include "analysis/batch/part.h"

#include "analysis/batch/files.h"
#include "analysis/run.h"

namespace velmora::batch {

namespace {

// The table options of the manifest, read as the split read them.
TableOptions manifest_table_options(const Manifest& m) {
  // The pointers refer to the strings in `m`, which must stay unchanged until the parse is over.
  std::vector<const char*> argv = {"velmora"};
  for (const std::string& a : m.table_arguments) argv.push_back(a.c_str());
  argv.push_back("--csv=table");
  const CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
  if (line.action != CommandLine::Action::run)
    throw BatchError("the split's table options are not this velmora's: " + line.message);
  return line.table_options;
}

}  // namespace

SplitFolder read_split_folder(const std::string& folder) {
  const std::string name = folder + "/" + kManifestName;
  const std::optional<std::string> text = read_small_file(name);
  if (!text) throw BatchError("no split in " + quoted(folder) + ": it has no " + kManifestName);
  std::string fault;
  std::optional<Manifest> m = parse_manifest(*text, fault);
  if (!m) throw BatchError(quoted(name) + ": " + fault);
  if (m->version != WB_VERSION)
    throw BatchError("the split in " + quoted(folder) + " was made by velmora " + m->version + ", this is velmora " +
                     WB_VERSION + ": split the input again");
  // The checksum is of the text as read from the file, not of a manifest written anew, so any
  // changed byte in the file makes earlier done marks differ.
  return {std::move(*m), content_checksum(*text)};
}

std::string part_folder(const std::string& folder, const Manifest& m, std::size_t k) {
  return folder + "/" + part_stem(k, m.parts.size());
}

Exit run_part(const CommandLine& line, const Io& io) {
  const std::string& folder = line.names.front();
  const SplitFolder split = read_split_folder(folder);
  const Manifest& m = split.manifest;
  const std::size_t k = line.parts;
  if (k > m.parts.size())
    throw BatchError("there is no part " + std::to_string(k) + " in " + quoted(folder) + ": the split has " +
                     std::to_string(m.parts.size()) + " parts");
  const std::string out = part_folder(folder, m, k);
  make_folder(out);
  const std::string done = out + "/" + kDoneName;
  remove_file(done);
  CommandLine analysis;
  analysis.names = {folder + "/" + part_stem(k, m.parts.size()) + ".dat", out + "/" + kReportName};
  analysis.table = out + "/" + kTableName;
  analysis.plot_file = out + "/" + kPlotFileName;
  for (const std::string& name : {analysis.names[1], analysis.table, analysis.plot_file}) remove_file(name);
  analysis.table_options = manifest_table_options(m);
  // The options get the name of the input given at the split, while the bytes come from the part's
  // .dat file.
  analysis.table_options.input_file = m.input;
  if (analysis.table_options.bands) analysis.bands = out + "/" + kBandsName;
  // This goes even when the options ask for no bands, so a bands file from an earlier try cannot
  // reach the merge.
  remove_file(out + "/" + kBandsName);
  analysis.quiet = true;
  analysis.jobs = line.jobs;
  const Exit exit = run_analysis(std::move(analysis), io);
  // Returning here leaves the part without a mark, and the merge then refuses it.
  if (exit.status != 0) return exit;
  OutputFile mark(done, /*temporary=*/true);
  mark.write(done_text(k, split.manifest_checksum));
  mark.commit();
  return exit;
}

}  // namespace velmora::batch
