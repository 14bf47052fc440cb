// Reading a STEP file's named bodies with the plain STEP reader.
//
// The shapes are taken apart the way the kernel's document framework files
// them: each root shape and each product shape inside it becomes an entry
// (a simple shape, a placed reference to another entry, or an assembly of
// placed components); entries get default names from their shape type or
// the entry they refer to, and then the names of the products and assembly
// instances they were made from. The bodies are the leaves met walking the
// free entries in order, their placements composed from the root down.
#include "host/cad/step_bodies.h"

#include <sstream>

#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_EntityIterator.hxx>
#include <Interface_Graph.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Resource_Unicode.hxx>
#include <STEPControl_Reader.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <StepBasic_ProductDefinitionRelationship.hxx>
#include <StepBasic_ProductDefinitionWithAssociatedDocuments.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_ProductDefinitionShape.hxx>
#include <StepShape_ShapeRepresentation.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TopAbs.hxx>
#include <TopTools_DataMapOfShapeInteger.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Iterator.hxx>
#include <TransferBRep.hxx>
#include <Transfer_Binder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>

namespace qvhost {

namespace {

// One filed shape. A reference places the entry `referred`; components are
// references that belong to an assembly.
struct SEntry {
  enum class EKind { kSimple, kReference, kAssembly } kind = EKind::kSimple;
  TopoDS_Shape shape;  // the simple shape; for a reference, its placed shape
  int referred = -1;
  TopLoc_Location location;
  std::vector<int> components;
  int tag = 0;  // the place among the top entries (1-based), 0 for a component
  std::wstring name;
};

std::wstring Widen(const TCollection_ExtendedString& text) {
  std::wstring out;
  for (int i = 1; i <= text.Length(); ++i) out.push_back(static_cast<wchar_t>(text.Value(i)));
  return out;
}

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The file's names are UTF-8 once the reader has decoded their escapes.
std::wstring DecodeName(const Handle(TCollection_HAsciiString)& name) {
  if (name.IsNull()) return {};
  TCollection_ExtendedString text;
  Resource_Unicode::ConvertFormatToUnicode(Resource_FormatType_UTF8, name->ToCString(), text);
  return Widen(text);
}

bool HasText(const Handle(TCollection_HAsciiString)& text) { return !text.IsNull() && text->UsefullLength() > 0; }

TopoDS_Shape Unplaced(const TopoDS_Shape& shape) {
  TopoDS_Shape out = shape;
  out.Location(TopLoc_Location());
  return out;
}

class CStepFiling {
 public:
  explicit CStepFiling(STEPControl_Reader& reader) : m_reader(reader) {}

  // Files the reader's shapes; returns false when there are none.
  bool File() {
    const int count = m_reader.NbShapes();
    if (count <= 0) return false;
    for (int i = 1; i <= count; ++i) AddUnplacedTree(m_reader.Shape(i));
    MarkProductShapes();
    for (int i = 1; i <= count; ++i) Add(m_reader.Shape(i));
    NameFromProducts();
    return true;
  }

  void Collect(NamedShapes* out) const {
    std::vector<bool> referred(m_entries.size(), false);
    for (const SEntry& entry : m_entries)
      if (entry.referred >= 0) referred[entry.referred] = true;
    for (int tag = 1; tag <= m_topCount; ++tag) {
      int index = m_topByTag[tag - 1];
      if (!referred[index]) CollectEntry(index, TopLoc_Location(), L"", out);
    }
  }

 private:
  void AddUnplacedTree(const TopoDS_Shape& shape) {
    m_resultShapes.Add(Unplaced(shape));
    if (shape.ShapeType() != TopAbs_COMPOUND) return;
    for (TopoDS_Iterator it(shape); it.More(); it.Next()) AddUnplacedTree(it.Value());
  }

  // The shapes made from products and shape representations: a compound
  // holding one of them is an assembly.
  void MarkProductShapes() {
    Handle(Interface_InterfaceModel) model = m_reader.Model();
    Handle(Transfer_TransientProcess) process = m_reader.WS()->TransferReader()->TransientProcess();
    for (int i = 1; i <= model->NbEntities(); ++i) {
      Handle(Standard_Transient) entity = model->Value(i);
      if (!entity->IsKind(STANDARD_TYPE(StepBasic_ProductDefinition)) &&
          !entity->IsKind(STANDARD_TYPE(StepShape_ShapeRepresentation)))
        continue;
      const int index = process->MapIndex(entity);
      if (index <= 0) continue;
      TopoDS_Shape shape = TransferBRep::ShapeResult(process->MapItem(index));
      if (!shape.IsNull() && m_resultShapes.Contains(shape)) m_productShapes.Add(shape);
    }
  }

