// CFeatureMap: a document's post features of one kind, keyed by the
// feature's key (its uid), in insertion order of the keys' walk.
#pragma once

#include <map>
#include <string>
#include <vector>

class CQVPostPlot;

class CFeatureMap {
 public:
  CQVPostPlot* Find(const std::wstring& key) const {
    auto it = m_items.find(key);
    return it == m_items.end() ? nullptr : it->second;
  }
  void Set(const std::wstring& key, CQVPostPlot* feature) { m_items[key] = feature; }
  bool Remove(const std::wstring& key) { return m_items.erase(key) != 0; }
  bool ContainsValue(const CQVPostPlot* feature) const {
    for (const auto& [key, value] : m_items)
      if (value == feature) return true;
    return false;
  }
  void GetValues(std::vector<CQVPostPlot*>& out) const {
    for (const auto& [key, value] : m_items) out.push_back(value);
  }
  std::size_t GetCount() const { return m_items.size(); }
  bool IsEmpty() const { return m_items.empty(); }
  // Forgets every entry; the features are released by their owner.
  void RemoveAll() { m_items.clear(); }

 private:
  std::map<std::wstring, CQVPostPlot*> m_items;
};
