#pragma once
// The registry of published methods: one entry per method of a bound object, keyed by its qualified
// name "namespace.Type.Method". Filled once at start, then only read, from any thread.

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/binding.hpp"
#include "shell/result.hpp"

namespace tolquen::bridge {

struct Entry {
  std::string name_space;
  std::string type;
  std::string method;
  std::vector<std::string> parameter_types;
  std::vector<std::string> result_types;
  // Takes exactly parameter_types.size() JSON texts and gives the JSON text of the result.
  std::function<Result<std::string>(const std::vector<std::string>& arguments)> invoke;

  std::string qualified_name() const { return name_space + "." + type + "." + method; }
};

// True for names that can stand between the points of a qualified name and as a script property:
// a letter or "_" followed by letters, digits or "_".
bool is_plain_name(std::string_view name);

// Only methods whose name begins with a capital letter are public and so published.
bool is_public_name(std::string_view name);

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Publishes the public methods of every bound object, except those also registered as life-cycle
  // hooks (given by qualified name). Fails, publishing nothing, on a name that is not plain or on a
  // qualified name given twice. Meant to be called once, before any call is read.
  Result<> publish(const std::vector<BoundObject>& objects, const std::vector<std::string>& hooks = {});

  // Copies the entry out, so the caller holds no lock while it invokes.
  std::optional<Entry> find(std::string_view qualified_name) const;

  // The published methods by namespace, then type, each list sorted: what the description holds.
  using Tree = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
  Tree tree() const;

  // JSON for the bridge script: {"namespace": {"Type": ["Method", ...]}}. Empty when nothing is
  // published, so the page server adds no description line.
  std::string description() const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace tolquen::bridge
