#pragma once
// An output argument of an export: written only when the caller gave a place for it.
namespace vrn32 {

template <typename T, typename V>
inline void Put(T* out, V value) {
    if (out) *out = static_cast<T>(value);
}

}  // namespace vrn32
