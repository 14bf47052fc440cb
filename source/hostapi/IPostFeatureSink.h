// The receiver of a post document's feature listing (EnumFeatures),
// implemented by the caller, usually the host's feature tree: one call per
// listed feature. An automation interface: IUnknown, the four IDispatch
// methods, then its own method at slot 7. It has no interface identifier
// of its own: the document receives it as a typed pointer and never asks
// for it.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"

struct IPostFeatureSink : IDispatch {
  // slot 7: one feature: its own kind, its identifier and its display name
  // (both new; the receiver frees them) and a value that is always 0. The
  // result is not looked at.
  virtual HRESULT OnFeature(LONG kind, BSTR identifier, BSTR name, LONG reserved) = 0;
};
