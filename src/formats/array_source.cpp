/*
 * Multiplies the axis lengths into a value count, 1 for an empty shape.
 */
#include "formats/array_source.h"

namespace formats {

long ArraySource::values() const {
  long n = 1;
  for (long side : shape_) n *= side;
  return n;
}

}  // namespace formats
