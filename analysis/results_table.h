// The results table (velmora --csv FILE): one CSV row per data set of the
// input file, with the figures of its report and, beside them, the censored
// fit of life_bounds with its Fisher and likelihood-ratio bounds and the B1
// and B10 lives. RFC 4180: comma-separated, a field holding a comma, a
// double quote, CR or LF in double quotes (quotes doubled), CR LF after
// each row. UTF-8, the title's bytes taken as Latin-1. Numbers as by %.9g in
// the C locale, whatever the locale of the process; a value that does not
// exist is an empty field, never NaN or Inf.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/estimation/analyse.h"
#include "analysis/input.h"

namespace velmora {

// The column names, in the order of the fields of each row.
inline constexpr std::array<std::string_view, 53> kTableColumns = {
    "set",         "title",          "status",          "model",          "entries",        "sample_size",
    "failures",    "suspensions",    "failure_blocks",  "implied_survivors",
    "rr_beta",     "rr_eta",         "offset",          "corr",           "mean",           "mode",
    "ave",         "sd",             "cv",              "line_bound",
    "outlier_block", "outlier_time", "outlier_time_read", "outlier_prob", "outlier_ks",
    "lognormal_rejected", "lognormal_w", "lognormal_wa",
    "ml_beta",     "ml_eta",         "ml_mean",         "ml_mode",        "ml_converged",
    "ml_beta_lo",  "ml_beta_hi",     "ml_eta_lo",       "ml_eta_hi",
    "fit_beta",    "fit_eta",
    "fisher_beta_lo", "fisher_beta_hi", "fisher_eta_lo", "fisher_eta_hi",
    "lr_beta_lo",  "lr_beta_hi",     "lr_eta_lo",       "lr_eta_hi",
    "b1",          "b1_lo",          "b1_hi",           "b10",            "b10_lo",         "b10_hi",
};

// The header row, CR LF included.
std::string table_header();

// The row of data set `number` (counted from 1), CR LF included. For a data
// set that is not analysed: its number, title, message, model code, entry
// count and sample size, and the item counts when its entries passed their
// checks; every later field empty.
std::string table_row(std::size_t number, const InputDataSet& set, const estimation::Outcome& outcome);

// One field as the table holds it: the bytes taken as Latin-1 and written
// in UTF-8, in double quotes when they hold a comma, a quote, CR or LF.
std::string csv_field(std::string_view latin1);

// A number as %.9g in the C locale; empty when it is not finite.
std::string csv_number(double value);

}  // namespace velmora
