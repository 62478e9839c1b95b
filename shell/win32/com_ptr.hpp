#pragma once
// Owners for COM pointers and CoTaskMem strings, and a reference-counted base for our own COM
// objects (event handlers, completed handlers, the environment options). Windows only.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/win32/webview2.hpp"

namespace tolquen::webview2 {

// Holds one reference; copying adds one, destruction releases it.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  // Takes over a reference the caller already owns.
  static ComPtr adopt(T* raw) {
    ComPtr owner;
    owner.ptr_ = raw;
    return owner;
  }
  // Adds a reference of its own to a pointer borrowed from the caller (event arguments, senders).
  static ComPtr retain(T* raw) {
    if (raw != nullptr) {
      raw->AddRef();
    }
    return adopt(raw);
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) {
      ptr_->AddRef();
    }
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(ptr_, nullptr); old != nullptr) {
      old->Release();
    }
  }
  // For out parameters: drops the current reference and hands out the slot.
  T** put() {
    reset();
    return &ptr_;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Gives up ownership without releasing (to return a reference through an out parameter).
  T* detach() { return std::exchange(ptr_, nullptr); }

  // Asks for another interface of the same object; empty when the object has none.
  template <typename U>
  ComPtr<U> query() const {
    ComPtr<U> other;
    if (ptr_ != nullptr) {
      void* raw = nullptr;
      if (SUCCEEDED(ptr_->QueryInterface(iid_of<U>, &raw))) {
        other = ComPtr<U>::adopt(static_cast<U*>(raw));
      }
    }
    return other;
  }

 private:
  T* ptr_ = nullptr;
};

// A UTF-16 string allocated with CoTaskMemAlloc, freed with CoTaskMemFree.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  CoTaskString(CoTaskString&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  CoTaskString& operator=(CoTaskString&& other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ~CoTaskString() { CoTaskMemFree(text_); }

  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  const wchar_t* get() const { return text_; }
  std::wstring_view view() const { return text_ != nullptr ? std::wstring_view(text_) : std::wstring_view(); }
  // Hands the string to a caller who frees it (getters that return strings to the runtime).
  LPWSTR detach() { return std::exchange(text_, nullptr); }

  static CoTaskString copy(std::wstring_view text) {
    CoTaskString owned;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    owned.text_ = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (owned.text_ != nullptr) {
      std::memcpy(owned.text_, text.data(), text.size() * sizeof(wchar_t));
      owned.text_[text.size()] = L'\0';
    }
    return owned;
  }

 private:
  LPWSTR text_ = nullptr;
};

// Writes a CoTaskMem copy of `text` to `out`, as COM getters must.
inline HRESULT return_string(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = CoTaskString::copy(text).detach();
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

namespace detail {

// Whether `iid` names Interface or one of the interfaces it derives from (IUnknown aside).
template <typename Interface>
bool in_chain(REFIID iid) {
  if constexpr (std::is_same_v<Interface, IUnknown>) {
    return false;
  } else {
    return IsEqualIID(iid, iid_of<Interface>) || in_chain<typename Interface::BaseInterface>(iid);
  }
}

template <typename First, typename... Rest>
struct FirstOf {
  using Type = First;
};

}  // namespace detail

// Reference counting and QueryInterface for an object implementing `Interfaces` (each with the
// interfaces it derives from). Starts with one reference, which make_com hands to a ComPtr.
template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    *out = nullptr;
    if (IsEqualIID(iid, iid_of<IUnknown>)) {
      *out = static_cast<IUnknown*>(static_cast<typename detail::FirstOf<Interfaces...>::Type*>(this));
    } else {
      ((*out == nullptr && detail::in_chain<Interfaces>(iid) ? (*out = static_cast<Interfaces*>(this))
                                                             : nullptr),
       ...);
    }
    if (*out == nullptr) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

template <typename Object, typename... Args>
ComPtr<Object> make_com(Args&&... args) {
  return ComPtr<Object>::adopt(new Object(std::forward<Args>(args)...));
}

namespace detail {

template <typename Interface, typename Signature>
class FunctionHandler;

// An Invoke-only handler interface implemented by a function with Invoke's parameters.
template <typename Interface, typename Class, typename... Args>
class FunctionHandler<Interface, HRESULT (Class::*)(Args...)> final : public ComObject<Interface> {
 public:
  explicit FunctionHandler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  std::function<HRESULT(Args...)> function_;
};

}  // namespace detail

// A completed handler or event handler whose Invoke calls `function`.
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(Function function) {
  using Handler = detail::FunctionHandler<Interface, decltype(&Interface::Invoke)>;
  return ComPtr<Interface>::adopt(new Handler(std::move(function)));
}

}  // namespace tolquen::webview2
