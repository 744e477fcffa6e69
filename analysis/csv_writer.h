// velmora --write-csv: the data sets of an input data file written as a CSV
// input file (analysis/csv_input.h) that reads back as the same data sets,
// for users' files of the seed form and for the tests that run both forms.
#pragma once

#include <cstddef>
#include <string>

#include "analysis/input.h"

namespace velmora {

// The header row of a converted file, CR LF included.
std::string csv_input_header();

// The rows of data set `number` (from 1, its set name), CR LF after each,
// appended to `out`: one row per entry in file order, the set's title and
// header values on its first row. Empty with `fault` set when the CSV form
// cannot hold the data set (no entries, a suspension at time 0).
bool append_csv_rows(const InputDataSet& set, std::size_t number, std::string& out, std::string& fault);

// Converts the input data file `input` into the CSV file `output`, which is
// written only when every data set converts. Returns the exit status (0, or
// 1 after one line on `error_fd`).
int write_csv_file(const std::string& input, const std::string& output, int error_fd);

}  // namespace velmora
