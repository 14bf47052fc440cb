// The named bodies of a STEP file, read with the kernel's plain STEP reader:
// the shapes of the file's root products, assemblies taken apart into
// their placed instances, each named after its product.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <TopoDS_Shape.hxx>

namespace qvhost {

using NamedShapes = std::vector<std::pair<std::wstring, TopoDS_Shape>>;

// Appends the bodies of the STEP file at `path` (lengths in metres) to
// `shapes` in the file's order of root products and assembly components.
// A body is named after its product (its name, else its id); a product
// with neither takes the name of its instance in the assembly above it,
// else that of the assembly; a shape that no product names keeps the
// kernel's default name (its shape type, or the entry it refers to).
// Returns false with a message naming the file when the file is not STEP
// or holds no shape.
bool ReadStepBodies(const std::string& path, NamedShapes* shapes, std::string* error);

}  // namespace qvhost
