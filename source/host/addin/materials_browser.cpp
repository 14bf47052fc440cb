// The project's materials browser (see materials_browser.h).
#include "host/addin/materials_browser.h"

#include <mutex>
#include <optional>
#include <utility>

#include "platform/com/comobj.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"

namespace qvhost {

namespace {

// The setter parks one choice in a mutex-guarded global and the next Browse on whichever browser
// object takes it out, so a choice belongs to the process, not to a browser.
struct SChoice {
  std::wstring id;
  int32_t type = 4;
};

std::mutex g_lock;
std::optional<SChoice> g_choice;

class CMaterialsBrowser final : public qv::ComObject<IQVMaterialsBrowser> {
 public:
  HRESULT Browse(int32_t, BSTR, BSTR* chosen, int32_t* type, int16_t* accepted) override {
    if (chosen == nullptr || type == nullptr || accepted == nullptr) return E_POINTER;
    std::optional<SChoice> choice;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      // Reading and clearing under one lock keeps two concurrent calls from both getting the
      // choice.
      choice = std::exchange(g_choice, std::nullopt);
    }
    *accepted = choice ? 1 : 0;
    // Declining still succeeds: accepted is 0, while chosen and type stay unwritten.
    if (!choice) return S_OK;
    *chosen = qv::bstr_from_wstring(choice->id);
    *type = choice->type;
    return S_OK;
  }
};

}  // namespace

void set_materials_browser_choice(const std::wstring& id, int32_t type) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Replaces a choice not yet taken: setting A, then B leaves only B.
  g_choice = SChoice{id, type};
}

void clear_materials_browser_choice() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_choice.reset();
}

IQVMaterialsBrowser* CreateMaterialsBrowser() { return new CMaterialsBrowser(); }

}  // namespace qvhost
