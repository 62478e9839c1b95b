#pragma once
// The options object handed to the runtime with the environment request. Windows only.

#include <string>
#include <string_view>
#include <utility>

#include "shell/webview/printing.hpp"
#include "shell/win32/com_ptr.hpp"

namespace tolquen::webview2 {

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring target_version, std::wstring language,
                     BOOL single_sign_on)
      : arguments_(std::move(arguments)),
        target_version_(std::move(target_version)),
        language_(std::move(language)),
        single_sign_on_(single_sign_on) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return return_string(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return put(arguments_, value);
  }
  // An unset language is the empty text: the runtime's default.
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return return_string(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return return_string(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return put(target_version_, value);
  }
  // A null target is answered with E_POINTER and nothing is written; otherwise the flag is stored
  // there as a BOOL.
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) {
      return E_POINTER;
    }
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  // Null is stored as empty text, because assigning a null pointer to a std::wstring is undefined.
  // So put_Language(nullptr) leaves language_ as L"", the same state as an unset language. It
  // cannot report a refusal: the result is S_OK for whatever text comes in.
  static HRESULT put(std::wstring& field, LPCWSTR value) {
    field = value != nullptr ? value : L"";
    return S_OK;
  }

  std::wstring arguments_;
  std::wstring target_version_;
  std::wstring language_;
  BOOL single_sign_on_;
};

// This program's options: SmartScreen off (and kiosk printing where pages print silently), target
// version 86.0.616.0, no single sign-on, language left to the runtime.
inline ComPtr<ICoreWebView2EnvironmentOptions> make_program_options(webview::PrintMode printing) {
  const std::string_view arguments = webview::browser_arguments(printing);
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::wstring(arguments.begin(), arguments.end()), L"86.0.616.0", L"", FALSE));
}

}  // namespace tolquen::webview2
