#include "host/engineering_db.h"

#include <map>

namespace qvhost {

int32_t FluidKindOf(const std::string& name) {
  static const std::map<std::string, int32_t> kinds = {
      {"Air", kFluidKindGas},         {"Nitrogen", kFluidKindGas},    {"Oxygen", kFluidKindGas},
      {"Helium", kFluidKindGas},      {"Hydrogen", kFluidKindGas},    {"Carbon dioxide", kFluidKindGas},
      {"Argon", kFluidKindGas},       {"Steam", kFluidKindGas},       {"Water", kFluidKindLiquid},
      {"Ethanol", kFluidKindLiquid},  {"Glycerol", kFluidKindLiquid}, {"Mercury", kFluidKindLiquid},
      {"Oil", kFluidKindLiquid},      {"Ethylene glycol", kFluidKindLiquid}};
  const auto found = kinds.find(name);
  return found == kinds.end() ? kFluidKindUnknown : found->second;
}

}  // namespace qvhost
