// Records declared once: a plain struct names its JSON form beside its
// members, and both the back end's JSON and the page's TypeScript type come
// from that one declaration.
//
//   struct PickedFile {
//     std::string path;
//     std::string name;
//     static constexpr std::string_view record_name = "PickedFile";
//     static constexpr auto fields =
//         std::tuple{field("path", &PickedFile::path), field("name", &PickedFile::name)};
//   };
//
// JSON keys come out in declaration order (ordered_json): the page and the
// CLI's callers rely on that order. An absent optional is null, a list is
// always an array, a record inside a record is an object. to_json of an
// rvalue moves the texts out instead of copying them (a parsed book is tens
// of MB of text).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane {

// One declared field: its JSON key, the member, and the page's type where a
// plain mapping of the C++ type would say less than the record means (a text
// that is one of a few known values).
template <class R, class T>
struct RecordField {
  std::string_view key;
  T R::*member;
  std::string_view typescript = {};
};

template <class R, class T>
constexpr RecordField<R, T> field(std::string_view key, T R::*member,
                                  std::string_view typescript = {}) {
  return {key, member, typescript};
}

template <class T>
concept Record = requires {
  { T::record_name } -> std::convertible_to<std::string_view>;
  T::fields;
};

namespace record_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class Json, class V>
Json value_json(V&& value) {
  using T = std::remove_cvref_t<V>;
  constexpr bool kMove = !std::is_lvalue_reference_v<V>;
  if constexpr (Record<T>) {
    Json out = Json::object();
    std::apply(
        [&](const auto&... f) {
          if constexpr (kMove) {
            ((out[std::string(f.key)] = value_json<Json>(std::move(value.*(f.member)))), ...);
          } else {
            ((out[std::string(f.key)] = value_json<Json>(value.*(f.member))), ...);
          }
        },
        T::fields);
    return out;
  } else if constexpr (IsOptional<T>::value) {
    if (!value) return Json(nullptr);
    if constexpr (kMove) {
      return value_json<Json>(std::move(*value));
    } else {
      return value_json<Json>(*value);
    }
  } else if constexpr (IsVector<T>::value) {
    Json out = Json::array();
    out.template get_ref<typename Json::array_t&>().reserve(value.size());
    for (auto& item : value) {
      if constexpr (kMove) {
        out.push_back(value_json<Json>(std::move(item)));
      } else {
        out.push_back(value_json<Json>(item));
      }
    }
    return out;
  } else {
    if constexpr (kMove) {
      return Json(std::move(value));
    } else {
      return Json(value);
    }
  }
}

template <class T>
std::string typescript_of() {
  if constexpr (Record<T>) {
    return std::string(T::record_name);
  } else if constexpr (IsOptional<T>::value) {
    return typescript_of<typename T::value_type>() + " | null";
  } else if constexpr (IsVector<T>::value) {
    return typescript_of<typename T::value_type>() + "[]";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else {
    static_assert(kAlwaysFalse<T>, "no page type for this record field");
  }
}

}  // namespace record_detail

// The record's JSON object, in field order.
template <class V>
requires Record<std::remove_cvref_t<V>> nlohmann::ordered_json to_json(V&& record) {
  return record_detail::value_json<nlohmann::ordered_json>(std::forward<V>(record));
}

// A list of records as a JSON array.
template <class V>
requires Record<typename std::remove_cvref_t<V>::value_type> nlohmann::ordered_json to_json(
    V&& records) {
  return record_detail::value_json<nlohmann::ordered_json>(std::forward<V>(records));
}

// The record's TypeScript interface for the page.
template <Record R>
std::string typescript_interface() {
  std::string out = "export interface " + std::string(R::record_name) + " {\n";
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& declared) {
          using T = std::remove_cvref_t<decltype(std::declval<R>().*(declared.member))>;
          out += "  " + std::string(declared.key) + ": " +
                 (declared.typescript.empty() ? record_detail::typescript_of<T>()
                                              : std::string(declared.typescript)) +
                 ";\n";
        };
        (one(f), ...);
      },
      R::fields);
  return out + "}\n";
}

}  // namespace orvane
