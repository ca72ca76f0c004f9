"""Finding what a test started, even after it left its process group: the
test puts a unique mark into the environment, and every descendant
inherits it."""
import os


def markedProcesses(mark):
    """The pids of the processes whose environment holds `mark`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as file:
                if mark.encode() in file.read():
                    found.append(pid)
        except OSError:
            pass
    return found
