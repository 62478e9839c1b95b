// The print mode of one program: compiled into each program with its own TOLQUEN_SILENT_PRINTING.

#include "shell/webview/printing.hpp"

namespace tolquen::webview {

PrintMode program_print_mode() {
#if defined(TOLQUEN_SILENT_PRINTING) && TOLQUEN_SILENT_PRINTING
  return PrintMode::silent;
#else
  return PrintMode::dialog;
#endif
}

}  // namespace tolquen::webview
