// Test helper run inside the Wine prefix beside the program under test. Commands:
//   window [ms]          waits for the visible "Tolquen" window; prints its title, outer rectangle,
//                        client size, small icon and the work area of its monitor
//   close                asks the "Tolquen" window to close (WM_CLOSE)
//   msgbox ok|cancel [ms] waits for a message box; prints title, text and buttons, presses the button
//   trust file.der       adds a certificate to the machine's trusted roots
//   resources file.exe   prints the icon group 3, the manifest and the version block of a program
// Prints "key=value" lines; exit status 0 on success, 1 when nothing was found in time, 2 on misuse.

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The first call only measures: a length of -1 makes it count the terminator, so L"abc" gives 4
// and the string gets 3 characters. The second call writes that terminator onto the string's own
// closing null. A failed conversion gives an empty string.
std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) {
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  }
  return out;
}

// Text beyond 1023 characters is cut. The zeroed buffer makes a failed read come back empty.
std::string window_text(HWND hwnd) {
  wchar_t text[1024] = {};
  GetWindowTextW(hwnd, text, 1024);
  return utf8(text);
}

std::string class_of(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return utf8(name);
}

// Carries the wanted class in and the hit out through the one LPARAM that EnumWindows hands on. It
// can live on the caller's stack because EnumWindows returns only after its last callback.
struct Search {
  const char* class_name;
  HWND found;
};

// Returning FALSE stops the enumeration, so the first visible match wins. A window that exists but
// is still hidden is passed over, which keeps wait_for polling until it is shown.
BOOL CALLBACK match(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (IsWindowVisible(hwnd) && class_of(hwnd) == search->class_name) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Looks before it checks the time, so even a timeout of 0 gets one search. Returns null once the
// time is up.
HWND wait_for(const char* class_name, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    Search search{class_name, nullptr};
    EnumWindows(match, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
      return search.found;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (GetTickCount() - start > timeout_ms) {
      return nullptr;
    }
    Sleep(100);
  }
}

// Has to equal the class name the program registers, or both window commands run into their
// timeout.
constexpr const char* main_class = "TolquenMainWindow";

int show_window(DWORD timeout_ms) {
  HWND hwnd = wait_for(main_class, timeout_ms);
  if (hwnd == nullptr) {
    std::puts("window=none");
    return 1;
  }
  RECT outer{};
  RECT client{};
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the size is filled in first.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  const LONG ex_style = GetWindowLongW(hwnd, GWL_EXSTYLE);
  std::printf("title=%s\n", window_text(hwnd).c_str());
  std::printf("outer=%ld,%ld,%ld,%ld\n", outer.left, outer.top, outer.right, outer.bottom);
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  std::printf("client=%ld,%ld\n", client.right, client.bottom);
  std::printf("work=%ld,%ld,%ld,%ld\n", monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right,
              monitor.rcWork.bottom);
  // The style is a group of bits, so the whole mask is compared; a window lacking just the
  // maximize box prints 0.
  std::printf("overlapped=%d\n", (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW ? 1 : 0);
  std::printf("ex_style=%ld\n", ex_style);
  std::printf("visible=%d\n", IsWindowVisible(hwnd) ? 1 : 0);
  return 0;
}

// The request is posted, not sent, so this returns without waiting for the window to act on it.
// Status 0 means a window was found, not that it has closed.
int close_window() {
  HWND hwnd = wait_for(main_class, 5000);
  if (hwnd == nullptr) {
    return 1;
  }
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  return 0;
}

// #32770 is the system's dialog class, so the first visible dialog of any program is taken.
// Everything is read before the button is pressed, since the press dismisses the box.
int answer_box(const char* button, DWORD timeout_ms) {
  HWND box = wait_for("#32770", timeout_ms);
  if (box == nullptr) {
    std::puts("box=none");
    return 1;
  }
  wchar_t text[2048] = {};
  // 0xFFFF is the control id of a message box's text.
  GetDlgItemTextW(box, 0xFFFF, text, 2048);
  std::printf("title=%s\n", window_text(box).c_str());
  std::printf("text=%s\n", utf8(text).c_str());
  std::printf("ok=%d\n", GetDlgItem(box, IDOK) != nullptr ? 1 : 0);
  std::printf("cancel=%d\n", GetDlgItem(box, IDCANCEL) != nullptr ? 1 : 0);
  std::printf("owner=%d\n", GetWindow(box, GW_OWNER) != nullptr ? 1 : 0);
  // The icon's static control: 0x14 on Windows, 1088 in Wine's message box.
  HWND icon = GetDlgItem(box, 0x14) != nullptr ? GetDlgItem(box, 0x14) : GetDlgItem(box, 1088);
  std::printf("icon=%d\n",
              icon != nullptr && IsWindowVisible(icon) && SendMessageW(icon, STM_GETICON, 0, 0) != 0 ? 1 : 0);
  std::fflush(stdout);
  // Any word other than "cancel" presses OK.
  const int id = std::strcmp(button, "cancel") == 0 ? IDCANCEL : IDOK;
  // Imitates the notification a clicked button sends its parent: id in the low word, BN_CLICKED in
  // the high word, the button's handle as LPARAM.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
  return 0;
}

int trust(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    return 2;
  }
  std::vector<BYTE> der;
  int c = 0;
  // The int keeps a 0xFF byte distinct from EOF.
  while ((c = std::fgetc(file)) != EOF) {
    der.push_back(static_cast<BYTE>(c));
  }
  std::fclose(file);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) {
    std::printf("open store failed %lu\n", GetLastError());
    return 1;
  }
  // Replacing an existing entry lets the command be repeated with the same certificate.
  const BOOL added =
      CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                       CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  // The error is read before the store is closed, as a later call may overwrite it.
  if (added == FALSE) {
    std::printf("add failed %lu\n", GetLastError());
  }
  CertCloseStore(store, 0);
  return added != FALSE ? 0 : 1;
}

