#pragma once
// Typed bindings: a member function of a bound object becomes a method that takes JSON argument
// texts and gives a JSON result text. The types come from the member's signature.

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace tolquen::bridge {

struct Method {
  std::string name;
  std::vector<std::string> parameter_types;
  std::vector<std::string> result_types;
  // Takes exactly parameter_types.size() JSON texts; decodes them in order, stops at the first
  // that fails ("error parsing arguments: " and the decoder's description), then invokes.
  std::function<Result<std::string>(const std::vector<std::string>& arguments)> invoke;
};

struct BoundObject {
  std::string name_space;
  std::string type;
  std::vector<Method> methods;
};

template <typename T>
std::string type_name() {
  using Plain = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<Plain, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<Plain, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<Plain>) {
    return "int";
  } else if constexpr (std::is_floating_point_v<Plain>) {
    return "float64";
  } else {
    return "object";
  }
}

namespace detail {

template <typename T>
struct MemberTraits;

template <typename R, typename C, typename... Args>
struct MemberTraits<R (C::*)(Args...)> {
  using Object = C;
  using ResultType = R;
  using Arguments = std::tuple<std::remove_cvref_t<Args>...>;
};

template <typename R, typename C, typename... Args>
struct MemberTraits<R (C::*)(Args...) const> : MemberTraits<R (C::*)(Args...)> {};

// A JSON null leaves the parameter at its type's empty value.
template <typename T>
Result<T> decode_argument(const std::string& text) {
  try {
    auto value = nlohmann::json::parse(text);
    if (value.is_null()) {
      return T{};
    }
    return value.template get<T>();
  } catch (const nlohmann::json::exception& error) {
    // "[json.exception.type_error.302] type must be string, but is number": keep the description.
    std::string_view description = error.what();
    if (auto end = description.find("] ");
        description.starts_with("[json.exception.") && end != description.npos) {
      description.remove_prefix(end + 2);
    }
    return fail("error parsing arguments: " + std::string(description));
  }
}

template <typename Tuple, std::size_t... I>
Result<Tuple> decode_arguments(const std::vector<std::string>& texts, std::index_sequence<I...>) {
  Tuple values;
  Error failure;
  bool ok = true;
  // Left to right, stopping at the first argument that fails.
  ((ok = ok &&
         [&] {
           auto decoded = decode_argument<std::tuple_element_t<I, Tuple>>(texts[I]);
           if (!decoded) {
             failure = decoded.error();
             return false;
           }
           std::get<I>(values) = std::move(*decoded);
           return true;
         }()),
   ...);
  if (!ok) {
    return std::unexpected(failure);
  }
  return values;
}

}  // namespace detail

template <auto Member>
Method bind_method(std::string name, typename detail::MemberTraits<decltype(Member)>::Object& object) {
  using Traits = detail::MemberTraits<decltype(Member)>;
  using Arguments = typename Traits::Arguments;
  using R = typename Traits::ResultType;
  constexpr std::size_t arity = std::tuple_size_v<Arguments>;

  Method method;
  method.name = std::move(name);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (method.parameter_types.push_back(type_name<std::tuple_element_t<I, Arguments>>()), ...);
  }
  (std::make_index_sequence<arity>{});
  if constexpr (!std::is_void_v<R>) {
    method.result_types.push_back(type_name<R>());
  }
  method.invoke = [&object](const std::vector<std::string>& texts) -> Result<std::string> {
    auto decoded = detail::decode_arguments<Arguments>(texts, std::make_index_sequence<arity>{});
    if (!decoded) {
      return std::unexpected(decoded.error());
    }
    if constexpr (std::is_void_v<R>) {
      std::apply([&object](auto&&... args) { (object.*Member)(std::move(args)...); }, std::move(*decoded));
      return std::string("null");
    } else {
      R value = std::apply([&object](auto&&... args) { return (object.*Member)(std::move(args)...); },
                           std::move(*decoded));
      // Invalid UTF-8 in a text result is replaced rather than aborting the reply.
      return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  };
  return method;
}

}  // namespace tolquen::bridge
