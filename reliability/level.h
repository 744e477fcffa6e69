// level: the two-sided confidence level C of every bound, 0.5 <= C < 1,
// made once from the user's value with the critical values the bounds take
// from it. A lower end alone is a one-sided bound at (1 + C) / 2.
#pragma once

#include <optional>

namespace reliability {

class Level {
 public:
  // The default level, 0.90.
  Level();

  // Whether C is a level: 0.5 <= C < 1 (NaN is not), and (1 + C) / 2 is
  // below 1 in double precision, which the largest double below 1 is not
  // (the normal quantile there would be infinite).
  static bool valid(double confidence) { return confidence >= 0.5 && (1.0 + confidence) / 2.0 < 1.0; }
  // The level C, or nothing when C is not one.
  static std::optional<Level> of(double confidence);

  double confidence() const { return confidence_; }
  // The standard normal quantile at (1 + C) / 2: the half-width, in
  // standard errors, of a two-sided normal (Fisher) bound.
  double z() const { return z_; }
  // The quantile at C of chi-square with one degree of freedom: twice the
  // drop of the log-likelihood at a likelihood-ratio bound.
  double chi_square() const { return chi_square_; }
  // The quantile at C of chi-square with `degrees` degrees of freedom (> 0).
  double chi_square(double degrees) const;

 private:
  explicit Level(double confidence);
  double confidence_, z_, chi_square_;
};

}  // namespace reliability