#pragma pack(push, 2)
// One entry of the icon group as stored in the file, 14 bytes. Without the 2-byte packing it would
// be padded to 16, and every entry after the first would be read from the wrong offset.
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// Returns a copy, so the bytes outlive FreeLibrary; the explicit length keeps embedded zeros. A
// resource that isn't found gives an empty string.
std::string resource_bytes(HMODULE module, const wchar_t* type, const wchar_t* name, WORD language) {
  HRSRC found = FindResourceExW(module, type, name, language);
  if (found == nullptr) {
    return {};
  }
  HGLOBAL loaded = LoadResource(module, found);
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

// Looks only in the string table for language 0000 and code page 04b0 (1200, Unicode). The value
// points into the block, and utf8 copies it out.
std::string version_string(const std::vector<BYTE>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) == FALSE) {
    return "<none>";
  }
  return utf8(value);
}

int resources(const char* path) {
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, MAX_PATH);
  // Mapped as data, so none of the program's code runs.
  HMODULE module = LoadLibraryExW(wide, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    return 1;
  }
  const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  const std::string group = resource_bytes(module, RT_GROUP_ICON, MAKEINTRESOURCEW(3), neutral);
  std::printf("icon_group_3_neutral=%d\n", group.empty() ? 0 : 1);
  // The group starts with a 6-byte header whose third word, at offset 4, is the image count.
  if (group.size() >= 6) {
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    std::printf("icon_images=%u\n", count);
    // The count is not relied on alone: the second entry (i = 1) is read only if the group has at
    // least 6 + 2 * 14 = 34 bytes.
    for (WORD i = 0; i < count && group.size() >= 6 + (i + 1) * sizeof(GroupIconEntry); ++i) {
      GroupIconEntry entry{};
      std::memcpy(&entry, group.data() + 6 + i * sizeof(GroupIconEntry), sizeof entry);
      const std::string image = resource_bytes(module, RT_ICON, MAKEINTRESOURCEW(entry.id), neutral);
      // A side of 256 does not fit in a byte and is stored as 0.
      std::printf("icon_image=%dx%d,%u,%s\n", entry.width == 0 ? 256 : entry.width,
                  entry.height == 0 ? 256 : entry.height, entry.bits,
                  image.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 ? "png" : "bitmap");
    }
  }
  std::printf("icon_loads=%d\n", LoadIconW(module, MAKEINTRESOURCEW(3)) != nullptr ? 1 : 0);
  std::string manifest = resource_bytes(module, RT_MANIFEST, MAKEINTRESOURCEW(1), neutral);
  // Line breaks become spaces to keep the manifest on one "key=value" line.
  for (char& c : manifest) {
    c = (c == '\r' || c == '\n') ? ' ' : c;
  }
  std::printf("manifest=%s\n", manifest.c_str());
  FreeLibrary(module);

  DWORD ignored = 0;
  std::vector<BYTE> block(GetFileVersionInfoSizeW(wide, &ignored));
  // A file without a version block has size 0; that is reported as a result, not as a failure.
  if (block.empty() ||
      GetFileVersionInfoW(wide, 0, static_cast<DWORD>(block.size()), block.data()) == FALSE) {
    std::puts("version=none");
    return 0;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
  // Each DWORD packs two numbers: 0x00010002 prints as 1.2.
  std::printf("file_version=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  std::printf("product_version=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
              LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
              LOWORD(fixed->dwProductVersionLS));
  std::printf("file_os=%lx\nfile_type=%lu\n", fixed->dwFileOS, fixed->dwFileType);
  DWORD* translation = nullptr;
  VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                 &length);
  // The low word is the language, the high word the code page, so the table version_string reads
  // shows as 0000,1200.
  std::printf("translation=%04x,%u\n", length >= 4 ? LOWORD(*translation) : 0xffff,
              length >= 4 ? HIWORD(*translation) : 0U);
  for (const wchar_t* name : {L"ProductName", L"FileDescription", L"ProductVersion", L"Comments",
                              L"CompanyName", L"LegalCopyright"}) {
    std::printf("%s=%s\n", utf8(name).c_str(), version_string(block, name).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  const std::string command = argv[1];
  // Without the argument the wait is 20 seconds; text that is not a number parses as 0.
  const auto timeout = [&](int index) {
    return argc > index ? static_cast<DWORD>(std::strtoul(argv[index], nullptr, 10)) : 20000UL;
  };
  if (command == "window") {
    return show_window(timeout(2));
  }
  if (command == "close") {
    return close_window();
  }
  if (command == "msgbox" && argc >= 3) {
    return answer_box(argv[2], timeout(3));
  }
  if (command == "resources" && argc >= 3) {
    return resources(argv[2]);
  }
  if (command == "trust" && argc >= 3) {
    return trust(argv[2]);
  }
  // Reached by an unknown command and by a known one that lacks its argument.
  return 2;
}
