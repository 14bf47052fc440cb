/*
 * Moves the small records between memory and an archive. Each Serialize exchanges the version
 * first, then its items in one order that serves both loading and storing. That order is the
 * stream format, so it must stay as it is even where the fields are declared differently.
 */
#include "post/plots/stored_records.h"

int32_t SerializeRecordVersion(CArchive& ar) {
  // Starting from 302 means that storing returns 302 too, so a caller's test such as v >= 33 picks
  // the present layout.
  int32_t version = kRecordVersion;
  ar.Exchange(version);
  return version;
}

void ExchangeWidened(CArchive& ar, double& value, bool as_double) {
  // Storing needs as_double true, since the float path can only read. A version test passed here
  // meets that, as v is 302 when storing.
  if (as_double) {
    ar.Exchange(value);
    return;
  }
  float narrow;
  ar >> narrow;
  value = narrow;
}

void SerializeSpareInt(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << int32_t{0};
  } else {
    ar.Skip(sizeof(int32_t));
  }
}

void TMediaData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(PlotMode[0]).Exchange(PlotMode[1]).Exchange(PlotMode[2]).Exchange(mediaIndex);
  if (v >= 33) ar.Exchange(PlotMode[3]);
}

void TMediaData::Dump(std::string& out) const {
  out += "TMediaData content:\n";
  // needRebuild is a uint8_t; to_string promotes it to int, so the text shows 1 and not a control
  // character.
  out += "needRebuild == :" + std::to_string(needRebuild) + "\n";
}

void TCutPlaneData::Serialize(CArchive& ar) {
  // Storing gets 302 here, so the skip below runs only on loading: version 32 passes over 24
  // bytes.
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(scale).Exchange(number).Exchange(displayName).Exchange(normal).Exchange(origin);
  // Versions before 33 kept a third point here.
  if (v < 33) ar.Skip(3 * sizeof(double));
  ar.Exchange(refKind).Exchange(offset).Exchange(offsetMax).Exchange(offsetMin);
  ar.Exchange(tag).Exchange(entityKey).Exchange(axis);
}

void TSketchData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(number).Exchange(displayName).Exchange(tag).Exchange(entityKey);
  if (v >= 28) ar.Exchange(sketchFlag);
}

void TSurfaceData::Serialize(CArchive& ar) {
  SerializeRecordVersion(ar);
  ar.Exchange(number).Exchange(displayName).Exchange(tag).Exchange(carried);
}

void TPointData::Serialize(CArchive& ar) {
  SerializeRecordVersion(ar);
  ar.Exchange(number).Exchange(carried).Exchange(position).Exchange(regionKind);
}

void TInstanceData::Serialize(CArchive& ar) {
  SerializeRecordVersion(ar);
  ar.Exchange(second).Exchange(first);
  SerializeMap(ar, medias);
}

void TIsosurfaceData::Serialize(CArchive& ar) {
  SerializeRecordVersion(ar);
  ar.Exchange(levelCount).Exchange(levels);
}

void CCompDomainProp::Serialize(CArchive& ar) {
  SerializeRecordVersion(ar);
  ar.Exchange(faceColor).Exchange(faceOpacity).Exchange(boxHidden).Exchange(edgeColor);
  ar.Exchange(domainBox);
}

void TImageAttributesData::Serialize(CArchive& ar) {
  SerializeRecordVersion(ar);
  ar.Exchange(sizeMode).Exchange(imageWidth).Exchange(imageHeight).Exchange(imageFile);
  ar.Exchange(autoNaming).Exchange(pictureFolder).Exchange(namePattern);
}
