/*
 * Picks the matrix array by one of two paths. A wanted name is matched first and its entry then
 * checked, while without a name the entries are filtered and exactly one must remain. Both paths
 * return an index into the caller's list, or -1 once the error line is written, and that line is
 * built with the same text helpers whichever path failed.
 */
#include "formats/array_choice.h"

namespace formats {

namespace {

std::string withoutSlash(const std::string& name) {
  return !name.empty() && name[0] == '/' ? name.substr(1) : name;
}

std::string entryText(const ArrayEntry& e) {
  // A note takes the place of shape and type, so an unreadable array is listed with its reason.
  return e.note.empty() ? e.name + " " + shapeText(e.shape) + " " + e.type : e.name + " " + e.note;
}

// "/T (40, 30, 3) float32, /mask (16, 12) float64": what a file holds, for the lines that must list it.
std::string listText(const std::vector<ArrayEntry>& entries) {
  if (entries.empty()) return "no arrays";
  std::string text;
  for (const ArrayEntry& e : entries) text += (text.empty() ? "" : ", ") + entryText(e);
  return text;
}

}  // namespace

std::string shapeText(const std::vector<long>& shape) {
  std::string text = "(";
  for (std::size_t d = 0; d < shape.size(); ++d) text += (d ? ", " : "") + std::to_string(shape[d]);
  // One dimension keeps a trailing comma, as Python writes a tuple: {40} gives "(40,)", and an
  // empty shape gives "()".
  return text + (shape.size() == 1 ? ",)" : ")");
}

int chooseArray(const std::string& file, const std::vector<ArrayEntry>& entries, const std::string& wanted,
                std::string* error) {
  if (!wanted.empty()) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
      // Both names lose one leading slash, so "T" finds "/T". The first match decides: it is
      // either returned or refused, and later entries are not tried.
      if (withoutSlash(entries[k].name) != withoutSlash(wanted)) continue;
      if (!entries[k].note.empty()) {
        *error = file + ": array " + entries[k].name + " " + entries[k].note;
        return -1;
      }
      if (!entries[k].floating) {
        *error = file + ": array " + entries[k].name + " holds " + entries[k].type +
                 " values, not floating point (float32 or float64)";
        return -1;
      }
      return int(k);
    }
    *error = file + ": no array named '" + wanted + "' (the file holds " + listText(entries) + ")";
    return -1;
  }
  std::vector<int> fits;
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (entries[k].floating && entries[k].shape.size() >= 2 && !entries[k].vector) fits.push_back(int(k));
  if (fits.size() == 1) return fits[0];
  if (fits.empty()) {
    *error = file + ": no floating-point array of two or more dimensions (the file holds " +
             listText(entries) + ")";
    return -1;
  }
  std::string names;
  for (int k : fits) names += (names.empty() ? "" : ", ") + entryText(entries[k]);
  *error = file + ": " + std::to_string(fits.size()) +
           " floating-point arrays could be the matrix: " + names + "; pick one with --dataset NAME";
  return -1;
}

}  // namespace formats
