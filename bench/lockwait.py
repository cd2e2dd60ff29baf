#!/usr/bin/env python3
"""A node's run started while callstats imports or mends a long caller log:
how long the run takes (its wait for the lock included), beside the same run
with nothing else going on.  The run starts once the import has the log
open (seen in /proc), and counts only where the import was still running
when the run ended: so each timed run met an import inside its read of the
log.

  bench/lockwait.py BIN_DIR RECORDS [ROUNDS]
"""
import os, statistics, subprocess, sys, tempfile, time

bin_dir, records = os.path.abspath(sys.argv[1]), int(sys.argv[2])
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
work = tempfile.mkdtemp()
os.chdir(work)
log = os.path.join(work, "callers.bbs")
run = lambda *a: subprocess.run(a, check=True, stdout=subprocess.DEVNULL)
run(f"{bin_dir}/makecallers", f"--many={records}", "--from=2001-01-01", log)
# The node's call, after every call of the log.
run(f"{bin_dir}/makelastuser", "--layout=unix", "lastus.bbs", "2099-06-01", "12:00")
node = [f"{bin_dir}/branthol", "lastus.bbs", "branthol.bbs", "BRANTHOL.DAT"]


def node_run():
    start = time.monotonic()
    code = subprocess.run(node, stdout=subprocess.DEVNULL).returncode
    return time.monotonic() - start, code


def reading_log(pid):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            if os.readlink(f"/proc/{pid}/fd/{fd}") == log:
                return True
    except OSError:
        pass
    return False


alone, during, imports = [], [], []
for _ in range(rounds):
    for f in os.listdir(work):
        if f.startswith("BRANTHOL.DAT"):
            os.remove(f)
    node_run()  # the file the import adds to: one day, 2099-06-01
    alone.append(node_run()[0])
    start = time.monotonic()
    imp = subprocess.Popen([f"{bin_dir}/callstats", "import", f"--callers={log}", "BRANTHOL.DAT"],
                           stdout=subprocess.DEVNULL)
    while imp.poll() is None and not reading_log(imp.pid):
        pass
    took, code = node_run()
    overlapped = imp.poll() is None
    imp.wait()
    imports.append(time.monotonic() - start)
    if code != 0 or imp.returncode != 0:
        sys.exit(f"node run {code}, import {imp.returncode}")
    if overlapped:
        during.append(took)
print(f"{records:,} records: import {statistics.median(imports) * 1000:.0f} ms (median of {rounds}); "
      f"a node's run alone {statistics.median(alone) * 1000:.1f} ms, during the import's read of the "
      f"log {statistics.median(during) * 1000:.1f} ms median, {max(during) * 1000:.1f} ms at most "
      f"({len(during)} of {rounds} runs ended before the import did)" if during else
      f"{records:,} records: no node run ended within the import")
subprocess.run(["rm", "-rf", work])
