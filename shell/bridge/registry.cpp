/*
 * Checks bound objects and turns them into a map of callable entries, then serves lookups and
 * listings from it. publish builds the new map without the lock and swaps it in under the
 * exclusive one, while readers take the shared lock and leave with copies. description goes
 * through tree, so both show the same entries.
 */
#include "shell/bridge/registry.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "shell/ascii.hpp"

namespace tolquen::bridge {

bool is_plain_name(std::string_view name) {
  auto letter = [](char c) { return ascii::is_alpha(c) || c == '_'; };
  if (name.empty() || !letter(name.front())) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || ascii::is_digit(c); });
}

bool is_public_name(std::string_view name) {
  return !name.empty() && ascii::is_upper(name.front());
}

Result<> Registry::publish(const std::vector<BoundObject>& objects, const std::vector<std::string>& hooks) {
  // Filled apart from entries_, so a failure at any point below leaves the published entries as
  // they were.
  std::map<std::string, Entry, std::less<>> entries;
  for (const auto& object : objects) {
    for (const auto* name : {&object.name_space, &object.type}) {
      if (!is_plain_name(*name)) {
        return fail("cannot bind '" + *name + "': not a plain name");
      }
    }
    for (const auto& method : object.methods) {
      // Comes before the plain-name check, so a method that is not public can't make publish fail,
      // whatever its name.
      if (!is_public_name(method.name)) {
        continue;
      }
      if (!is_plain_name(method.name)) {
        return fail("cannot bind '" + method.name + "': not a plain name");
      }
      Entry entry{object.name_space,      object.type,         method.name,
                  method.parameter_types, method.result_types, method.invoke};
      auto qualified = entry.qualified_name();
      if (std::find(hooks.begin(), hooks.end(), qualified) != hooks.end()) {
        continue;
      }
      if (!entry.invoke) {
        return fail("cannot bind '" + qualified + "': no way to invoke it");
      }
      // `qualified` is passed as a copy because the message below still needs it; `entry` is moved
      // from and must not be used after this.
      if (!entries.emplace(qualified, std::move(entry)).second) {
        return fail("cannot bind '" + qualified + "': bound twice");
      }
    }
  }
  std::unique_lock lock(mutex_);
  entries_ = std::move(entries);
  return {};
}

// The map's std::less<> compares the view with its keys directly, so a lookup builds no string.
std::optional<Entry> Registry::find(std::string_view qualified_name) const {
  std::shared_lock lock(mutex_);
  auto found = entries_.find(qualified_name);
  if (found == entries_.end()) {
    return std::nullopt;
  }
  return found->second;
}

Registry::Tree Registry::tree() const {
  std::shared_lock lock(mutex_);
  Tree tree;
  // The entries are sorted by qualified name, so each type's methods come in order.
  for (const auto& [key, entry] : entries_) {
    tree[entry.name_space][entry.type].push_back(entry.method);
  }
  return tree;
}

std::string Registry::description() const {
  // tree takes the lock itself and returns a copy, so the JSON is written with no lock held.
  const Tree published = tree();
  if (published.empty()) {
    return {};
  }
  // Names are plain ASCII, so the dump cannot meet invalid text.
  return nlohmann::json(published).dump();
}

}  // namespace tolquen::bridge
