"""The program's threads for calls and served requests under Wine: every task started runs exactly
once, whatever else the machine is doing. Detached std::threads (winpthreads) lost the odd task here
under load, and with it an answer the page waited for; thread_probe runs the program's own ways.

  TOLQUEN_WINE_THREAD_TASKS (20000): tasks per way.
"""
import os

import harness

args = harness.arguments()
programs = harness.Programs(args.programs)
tasks = int(os.environ.get("TOLQUEN_WINE_THREAD_TASKS", "20000"))
check = harness.Checks()

with harness.Prefix() as prefix:
    for how in ("system", "pool"):
        with harness.timed(how):
            # A lost task gives up after a minute inside the probe; this deadline is for a probe that hangs.
            result = prefix.run(programs["thread_probe"], how, tasks, timeout=240)
        found = harness.fields(result.stdout)
        check.equal(result.returncode, 0, f"{how}: the probe ends with status 0 ({result.stderr.strip()[-300:]})")
        check.equal((found.get("never_ran"), found.get("ran_twice"), found.get("refused")), ("0", "0", "0"),
                    f"{how}: each of {tasks} tasks ran once (first never run: {found.get('first_never_ran')!r})")
check.finish()
