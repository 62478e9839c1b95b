/*
 * Gives C++ types and identifiers to objects that live on the other side of a binary boundary, so
 * a call through one of these pointers lands in the right function of the WebView2 runtime.
 * Control starts at the exported entry point named at the end, which reports an environment to a
 * completion handler; the environment creates a controller the same way, and the controller hands
 * out the web view. Events then come back through handler interfaces, whose single Invoke receives
 * an argument object to query. The macros number the slots at compile time, and a template maps an
 * interface to its identifier.
 */
#pragma once
// Our own declarations of the WebView2 COM interfaces the program calls or implements, and of the
// few enums and structs they take. The vtable order is the runtime's binary interface: every slot is
// declared, also the ones we never call, and each carries its slot number, which the compiler checks
// against the count of the slots declared before it.

#include <eventtoken.h>
#include <oaidl.h>
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace tolquen::webview2 {

// Slot bookkeeping: BEGIN(Base) records the counter so that every SLOT(n) can check that it is the
// n-th slot of the interface; END(n) fixes the interface's slot count for derived interfaces.
template <typename T>
inline constexpr int slot_count_of = T::slot_count;
// IUnknown comes from the system headers and has no slot_count member, so the general template
// would not compile for it. Its three slots are QueryInterface, AddRef and Release, numbered 0 to
// 2, which is why the first own slot of an interface derived from it is 3.
template <>
inline constexpr int slot_count_of<IUnknown> = 3;

// The base is chosen so that the next use of the counter yields the first free slot. If the
// counter stands at 10 here and Base is IUnknown, the base becomes 10 + 1 - 3 = 8, and the
// following slot reads 11, so 11 - 8 = 3. Base must already be complete, with its own slot count
// fixed.
#define TQ_WV2_BEGIN(Base)    \
  using BaseInterface = Base; \
  static constexpr int tq_counter_base_ = __COUNTER__ + 1 - slot_count_of<Base>;
// Each expansion uses up one counter value, so nothing else that expands __COUNTER__ may stand
// between BEGIN and END: the next slot would come out one too high and stop the build. A
// forgotten, doubled or swapped slot is caught in the same way. The check covers the position
// only, not the name or the parameters.
#define TQ_WV2_SLOT(n) static_assert(__COUNTER__ - tq_counter_base_ == (n), "vtable slot out of order");
// Takes the next counter value, which equals the number of the last slot plus one and so the total
// count, inherited slots included. An interface with last slot 7 must therefore end with 8. The
// slot_count set here hides the one inherited from the base, so a further derived interface
// continues from the right number.
#define TQ_WV2_END(n)                                                        \
  static_assert(__COUNTER__ - tq_counter_base_ == (n), "vtable slot count"); \
  static constexpr int slot_count = (n);

// Interface identifiers, reached through iid_of<Interface>.
template <typename T>
struct IidOf;
// A reference to the constant inside IidOf, so it can be passed wherever a REFIID is expected. The
// primary IidOf is declared without a body: asking for the identifier of an interface that has
// none registered fails at compile time instead of querying for a wrong one.
template <typename T>
inline constexpr const IID& iid_of = IidOf<T>::value;
// Written out by hand because the macro for the other interfaces is defined only further down.
template <>
struct IidOf<IUnknown> {
  // The identifier COM itself fixes for IUnknown. An object that implements one of the handler
  // interfaces has to answer QueryInterface for this one as well as for its own.
  static constexpr IID value = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
};

// The arguments follow the fields of a GUID: one 32-bit number, two 16-bit numbers, then eight
// single bytes in the order they are printed. Being a template specialization it has to stand at
// namespace scope, after the interface's name is declared. The expansion brings its own semicolon.
// An identifier stands for one exact vtable, so it must not be changed or reused when slots are
// edited.
#define TQ_WV2_IID(Interface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)        \
  template <>                                                                   \
  struct IidOf<Interface> {                                                     \
    static constexpr IID value = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}; \
  };

// ---- Enums and structs ----

enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
  // The browser process serves the whole web view, so after this kind the existing controller and
  // web view are no longer usable and have to be created anew.
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  // Here the browser process lives on and the web view object stays valid, so a reload can bring
  // the page back.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  // The process still exists but does not react. This kind can be reported again while the hang
  // lasts, so a handler must cope with repeats.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  // The enum has a fixed underlying type, so a variable of it can also hold a number above 9 that
  // a newer runtime reports. Code that switches over the kinds needs a path for values not listed.
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// The runtime writes these through a pointer, so the fixed int type matters: it keeps the variable
// at the four bytes that are written.
enum COREWEBVIEW2_KEY_EVENT_KIND : int {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  // The system kinds correspond to WM_SYSKEYDOWN and WM_SYSKEYUP, which Windows sends for keys
  // pressed together with Alt. A shortcut such as Alt+Left arrives as 2 and not as 0, so a test
  // for KEY_DOWN alone misses it.
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
  // As a filter's context this matches requests of any kind, so that the address pattern alone
  // decides. The other values narrow a filter, or tell what a reported request is for.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Tells the page where focus should land: with NEXT or PREVIOUS it enters at the first or last
// element in tab order, as when the user tabs into the web view from a neighbouring control, while
// PROGRAMMATIC sets no direction.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Read as a number: the core maps it (shell/webview/terminal/load_outcome.hpp).
enum COREWEBVIEW2_WEB_ERROR_STATUS : int {};
// Only passed through in slots the program never calls.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int {};

// Alpha comes first in memory, unlike in a COLORREF, so the two must be converted field by field.
// Opaque red is {255, 255, 0, 0}; read as one little-endian number, that is 0x0000FFFF.
struct COREWEBVIEW2_COLOR {
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};
// The struct is passed by value to put_DefaultBackgroundColor, so its size is part of the calling
// convention.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);
// With four one-byte members and a size of 4 there is no room for padding. Checking that A is
// first and B last pins the ends of the order; a swap of R and G would pass unnoticed.
static_assert(offsetof(COREWEBVIEW2_COLOR, A) == 0 && offsetof(COREWEBVIEW2_COLOR, B) == 3);

// The caller supplies the memory and the runtime fills it, so a struct declared too small would
// let the runtime write past its end. The flags are BOOL, not bool, for that reason.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};
// Six members of four bytes each. With one-byte flags the size would be 4 + 4 + 4 × 1 = 12, and
// this line would stop the build.
static_assert(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS) == 24);
// Two numbers and two flags stand before it, 4 × 4 = 16. The size check alone would not notice two
// members of equal size changing places; this one fixes where the flag read for key repeats sits.
static_assert(offsetof(COREWEBVIEW2_PHYSICAL_KEY_STATUS, WasKeyDown) == 16);

// The token is passed by value to the remove_ methods and written through a pointer by the add_
// methods, so both sides must agree on its eight bytes.
static_assert(sizeof(EventRegistrationToken) == 8);
// Flags are returned through BOOL pointers, and the runtime writes four bytes there. A bool
// variable must never be cast to fit such a parameter.
static_assert(sizeof(BOOL) == 4);

// ---- Interfaces that appear only in slots we never call ----

struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
// These types stay incomplete. A pointer to one is enough to spell a slot's signature, but calling
// a method on it, or implementing it, first needs a full definition with its slots and identifier.
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;

// ---- Interfaces the program calls or implements ----

struct ICoreWebView2;
// The interfaces name each other in circles: the environment takes a handler whose Invoke receives
// the controller, and the controller returns the web view. The names must therefore exist before
// the first definition. The environment's own completion handler and options are not listed, since
// they are defined before anything uses them.
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2Deferral;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;

// Puts the slot check directly before the function it belongs to, so number and declaration cannot
// drift apart. STDMETHODCALLTYPE sets the calling convention of COM, which differs from the C++
// default on 32-bit x86. A slot without parameters, such as Close, leaves the argument list empty.
// The functions are pure virtual, so a class that implements an interface has to define all of
// them.
#define TQ_WV2_METHOD(n, name, ...) TQ_WV2_SLOT(n) virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) = 0;

// Besides creating controllers, the environment is the factory for answers made in-process:
// WebViewWin32::respond calls CreateWebResourceResponse with the body as a stream, or with a null
// stream when the body is empty, and then attaches the result to the request's arguments.
struct ICoreWebView2Environment : IUnknown {
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, CreateCoreWebView2Controller, HWND parentWindow,
                ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
  TQ_WV2_METHOD(4, CreateWebResourceResponse, IStream* content, int statusCode, LPCWSTR reasonPhrase,
                LPCWSTR headers, ICoreWebView2WebResourceResponse** response)
  TQ_WV2_METHOD(5, get_BrowserVersionString, LPWSTR* versionInfo)
  TQ_WV2_METHOD(6, add_NewBrowserVersionAvailable,
                ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(7, remove_NewBrowserVersionAvailable, EventRegistrationToken token)
  TQ_WV2_END(8)
};
TQ_WV2_IID(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1,
           0xfc)

struct ICoreWebView2EnvironmentOptions : IUnknown {
  // The entry point takes the options as a plain IUnknown, so the runtime has to ask for this
  // interface by its identifier. For an object that implements it, the direction of ownership
  // turns round: a string returned from a getter must be allocated with CoTaskMemAlloc, because
  // the runtime frees it.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_AdditionalBrowserArguments, LPWSTR* value)
  TQ_WV2_METHOD(4, put_AdditionalBrowserArguments, LPCWSTR value)
  TQ_WV2_METHOD(5, get_Language, LPWSTR* value)
  TQ_WV2_METHOD(6, put_Language, LPCWSTR value)
  TQ_WV2_METHOD(7, get_TargetCompatibleBrowserVersion, LPWSTR* value)
  TQ_WV2_METHOD(8, put_TargetCompatibleBrowserVersion, LPCWSTR value)
  TQ_WV2_METHOD(9, get_AllowSingleSignOnUsingOSPrimaryAccount, BOOL* allow)
  TQ_WV2_METHOD(10, put_AllowSingleSignOnUsingOSPrimaryAccount, BOOL allow)
  TQ_WV2_END(11)
};
TQ_WV2_IID(ICoreWebView2EnvironmentOptions, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9,
           0xd1, 0xc5)

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Creation is asynchronous, and this is where its result arrives. Check errorCode before
  // touching the pointer. The pointer is borrowed for the call, so a handler that keeps the
  // environment must add a reference.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, HRESULT errorCode, ICoreWebView2Environment* createdEnvironment)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5,
           0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // Same contract as the environment's handler one step earlier: the error code first, then a
  // borrowed controller that needs its own reference to outlive the call.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, HRESULT errorCode, ICoreWebView2Controller* createdController)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27,
           0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)

