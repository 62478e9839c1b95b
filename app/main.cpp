// The program's entry on Linux.

#include "app/app.hpp"
#include "app/assets.hpp"
#include "app/entry.hpp"
#include "shell/log.hpp"
#include "shell/run.hpp"

int main() {
  // Static: calls still running on their own threads when the run returns may reach it until the
  // process has ended.
  static tolquen::App app;
  return tolquen::run_entry(app, tolquen::shell::run, tolquen::app_assets(), tolquen::write_stderr);
}