  int NewTop(SEntry entry) {
    entry.tag = ++m_topCount;
    m_entries.push_back(std::move(entry));
    m_topByTag.push_back(static_cast<int>(m_entries.size()) - 1);
    return m_topByTag.back();
  }

  std::wstring Entry(int index) const { return L"0:1:1:" + std::to_wstring(m_entries[index].tag); }

  int Add(const TopoDS_Shape& shape) {
    if (m_filed.IsBound(shape)) return m_filed.Find(shape);
    int index;
    if (!shape.Location().IsIdentity()) {
      int referred = Add(Unplaced(shape));
      SEntry reference;
      reference.kind = SEntry::EKind::kReference;
      reference.shape = shape;
      reference.referred = referred;
      reference.location = shape.Location();
      reference.name = L"=>[" + Entry(referred) + L"]";
      index = NewTop(std::move(reference));
    } else if (shape.ShapeType() != TopAbs_COMPOUND || !HoldsProductShape(shape)) {
      index = NewTop(Simple(shape));
    } else {
      index = AddAssembly(shape);
    }
    m_filed.Bind(shape, index);
    return index;
  }

  SEntry Simple(const TopoDS_Shape& shape) const {
    SEntry entry;
    entry.shape = shape;
    std::ostringstream type;
    TopAbs::Print(shape.ShapeType(), type);
    entry.name = Widen(type.str());
    return entry;
  }

  bool HoldsProductShape(const TopoDS_Shape& compound) const {
    for (TopoDS_Iterator it(compound); it.More(); it.Next())
      if (m_productShapes.Contains(Unplaced(it.Value()))) return true;
    return false;
  }

  int AddAssembly(const TopoDS_Shape& shape) {
    SEntry assembly;
    assembly.kind = SEntry::EKind::kAssembly;
    assembly.name = L"ASSEMBLY";
    const int index = NewTop(std::move(assembly));
    for (TopoDS_Iterator it(shape); it.More(); it.Next()) {
      const int referred = Add(Unplaced(it.Value()));
      SEntry component;
      component.kind = SEntry::EKind::kReference;
      component.shape = it.Value();
      component.referred = referred;
      component.location = it.Value().Location();
      component.name = L"=>[" + Entry(referred) + L"]";
      m_entries.push_back(std::move(component));
      const int componentIndex = static_cast<int>(m_entries.size()) - 1;
      m_entries[index].components.push_back(componentIndex);
      if (!m_filed.IsBound(it.Value())) m_filed.Bind(it.Value(), componentIndex);
    }
    return index;
  }

  // The entry of a shape made from a product or an assembly instance.
  int Find(const TopoDS_Shape& shape) const {
    if (m_filed.IsBound(shape)) return m_filed.Find(shape);
    if (!shape.Location().IsIdentity())
      for (const SEntry& entry : m_entries)
        for (int c : entry.components)
          if (m_entries[c].shape.IsSame(shape)) return c;
    const TopoDS_Shape unplaced = Unplaced(shape);
    for (int index : m_topByTag)
      if (m_entries[index].kind == SEntry::EKind::kSimple && m_entries[index].shape.IsSame(unplaced)) return index;
    return -1;
  }

  int FindResult(const Handle(Standard_Transient)& entity) const {
    Handle(Transfer_TransientProcess) process = m_reader.WS()->TransferReader()->TransientProcess();
    Handle(Transfer_Binder) binder = process->Find(entity);
    if (binder.IsNull() || !binder->HasResult()) return -1;
    TopoDS_Shape shape = TransferBRep::ShapeResult(process, binder);
    return shape.IsNull() ? -1 : Find(shape);
  }

  // In the file's order, each instance takes the text of its relationship
  // and each product shape its product's name; a later name replaces an
  // earlier one.
  void NameFromProducts() {
    Handle(XSControl_WorkSession) session = m_reader.WS();
    Handle(Interface_InterfaceModel) model = session->Model();
    Handle(TCollection_HAsciiString) name;
    for (int i = 1; i <= model->NbEntities(); ++i) {
      Handle(Standard_Transient) entity = model->Value(i);
      const Handle(Standard_Type)& type = entity->DynamicType();
      if (type == STANDARD_TYPE(StepRepr_NextAssemblyUsageOccurrence)) {
        InstanceText(*session, entity, &name);
        SetName(entity, name);
      }
      if (type == STANDARD_TYPE(StepBasic_ProductDefinition) ||
          type == STANDARD_TYPE(StepBasic_ProductDefinitionWithAssociatedDocuments)) {
        name = ProductText(Handle(StepBasic_ProductDefinition)::DownCast(entity));
        SetName(entity, name);
      }
    }
  }

