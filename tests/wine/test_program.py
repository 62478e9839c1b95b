"""Tolquen.exe itself: a self-contained 64-bit GUI program with its manifest, version block and icon."""
import re
import shutil

import harness

args = harness.arguments()
programs = harness.Programs(args.programs)
check = harness.Checks()

SYSTEM_LIBRARIES = {"advapi32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
                    "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "version.dll",
                    "winhttp.dll", "wintrust.dll", "ws2_32.dll", "shcore.dll", "comctl32.dll", "uxtheme.dll",
                    "iphlpapi.dll"}

tolquen = programs["Tolquen"]
objdump = shutil.which("x86_64-w64-mingw32-objdump")
headers = harness.call([objdump, "-p", tolquen], 60, capture_output=True, text=True, check=True).stdout
check("PE32+" in headers and "(Windows GUI)" in headers, "64-bit program of the GUI subsystem")
imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
check(imports <= SYSTEM_LIBRARIES, "imports only system libraries", sorted(imports - SYSTEM_LIBRARIES))
check(tolquen.stat().st_size < 4 * 1024 * 1024, "small", tolquen.stat().st_size)

with harness.Prefix() as prefix:
    found = harness.fields(prefix.run(programs["wintool"], "resources", tolquen).stdout)
    check.equal(found.get("icon_group_3_neutral"), "1", "icon group 3, language neutral")
    check.equal((found.get("icon_images"), found.get("icon_image")), ("1", "256x256,32,png"),
                "one 256x256 32-bit PNG image")
    check.equal(found.get("icon_loads"), "1", "the icon loads")
    manifest = found.get("manifest", "")
    for needle in ['type="win32"', 'version="1.0.0.0"', 'processorArchitecture="*"',
                   "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                   "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                   ">true</dpiAware>", ">permonitorv2,system</dpiAwareness>",
                   'level="asInvoker" uiAccess="false"', 'name="Microsoft.Windows.Common-Controls"',
                   'version="6.0.0.0"', 'publicKeyToken="6595b64144ccf1df"', 'language="*"']:
        check(needle in manifest, f"manifest holds {needle}")
    for key, value in [("file_version", "1.0.0.0"), ("product_version", "0.0.0.0"), ("file_os", "40004"),
                       ("file_type", "1"), ("translation", "0000,1200"), ("ProductName", "Kelmar"),
                       ("FileDescription", "Kelmar"), ("ProductVersion", "1.0.0"), ("Comments", "Hecho con amor")]:
        check.equal(found.get(key), value, f"version block {key}")
    check(found.get("CompanyName", "<none>") != "<none>" and found.get("LegalCopyright", "<none>") != "<none>",
          "version block names the maker")

check.finish()
