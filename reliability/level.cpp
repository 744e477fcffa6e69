/*
 * Works out the critical values of a confidence level once, on construction, for the bounds to
 * read; of() tests the value before it constructs.
 */
#include "reliability/level.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

namespace reliability {

Level::Level() : Level(0.90) {}

// At 0.90, z_ is the normal quantile at 0.95, about 1.645, and chi_square_ is its square, about
// 2.706.
Level::Level(double confidence)
    : confidence_(confidence),
      z_(boost::math::quantile(boost::math::normal(), (1.0 + confidence) / 2.0)),
      chi_square_(boost::math::quantile(boost::math::chi_squared(1.0), confidence)) {}

std::optional<Level> Level::of(double confidence) {
  if (!valid(confidence)) return std::nullopt;
  return Level(confidence);
}

double Level::chi_square(double degrees) const {
  return boost::math::quantile(boost::math::chi_squared(degrees), confidence_);
}

}  // namespace reliability