  // The text of the relationship that defines an instance's shape: its
  // description, else its name, else its id. Without such a relationship
  // `text` keeps the text it had.
  static void InstanceText(XSControl_WorkSession& session, const Handle(Standard_Transient)& instance,
                           Handle(TCollection_HAsciiString)* text) {
    for (Interface_EntityIterator sharing = session.Graph().Sharings(instance); sharing.More(); sharing.Next()) {
      Handle(StepRepr_ProductDefinitionShape) definition =
          Handle(StepRepr_ProductDefinitionShape)::DownCast(sharing.Value());
      if (definition.IsNull()) continue;
      Handle(StepBasic_ProductDefinitionRelationship) relation =
          definition->Definition().ProductDefinitionRelationship();
      if (relation.IsNull()) continue;
      if (relation->HasDescription() && HasText(relation->Description()))
        *text = relation->Description();
      else if (HasText(relation->Name()))
        *text = relation->Name();
      else if (!relation->Id().IsNull())
        *text = relation->Id();
      else
        *text = new TCollection_HAsciiString;
    }
  }

  // A product's name, else its id.
  static Handle(TCollection_HAsciiString) ProductText(const Handle(StepBasic_ProductDefinition)& definition) {
    Handle(StepBasic_Product) product =
        definition->Formation().IsNull() ? nullptr : definition->Formation()->OfProduct();
    if (!product.IsNull() && HasText(product->Name())) return product->Name();
    if (!product.IsNull() && !product->Id().IsNull()) return product->Id();
    return new TCollection_HAsciiString;
  }

  void SetName(const Handle(Standard_Transient)& entity, const Handle(TCollection_HAsciiString)& name) {
    const int index = FindResult(entity);
    if (index >= 0) m_entries[index].name = DecodeName(name);
  }

  // The shape an assembly entry holds: the compound of its placed
  // components.
  TopoDS_Shape AssemblyShape(int index) const {
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (int c : m_entries[index].components) builder.Add(compound, PlacedShape(c));
    return compound;
  }

  TopoDS_Shape PlacedShape(int index) const {
    const SEntry& entry = m_entries[index];
    switch (entry.kind) {
      case SEntry::EKind::kSimple:
        return entry.shape;
      case SEntry::EKind::kAssembly:
        return AssemblyShape(index);
      case SEntry::EKind::kReference:
        break;
    }
    return PlacedShape(entry.referred).Moved(entry.location);
  }

  void CollectEntry(int index, const TopLoc_Location& location, const std::wstring& outerName,
                    NamedShapes* out) const {
    const SEntry& entry = m_entries[index];
    const std::wstring name = entry.name.empty() ? outerName : entry.name;
    if (entry.kind != SEntry::EKind::kAssembly) {
      TopoDS_Shape shape = PlacedShape(index);
      if (!shape.IsNull()) out->emplace_back(name, shape.Moved(location));
      return;
    }
    for (int c : entry.components) {
      const SEntry& component = m_entries[c];
      CollectEntry(component.referred, location * component.location,
                   component.name.empty() ? name : component.name, out);
    }
  }

  STEPControl_Reader& m_reader;
  TopTools_MapOfShape m_resultShapes;
  TopTools_MapOfShape m_productShapes;
  std::vector<SEntry> m_entries;
  std::vector<int> m_topByTag;
  int m_topCount = 0;
  TopTools_DataMapOfShapeInteger m_filed;
};

}  // namespace

bool ReadStepBodies(const std::string& path, NamedShapes* shapes, std::string* error) {
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
    *error = "model \"" + path + "\": not a readable STEP file";
    return false;
  }
  // lengths in metres: the reader's unit is given in millimetres
  reader.SetSystemLengthUnit(1000.0);
  const int roots = reader.NbRootsForTransfer();
  for (int i = 1; i <= roots; ++i) reader.TransferOneRoot(i);
  CStepFiling filing(reader);
  if (roots <= 0 || !filing.File()) {
    *error = "model \"" + path + "\": the STEP file holds no shape that can be transferred";
    return false;
  }
  filing.Collect(shapes);
  return true;
}

}  // namespace qvhost
