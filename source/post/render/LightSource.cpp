/*
 * Saves and loads a light through one Exchange sequence, whose order fixes the stored layout.
 */
#include "post/render/LightSource.h"

void CLightSource::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << uint64_t{0};
  } else {
    ar.Skip(8);
  }
  ar.Exchange(origin);
  ar.Exchange(normal);
  ar.Exchange(axis);
  ar.Exchange(offset);
  ar.Exchange(on);
  ar.Exchange(intensities);
}