struct ICoreWebView2Controller : IUnknown {
  // The controller stands for the web view as a child of a window: place, visibility, focus and
  // lifetime. The page itself is reached through get_CoreWebView2, the last slot. RECT is passed
  // by value in put_Bounds and SetBoundsAndZoomFactor, so its four members are part of the call.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_IsVisible, BOOL* isVisible)
  TQ_WV2_METHOD(4, put_IsVisible, BOOL isVisible)
  TQ_WV2_METHOD(5, get_Bounds, RECT* bounds)
  TQ_WV2_METHOD(6, put_Bounds, RECT bounds)
  TQ_WV2_METHOD(7, get_ZoomFactor, double* zoomFactor)
  TQ_WV2_METHOD(8, put_ZoomFactor, double zoomFactor)
  TQ_WV2_METHOD(9, add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(10, remove_ZoomFactorChanged, EventRegistrationToken token)
  TQ_WV2_METHOD(11, SetBoundsAndZoomFactor, RECT bounds, double zoomFactor)
  TQ_WV2_METHOD(12, MoveFocus, COREWEBVIEW2_MOVE_FOCUS_REASON reason)
  TQ_WV2_METHOD(13, add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(14, remove_MoveFocusRequested, EventRegistrationToken token)
  TQ_WV2_METHOD(15, add_GotFocus, ICoreWebView2FocusChangedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(16, remove_GotFocus, EventRegistrationToken token)
  TQ_WV2_METHOD(17, add_LostFocus, ICoreWebView2FocusChangedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(18, remove_LostFocus, EventRegistrationToken token)
  TQ_WV2_METHOD(19, add_AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(20, remove_AcceleratorKeyPressed, EventRegistrationToken token)
  TQ_WV2_METHOD(21, get_ParentWindow, HWND* parentWindow)
  TQ_WV2_METHOD(22, put_ParentWindow, HWND parentWindow)
  TQ_WV2_METHOD(23, NotifyParentWindowPositionChanged)
  TQ_WV2_METHOD(24, Close)
  TQ_WV2_METHOD(25, get_CoreWebView2, ICoreWebView2** coreWebView2)
  TQ_WV2_END(26)
};
TQ_WV2_IID(ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33,
           0x4f)

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  // Continues the vtable of the base. The controller ends with count 26, so the first slot here is
  // 26 and the count becomes 28. A pointer to this interface comes from QueryInterface on the
  // controller, which fails on a runtime that does not know it; a plain cast would call past the
  // end of the table.
  TQ_WV2_BEGIN(ICoreWebView2Controller)
  TQ_WV2_METHOD(26, get_DefaultBackgroundColor, COREWEBVIEW2_COLOR* backgroundColor)
  TQ_WV2_METHOD(27, put_DefaultBackgroundColor, COREWEBVIEW2_COLOR backgroundColor)
  TQ_WV2_END(28)
};
TQ_WV2_IID(ICoreWebView2Controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e,
           0xab)

struct ICoreWebView2 : IUnknown {
  // An add_ method returns a token, and the matching remove_ method needs that same token to undo
  // the registration. Strings returned through LPWSTR* belong to the caller and are freed with
  // CoTaskMemFree. WebResourceRequested is raised only for requests that match a filter, so its
  // handler stays silent until AddWebResourceRequestedFilter has been called. The slots run from 3
  // to 60, which gives the count 61.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_Settings, ICoreWebView2Settings** settings)
  TQ_WV2_METHOD(4, get_Source, LPWSTR* uri)
  TQ_WV2_METHOD(5, Navigate, LPCWSTR uri)
  TQ_WV2_METHOD(6, NavigateToString, LPCWSTR htmlContent)
  TQ_WV2_METHOD(7, add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(8, remove_NavigationStarting, EventRegistrationToken token)
  TQ_WV2_METHOD(9, add_ContentLoading, ICoreWebView2ContentLoadingEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(10, remove_ContentLoading, EventRegistrationToken token)
  TQ_WV2_METHOD(11, add_SourceChanged, ICoreWebView2SourceChangedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(12, remove_SourceChanged, EventRegistrationToken token)
  TQ_WV2_METHOD(13, add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(14, remove_HistoryChanged, EventRegistrationToken token)
  TQ_WV2_METHOD(15, add_NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(16, remove_NavigationCompleted, EventRegistrationToken token)
  TQ_WV2_METHOD(17, add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(18, remove_FrameNavigationStarting, EventRegistrationToken token)
  TQ_WV2_METHOD(19, add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(20, remove_FrameNavigationCompleted, EventRegistrationToken token)
  TQ_WV2_METHOD(21, add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(22, remove_ScriptDialogOpening, EventRegistrationToken token)
  TQ_WV2_METHOD(23, add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(24, remove_PermissionRequested, EventRegistrationToken token)
  TQ_WV2_METHOD(25, add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(26, remove_ProcessFailed, EventRegistrationToken token)
  TQ_WV2_METHOD(27, AddScriptToExecuteOnDocumentCreated, LPCWSTR javaScript,
                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
  TQ_WV2_METHOD(28, RemoveScriptToExecuteOnDocumentCreated, LPCWSTR id)
  TQ_WV2_METHOD(29, ExecuteScript, LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler)
  TQ_WV2_METHOD(30, CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat,
                IStream* imageStream, ICoreWebView2CapturePreviewCompletedHandler* handler)
  TQ_WV2_METHOD(31, Reload)
  TQ_WV2_METHOD(32, PostWebMessageAsJson, LPCWSTR webMessageAsJson)
  TQ_WV2_METHOD(33, PostWebMessageAsString, LPCWSTR webMessageAsString)
  TQ_WV2_METHOD(34, add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler* handler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(35, remove_WebMessageReceived, EventRegistrationToken token)
  TQ_WV2_METHOD(36, CallDevToolsProtocolMethod, LPCWSTR methodName, LPCWSTR parametersAsJson,
                ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler)
  TQ_WV2_METHOD(37, get_BrowserProcessId, UINT32* value)
  TQ_WV2_METHOD(38, get_CanGoBack, BOOL* canGoBack)
  TQ_WV2_METHOD(39, get_CanGoForward, BOOL* canGoForward)
  TQ_WV2_METHOD(40, GoBack)
  TQ_WV2_METHOD(41, GoForward)
  TQ_WV2_METHOD(42, GetDevToolsProtocolEventReceiver, LPCWSTR eventName,
                ICoreWebView2DevToolsProtocolEventReceiver** receiver)
  TQ_WV2_METHOD(43, Stop)
  TQ_WV2_METHOD(44, add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(45, remove_NewWindowRequested, EventRegistrationToken token)
  TQ_WV2_METHOD(46, add_DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(47, remove_DocumentTitleChanged, EventRegistrationToken token)
  TQ_WV2_METHOD(48, get_DocumentTitle, LPWSTR* title)
  TQ_WV2_METHOD(49, AddHostObjectToScript, LPCWSTR name, VARIANT* object)
  TQ_WV2_METHOD(50, RemoveHostObjectFromScript, LPCWSTR name)
  TQ_WV2_METHOD(51, OpenDevToolsWindow)
  TQ_WV2_METHOD(52, add_ContainsFullScreenElementChanged,
                ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(53, remove_ContainsFullScreenElementChanged, EventRegistrationToken token)
  TQ_WV2_METHOD(54, get_ContainsFullScreenElement, BOOL* containsFullScreenElement)
  TQ_WV2_METHOD(55, add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(56, remove_WebResourceRequested, EventRegistrationToken token)
  TQ_WV2_METHOD(57, AddWebResourceRequestedFilter, const LPCWSTR uri,
                const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext)
  TQ_WV2_METHOD(58, RemoveWebResourceRequestedFilter, const LPCWSTR uri,
                const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext)
  TQ_WV2_METHOD(59, add_WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                EventRegistrationToken* token)
  TQ_WV2_METHOD(60, remove_WindowCloseRequested, EventRegistrationToken token)
  TQ_WV2_END(61)
};
TQ_WV2_IID(ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e)

struct ICoreWebView2Settings : IUnknown {
  // Getter and setter alternate here, the getter first, from slot 3 to 20. Newer settings are not
  // appended to this interface, because its identifier promises exactly these slots; they come in
  // derived interfaces, each with an identifier of its own.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_IsScriptEnabled, BOOL* isScriptEnabled)
  TQ_WV2_METHOD(4, put_IsScriptEnabled, BOOL isScriptEnabled)
  TQ_WV2_METHOD(5, get_IsWebMessageEnabled, BOOL* isWebMessageEnabled)
  TQ_WV2_METHOD(6, put_IsWebMessageEnabled, BOOL isWebMessageEnabled)
  TQ_WV2_METHOD(7, get_AreDefaultScriptDialogsEnabled, BOOL* areDefaultScriptDialogsEnabled)
  TQ_WV2_METHOD(8, put_AreDefaultScriptDialogsEnabled, BOOL areDefaultScriptDialogsEnabled)
  TQ_WV2_METHOD(9, get_IsStatusBarEnabled, BOOL* isStatusBarEnabled)
  TQ_WV2_METHOD(10, put_IsStatusBarEnabled, BOOL isStatusBarEnabled)
  TQ_WV2_METHOD(11, get_AreDevToolsEnabled, BOOL* areDevToolsEnabled)
  TQ_WV2_METHOD(12, put_AreDevToolsEnabled, BOOL areDevToolsEnabled)
  TQ_WV2_METHOD(13, get_AreDefaultContextMenusEnabled, BOOL* enabled)
  TQ_WV2_METHOD(14, put_AreDefaultContextMenusEnabled, BOOL enabled)
  TQ_WV2_METHOD(15, get_AreHostObjectsAllowed, BOOL* allowed)
  TQ_WV2_METHOD(16, put_AreHostObjectsAllowed, BOOL allowed)
  TQ_WV2_METHOD(17, get_IsZoomControlEnabled, BOOL* enabled)
  TQ_WV2_METHOD(18, put_IsZoomControlEnabled, BOOL enabled)
  TQ_WV2_METHOD(19, get_IsBuiltInErrorPageEnabled, BOOL* enabled)
  TQ_WV2_METHOD(20, put_IsBuiltInErrorPageEnabled, BOOL enabled)
  TQ_WV2_END(21)
};
TQ_WV2_IID(ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00)

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  // The user agent set here holds for the web view as a whole, while WebViewWin32::on_request
  // rewrites the header of a single request. Both end up in the same header, so a change to one
  // has to be thought through with the other.
  TQ_WV2_BEGIN(ICoreWebView2Settings)
  TQ_WV2_METHOD(21, get_UserAgent, LPWSTR* userAgent)
  TQ_WV2_METHOD(22, put_UserAgent, LPCWSTR userAgent)
  TQ_WV2_END(23)
};
TQ_WV2_IID(ICoreWebView2Settings2, 0xee9a0f68, 0xf46c, 0x4e32, 0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a)

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  // Starts at 23, where the interface before it ended. The numbers of the settings chain depend on
  // each other: an extra slot in an earlier interface would push this one to 24 and break the
  // build here.
  TQ_WV2_BEGIN(ICoreWebView2Settings2)
  TQ_WV2_METHOD(23, get_AreBrowserAcceleratorKeysEnabled, BOOL* areBrowserAcceleratorKeysEnabled)
  TQ_WV2_METHOD(24, put_AreBrowserAcceleratorKeysEnabled, BOOL areBrowserAcceleratorKeysEnabled)
  TQ_WV2_END(25)
};
TQ_WV2_IID(ICoreWebView2Settings3, 0xfdb5ab74, 0xaf33, 0x4854, 0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba)

struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  // The one link of the chain that adds four slots instead of two: 25 + 4 = 29.
  TQ_WV2_BEGIN(ICoreWebView2Settings3)
  TQ_WV2_METHOD(25, get_IsPasswordAutosaveEnabled, BOOL* value)
  TQ_WV2_METHOD(26, put_IsPasswordAutosaveEnabled, BOOL value)
  TQ_WV2_METHOD(27, get_IsGeneralAutofillEnabled, BOOL* value)
  TQ_WV2_METHOD(28, put_IsGeneralAutofillEnabled, BOOL value)
  TQ_WV2_END(29)
};
TQ_WV2_IID(ICoreWebView2Settings4, 0xcb56846c, 0x4168, 0x4d53, 0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2)

struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  // Each of these interfaces has to be queried for separately, and an older runtime may support
  // the chain only up to some point. Failure to get this one says nothing against the earlier
  // ones.
  TQ_WV2_BEGIN(ICoreWebView2Settings4)
  TQ_WV2_METHOD(29, get_IsPinchZoomEnabled, BOOL* enabled)
  TQ_WV2_METHOD(30, put_IsPinchZoomEnabled, BOOL enabled)
  TQ_WV2_END(31)
};
TQ_WV2_IID(ICoreWebView2Settings5, 0x183e7052, 0x1d03, 0x43a0, 0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39)

struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  // The end of the chain. Its 33 slots contain all the earlier settings, so a pointer to it can
  // also be used for those.
  TQ_WV2_BEGIN(ICoreWebView2Settings5)
  TQ_WV2_METHOD(31, get_IsSwipeNavigationEnabled, BOOL* enabled)
  TQ_WV2_METHOD(32, put_IsSwipeNavigationEnabled, BOOL enabled)
  TQ_WV2_END(33)
};
TQ_WV2_IID(ICoreWebView2Settings6, 0x11cb3acd, 0x9bc8, 0x43b8, 0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87)

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  // The arguments are borrowed for the duration of Invoke. An answer that comes later needs a
  // reference of its own, as take_over keeps in its pending entry, together with a deferral.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8, 0xe7, 0x63,
           0x41, 0xd2, 0x5d, 0x71)

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  // The order of calls decides what happens to a request. If neither put_Response nor GetDeferral
  // is called before the handler returns, the request goes on to the network. With a deferral the
  // request waits, and put_Response must come before Complete, which is the order
  // WebViewWin32::answer follows.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_Request, ICoreWebView2WebResourceRequest** request)
  TQ_WV2_METHOD(4, get_Response, ICoreWebView2WebResourceResponse** response)
  TQ_WV2_METHOD(5, put_Response, ICoreWebView2WebResourceResponse* response)
  TQ_WV2_METHOD(6, GetDeferral, ICoreWebView2Deferral** deferral)
  TQ_WV2_METHOD(7, get_ResourceContext, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context)
  TQ_WV2_END(8)
};
TQ_WV2_IID(ICoreWebView2WebResourceRequestedEventArgs, 0x453e667f, 0x12c7, 0x49d4, 0xbe, 0x6d, 0xdd, 0xbe,
           0x79, 0x56, 0xf5, 0x7a)

struct ICoreWebView2WebResourceRequest : IUnknown {
  // get_Headers gives access to the headers of the request itself and not to a separate copy, so
  // the User-Agent that on_request sets there goes out with no further call. That only works while
  // the event is being handled, before the request is sent.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_Uri, LPWSTR* uri)
  TQ_WV2_METHOD(4, put_Uri, LPCWSTR uri)
  TQ_WV2_METHOD(5, get_Method, LPWSTR* method)
  TQ_WV2_METHOD(6, put_Method, LPCWSTR method)
  TQ_WV2_METHOD(7, get_Content, IStream** content)
  TQ_WV2_METHOD(8, put_Content, IStream* content)
  TQ_WV2_METHOD(9, get_Headers, ICoreWebView2HttpRequestHeaders** headers)
  TQ_WV2_END(10)
};
TQ_WV2_IID(ICoreWebView2WebResourceRequest, 0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce,
           0xa6, 0xa5)

struct ICoreWebView2WebResourceResponse : IUnknown {
  // WebViewWin32::respond passes body, status, reason and headers at creation, so it needs none of
  // the setters here and treats the object as finished once it is made.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_Content, IStream** content)
  TQ_WV2_METHOD(4, put_Content, IStream* content)
  TQ_WV2_METHOD(5, get_Headers, ICoreWebView2HttpResponseHeaders** headers)
  TQ_WV2_METHOD(6, get_StatusCode, int* statusCode)
  TQ_WV2_METHOD(7, put_StatusCode, int statusCode)
  TQ_WV2_METHOD(8, get_ReasonPhrase, LPWSTR* reasonPhrase)
  TQ_WV2_METHOD(9, put_ReasonPhrase, LPCWSTR reasonPhrase)
  TQ_WV2_END(10)
};
TQ_WV2_IID(ICoreWebView2WebResourceResponse, 0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a,
           0xae, 0xc9)

struct ICoreWebView2HttpRequestHeaders : IUnknown {
  // SetHeader replaces an existing value, so on_request builds the complete new User-Agent from
  // the old one first. It asks Contains before GetHeader, which keeps a request without the header
  // apart from one whose header cannot be read.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, GetHeader, LPCWSTR name, LPWSTR* value)
  TQ_WV2_METHOD(4, GetHeaders, LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator)
  TQ_WV2_METHOD(5, Contains, LPCWSTR name, BOOL* contains)
  TQ_WV2_METHOD(6, SetHeader, LPCWSTR name, LPCWSTR value)
  TQ_WV2_METHOD(7, RemoveHeader, LPCWSTR name)
  TQ_WV2_METHOD(8, GetIterator, ICoreWebView2HttpHeadersCollectionIterator** iterator)
  TQ_WV2_END(9)
};
TQ_WV2_IID(ICoreWebView2HttpRequestHeaders, 0xe86cac0e, 0x5523, 0x465c, 0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c,
           0x8c, 0x60)

struct ICoreWebView2HttpResponseHeaders : IUnknown {
  // Not interchangeable with the request headers, although several names are the same: GetHeader
  // is slot 5 here and 3 there, Contains is 4 here and 5 there. A cast between the two would
  // compile and call the wrong function.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, AppendHeader, LPCWSTR name, LPCWSTR value)
  TQ_WV2_METHOD(4, Contains, LPCWSTR name, BOOL* contains)
  TQ_WV2_METHOD(5, GetHeader, LPCWSTR name, LPWSTR* value)
  TQ_WV2_METHOD(6, GetHeaders, LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator)
  TQ_WV2_METHOD(7, GetIterator, ICoreWebView2HttpHeadersCollectionIterator** iterator)
  TQ_WV2_END(8)
};
TQ_WV2_IID(ICoreWebView2HttpResponseHeaders, 0x03c5ff5a, 0x9b45, 0x4a88, 0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28,
           0x61, 0x9c)

struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  // Ask get_HasCurrentHeader before the first read, since a collection can be empty. MoveNext
  // reports through its parameter whether there is another header to read. Name and value are two
  // separate strings, and the caller has to free both.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, GetCurrentHeader, LPWSTR* name, LPWSTR* value)
  TQ_WV2_METHOD(4, get_HasCurrentHeader, BOOL* hasCurrent)
  TQ_WV2_METHOD(5, MoveNext, BOOL* hasNext)
  TQ_WV2_END(6)
};
TQ_WV2_IID(ICoreWebView2HttpHeadersCollectionIterator, 0x0702fc30, 0xf43b, 0x47bb, 0xab, 0x52, 0xa4, 0x2c,
           0xb5, 0x52, 0xad, 0x9f)

struct ICoreWebView2Deferral : IUnknown {
  // A deferral holds the request open until Complete is called, so each path that took one must
  // reach that call. WebViewWin32::answer does so even when no response could be attached, and it
  // takes the entry out of the pending map first, so a second answer for the same id finds nothing
  // to complete.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Complete)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2Deferral, 0xc10e7f7b, 0xb585, 0x46f0, 0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0)

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  // One handler type serves two events: add_NavigationStarting for the main page and
  // add_FrameNavigationStarting for frames. Invoke does not say which of them it was called for,
  // so a handler that must tell them apart needs a separate object for each.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88,
           0x1f, 0xbd, 0x76, 0xe3)

// Of a frame's navigation the program reads only the address and the identifier that its completion
// carries again (get_Uri, get_NavigationId).
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  // A redirect raises the event again with the same identifier and get_IsRedirected set, so a
  // table keyed by the identifier should expect to see it more than once before the completion.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_Uri, LPWSTR* uri)
  TQ_WV2_METHOD(4, get_IsUserInitiated, BOOL* isUserInitiated)
  TQ_WV2_METHOD(5, get_IsRedirected, BOOL* isRedirected)
  TQ_WV2_METHOD(6, get_RequestHeaders, ICoreWebView2HttpRequestHeaders** requestHeaders)
  TQ_WV2_METHOD(7, get_Cancel, BOOL* cancel)
  TQ_WV2_METHOD(8, put_Cancel, BOOL cancel)
  TQ_WV2_METHOD(9, get_NavigationId, UINT64* navigationId)
  TQ_WV2_END(10)
};
TQ_WV2_IID(ICoreWebView2NavigationStartingEventArgs, 0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04, 0xf2,
           0x5f, 0x2e, 0x49)

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  // Shared by main page and frames like the starting handler, through the slots
  // add_NavigationCompleted and add_FrameNavigationCompleted.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf, 0x1c49, 0x4f98, 0x93, 0xab, 0x00, 0x6e,
           0x05, 0x33, 0xfe, 0x1c)

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  // There is no address here; the identifier is the link back to the start event that carried it.
  // The error status explains a failure, so read it together with get_IsSuccess.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_IsSuccess, BOOL* isSuccess)
  TQ_WV2_METHOD(4, get_WebErrorStatus, COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus)
  TQ_WV2_METHOD(5, get_NavigationId, UINT64* navigationId)
  TQ_WV2_END(6)
};
TQ_WV2_IID(ICoreWebView2NavigationCompletedEventArgs, 0x30d68b7d, 0x20d9, 0x4752, 0xa9, 0xca, 0xec, 0x84,
           0x48, 0xfb, 0xb5, 0xc1)

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f,
           0xa7, 0xab, 0x56, 0x51)

// Of a page's new-window request the program only answers it handled, with no new window, when the
// page has opened too many (put_Handled): window.open then gives the page null.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  // The setters come before the getters for NewWindow and Handled, the reverse of the other
  // interfaces: put_Handled is slot 6 and get_Handled slot 7. Sorting them to match the usual
  // pattern would still pass the slot check once renumbered, but would call the wrong function.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_Uri, LPWSTR* uri)
  TQ_WV2_METHOD(4, put_NewWindow, ICoreWebView2* newWindow)
  TQ_WV2_METHOD(5, get_NewWindow, ICoreWebView2** newWindow)
  TQ_WV2_METHOD(6, put_Handled, BOOL handled)
  TQ_WV2_METHOD(7, get_Handled, BOOL* handled)
  TQ_WV2_METHOD(8, get_IsUserInitiated, BOOL* isUserInitiated)
  TQ_WV2_METHOD(9, GetDeferral, ICoreWebView2Deferral** deferral)
  TQ_WV2_METHOD(10, get_WindowFeatures, ICoreWebView2WindowFeatures** value)
  TQ_WV2_END(11)
};
TQ_WV2_IID(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2, 0x1d,
           0x1e, 0xaf, 0xb9)

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2ProcessFailedEventHandler, 0x79e0aea4, 0x990b, 0x42d9, 0xaa, 0x1d, 0x0f, 0xcc, 0x2e,
           0x5b, 0xc7, 0xf1)

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // The kind is all that this interface tells about the failure. What can still be done with the
  // web view depends on it, so read it before calling anything on the sender.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_ProcessFailedKind, COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2ProcessFailedEventArgs, 0x8155a9a4, 0x1474, 0x4a86, 0x8c, 0xae, 0x15, 0x1b, 0x0f,
           0xa6, 0xb8, 0xca)

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  // The sender is the controller and not the web view, because the event is registered on the
  // controller.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2AcceleratorKeyPressedEventHandler, 0xb29c7e28, 0xfa79, 0x41a8, 0x8e, 0x44, 0x65, 0x81,
           0x1c, 0x76, 0xdc, 0xb2)

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  // The key waits for the handler's decision: put_Handled with TRUE keeps the browser from acting
  // on it, and this has to happen before Invoke returns, as there is no deferral here. The key's
  // state can be had in two forms, packed as the lParam of the Windows message or unpacked in the
  // status struct.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_KeyEventKind, COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind)
  TQ_WV2_METHOD(4, get_VirtualKey, UINT* virtualKey)
  TQ_WV2_METHOD(5, get_KeyEventLParam, INT* lParam)
  TQ_WV2_METHOD(6, get_PhysicalKeyStatus, COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus)
  TQ_WV2_METHOD(7, get_Handled, BOOL* handled)
  TQ_WV2_METHOD(8, put_Handled, BOOL handled)
  TQ_WV2_END(9)
};
TQ_WV2_IID(ICoreWebView2AcceleratorKeyPressedEventArgs, 0x9f760f8a, 0xfb79, 0x42be, 0x99, 0x90, 0x7b, 0x56,
           0x90, 0x0f, 0xa9, 0xc7)

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e,
           0xa0, 0x1e, 0xcb, 0xd2)

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // TryGetWebMessageAsString fails when the page posted something other than a string, so a
  // failure there is an ordinary case; the JSON form works for both. get_Source gives the address
  // of the document that posted the message, to be compared before its content is acted on.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, get_Source, LPWSTR* source)
  TQ_WV2_METHOD(4, get_WebMessageAsJson, LPWSTR* webMessageAsJson)
  TQ_WV2_METHOD(5, TryGetWebMessageAsString, LPWSTR* webMessageAsString)
  TQ_WV2_END(6)
};
TQ_WV2_IID(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42,
           0xef, 0xf8, 0x49)

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // The id is what RemoveScriptToExecuteOnDocumentCreated needs later. It is borrowed for the
  // call, so a handler that wants to remove the script again must copy the text.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, HRESULT errorCode, LPCWSTR id)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11, 0x47b5, 0xbc,
           0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // The result is JSON, not the bare value: a script that ends with the string abc delivers "abc"
  // with its quotes, and one without a value delivers null. The text is valid only during the call
  // and is not freed by the handler.
  TQ_WV2_BEGIN(IUnknown)
  TQ_WV2_METHOD(3, Invoke, HRESULT errorCode, LPCWSTR resultObjectAsJson)
  TQ_WV2_END(4)
};
TQ_WV2_IID(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13, 0x71,
           0x12, 0xf4, 0xc4, 0xcc)

// The runtime client library's entry point, resolved by name from EmbeddedBrowserWebView.dll.
using CreateWebViewEnvironmentWithOptionsInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// A narrow string, because GetProcAddress takes export names as char even in a Unicode program. It
// has to match the export exactly, and the address found must be cast to the function type above,
// whose first parameter is a one-byte bool and not a BOOL. Nothing checks that signature at run
// time.
inline constexpr char create_environment_export[] = "CreateWebViewEnvironmentWithOptionsInternal";

#undef TQ_WV2_METHOD
#undef TQ_WV2_IID

}  // namespace tolquen::webview2
