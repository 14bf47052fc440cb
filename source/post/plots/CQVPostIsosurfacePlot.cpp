/*
 * Gives a new isosurfaces feature its kind and fixed name.
 */
#include "post/plots/CQVPostIsosurfacePlot.h"

CQVPostIsosurfacePlot::CQVPostIsosurfacePlot() {
  kind = kKind;
  name = kIsosurfacesFeatureName;
}
