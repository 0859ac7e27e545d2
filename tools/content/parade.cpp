#include "gen.h"
namespace ct {
const std::vector<std::string>& parade_names() {
  static const std::vector<std::string> n = {"boots", "ankka", "possu", "pill1", "maila", "leipa", "nyrkki", "hattu", "kello", "pill2", "lento", "sormi", "kukko"};
  return n;
}
std::vector<IndexedImage> make_parade() { return std::vector<IndexedImage>(13, IndexedImage(128, 96)); }
}
