// The interface notice comes from the IP helper's own thread; only its wake-up crosses over.
#include <winsock2.h>
#include <ws2ipdef.h>
// The IP helper's declarations need the socket types first.
#include <iphlpapi.h>
#include <netioapi.h>

#include <utility>

#include "shell/ui_thread.hpp"
#include "shell/win32/network_watch.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::win32 {

struct NetworkWatch::Context {
  std::shared_ptr<window::DispatchQueue> queue;
  // Held here, lent to the queued tasks: they find it gone once the watch is.
  std::shared_ptr<std::function<void()>> changed;
};

namespace {

void CALLBACK interface_changed(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
  auto& watch = *static_cast<NetworkWatch::Context*>(context);
  watch.queue->dispatch([changed = std::weak_ptr(watch.changed)] {
    if (const auto alive = changed.lock()) {
      (*alive)();
    }
  });
}

}  // namespace

Result<std::unique_ptr<NetworkWatch>> NetworkWatch::start(std::shared_ptr<window::DispatchQueue> queue,
                                                          std::function<void()> changed) {
  TOLQUEN_UI_THREAD_ONLY();
  std::unique_ptr<NetworkWatch> watch(new NetworkWatch());
  watch->context_ = std::make_unique<Context>(
      Context{std::move(queue), std::make_shared<std::function<void()>>(std::move(changed))});
  const DWORD result =
      NotifyIpInterfaceChange(AF_UNSPEC, &interface_changed, watch->context_.get(), FALSE, &watch->handle_);
  if (result != NO_ERROR) {
    watch->handle_ = nullptr;
    return fail("NotifyIpInterfaceChange: " + system_message(result));
  }
  return watch;
}

NetworkWatch::~NetworkWatch() {
  if (handle_ != nullptr) {
    CancelMibChangeNotify2(handle_);
  }
  // Only now, with no report under way any more, may the context go.
  context_.reset();
}

}  // namespace tolquen::win32
