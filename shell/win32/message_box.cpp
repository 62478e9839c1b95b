/*
 * Shows a modal box from widened copies of the texts, which last until MessageBoxW returns.
 */
#include "shell/win32/message_box.hpp"

#include "shell/win32/text.hpp"

namespace tolquen::win32 {

int message_box(HWND owner, std::string_view text, std::string_view title, UINT flags) {
  return MessageBoxW(owner, widen(text).c_str(), widen(title).c_str(), flags);
}

}  // namespace tolquen::win32
