// The hooks through which the animation reaches the document's player.
#include "post/export/AnimationPlayerLink.h"

#include <utility>

namespace {

// Set by the player module (or a test); read on the host's UI thread.
const SAnimationPlayerHooks* g_hooks = nullptr;

}  // namespace

const SAnimationPlayerHooks* SetAnimationPlayerHooks(const SAnimationPlayerHooks* hooks) {
  return std::exchange(g_hooks, hooks);
}

IAnimationPlayerLink* FindAnimationPlayer(CDoc* doc) {
  if (!doc || !g_hooks || !g_hooks->find) return nullptr;
  return g_hooks->find(doc);
}

IAnimationPlayerLink* EnsureAnimationPlayer(CDoc* doc, CModelView* view) {
  if (IAnimationPlayerLink* player = FindAnimationPlayer(doc)) return player;
  if (!doc || !view || !g_hooks || !g_hooks->make) return nullptr;
  return g_hooks->make(doc, view);
}
