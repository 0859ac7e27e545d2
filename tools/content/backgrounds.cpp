#include "gen.h"
namespace ct {
IndexedImage make_background(int) { return IndexedImage(320, 256); }
}
