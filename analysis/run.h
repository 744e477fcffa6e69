// What lives for the whole run of the analysis program: the open files and
// the screen, and the output operations the echo and the result writers
// use. The driver owns the one Run; a data set and its analysis are values
// of their own (analysis/input.h, analysis/estimation/analyse.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/console.h"
#include "analysis/errors.h"
#include "analysis/files.h"
#include "analysis/input_source.h"
#include "format/free_reader.h"
#include "format/layout.h"

namespace velmora {

// Channel numbers, fixed for the run. The input and report numbers are shown
// to the user in the file-name prompt.
namespace channel {
inline constexpr std::int32_t input = 2;
inline constexpr std::int32_t report = 3;
inline constexpr std::int32_t keyboard = 5;
inline constexpr std::int32_t screen = 6;
inline constexpr std::int32_t plot = 7;
}  // namespace channel

// Name of the plot data file in the working directory.
inline constexpr const char* kPlotFileName = "ZOLVA.DAT";

// Where the echo and the result writers of a data set write: the report
// (file and screen), the screen alone, the report file alone and the plot
// data file. Run is the destination of a run; a check of what the writers
// hand over (the fuzz target's) is another.
class Output {
 public:
  // A report block goes to the report file (each record as laid out, with
  // CR LF) and to the screen (each record a screen record); the other
  // operations write to one destination only.
  virtual void report_block(const format::Layout& layout, std::span<const format::Value> values) = 0;
  virtual void report_only(const format::Layout& layout, std::span<const format::Value> values) = 0;
  virtual void screen_block(const format::Layout& layout, std::span<const format::Value> values) = 0;
  virtual void plot_block(const format::Layout& layout, std::span<const format::Value> values) = 0;
  // The same two writes for lists of reals only (the entry listings, the
  // plot points), which skip building a Value for each number.
  virtual void report_reals(const format::Layout& layout, std::span<const float> values) = 0;
  virtual void plot_reals(const format::Layout& layout, std::span<const float> values) = 0;
  virtual void report_line(std::string_view record) = 0;
  virtual void screen_record(std::string_view record) = 0;
  // The data set's title in colour on the screen.
  virtual void screen_title(std::string_view title) = 0;

 protected:
  ~Output() = default;
};

class Run final : public Output {
 public:
  // With screen_fd < 0 the run has no screen (--quiet): the screen's
  // operations do nothing, and a report block goes to the file alone.
  Run(int screen_fd, BoxCharset box);

  // The output operations (see Output); each first looks whether the run
  // is being interrupted (interruption::check).
  void report_block(const format::Layout& layout, std::span<const format::Value> values) override;
  void report_only(const format::Layout& layout, std::span<const format::Value> values) override;
  void screen_block(const format::Layout& layout, std::span<const format::Value> values) override;
  void plot_block(const format::Layout& layout, std::span<const format::Value> values) override;
  void report_reals(const format::Layout& layout, std::span<const float> values) override;
  void plot_reals(const format::Layout& layout, std::span<const float> values) override;
  void report_line(std::string_view record) override {
    interruption::check();
    report_.write_line(record);
  }
  void screen_record(std::string_view record) override {
    interruption::check();
    if (screen_) console_.record(record);
  }
  void screen_title(std::string_view title) override {
    if (screen_) console_.show_title(title);
  }
  bool has_screen() const { return screen_; }

  Console& console() { return console_; }
  OutFile& report_file() { return report_; }
  OutFile& plot_file() { return plot_; }
  // The results table (--csv): open only when the command line names it.
  OutFile& table_file() { return table_; }
  // The bands file (--bands): open only when the command line names it.
  OutFile& bands_file() { return bands_; }
  InputSource& input() { return *input_; }
  const std::string& input_name() const { return input_name_; }
  int input_fd() const { return input_fd_; }
  void attach_input(int fd, std::string name);

  void close_input();
  // A data set is complete in the report, the plot data file and the
  // results table: a failure from now on keeps it once its bytes have
  // reached every file (see OutFile in files.h for the rule).
  void data_set_done();
  // Best-effort end after a fatal error or an interruption: the screen
  // ready for the report of it; every regular file cut back to the end of
  // the last data set whose bytes reached every regular file whole, and
  // closed.
  void roll_back();

 private:
  const format::Records& format_records(const format::Layout& layout, std::span<const format::Value> values);

  // Hands each report record to the screen as the report file takes it.
  class ScreenCopy final : public RecordCopy {
   public:
    explicit ScreenCopy(Console& console) : console_(console) {}
    void copy(std::string_view record) override { console_.record(record); }

   private:
    Console& console_;
  };

  Console console_;
  bool screen_;  // the screen is shown (not --quiet)
  ScreenCopy screen_copy_{console_};
  OutFile report_;
  OutFile plot_;
  OutFile table_;
  OutFile bands_;
  int input_fd_ = -1;
  std::string input_name_;
  std::unique_ptr<InputSource> input_;
  format::Records records_;
  std::size_t data_sets_ = 0;  // data sets completed (data_set_done)
};

}  // namespace velmora
