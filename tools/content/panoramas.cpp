#include "gen.h"
namespace ct {
IndexedImage make_panorama_sky() { return IndexedImage(512, 256); }
IndexedImage make_panorama_cosmos() { return IndexedImage(512, 256); }
IndexedImage make_panorama_land() { return IndexedImage(512, 256); }
}
