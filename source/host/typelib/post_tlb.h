// The post type library module (libQVPostTLB.so): the descriptions of the
// post-processor's dual interfaces under LIBID_QVPostLib 1.0, served to
// LoadRegTypeLib through the module's QVGetTypeLibrary export.
//
// Each interface's table lives in a source file of its own, which lists it
// with QV_POST_TLB_INTERFACE; adding an interface is adding such a file.
// A table entry is {name, DISPID, TypeMethod<I, &I::Method>::invoke} with
// I the interface itself: Invoke receives a pointer to that interface.
// DISPIDs are the methods' slot numbers (IUnknown 0 to 2 and IDispatch 3
// to 6 first).
#pragma once

#include <array>

#include "platform/com/typelib.h"

namespace qv::posttlb {

// The library every interface file adds its description to.
CTableTypeLib& PostTypeLibrary();

// Lists the description of `iid` over `table` in the library while the
// module loads. Like the library, the description is never destroyed.
struct SInterfaceListing {
  SInterfaceListing(const IID& iid, std::span<const TypeInfoEntry> table) {
    PostTypeLibrary().Add(new CTableTypeInfo{iid, table});
  }
};

}  // namespace qv::posttlb

// One interface of the library: `Iid` its IID, `Table` a std::array of
// qv::TypeInfoEntry with static storage.
#define QV_POST_TLB_INTERFACE(Name, Iid, Table) \
  namespace {                                   \
  const qv::posttlb::SInterfaceListing g_##Name##_listing{Iid, Table}; \
  }
