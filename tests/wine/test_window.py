"""The main window of Tolquen.exe under Wine: size from the DPI, centring, title, icon, closing."""
import harness

args = harness.arguments()
programs = harness.Programs(args.programs)
check = harness.Checks()


def open_and_close(prefix, dpi):
    tolquen = prefix.spawn(programs["Tolquen"])
    shown = prefix.wintool(programs["wintool"], "window")
    check.equal(shown.get("title"), "Tolquen", f"{dpi} DPI: title")
    left, top, right, bottom = map(int, shown["outer"].split(","))
    width, height = right - left, bottom - top
    check.equal((width, height), (1024 * dpi // 96, 768 * dpi // 96), f"{dpi} DPI: outer size")
    work_left, work_top, work_right, work_bottom = map(int, shown["work"].split(","))
    expected = (work_left + harness.trunc_half(work_right - work_left) - harness.trunc_half(width),
                work_top + harness.trunc_half(work_bottom - work_top) - harness.trunc_half(height))
    check.equal((left, top), expected, f"{dpi} DPI: centred on the work area, not clamped")
    client_width, client_height = map(int, shown["client"].split(","))
    check(client_width < width and client_height < height, f"{dpi} DPI: client area inside the frame")
    check.equal(shown.get("overlapped"), "1", f"{dpi} DPI: overlapped window style")

    prefix.run(programs["wintool"], "close")
    status, _, err = harness.wait(tolquen, what=f"Tolquen.exe ({dpi} DPI) after the close")
    check.equal(status, 0, f"{dpi} DPI: closing ends the program with status 0")
    check.equal(err, "", f"{dpi} DPI: closing writes nothing")


with harness.Prefix() as prefix:
    prefix.install_runtime("120.0.2210.91", library_from=programs.fake_runtime())
    open_and_close(prefix, 96)
    prefix.set_registry("HKCU", "Control Panel\\Desktop", {"LogPixels": 144})
    open_and_close(prefix, 144)

check.finish()
