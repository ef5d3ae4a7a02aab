// One array of a matrix file, as every file format presents it to the data set: its name for messages, its
// shape, and "read this block of values". The data set names the axes and rearranges the values into its
// own layout; a format only knows how its file stores them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace formats {

class ArraySource {
 public:
  virtual ~ArraySource() = default;

  // The file (and the array inside it, for files holding several) as error lines name it.
  const std::string& name() const { return name_; }
  // The lengths of the axes in C order, the last axis fastest. A format that stores its arrays
  // column-major (MATLAB) presents them with the axes reversed, so the values still run in C order.
  const std::vector<long>& shape() const { return shape_; }
  // The product of the shape: how many values read() can return.
  long values() const;

  // Reads `count` values from flat C-order index `first` on, converted to float, into `out`. Several threads
  // may call it at once on disjoint ranges. On failure returns false with one line in `error`.
  virtual bool read(long first, long count, float* out, std::string* error) const = 0;
  // The values where they lie in memory (a mapped float32 file in C order), or null when they must be read.
  virtual const float* mapped() const { return nullptr; }
  // The values the file stores together (a row of HDF5 chunks, one camera image): a read() of a range
  // that starts and ends at multiples of it decodes each stored block once, straight into `out`. 0 when
  // any range reads as well as another.
  virtual long blockValues() const { return 0; }

 protected:
  ArraySource(std::string name, std::vector<long> shape) : name_(std::move(name)), shape_(std::move(shape)) {}

 private:
  std::string name_;
  std::vector<long> shape_;
};

}  // namespace formats
