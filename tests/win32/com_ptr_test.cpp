// The COM helpers and our vtable declarations, checked as the runtime would call them.
#include "shell/win32/com_ptr.hpp"

#include <gtest/gtest.h>

#include "shell/win32/environment_options.hpp"

namespace tolquen::webview2 {
namespace {

// Number of Settings objects now alive. The reference test expects exactly 1 after creating its
// own, so a test that ran before it must have released its object.
int alive = 0;

// Answers E_NOTIMPL everywhere except for the swipe pair, so a call that lands in a wrong slot
// shows up as an error or an unchanged `swipe`. The order of the overrides here does not matter:
// the slots follow the interface's declarations.
class Settings final : public ComObject<ICoreWebView2Settings6> {
 public:
  Settings() { ++alive; }
  ~Settings() override { --alive; }
  BOOL swipe = TRUE;
// `override` makes the compiler reject a name or signature that the interface does not declare.
#define UNUSED_SETTING(Name)                             \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL*) override { \
    return E_NOTIMPL;                                    \
  }                                                      \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL) override {  \
    return E_NOTIMPL;                                    \
  }
  UNUSED_SETTING(IsScriptEnabled)
  UNUSED_SETTING(IsWebMessageEnabled)
  UNUSED_SETTING(AreDefaultScriptDialogsEnabled)
  UNUSED_SETTING(IsStatusBarEnabled)
  UNUSED_SETTING(AreDevToolsEnabled)
  UNUSED_SETTING(AreDefaultContextMenusEnabled)
  UNUSED_SETTING(AreHostObjectsAllowed)
  UNUSED_SETTING(IsZoomControlEnabled)
  UNUSED_SETTING(IsBuiltInErrorPageEnabled)
  UNUSED_SETTING(AreBrowserAcceleratorKeysEnabled)
  UNUSED_SETTING(IsPasswordAutosaveEnabled)
  UNUSED_SETTING(IsGeneralAutofillEnabled)
  UNUSED_SETTING(IsPinchZoomEnabled)
#undef UNUSED_SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) override {
    *value = swipe;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) override {
    swipe = value;
    return S_OK;
  }
};

// Calls vtable slot `slot` of `object` the way the runtime's binary does, bypassing C++ names.
template <typename... Args>
HRESULT call_slot(void* object, int slot, Args... args) {
  using Function = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
  // A COM object begins with the pointer to its vtable, so one read through `object` yields the
  // table. The object is then passed as the explicit first argument, in place of `this`. Args are
  // deduced from the call, so callers must pass the exact parameter types, hence BOOL{FALSE}.
  auto* table = *static_cast<Function**>(object);
  return table[slot](object, args...);
}

// Slots count from zero through the whole inheritance chain, IUnknown's three first. 31 and 32 are
// thus the last two of 33, and a method missing or added anywhere before them would shift both.
TEST(WebView2Layout, SlotNumbersReachTheDeclaredMethods) {
  auto settings = make_com<Settings>();
  // Cast to the interface before the pointer becomes void*, because call_slot can make no
  // adjustment afterwards.
  auto* raw = static_cast<ICoreWebView2Settings6*>(settings.get());
  EXPECT_EQ(call_slot(raw, 32, BOOL{FALSE}), S_OK);
  EXPECT_EQ(settings->swipe, FALSE);
  // Starts opposite to the expected value, so a getter that writes nothing fails the test.
  BOOL read = TRUE;
  EXPECT_EQ(call_slot(raw, 31, &read), S_OK);
  EXPECT_EQ(read, FALSE);
  EXPECT_EQ(call_slot(raw, 24, BOOL{FALSE}), E_NOTIMPL);  // put_AreBrowserAcceleratorKeysEnabled
  EXPECT_EQ(ICoreWebView2::slot_count, 61);
  EXPECT_EQ(ICoreWebView2Controller2::slot_count, 28);
  EXPECT_EQ(ICoreWebView2Settings6::slot_count, 33);
}

TEST(ComObject, AnswersItsInterfaceChainAndCountsReferences) {
  {
    auto settings = make_com<Settings>();
    EXPECT_EQ(alive, 1);
    auto base = settings.query<ICoreWebView2Settings>();
    auto third = settings.query<ICoreWebView2Settings3>();
    auto unknown = settings.query<IUnknown>();
    ASSERT_TRUE(base && third && unknown);
    // The settings interfaces form a single inheritance chain, so older ones share the object's
    // address.
    EXPECT_EQ(static_cast<void*>(base.get()), static_cast<void*>(third.get()));
    EXPECT_FALSE(settings.query<ICoreWebView2Controller>());
    // A non-null marker that is never dereferenced: the null check below then proves that
    // QueryInterface cleared it, as COM requires on failure.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(settings->QueryInterface(iid_of<ICoreWebView2>, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  // The end of the block released `settings` and the queried pointers; a reference left over would
  // keep the count at 1.
  EXPECT_EQ(alive, 0);
}

// Slot 3 is the first after IUnknown's three. The lambda returns S_FALSE so that a wrapper
// answering a fixed S_OK would be noticed.
TEST(Handlers, InvokeCallsTheFunctionWithItsArguments) {
  HRESULT seen = S_OK;
  std::wstring text;
  auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT code, LPCWSTR json) {
    seen = code;
    text = json;
    return S_FALSE;
  });
  EXPECT_EQ(call_slot(handler.get(), 3, E_FAIL, L"\"done\""), S_FALSE);
  EXPECT_EQ(seen, E_FAIL);
  EXPECT_EQ(text, L"\"done\"");
}

TEST(EnvironmentOptions, ReturnsTheProgramsOptionsInCoTaskMemory) {
  auto options = make_program_options(webview::PrintMode::dialog);
  CoTaskString text;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(text.put()), S_OK);
  EXPECT_EQ(text.view(), L"--disable-features=msSmartScreenProtection");
  ASSERT_EQ(make_program_options(webview::PrintMode::silent)->get_AdditionalBrowserArguments(text.put()),
            S_OK);
  EXPECT_EQ(text.view(), L"--disable-features=msSmartScreenProtection --kiosk-printing");
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(text.put()), S_OK);
  EXPECT_EQ(text.view(), L"86.0.616.0");
  ASSERT_EQ(options->get_Language(text.put()), S_OK);
  EXPECT_EQ(text.view(), L"");
  BOOL single_sign_on = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on), S_OK);
  EXPECT_EQ(single_sign_on, FALSE);
  // Later options interfaces are left at their defaults.
  EXPECT_FALSE(options.query<ICoreWebView2Environment>());
}

}  // namespace
}  // namespace tolquen::webview2
