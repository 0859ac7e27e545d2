#include "gen.h"
namespace ct {
IndexedImage make_logo() { return IndexedImage(512, 128); }
IndexedImage make_logo_background() { return IndexedImage(400, 250); }
}
