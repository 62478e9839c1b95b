#include "shell/win32/text.hpp"

#include "shell/log.hpp"
#include "shell/win32/handle.hpp"

namespace tolquen::win32 {

std::wstring widen(std::string_view text) {
  // The conversion call treats a length of 0 as an error, so empty text is answered here; narrow
  // does the same.
  if (text.empty()) {
    return {};
  }
  // The first call measures and the second fills. With an explicit length no closing zero is
  // counted: "né" is 3 bytes in and 2 characters out.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

std::string system_message(DWORD code, HMODULE module) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD length =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const LocalBuffer<wchar_t> owned(buffer);
  std::string text;
  if (length > 0 && owned) {
    text = narrow(std::wstring_view(owned.get(), length));
  }
  return system_error_text(code, text);
}

std::string hresult_text(HRESULT code) {
  return system_message(static_cast<DWORD>(code));
}

Result<> hresult_result(HRESULT code) {
  if (FAILED(code)) {
    return fail(hresult_text(code));
  }
  return {};
}

}  // namespace tolquen::win32
