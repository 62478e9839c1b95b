// The program's entry on Windows.

#include <ole2.h>
#include <windows.h>

#include <cstdint>

#include "app/app.hpp"
#include "app/assets.hpp"
#include "app/entry.hpp"
#include "shell/log.hpp"
#include "shell/process_end.hpp"
#include "shell/run.hpp"
#include "shell/startup/platform_win32.hpp"

namespace {

// OLE stays initialised on this, the user-interface thread, until the entry has returned.
class OleSession {
 public:
  OleSession() : result_(OleInitialize(nullptr)) {
    if (FAILED(result_)) {
      tolquen::write_stderr(tolquen::process::dated_line("Warning: CoInitializeEx call failed: E=" +
                                                         tolquen::hex8(static_cast<std::uint32_t>(result_))));
    }
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;
  ~OleSession() {
    if (SUCCEEDED(result_)) {
      OleUninitialize();
    }
  }

 private:
  HRESULT result_;
};

}  // namespace

// The first thread is the user-interface thread: everything below, the window included, runs here.
int main() {
  tolquen::startup::neutralise_webview_environment();
  const OleSession ole;
  // Static: calls still running on their own threads when the run returns may reach it until the
  // process has ended.
  static tolquen::App app;
  return tolquen::run_entry(app, tolquen::shell::run, tolquen::app_assets(), tolquen::write_stderr);
}
