// The project's materials browser (project slot 95), standing in for the
// dialog in which the user picks a material of the engineering database:
// it answers the choice a script set for it, once, and declines without
// one.
#pragma once

#include <cstdint>
#include <string>

struct IQVMaterialsBrowser;

namespace qvhost {

// The next Browse chooses `id` (an item of the engineering database) of
// `type` (4: a liquid, 8: a solid).
void set_materials_browser_choice(const std::wstring& id, int32_t type);
void clear_materials_browser_choice();
// A new browser (one reference, the caller's).
IQVMaterialsBrowser* CreateMaterialsBrowser();

}  // namespace qvhost
