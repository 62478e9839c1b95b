// The fake runtime's entry: CreateWebViewEnvironmentWithOptionsInternal, the export the program's
// loader calls, and DllMain, which sees every thread start (the benchmark's split).

#include <windows.h>

#include <string>

#include "tests/fakewebview2/bench_steps.hpp"
#include "tests/fakewebview2/player.hpp"

using namespace fake;

// Every thread that starts in the process passes here first, before its own function runs.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_THREAD_ATTACH) {
    // Each start overwrites the one before, so a reader has to check that the time kept falls
    // inside the span it is measuring.
    last_thread_start_ms.store(now_ms());
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options_object,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  timing("environment_requested");
  // Comes before the first logged call and the first post: the task at the end of this function
  // needs a window to be posted to.
  ensure_task_window();
  json options = json::object();
  if (auto held = ComPtr<IUnknown>::retain(options_object).query<ICoreWebView2EnvironmentOptions>()) {
    CoTaskString text;
    held->get_AdditionalBrowserArguments(text.put());
    options["arguments"] = to_utf8(text.view());
    held->get_Language(text.put());
    options["language"] = to_utf8(text.view());
    held->get_TargetCompatibleBrowserVersion(text.put());
    options["target"] = to_utf8(text.view());
    // Preset to TRUE, so a getter that fails without writing its result is logged as true.
    BOOL single_sign_on = TRUE;
    held->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on);
    options["sso"] = single_sign_on != FALSE;
  }
  char variables[5][64];
  const char* names[5] = {"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                          "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                          "WEBVIEW2_USER_DATA_FOLDER"};
  json environment = json::object();
  for (int i = 0; i < 5; ++i) {
    const DWORD size = GetEnvironmentVariableA(names[i], variables[i], sizeof variables[i]);
    environment[names[i]] = size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND
                                ? json(nullptr)
                                : json(std::string(variables[i], size));
  }
  // A failure injected here goes straight back to the loader, and the handler is not invoked. A
  // scenario's environment_result takes the other way: S_OK now and the failure through the
  // handler later.
  if (HRESULT failed = call("CreateEnvironment", {check_running_instance, runtime_type,
                                                  utf8(user_data_folder), options, environment});
      FAILED(failed)) {
    return failed;
  }
  // The task runs after this function has returned, so it holds its own reference to the handler
  // until then.
  auto held = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler);
  post(
      [held] {
        const HRESULT result = scenario().environment_result;
        record("EnvironmentCompleted", {hex(result)});
        if (FAILED(result)) {
          held->Invoke(result, nullptr);
          return;
        }
        // Stored before the handler hears of it: the raw pointer passed on the next line stays
        // valid through the reference runtime() keeps.
        runtime().environment = make_com<Environment>();
        held->Invoke(S_OK, runtime().environment.get());
      },
      scenario().environment_delay);
  return S_OK;
}
