// The input data file as a source of data sets, in either of its forms: the
// seed's (analysis/input.h) or CSV (analysis/csv_input.h). The form is
// chosen by the file's first line, looked at when the first data set is
// wanted, so that a keyboard or a pipe is not read before then.
#pragma once

#include <memory>
#include <string>

#include "analysis/csv_input.h"
#include "analysis/input.h"
#include "format/free_reader.h"

namespace velmora {

class InputSource {
 public:
  // Reads the open descriptor `fd` of the input data file `name` (not
  // closed here). `interrupted` as for format::FreeReader.
  InputSource(int fd, std::string name, bool (*interrupted)());

  // The next data set into `set`, every field set anew; false at the end of
  // the input. Faults are FatalErrors.
  bool next(InputDataSet& set);

  const std::string& name() const { return name_; }

  // From now on the seed form's entry values and counts are only counted,
  // their conversion left to convert_pending_values (analysis/input.h) on
  // the thread that analyses the data set, when the input is a regular
  // file: a file is read to its end without waiting, so a reading that runs
  // on past a value that does not convert ends by itself. A keyboard or a
  // pipe is converted as it is read, as before.
  void defer_values();

  // Where in the file the data set after the last one read begins: the
  // byte offset of its first line (after the last data set, where the
  // reading stopped); a split cuts there. And the bytes before the first
  // data set that every part must repeat: a CSV file's header row, none
  // for the seed form. Both once a data set was read.
  long long next_start() const;
  long long header_bytes() const { return csv_ ? csv_->header_end() : 0; }

 private:
  void choose_form();

  int fd_;
  std::string name_;
  bool (*interrupted_)();
  std::unique_ptr<format::FreeReader> seed_;
  long long start_;  // the descriptor's offset when the reading began (-1: not seekable)
  ValuesSource defer_;
  bool deferring_ = false;
  HeaderValues held_;  // what the seed form's last data-set header left to the next
  std::unique_ptr<CsvDataSets> csv_;
};

}  // namespace velmora
