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
  // True when read() and mapped() give the values in Fortran order, the first axis fastest (a NumPy file
  // saved so): the C order of the reversed shape. shape() stays the array's shape as its file gives it.
  bool fortranOrder() const { return fortran_order_; }
  // The product of the shape: how many values read() can return.
  long values() const;

  // Reads `count` values from flat index `first` on, in the file's order (C, or Fortran above), converted to
  // float, into `out`. Several threads may call it at once on disjoint ranges. On failure returns false with
  // one line in `error`.
  virtual bool read(long first, long count, float* out, std::string* error) const = 0;
  // The values where they lie in memory (a mapped float32 file, in the order read() gives), or null when
  // they must be read.
  virtual const float* mapped() const { return nullptr; }
  // The values the file stores together (a row of HDF5 chunks, one camera image): a read() of a range
  // that starts and ends at multiples of it decodes each stored block once, straight into `out`. 0 when
  // any range reads as well as another.
  virtual long blockValues() const { return 0; }

 protected:
  ArraySource(std::string name, std::vector<long> shape, bool fortran_order = false)
      : name_(std::move(name)), shape_(std::move(shape)), fortran_order_(fortran_order) {}

 private:
  std::string name_;
  std::vector<long> shape_;
  bool fortran_order_;
};

}  // namespace formats
